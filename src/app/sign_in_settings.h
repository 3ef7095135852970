#pragma once

#include <string>

#include "app/session.h"
#include "runtime/text.h"

// The window's sign-in choice: where the cookies come from, which user agent the requests name
// and whether items are read through the marketplace API. It persists in the user's settings
// folder ($XDG_CONFIG_HOME/taotu, ~/.config/taotu) as names of stores and files, never a cookie.

namespace taotu::app
{

struct SignInSettings {
    enum class Source { None, Browser, CookiesFile } source = Source::None;
    std::string browser;     // "chromium:Default", as --cookies-from-browser takes it
    std::string cookiesFile; // a Netscape cookies file
    std::string userAgent;   // empty: the session's own
    bool api = false;
    double apiPause = 3; // seconds between two items' API calls

    bool operator==(const SignInSettings&) const = default;
};

// The file the settings live in; folder empty: the user's settings folder.
std::string SignInSettingsPath(const std::string& folder = {});
// The saved settings; the defaults when there are none or the file cannot be read.
SignInSettings LoadSignInSettings(const std::string& path);
// False when the file cannot be written.
bool SaveSignInSettings(const std::string& path, const SignInSettings& settings);

// The session the settings stand for: cookies read from the browser's store or the cookies file.
SessionBuild SessionFromSettings(const SignInSettings& settings,
                                 const runtime::KeyringLookup& keyring = runtime::LookUpKeyring);

// Why the settings' cookies could not be read, in the catalogue's words (GBK), for the sign-in
// dialog and the sign-in line; empty when they were.
runtime::GbkText SignInProblemText(const SignInSettings& settings, const SessionBuild& build);

} // namespace taotu::app
