#pragma once

#include <string>
#include <string_view>
#include <vector>

// Netscape cookies files, the export format of browsers' cookie extensions, curl, wget and
// yt-dlp: one cookie a line, seven fields separated by tabs (domain, include subdomains, path,
// secure, expiry, name, value); "#" starts a comment, except the "#HttpOnly_" prefix of a domain.

namespace taotu::runtime
{

struct CookieFile {
    std::vector<std::string> lines; // the cookie lines, each as WebGet's cookie engine takes it
    int badLine = 0;                // 1-based number of the first malformed line; 0 when none
    std::string reason;             // what is wrong with that line
};

// Reads a cookies file's text. A file with a malformed line gives no cookies and names the line.
CookieFile ParseCookieFile(std::string_view text);

} // namespace taotu::runtime
