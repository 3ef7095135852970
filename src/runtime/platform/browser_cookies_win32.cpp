#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "runtime/browser_cookies.h"
#include "runtime/platform/browser_cookies_platform.h"

// Windows: the browsers' folders under the user's %LOCALAPPDATA% (the Chromium family) and
// %APPDATA% (Firefox). A Chromium-family value "v10" is AES-256-GCM under a key that the browser
// keeps in its "Local State", sealed with the user's data protection key (DPAPI); a value "v20"
// (app-bound encryption) is sealed for the browser itself, and no other program opens it.

namespace taotu::runtime
{

namespace
{

namespace fs = std::filesystem;
using namespace cookie_store;

fs::path environmentFolder(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return value && value[0] != L'\0' ? fs::path(value) : fs::path();
}

// %LOCALAPPDATA% or %APPDATA%; below `home` when one is given (the layout of a user's profile).
fs::path appDataFolder(const std::string& home, bool local)
{
    if (!home.empty())
        return (fs::u8path(home) / "AppData" / (local ? "Local" : "Roaming")).make_preferred();
    fs::path folder = environmentFolder(local ? L"LOCALAPPDATA" : L"APPDATA");
    if (folder.empty()) {
        const fs::path profile = environmentFolder(L"USERPROFILE");
        if (!profile.empty())
            folder = profile / "AppData" / (local ? "Local" : "Roaming");
    }
    return folder;
}

struct AlgorithmCloser {
    void operator()(void* handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
using Algorithm = std::unique_ptr<void, AlgorithmCloser>;
struct KeyCloser {
    void operator()(void* handle) const { BCryptDestroyKey(handle); }
};
using Key = std::unique_ptr<void, KeyCloser>;

Algorithm openAlgorithm(const wchar_t* name)
{
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0) != 0)
        return nullptr;
    return Algorithm(handle);
}

PUCHAR bytes(std::string_view text)
{
    return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

std::optional<std::array<unsigned char, 32>> sha256(std::string_view text)
{
    static const Algorithm algorithm = openAlgorithm(BCRYPT_SHA256_ALGORITHM);
    if (!algorithm)
        return std::nullopt;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(algorithm.get(), &hash, nullptr, 0, nullptr, 0, 0) != 0)
        return std::nullopt;
    std::array<unsigned char, 32> digest{};
    const bool ok =
        BCryptHashData(hash, bytes(text), static_cast<ULONG>(text.size()), 0) == 0 &&
        BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
    BCryptDestroyHash(hash);
    if (!ok)
        return std::nullopt;
    return digest;
}

// Unseals what the user's data protection key sealed; nothing when it does not open.
std::optional<std::string> unprotect(std::string_view sealed)
{
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), bytes(sealed)};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

std::optional<std::string> fromBase64(const std::string& text)
{
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              nullptr, &size, nullptr, nullptr))
        return std::nullopt;
    std::string out(size, '\0');
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              bytes(out), &size, nullptr, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

std::string cookiesCount(int n)
{
    return std::to_string(n) + (n == 1 ? " cookie" : " cookies");
}

class WindowsOpener : public ChromiumValueOpener
{
  public:
    WindowsOpener(const Browser& browser, const fs::path& profileFolder)
        : m_browser(browser), m_localState(profileFolder.parent_path() / "Local State")
    {
    }
    ~WindowsOpener() override
    {
        m_key.reset();
        SecureZeroMemory(m_keyBytes.data(), m_keyBytes.size());
    }
    WindowsOpener(const WindowsOpener&) = delete;
    WindowsOpener& operator=(const WindowsOpener&) = delete;

    std::optional<std::string> open(std::string_view encrypted, std::string_view hostKey,
                                    bool hostHash, BrowserCookies& result) override
    {
        if (encrypted.starts_with("v20")) {
            ++result.appBound;
            return std::nullopt;
        }
        std::optional<std::string> value;
        if (encrypted.starts_with("v10") && haveKey(result))
            value = openGcm(encrypted.substr(3), hostKey, hostHash);
        if (!value)
            ++result.undecryptable;
        return value;
    }

    void finish(BrowserCookies& result) override
    {
        if (result.appBound == 0)
            return;
        const std::string why =
            cookiesCount(result.appBound) + " of " + std::string(m_browser.label) +
            (result.appBound == 1 ? " is" : " are") +
            " sealed with the browser's app-bound encryption (\"v20\"), which no other program "
            "can open; export the cookies from the browser to a cookies file and use --cookies "
            "FILE";
        // Without a single cookie the requests would go out as nobody: that is no sign-in.
        if (result.lines.empty())
            result.error = why;
        else
            result.notes.push_back(why);
    }

  private:
    // The browser's key, from its Local State, read once at the first value that needs it.
    bool haveKey(BrowserCookies& result)
    {
        if (m_keyTried)
            return m_key != nullptr;
        m_keyTried = true;
        std::string reason = readKey();
        if (!reason.empty())
            result.notes.push_back("the key of " + std::string(m_browser.label) +
                                   "'s cookies could not be read from " + Utf8(m_localState) +
                                   " (" + reason + "); its \"v10\" values stay closed");
        return m_key != nullptr;
    }

    std::string readKey()
    {
        std::ifstream in(m_localState, std::ios::binary);
        if (!in)
            return "no such file";
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        const auto state = nlohmann::json::parse(text, nullptr, false);
        if (state.is_discarded() || !state.is_object())
            return "not a JSON object";
        const auto crypt = state.find("os_crypt");
        if (crypt == state.end() || !crypt->is_object())
            return "no os_crypt.encrypted_key";
        const auto key = crypt->find("encrypted_key");
        if (key == crypt->end() || !key->is_string())
            return "no os_crypt.encrypted_key";
        const auto sealed = fromBase64(key->get<std::string>());
        static constexpr std::string_view kPrefix = "DPAPI";
        if (!sealed || !sealed->starts_with(kPrefix))
            return "the key is not one the data protection API sealed";
        auto plain = unprotect(std::string_view(*sealed).substr(kPrefix.size()));
        if (!plain)
            return "the data protection API did not open it (error " +
                   std::to_string(GetLastError()) + ")";
        if (plain->size() != m_keyBytes.size()) {
            SecureZeroMemory(plain->data(), plain->size());
            return "the key has " + std::to_string(plain->size()) + " bytes, not 32";
        }
        std::copy(plain->begin(), plain->end(), m_keyBytes.begin());
        SecureZeroMemory(plain->data(), plain->size());
        m_aes = openAlgorithm(BCRYPT_AES_ALGORITHM);
        if (!m_aes ||
            BCryptSetProperty(m_aes.get(), BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                              sizeof(BCRYPT_CHAIN_MODE_GCM), 0) != 0)
            return "Windows gave no AES-GCM";
        BCRYPT_KEY_HANDLE handle = nullptr;
        if (BCryptGenerateSymmetricKey(m_aes.get(), &handle, nullptr, 0, m_keyBytes.data(),
                                       static_cast<ULONG>(m_keyBytes.size()), 0) != 0)
            return "Windows did not take the key";
        m_key.reset(handle);
        return {};
    }

    // Nonce (12 bytes), ciphertext, tag (16 bytes); the tag proves key and content alike.
    std::optional<std::string> openGcm(std::string_view sealed, std::string_view hostKey,
                                       bool hostHash)
    {
        constexpr std::size_t kNonce = 12, kTag = 16;
        if (sealed.size() < kNonce + kTag)
            return std::nullopt;
        const std::string_view nonce = sealed.substr(0, kNonce);
        const std::string_view cipher = sealed.substr(kNonce, sealed.size() - kNonce - kTag);
        const std::string_view tag = sealed.substr(sealed.size() - kTag);
        BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
        BCRYPT_INIT_AUTH_MODE_INFO(info);
        info.pbNonce = bytes(nonce);
        info.cbNonce = static_cast<ULONG>(nonce.size());
        info.pbTag = bytes(tag);
        info.cbTag = static_cast<ULONG>(tag.size());
        std::string plain(cipher.size(), '\0');
        ULONG written = 0;
        if (BCryptDecrypt(m_key.get(), bytes(cipher), static_cast<ULONG>(cipher.size()), &info,
                          nullptr, 0, bytes(plain), static_cast<ULONG>(plain.size()), &written,
                          0) != 0)
            return std::nullopt;
        plain.resize(written);
        if (hostHash) {
            const auto digest = sha256(hostKey);
            if (!digest || plain.size() < digest->size() ||
                plain.compare(0, digest->size(), reinterpret_cast<const char*>(digest->data()),
                              digest->size()) != 0)
                return std::nullopt;
            plain.erase(0, digest->size());
        }
        return plain;
    }

    const Browser& m_browser;
    fs::path m_localState;
    bool m_keyTried = false;
    std::array<unsigned char, 32> m_keyBytes{};
    Algorithm m_aes;
    Key m_key;
};

} // namespace

namespace cookie_store
{

std::string HomeFolder(const std::string& home)
{
    return home; // empty: the folders the environment names
}

fs::path ChromiumRoot(const Browser& b, const std::string& home)
{
    return (appDataFolder(home, true) / std::string(b.windowsFolder) / "User Data")
        .make_preferred();
}

fs::path FirefoxRoot(const Browser& b, const std::string& home)
{
    return (appDataFolder(home, false) / std::string(b.windowsFolder)).make_preferred();
}

bool NamesAFolder(std::string_view profile)
{
    return profile.find_first_of("/\\:") != std::string_view::npos || profile == "." ||
           profile == "..";
}

// Below the user's own temporary folder, which lies in the user's profile and is closed to other
// users; the name is random, and a folder already there is never taken.
std::optional<fs::path> MakePrivateFolder(std::string& error)
{
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (!ec) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::array<unsigned char, 8> random{};
            if (BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
                break;
            std::string name = "taotu-cookies-";
            for (unsigned char c : random) {
                static constexpr char kDigits[] = "0123456789abcdef";
                name += kDigits[c >> 4];
                name += kDigits[c & 0x0F];
            }
            const fs::path folder = base / name;
            if (fs::create_directory(folder, ec) && !ec)
                return folder;
        }
    }
    error = "cannot make a private folder for the copy of the cookie store";
    return std::nullopt;
}

// A running browser on Windows may open its store for itself alone, and a copy is then refused.
std::string CopyRefusedHint(const Browser& browser)
{
    return "; while " + std::string(browser.label) +
           " runs it may hold its store for itself alone: close it and try again";
}

std::unique_ptr<ChromiumValueOpener>
MakeChromiumOpener(const Browser& browser, const fs::path& profileFolder, const KeyringLookup&)
{
    return std::make_unique<WindowsOpener>(browser, profileFolder);
}

} // namespace cookie_store

KeyringAnswer LookUpKeyring(const std::string&)
{
    KeyringAnswer answer;
    answer.kind = KeyringAnswer::Kind::NoKeyring;
    answer.reason = "no desktop keyring on Windows";
    return answer;
}

// The Linux browsers' format (AES-128-CBC under a password); Windows' browsers never write it.
std::optional<std::string> DecryptChromiumValue(std::string_view, std::string_view,
                                                std::string_view, bool)
{
    return std::nullopt;
}

} // namespace taotu::runtime
