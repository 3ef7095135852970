#include <array>
#include <cstdlib>
#include <memory>

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "runtime/browser_cookies.h"
#include "runtime/platform/browser_cookies_platform.h"

// Linux: the browsers' folders in the user's home and XDG config folder; Chromium-family values
// under AES-128-CBC, "v10" with a fixed password, "v11" with the desktop keyring's.

namespace taotu::runtime
{

namespace
{

namespace fs = std::filesystem;
using namespace cookie_store;

// libsecret's schema for the Chromium family's password; the name differs between versions,
// the application attribute does not.
const SecretSchema* chromiumSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "chrome_libsecret_os_crypt_password_v2";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "application";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

class LinuxOpener : public ChromiumValueOpener
{
  public:
    LinuxOpener(const Browser& browser, const KeyringLookup& keyring)
        : m_browser(browser), m_keyring(keyring)
    {
    }

    std::optional<std::string> open(std::string_view encrypted, std::string_view hostKey,
                                    bool hostHash, BrowserCookies& result) override
    {
        std::optional<std::string> value;
        if (encrypted.starts_with("v10")) {
            value = DecryptChromiumValue(encrypted, "peanuts", hostKey, hostHash);
        } else if (encrypted.starts_with("v11")) {
            if (!m_answer) {
                m_answer = m_keyring ? m_keyring(std::string(m_browser.keyringApplication))
                                     : KeyringAnswer{};
                if (m_answer->kind == KeyringAnswer::Kind::NoKeyring)
                    result.notes.push_back(
                        "no desktop keyring answered for \"" + std::string(m_browser.label) +
                        " Safe Storage\"" +
                        (m_answer->reason.empty() ? "" : " (" + m_answer->reason + ")") +
                        "; trying the key a browser without a keyring uses");
                else if (m_answer->kind == KeyringAnswer::Kind::Refused)
                    result.notes.push_back(
                        "the desktop keyring gave no password for \"" +
                        std::string(m_browser.label) + " Safe Storage\"" +
                        (m_answer->reason.empty() ? "" : " (" + m_answer->reason + ")"));
            }
            if (m_answer->kind == KeyringAnswer::Kind::Password)
                value = DecryptChromiumValue(encrypted, m_answer->password, hostKey, hostHash);
            // A browser that found no keyring when it wrote the value used the fixed password or
            // an empty one; either is checked by the padding and the host hash, never guessed.
            for (const char* fallback : {"peanuts", ""})
                if (!value && m_answer->kind != KeyringAnswer::Kind::Password)
                    value = DecryptChromiumValue(encrypted, fallback, hostKey, hostHash);
        }
        if (!value) {
            ++result.undecryptable;
            if (m_answer && m_answer->kind == KeyringAnswer::Kind::Refused)
                result.keyringRefused = true;
        }
        return value;
    }

  private:
    const Browser& m_browser;
    const KeyringLookup& m_keyring;
    std::optional<KeyringAnswer> m_answer;
};

} // namespace

namespace cookie_store
{

std::string HomeFolder(const std::string& home)
{
    if (!home.empty())
        return home;
    const char* fromEnvironment = std::getenv("HOME");
    return fromEnvironment ? fromEnvironment : "";
}

// Chromium keeps its user data in the XDG config folder, ~/.config unless the user moved it.
fs::path ChromiumRoot(const Browser& b, const std::string& home)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path base =
        config && config[0] == '/' ? fs::path(config) : fs::path(home) / ".config";
    return base / std::string(b.linuxFolder);
}

fs::path FirefoxRoot(const Browser& b, const std::string& home)
{
    return fs::path(home) / std::string(b.linuxFolder);
}

bool NamesAFolder(std::string_view profile)
{
    return profile.find('/') != std::string_view::npos || profile == "." || profile == "..";
}

std::optional<fs::path> MakePrivateFolder(std::string& error)
{
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = runtimeDir && runtimeDir[0] == '/' ? fs::path(runtimeDir)
                    : tmp && tmp[0] == '/'             ? fs::path(tmp)
                                                       : fs::path("/tmp");
    std::string pattern = (base / "taotu-cookies-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        pattern = "/tmp/taotu-cookies-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            error = "cannot make a private folder for the copy of the cookie store";
            return std::nullopt;
        }
    }
    return fs::path(pattern);
}

// A Linux browser never locks its store against reading.
std::string CopyRefusedHint(const Browser&)
{
    return {};
}

std::unique_ptr<ChromiumValueOpener> MakeChromiumOpener(const Browser& browser, const fs::path&,
                                                        const KeyringLookup& keyring)
{
    return std::make_unique<LinuxOpener>(browser, keyring);
}

} // namespace cookie_store

KeyringAnswer LookUpKeyring(const std::string& application)
{
    KeyringAnswer answer;
    // Without a session bus, libsecret would try to start one of its own.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || bus[0] == '\0') {
        answer.reason = "no D-Bus session";
        return answer;
    }
    GError* error = nullptr;
    gchar* password = secret_password_lookup_sync(chromiumSchema(), nullptr, &error, "application",
                                                  application.c_str(), nullptr);
    if (error) {
        const bool noService = error->domain == G_DBUS_ERROR ||
                               g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
        answer.kind = noService ? KeyringAnswer::Kind::NoKeyring : KeyringAnswer::Kind::Refused;
        answer.reason = error->message ? error->message : "";
        g_error_free(error);
        if (password)
            secret_password_free(password);
        return answer;
    }
    if (!password) {
        answer.kind = KeyringAnswer::Kind::Refused;
        answer.reason = "no password stored for " + application;
        return answer;
    }
    answer.kind = KeyringAnswer::Kind::Password;
    answer.password = password;
    secret_password_free(password);
    return answer;
}

std::optional<std::string> DecryptChromiumValue(std::string_view encrypted,
                                                std::string_view password, std::string_view hostKey,
                                                bool hostHashPrefix)
{
    constexpr std::size_t kPrefix = 3;
    if (encrypted.size() <= kPrefix || (encrypted.size() - kPrefix) % 16 != 0)
        return std::nullopt;
    const std::string_view cipher = encrypted.substr(kPrefix);
    static constexpr std::string_view salt = "saltysalt";
    std::array<unsigned char, 16> key{};
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()),
                               static_cast<int>(salt.size()), 1, static_cast<int>(key.size()),
                               key.data()) != 1)
        return std::nullopt;
    std::array<unsigned char, 16> iv;
    iv.fill(' ');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1)
        return std::nullopt;
    std::string plain(cipher.size() + 16, '\0');
    int written = 0, last = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                          reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                            &last) != 1)
        return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + last));
    if (hostHashPrefix) {
        std::array<unsigned char, 32> digest{};
        unsigned int digestBytes = 0;
        if (plain.size() < digest.size() ||
            EVP_Digest(hostKey.data(), hostKey.size(), digest.data(), &digestBytes, EVP_sha256(),
                       nullptr) != 1 ||
            plain.compare(0, digest.size(), reinterpret_cast<const char*>(digest.data()),
                          digest.size()) != 0)
            return std::nullopt;
        plain.erase(0, digest.size());
    }
    return plain;
}

} // namespace taotu::runtime
