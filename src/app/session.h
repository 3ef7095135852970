#pragma once

#include <string>
#include <vector>

#include "runtime/browser_cookies.h"
#include "runtime/web.h"

// Who the requests go out as: the user agent, the cookies (from a cookies file or the browser's
// own store) and, through those cookies, the marketplace API's token. The front end builds one
// session and hands it down; cookie values stay in `cookies` and reach no log, error or file.

namespace taotu::app
{

// The domains whose cookies are taken from a browser: the marketplaces and the hosts their pages
// and pictures come from, as the sites table names them.
const std::vector<std::string>& MarketplaceCookieDomains();

// The user agent the requests name unless the user gives another (see runtime/web.h).
inline constexpr const char* kDefaultUserAgent = runtime::kDefaultUserAgent;

// The user agent of the browser family whose cookies are sent ("Chromium", "Firefox", ... as
// runtime::BrowserCookies names it): a signed-in session presented under another browser's
// identity is what the marketplaces' risk controls look for. The cookies come from the Linux
// browser, so the agent is that browser's on Linux.
std::string UserAgentOfBrowser(const std::string& browser);

struct Session {
    std::vector<std::string> cookies; // Netscape lines (see runtime/cookies.h)
    std::string signedInAs;           // "Chromium (Default)": what the status line may show
    std::string userAgent = kDefaultUserAgent; // the browser family's when cookies are its
};

// What building a session from a browser's store gave: the session, or the reason it could not
// be built, and the notes the user should read either way (keyring fallback, undecryptable
// values counted).
struct SessionBuild {
    Session session;
    std::vector<std::string> notes;
    std::string error;
    // What kind of failure error is, for a front end that words it in its own language.
    enum class Fault {
        None,
        BrowserStore,          // the browser's store is not there or cannot be read
        KeyringRefused,        // the desktop keyring withheld the browser's password
        CookiesFileUnreadable, // the cookies file cannot be read
        CookiesFileNotCookies, // a line of the cookies file is no Netscape cookie line
    } fault = Fault::None;
    int badLine = 0; // CookiesFileNotCookies: the line, 1-based
};

// The session of the marketplace cookies in the browser store named "BROWSER[:PROFILE]".
SessionBuild SessionFromBrowser(const std::string& choice,
                                const runtime::KeyringLookup& keyring = runtime::LookUpKeyring);

} // namespace taotu::app
