#pragma once

// What reading a browser's cookie store needs from the system it runs on: where each browser
// keeps its profiles, a private folder for the copy of a store, and how a Chromium-family value
// is opened. The reading of the SQLite tables is written once, in browser_cookies.cpp.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/browser_cookies.h"

namespace taotu::runtime::cookie_store
{

enum class Family { Chromium, Firefox };

struct Browser {
    std::vector<std::string_view> names; // the first is the one shown in lists
    std::string_view label;
    Family family;
    std::string_view linuxFolder;   // under the XDG config folder (Chromium) or home (Firefox)
    std::string_view windowsFolder; // under %LOCALAPPDATA% (Chromium) or %APPDATA% (Firefox)
    std::string_view keyringApplication;
};

// The user's home folder: `home` when given, else the system's own.
std::string HomeFolder(const std::string& home);
// The folder of a Chromium browser's profiles ("User Data" on Windows).
std::filesystem::path ChromiumRoot(const Browser& browser, const std::string& home);
// The folder of Firefox's profiles.ini.
std::filesystem::path FirefoxRoot(const Browser& browser, const std::string& home);
// Whether a profile given after "BROWSER:" names a folder rather than a profile.
bool NamesAFolder(std::string_view profile);
// A new folder only this user can enter, for the copy of a store; nothing and `error` set when
// none can be made.
std::optional<std::filesystem::path> MakePrivateFolder(std::string& error);
// What to add to the message when the store could not be copied ("" when nothing helps).
std::string CopyRefusedHint(const Browser& browser);

// Opens the encrypted values of one Chromium store. The opener counts what it cannot open in
// `result` (undecryptable, and whatever the system adds) and leaves its notes there.
class ChromiumValueOpener
{
  public:
    virtual ~ChromiumValueOpener() = default;
    // The plain value, or nothing (counted) when it stays closed.
    virtual std::optional<std::string> open(std::string_view encrypted, std::string_view hostKey,
                                            bool hostHashPrefix, BrowserCookies& result) = 0;
    // After the last value: what the user should know about the values that stayed closed.
    virtual void finish(BrowserCookies& result) { (void)result; }
};
std::unique_ptr<ChromiumValueOpener> MakeChromiumOpener(const Browser& browser,
                                                        const std::filesystem::path& profileFolder,
                                                        const KeyringLookup& keyring);

// A path as UTF-8 bytes, for SQLite and for messages.
inline std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace taotu::runtime::cookie_store
