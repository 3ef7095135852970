#include "app/session.h"

#include <filesystem>

#include "app/text_catalogue.h"
#include "sites/sites.h"

namespace taotu::app
{

const std::vector<std::string>& MarketplaceCookieDomains()
{
    static const std::vector<std::string> domains = [] {
        std::vector<std::string> all;
        for (std::string_view domain : sites::cookieDomains())
            all.emplace_back(domain);
        return all;
    }();
    return domains;
}

std::string UserAgentOfBrowser(const std::string& browser)
{
    // The browser as it names itself on the system the cookies were read on.
#ifdef _WIN32
    constexpr const char* chrome = kDefaultUserAgent;
    constexpr const char* firefox =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:158.0) Gecko/20100101 Firefox/158.0";
#else
    constexpr const char* chrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
                                   "(KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36";
    constexpr const char* firefox =
        "Mozilla/5.0 (X11; Linux x86_64; rv:158.0) Gecko/20100101 Firefox/158.0";
#endif
    if (browser == "Firefox")
        return firefox;
    if (browser == "Microsoft Edge")
        return std::string(chrome) + " Edg/156.0.0.0";
    // Chromium, Google Chrome and Brave name themselves alike.
    if (browser == "Chromium" || browser == "Google Chrome" || browser == "Brave")
        return chrome;
    return kDefaultUserAgent;
}

SessionBuild SessionFromBrowser(const std::string& choice, const runtime::KeyringLookup& keyring)
{
    SessionBuild build;
    runtime::BrowserCookies read =
        runtime::ReadBrowserCookies(choice, MarketplaceCookieDomains(), keyring);
    build.notes = std::move(read.notes);
    auto count = [](int n, const char* what) {
        return std::to_string(n) + (n == 1 ? " cookie " : " cookies ") + what;
    };
    if (!read.error.empty()) {
        build.error = std::move(read.error);
        build.fault = SessionBuild::Fault::BrowserStore;
        return build;
    }
    // A keyring that is there but locked or denying would send the requests out half signed in;
    // the user can unlock it, so the run stops and says so.
    if (read.keyringRefused) {
        build.error = "the desktop keyring did not give the password of \"" + read.browser +
                      " Safe Storage\", so " + count(read.undecryptable, "could not be decrypted") +
                      "; unlock the keyring (or sign in to the desktop) and try again";
        build.fault = SessionBuild::Fault::KeyringRefused;
        return build;
    }
    if (read.undecryptable > 0)
        build.notes.push_back(count(read.undecryptable, "could not be decrypted"));
    if (read.unusable > 0)
        build.notes.push_back(
            count(read.unusable, "could not be sent (a value no header carries)"));
    build.session.cookies = std::move(read.lines);
    build.session.userAgent = UserAgentOfBrowser(read.browser);
    build.session.signedInAs =
        read.browser + " (" + std::filesystem::path(read.profileFolder).filename().string() + ")";
    return build;
}

} // namespace taotu::app
