#include "app/sign_in_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/cookies.h"

namespace taotu::app
{

namespace
{

constexpr double kMaxApiPause = 3600;

// A value of one line: a line break would start a setting of its own.
bool oneLine(const std::string& value)
{
    return value.find_first_of("\r\n") == std::string::npos;
}

} // namespace

std::string SignInSettingsPath(const std::string& folder)
{
    if (!folder.empty())
        return (std::filesystem::path(folder) / "sign-in.conf").string();
#ifdef _WIN32
    // %APPDATA%\taotu, beside the program's other per-user files.
    const char* appData = std::getenv("APPDATA");
    return (std::filesystem::path(appData ? appData : ".") / "taotu" / "sign-in.conf").string();
#endif
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = config && config[0] == '/' ? std::filesystem::path(config)
                                       : home ? std::filesystem::path(home) / ".config"
                                              : std::filesystem::path(".config");
    return (base / "taotu" / "sign-in.conf").string();
}

SignInSettings LoadSignInSettings(const std::string& path)
{
    SignInSettings settings;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "source")
            settings.source = value == "browser"        ? SignInSettings::Source::Browser
                              : value == "cookies-file" ? SignInSettings::Source::CookiesFile
                                                        : SignInSettings::Source::None;
        else if (key == "browser")
            settings.browser = value;
        else if (key == "cookies-file")
            settings.cookiesFile = value;
        else if (key == "user-agent")
            settings.userAgent = value;
        else if (key == "api")
            settings.api = value == "1";
        else if (key == "api-pause") {
            try {
                const double pause = std::stod(value);
                if (pause >= 0 && pause <= kMaxApiPause)
                    settings.apiPause = pause;
            } catch (const std::exception&) {
                // The default pause stands.
            }
        }
    }
    return settings;
}

bool SaveSignInSettings(const std::string& path, const SignInSettings& settings)
{
    if (!oneLine(settings.browser) || !oneLine(settings.cookiesFile) ||
        !oneLine(settings.userAgent))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ostringstream text;
    const char* source = settings.source == SignInSettings::Source::Browser       ? "browser"
                         : settings.source == SignInSettings::Source::CookiesFile ? "cookies-file"
                                                                                  : "none";
    text << "source=" << source << "\nbrowser=" << settings.browser
         << "\ncookies-file=" << settings.cookiesFile << "\nuser-agent=" << settings.userAgent
         << "\napi=" << (settings.api ? 1 : 0) << "\napi-pause=" << settings.apiPause << "\n";
    // Written whole to a new file and moved over the old one, so a crash leaves one or the other.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush())
            return false;
    }
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

SessionBuild SessionFromSettings(const SignInSettings& settings,
                                 const runtime::KeyringLookup& keyring)
{
    SessionBuild build;
    if (settings.source == SignInSettings::Source::Browser) {
        build = SessionFromBrowser(settings.browser, keyring);
    } else if (settings.source == SignInSettings::Source::CookiesFile) {
        std::ifstream in(settings.cookiesFile, std::ios::binary);
        if (!in) {
            build.error = "cannot read the cookies file " + settings.cookiesFile;
            build.fault = SessionFault::CookiesFileUnreadable;
        } else {
            std::ostringstream bytes;
            bytes << in.rdbuf();
            const runtime::CookieFile file = runtime::ParseCookieFile(bytes.str());
            if (file.badLine > 0) {
                build.error = settings.cookiesFile + ", line " + std::to_string(file.badLine) +
                              ": not a Netscape cookies file line (" + file.reason + ")";
                build.fault = SessionFault::NotCookiesFile;
            } else {
                build.session.cookies = file.lines;
                build.session.signedInAs =
                    std::filesystem::path(settings.cookiesFile).filename().string();
            }
        }
    }
    if (!settings.userAgent.empty())
        build.session.userAgent = settings.userAgent;
    return build;
}

} // namespace taotu::app
