#include "runtime/browser_cookies.h"

// Reading a browser's own cookie store is built for Linux only: on Windows the browsers seal
// their values with the user's data protection key, which this build does not open. Every entry
// point says so plainly, and the cookies file remains the way to sign in.

namespace taotu::runtime
{

KeyringAnswer LookUpKeyring(const std::string&)
{
    KeyringAnswer answer;
    answer.kind = KeyringAnswer::Kind::NoKeyring;
    answer.reason = "no desktop keyring on Windows";
    return answer;
}

BrowserCookies ReadBrowserCookies(std::string_view, const std::vector<std::string>&,
                                  const KeyringLookup&, const std::string&)
{
    BrowserCookies read;
    read.error = "reading a browser's cookies is not available on Windows; export them to a "
                 "cookies file and use --cookies";
    return read;
}

std::vector<BrowserProfile> FindBrowserProfiles(const std::string&)
{
    return {};
}

std::optional<std::string> DecryptChromiumValue(std::string_view, std::string_view,
                                                std::string_view, bool)
{
    return std::nullopt;
}

} // namespace taotu::runtime
