// Reading the browsers' cookie stores as Windows keeps them: a Chromium-family store whose key is
// sealed with the data protection API and whose values are AES-256-GCM, and Firefox's store under
// %APPDATA%. The stores are made here with the same system functions a browser uses.

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "runtime/browser_cookies.h"

namespace taotu::runtime
{
namespace
{

namespace fs = std::filesystem;

const std::vector<std::string> kDomains{"taobao.com", "tmall.com", "alicdn.com"};

class TempHome
{
  public:
    TempHome()
    {
        std::array<unsigned char, 8> random{};
        BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        std::string name = "taotu-store-test-";
        for (unsigned char c : random)
            name += std::to_string(c % 10);
        m_path = fs::temp_directory_path() / name;
        fs::create_directories(m_path);
    }
    ~TempHome()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const fs::path& path() const { return m_path; }
    std::string str() const
    {
        const auto u8 = m_path.u8string();
        return std::string(u8.begin(), u8.end());
    }

  private:
    fs::path m_path;
};

PUCHAR bytes(const std::string& text)
{
    return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

std::string randomBytes(std::size_t n)
{
    std::string out(n, '\0');
    EXPECT_EQ(BCryptGenRandom(nullptr, bytes(out), static_cast<ULONG>(n),
                              BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              0);
    return out;
}

// "Local State" as the browser writes it: the key sealed for this user, "DPAPI" first, base64.
std::string localState(const std::string& key)
{
    DATA_BLOB in{static_cast<DWORD>(key.size()), bytes(key)};
    DATA_BLOB out{};
    EXPECT_TRUE(
        CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    const std::string sealed =
        "DPAPI" + std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    CryptBinaryToStringA(bytes(sealed), static_cast<DWORD>(sealed.size()), flags, nullptr, &size);
    std::string text(size, '\0');
    CryptBinaryToStringA(bytes(sealed), static_cast<DWORD>(sealed.size()), flags, text.data(),
                         &size);
    text.resize(size);
    return R"({"browser":{"enabled_labs_experiments":[]},"os_crypt":{"encrypted_key":")" + text +
           R"("}})";
}

std::string sha256(const std::string& text)
{
    std::array<unsigned char, 32> digest{};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
    BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    BCryptHashData(hash, bytes(text), static_cast<ULONG>(text.size()), 0);
    BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// A "v10" value as Chromium on Windows writes it: the host's hash and the value, AES-256-GCM,
// the 12-byte nonce first and the 16-byte tag last.
std::string sealV10(const std::string& key, const std::string& host, const std::string& value)
{
    const std::string plain = sha256(host) + value;
    std::string nonce = randomBytes(12);
    std::string tag(16, '\0');
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0), 0);
    EXPECT_EQ(
        BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE,
                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                          sizeof(BCRYPT_CHAIN_MODE_GCM), 0),
        0);
    EXPECT_EQ(BCryptGenerateSymmetricKey(algorithm, &handle, nullptr, 0, bytes(key),
                                         static_cast<ULONG>(key.size()), 0),
              0);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = bytes(nonce);
    info.cbNonce = static_cast<ULONG>(nonce.size());
    info.pbTag = bytes(tag);
    info.cbTag = static_cast<ULONG>(tag.size());
    std::string cipher(plain.size(), '\0');
    ULONG written = 0;
    EXPECT_EQ(BCryptEncrypt(handle, bytes(plain), static_cast<ULONG>(plain.size()), &info, nullptr,
                            0, bytes(cipher), static_cast<ULONG>(cipher.size()), &written, 0),
              0);
    BCryptDestroyKey(handle);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return "v10" + nonce + cipher + tag;
}

// Microseconds since 1601 of a moment some days from now (negative: ago).
long long chromiumTime(int days)
{
    return (static_cast<long long>(std::time(nullptr)) + days * 86400LL + 11644473600LL) *
           1000000LL;
}

long long unixTime(int days)
{
    return static_cast<long long>(std::time(nullptr)) + days * 86400LL;
}

struct Row {
    std::string host, name, value, encrypted;
    long long expires;
};

void execute(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
}

void writeChromiumStore(const fs::path& database, const std::vector<Row>& rows)
{
    fs::create_directories(database.parent_path());
    sqlite3* db = nullptr;
    const auto u8 = database.u8string();
    ASSERT_EQ(sqlite3_open(std::string(u8.begin(), u8.end()).c_str(), &db), SQLITE_OK);
    execute(db, "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
                "INSERT INTO meta VALUES('version','24'),('last_compatible_version','24');"
                "CREATE TABLE cookies(creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, "
                "top_frame_site_key TEXT NOT NULL DEFAULT '', name TEXT NOT NULL, value TEXT NOT "
                "NULL, encrypted_value BLOB NOT NULL, path TEXT NOT NULL, expires_utc INTEGER NOT "
                "NULL, is_secure INTEGER NOT NULL, is_httponly INTEGER NOT NULL)");
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO cookies VALUES(1, ?, '', ?, ?, ?, '/', ?, 1, 0)",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    for (const Row& r : rows) {
        sqlite3_bind_text(insert, 1, r.host.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, r.value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 4, r.encrypted.data(), static_cast<int>(r.encrypted.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, r.expires);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool contains(const std::vector<std::string>& notes, const std::string& part)
{
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string line(const std::string& host, const std::string& name, const std::string& value,
                 long long expiry)
{
    return host + "\tTRUE\t/\tTRUE\t" + std::to_string(expiry) + '\t' + name + '\t' + value;
}

TEST(WindowsBrowserStores, ChromeV10ValuesOpenThroughTheSealedKeyAndV20AreCountedAndNamed)
{
    TempHome home;
    const std::string key = randomBytes(32);
    const fs::path userData = home.path() / "AppData" / "Local" / "Google" / "Chrome" / "User Data";
    writeFile(userData / "Local State", localState(key));
    std::string tampered = sealV10(key, ".taobao.com", "changed");
    tampered[20] = static_cast<char>(tampered[20] ^ 0x01);
    const long long later = chromiumTime(30);
    writeChromiumStore(
        userData / "Default" / "Network" / "Cookies",
        {
            {".taobao.com", "_tb_token_", "", sealV10(key, ".taobao.com", "abc123"), later},
            {".tmall.com", "cna", "", sealV10(key, ".tmall.com", "k9 x"), later},
            {".alicdn.com", "plain", "in-the-clear", "", later},
            {".taobao.com", "cookie2", "", "v20" + randomBytes(60), later},
            {".taobao.com", "tampered", "", tampered, later},
            // Another host's value under this host: the hash does not match.
            {".taobao.com", "moved", "", sealV10(key, ".tmall.com", "moved"), later},
            {".example.com", "other", "", sealV10(key, ".example.com", "x"), later},
            {".taobao.com", "old", "", sealV10(key, ".taobao.com", "gone"), chromiumTime(-2)},
        });

    const BrowserCookies read = ReadBrowserCookies("chrome", kDomains, {}, home.str());
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.browser, "Google Chrome");
    EXPECT_EQ(fs::u8path(read.profileFolder), userData / "Default");
    const long long expiry = later / 1000000 - 11644473600LL;
    EXPECT_EQ(sorted(read.lines), sorted({line(".taobao.com", "_tb_token_", "abc123", expiry),
                                          line(".tmall.com", "cna", "k9 x", expiry),
                                          line(".alicdn.com", "plain", "in-the-clear", expiry)}));
    EXPECT_EQ(read.appBound, 1);
    EXPECT_EQ(read.undecryptable, 2);
    EXPECT_TRUE(contains(read.notes, "1 cookie of Google Chrome is sealed with the browser's "
                                     "app-bound encryption (\"v20\")"))
        << ::testing::PrintToString(read.notes);
    EXPECT_TRUE(contains(read.notes, "--cookies FILE"));
    // No value reaches a note.
    EXPECT_FALSE(contains(read.notes, "abc123"));
    // The private copy of the store is gone with its folder.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_NE(entry.path().filename().string().rfind("taotu-cookies-", 0), 0u)
            << entry.path().string();

    const auto profiles = FindBrowserProfiles(home.str());
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].choice, "chrome:Default");
}

TEST(WindowsBrowserStores, StoresThatCannotBeOpenedSayWhy)
{
    const std::string key = randomBytes(32);
    struct Case {
        const char* what;
        std::string localState; // empty: none
        std::vector<Row> rows;
        std::string error; // a part of it; empty: no error
        std::string note;  // a part of a note
        int undecryptable;
        int appBound;
    };
    const long long later = chromiumTime(5);
    const std::vector<Case> cases{
        {"only app-bound values",
         localState(key),
         {{".taobao.com", "a", "", "v20" + randomBytes(40), later},
          {".tmall.com", "b", "", "v20" + randomBytes(40), later}},
         "2 cookies of Microsoft Edge are sealed with the browser's app-bound encryption "
         "(\"v20\"), which no other program can open; export the cookies from the browser to a "
         "cookies file and use --cookies FILE",
         "",
         0,
         2},
        {"no Local State",
         "",
         {{".taobao.com", "a", "", sealV10(key, ".taobao.com", "v"), later},
          {".taobao.com", "p", "plain", "", later}},
         "",
         "could not be read from",
         1,
         0},
        {"a key sealed for nobody",
         R"({"os_crypt":{"encrypted_key":"RFBBUElub3RhYmxvYg=="}})",
         {{".taobao.com", "a", "", sealV10(key, ".taobao.com", "v"), later},
          {".taobao.com", "p", "plain", "", later}},
         "",
         "the data protection API did not open it",
         1,
         0},
        {"another key",
         localState(randomBytes(32)),
         {{".taobao.com", "a", "", sealV10(key, ".taobao.com", "v"), later},
          {".taobao.com", "p", "plain", "", later}},
         "",
         "",
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const fs::path userData = home.path() / "Edge";
        if (!c.localState.empty())
            writeFile(userData / "Local State", c.localState);
        writeChromiumStore(userData / "Default" / "Cookies", c.rows);
        const BrowserCookies read = ReadBrowserCookies("edge:" + home.str() + "\\Edge", kDomains);
        if (c.error.empty()) {
            EXPECT_EQ(read.error, "");
            EXPECT_EQ(read.lines.size(), 1u);
        } else {
            EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
            EXPECT_TRUE(read.lines.empty());
        }
        if (!c.note.empty()) {
            EXPECT_TRUE(contains(read.notes, c.note)) << ::testing::PrintToString(read.notes);
        }
        EXPECT_EQ(read.undecryptable, c.undecryptable);
        EXPECT_EQ(read.appBound, c.appBound);
    }
}

TEST(WindowsBrowserStores, AStoreTheRunningBrowserHoldsForItselfSaysToCloseIt)
{
    TempHome home;
    const std::string key = randomBytes(32);
    const fs::path userData = home.path() / "Brave";
    writeFile(userData / "Local State", localState(key));
    const fs::path database = userData / "Default" / "Network" / "Cookies";
    writeChromiumStore(
        database, {{".taobao.com", "a", "", sealV10(key, ".taobao.com", "v"), chromiumTime(5)}});
    {
        // As a running browser opens it: shared with nobody.
        const HANDLE held = CreateFileW(database.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const BrowserCookies read = ReadBrowserCookies("brave:" + home.str() + "\\Brave", kDomains);
        CloseHandle(held);
        EXPECT_NE(read.error.find("cannot copy"), std::string::npos) << read.error;
        EXPECT_NE(read.error.find("while Brave runs it may hold its store for itself alone: close "
                                  "it and try again"),
                  std::string::npos)
            << read.error;
        EXPECT_TRUE(read.lines.empty());
    }
    // Closed, the same store is read.
    const BrowserCookies read = ReadBrowserCookies("brave:" + home.str() + "\\Brave", kDomains);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.lines.size(), 1u);
}

TEST(WindowsBrowserStores, FirefoxProfilesFromAppDataAsOnLinux)
{
    TempHome home;
    const fs::path root = home.path() / "AppData" / "Roaming" / "Mozilla" / "Firefox";
    writeFile(root / "profiles.ini", "[Install308046B0AF4A39CB]\r\nDefault=Profiles/b.main\r\n\r\n"
                                     "[Profile1]\r\nName=work\r\nIsRelative=1\r\n"
                                     "Path=Profiles/a.work\r\n\r\n"
                                     "[Profile0]\r\nName=main\r\nIsRelative=1\r\n"
                                     "Path=Profiles/b.main\r\nDefault=1\r\n");
    const long long later = unixTime(10);
    for (const char* folder : {"a.work", "b.main"}) {
        const fs::path profile = root / "Profiles" / folder;
        fs::create_directories(profile);
        sqlite3* db = nullptr;
        const auto u8 = (profile / "cookies.sqlite").u8string();
        ASSERT_EQ(sqlite3_open(std::string(u8.begin(), u8.end()).c_str(), &db), SQLITE_OK);
        execute(db, "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, originAttributes TEXT NOT "
                    "NULL DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry "
                    "INTEGER, isSecure INTEGER, isHttpOnly INTEGER)");
        execute(db, std::string("INSERT INTO moz_cookies(originAttributes, name, value, host, "
                                "path, expiry, isSecure, isHttpOnly) VALUES "
                                "('', 'who', '") +
                        folder + "', '.taobao.com', '/', " + std::to_string(later) +
                        ", 1, 0), "
                        "('^userContextId=1', 'who', 'container', '.taobao.com', '/', " +
                        std::to_string(later) + ", 1, 0), ('', 'x', 'y', '.example.com', '/', " +
                        std::to_string(later) + ", 1, 0)");
        sqlite3_close(db);
    }

    const BrowserCookies main = ReadBrowserCookies("firefox", kDomains, {}, home.str());
    ASSERT_EQ(main.error, "");
    EXPECT_EQ(main.lines, std::vector<std::string>{line(".taobao.com", "who", "b.main", later)});
    EXPECT_EQ(fs::u8path(main.profileFolder), root / "Profiles" / "b.main");
    EXPECT_EQ(main.profileFolder.find('/'), std::string::npos) << main.profileFolder;

    const BrowserCookies work = ReadBrowserCookies("firefox:work", kDomains, {}, home.str());
    EXPECT_EQ(work.lines, std::vector<std::string>{line(".taobao.com", "who", "a.work", later)});

    const BrowserCookies none = ReadBrowserCookies("firefox:play", kDomains, {}, home.str());
    EXPECT_NE(none.error.find("no Firefox profile named \"play\""), std::string::npos)
        << none.error;

    const auto profiles = FindBrowserProfiles(home.str());
    std::vector<std::string> choices;
    for (const auto& p : profiles)
        choices.push_back(p.choice);
    EXPECT_EQ(choices, (std::vector<std::string>{"firefox:main", "firefox:work"}));
}

} // namespace
} // namespace taotu::runtime
