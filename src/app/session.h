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
// and pictures come from. Kept here, in one list, until the sites table carries it.
const std::vector<std::string>& MarketplaceCookieDomains();

struct Session {
    std::vector<std::string> cookies; // Netscape lines (see runtime/cookies.h)
    std::string signedInAs;           // "Chromium (Default)": what the status line may show
};

// What building a session from a browser's store gave: the session, or the reason it could not
// be built, and the notes the user should read either way (keyring fallback, undecryptable
// values counted).
struct SessionBuild {
    Session session;
    std::vector<std::string> notes;
    std::string error;
};

// The session of the marketplace cookies in the browser store named "BROWSER[:PROFILE]".
SessionBuild SessionFromBrowser(const std::string& spec,
                                const runtime::KeyringLookup& keyring = runtime::LookUpKeyring);

} // namespace taotu::app
