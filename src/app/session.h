#pragma once

#include <string>
#include <vector>

#include "runtime/browser_cookies.h"

// Who the requests go out as: the user agent, the cookies (from a cookies file or the browser's
// own store) and, through those cookies, the marketplace API's token. The front end builds one
// session and hands it down; cookie values stay in `cookies` and reach no log, error or file.

namespace taotu::app
{

// The domains whose cookies are taken from a browser: the marketplaces and the hosts their pages
// and pictures come from, as the sites table names them.
const std::vector<std::string>& MarketplaceCookieDomains();

// The user agent the requests name unless the user gives another: a current desktop browser's.
// The marketplaces send an old browser a browser-upgrade or check page. Kept current: the version
// follows the stable Chrome of the day.
inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/156.0.0.0 Safari/537.36";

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
// Why no session could be built. The window words it from the catalogue; `error` keeps the
// English words the command line prints on standard error.
enum class SessionFault {
    None,
    CookiesFileUnreadable, // the cookies file cannot be read
    NotCookiesFile,        // a line of it is no Netscape cookies file line
    BrowserUnreadable,     // the browser's cookie store cannot be read
    KeyringRefused,        // the desktop keyring did not give the store's password
};

struct SessionBuild {
    Session session;
    std::vector<std::string> notes;
    std::string error;
    SessionFault fault = SessionFault::None;
};

// The fault as the window shows it, from the catalogue (GBK); empty for none.
std::string SessionFaultText(SessionFault fault);

// The session of the marketplace cookies in the browser store named "BROWSER[:PROFILE]".
SessionBuild SessionFromBrowser(const std::string& choice,
                                const runtime::KeyringLookup& keyring = runtime::LookUpKeyring);

} // namespace taotu::app
