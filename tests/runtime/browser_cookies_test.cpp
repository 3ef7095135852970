#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "fixture/browser_store.h"
#include "fixture/test_paths.h"
#include "runtime/browser_cookies.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using runtime::BrowserCookies;
using runtime::DecryptChromiumValue;
using runtime::KeyringAnswer;
using runtime::ReadBrowserCookies;

std::string fromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// An environment variable set (or cleared, with nullptr) for a test's scope.
class ScopedVariable
{
  public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

const std::vector<std::string> kDomains{"taobao.com", "tmall.com", "alicdn.com"};

TEST(DecryptChromiumValue, KnownValuesOpenAndWrongKeysOrHostsDoNot)
{
    // Written by Chromium 156 (v10, a database of version 24: the host's hash comes first).
    const std::string chromium =
        "v10" + fromHex("2BB01EEBE40CCFF8B9D3B700273158B01EEE6BEDEECAB4DE6DBA0816A56B0038822A920A"
                        "892C11D46B02433CD7040735");
    // Made with the openssl command: PBKDF2 of "keyring-pw", AES-128-CBC, the host hash first.
    const std::string keyring =
        "v11" + fromHex("9b01f275dfdc93198c0e1f1441765ccd46bbf155eb8ff78fc7b"
                        "fd300a41f63607c12601de39bb4be2e669ef7393a53f1");
    // An older database's value: no host hash.
    const std::string old = "v10" + fromHex("434f276376270e8dceadf009492afef6");
    struct Case {
        const char* name;
        std::string encrypted;
        std::string password;
        std::string host;
        bool hostHash;
        std::optional<std::string> plain;
    };
    const std::vector<Case> cases{
        {"chromium v10", chromium, "peanuts", "127.0.0.1", true, "abc123"},
        {"keyring v11", keyring, "keyring-pw", ".taobao.com", true, "v11-value"},
        {"old layout", old, "peanuts", ".taobao.com", false, "old-plain"},
        {"wrong password", keyring, "peanuts", ".taobao.com", true, std::nullopt},
        {"another host's value", keyring, "keyring-pw", ".tmall.com", true, std::nullopt},
        {"cut short", chromium.substr(0, chromium.size() - 5), "peanuts", "127.0.0.1", true,
         std::nullopt},
        {"prefix only", "v10", "peanuts", "127.0.0.1", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecryptChromiumValue(c.encrypted, c.password, c.host, c.hostHash), c.plain)
            << c.name;
}

// Microseconds since 1601 of a moment some days from now (negative: ago).
long long chromiumTime(int days)
{
    const long long now = std::time(nullptr);
    return (now + days * 86400LL + 11644473600LL) * 1000000LL;
}

KeyringAnswer password(const std::string& p)
{
    return {KeyringAnswer::Kind::Password, p, {}};
}

std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(ReadBrowserCookies, ChromiumValuesOfTheMarketplacesOnlyAndNothingExpired)
{
    TempFolder home;
    const ScopedVariable config("XDG_CONFIG_HOME", (home.path() / ".config").c_str());
    const fs::path profile = home.path() / ".config" / "chromium" / "Default";
    // Taken once: read again later, the clock may have passed a second.
    const long long inThirtyDays = chromiumTime(30);
    {
        Sql sql(profile / "Network" / "Cookies");
        chromiumTables(sql, 24, 24);
        sql.chromiumRow(".taobao.com", "cookie2", "",
                        encryptChromiumValue("c2", "peanuts", ".taobao.com", true), inThirtyDays,
                        true);
        sql.chromiumRow("item.taobao.com", "v11", "",
                        encryptChromiumValue("from-keyring", "kp", "item.taobao.com", true, "v11"),
                        0);
        sql.chromiumRow(".tmall.com", "old", "",
                        encryptChromiumValue("x", "peanuts", ".tmall.com", true), chromiumTime(-1));
        sql.chromiumRow(".example.com", "foreign", "",
                        encryptChromiumValue("f", "peanuts", ".example.com", true),
                        chromiumTime(30));
        sql.chromiumRow(".nottaobao.com", "lookalike", "",
                        encryptChromiumValue("n", "peanuts", ".nottaobao.com", true),
                        chromiumTime(30));
        sql.chromiumRow(".alicdn.com", "plain", "p1", "", 0);
    }
    std::vector<std::string> asked;
    const BrowserCookies read = ReadBrowserCookies(
        "chromium", kDomains,
        [&](const std::string& application) {
            asked.push_back(application);
            return password("kp");
        },
        home.str());
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.browser, "Chromium");
    EXPECT_EQ(asked, std::vector<std::string>{"chromium"});
    EXPECT_EQ(read.undecryptable, 0);
    const long long expiry = (inThirtyDays / 1000000) - 11644473600LL;
    EXPECT_EQ(sorted(read.lines),
              sorted({".taobao.com\tTRUE\t/\tTRUE\t" + std::to_string(expiry) + "\tcookie2\tc2",
                      "item.taobao.com\tFALSE\t/\tFALSE\t0\tv11\tfrom-keyring",
                      ".alicdn.com\tTRUE\t/\tFALSE\t0\tplain\tp1"}));
}

TEST(ReadBrowserCookies, WithoutAKeyringV11ValuesAreCountedNotGuessed)
{
    TempFolder home;
    const fs::path userData = home.path() / "ud";
    {
        Sql sql(userData / "Default" / "Cookies");
        chromiumTables(sql, 21, 18);
        sql.chromiumRow(".taobao.com", "a", "",
                        encryptChromiumValue("secret-a", "kp", "", false, "v11"), 0);
        sql.chromiumRow(".taobao.com", "b", "",
                        encryptChromiumValue("secret-b", "kp", "", false, "v11"), 0);
        // A browser that found no keyring writes v11 under the fixed password.
        sql.chromiumRow(".taobao.com", "c", "",
                        encryptChromiumValue("c", "peanuts", "", false, "v11"), 0);
        sql.chromiumRow(".taobao.com", "d", "", "v99" + std::string(16, 'x'), 0);
    }
    for (const auto kind : {KeyringAnswer::Kind::NoKeyring, KeyringAnswer::Kind::Refused}) {
        // The user-data folder: its Default profile is read.
        const BrowserCookies read = ReadBrowserCookies(
            "chrome:" + userData.string(), kDomains,
            [&](const std::string&) {
                return KeyringAnswer{kind, {}, "locked"};
            },
            home.str());
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.lines, std::vector<std::string>{".taobao.com\tTRUE\t/\tFALSE\t0\tc\tc"});
        EXPECT_EQ(read.undecryptable, 3);
        EXPECT_EQ(read.keyringRefused, kind == KeyringAnswer::Kind::Refused);
        ASSERT_EQ(read.notes.size(), 1u);
        EXPECT_NE(read.notes[0].find("Google Chrome Safe Storage"), std::string::npos);
        EXPECT_NE(read.notes[0].find("locked"), std::string::npos);
        for (const auto& note : read.notes)
            EXPECT_EQ(note.find("secret"), std::string::npos);
    }
}

TEST(ReadBrowserCookies, StoresThatCannotBeReadSayWhy)
{
    TempFolder home;
    const fs::path ud = home.path() / "ud";
    auto noKeyring = [](const std::string&) { return KeyringAnswer{}; };
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string choice;
        std::string error;
    };
    const std::vector<Case> cases{
        {"unknown browser", [] {}, "netscape", "unknown browser \"netscape\""},
        {"missing profile", [] {}, "chromium:Profile 9", "no Chromium cookie store in"},
        {"missing folder", [] {}, "edge:/nowhere/at/all", "/nowhere/at/all/Default"},
        {"corrupt",
         [&] {
             fs::create_directories(ud / "Default");
             std::ofstream(ud / "Default" / "Cookies", std::ios::binary)
                 << "SQLite format 3" << std::string(200, '\x7f');
         },
         "chromium:" + ud.string(), "not a sound SQLite database"},
        {"not a database",
         [&] { std::ofstream(ud / "Default" / "Cookies", std::ios::binary) << "hello"; },
         "chromium:" + ud.string(), "not a sound SQLite database"},
        {"newer version",
         [&] {
             fs::remove(ud / "Default" / "Cookies");
             Sql sql(ud / "Default" / "Cookies");
             chromiumTables(sql, 31, 30);
         },
         "chromium:" + ud.string(), "of version 31, which this taotu cannot read"},
        {"no meta",
         [&] {
             fs::remove(ud / "Default" / "Cookies");
             Sql sql(ud / "Default" / "Cookies");
             sql.run("CREATE TABLE cookies(x)");
         },
         "chromium:" + ud.string(), "has no version"},
        {"no firefox", [] {}, "firefox", "no Firefox profile in"},
    };
    for (const Case& c : cases) {
        c.make();
        const BrowserCookies read = ReadBrowserCookies(c.choice, kDomains, noKeyring, home.str());
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.name << ": " << read.error;
        EXPECT_TRUE(read.lines.empty()) << c.name;
    }
}

TEST(ReadBrowserCookies, FirefoxProfilesFromProfilesIniAndTheWriteAheadLog)
{
    TempFolder home;
    const fs::path root = home.path() / ".mozilla" / "firefox";
    fs::create_directories(root / "abc.default-release");
    fs::create_directories(root / "xyz.work");
    std::ofstream(root / "profiles.ini")
        << "[Install4F96D1932A9F858E]\nDefault=abc.default-release\nLocked=1\n\n"
           "[Profile1]\nName=work\nIsRelative=1\nPath=xyz.work\n\n"
           "[Profile0]\nName=default-release\nIsRelative=1\nPath=abc.default-release\n"
           "Default=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n";
    const long long later = std::time(nullptr) + 86400;
    {
        Sql work(root / "xyz.work" / "cookies.sqlite");
        firefoxTables(work);
        work.run("INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, "
                 "isSecure, isHttpOnly) VALUES ('', 'w', 'work-value', '.tmall.com', '/', " +
                 std::to_string(later) + ", 0, 0)");
    }
    // The browser is running: its latest cookies are still in the write-ahead log.
    Sql running(root / "abc.default-release" / "cookies.sqlite");
    firefoxTables(running);
    running.run("PRAGMA journal_mode=WAL");
    running.run("PRAGMA wal_autocheckpoint=0");
    running.run("INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, "
                "isSecure, isHttpOnly) VALUES "
                "('', 'cookie2', 'v1', '.taobao.com', '/', " +
                std::to_string(later) +
                ", 1, 1), "
                // Newer versions count milliseconds.
                "('', 'ms', 'v2', 'www.taobao.com', '/x', " +
                std::to_string(later * 1000) +
                ", 0, 0), "
                "('userContextId=2', 'container', 'v3', '.taobao.com', '/', 0, 0, 0), "
                "('', 'gone', 'v4', '.taobao.com', '/', 1000, 0, 0), "
                "('', 'other', 'v5', '.mozilla.org', '/', 0, 0, 0)");
    ASSERT_TRUE(fs::exists(root / "abc.default-release" / "cookies.sqlite-wal"));

    const BrowserCookies read = ReadBrowserCookies("firefox", kDomains, {}, home.str());
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.browser, "Firefox");
    EXPECT_EQ(
        sorted(read.lines),
        sorted({"#HttpOnly_.taobao.com\tTRUE\t/\tTRUE\t" + std::to_string(later) + "\tcookie2\tv1",
                "www.taobao.com\tFALSE\t/x\tFALSE\t" + std::to_string(later) + "\tms\tv2"}));
    const BrowserCookies work = ReadBrowserCookies("firefox:work", kDomains, {}, home.str());
    EXPECT_EQ(work.lines, std::vector<std::string>{".tmall.com\tTRUE\t/\tFALSE\t" +
                                                   std::to_string(later) + "\tw\twork-value"});
    // A profile folder named directly.
    EXPECT_EQ(
        ReadBrowserCookies("firefox:" + (root / "xyz.work").string(), kDomains, {}, home.str())
            .lines,
        work.lines);
    EXPECT_NE(ReadBrowserCookies("firefox:play", kDomains, {}, home.str())
                  .error.find("no Firefox profile named \"play\""),
              std::string::npos);

    // What a settings list offers.
    const auto profiles = runtime::FindBrowserProfiles(home.str());
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].choice, "firefox:default-release");
    EXPECT_EQ(profiles[1].label, "Firefox (work)");
}

TEST(ReadBrowserCookies, ALockedStoreIsReadFromItsCopyAndTheCopyIsGone)
{
    TempFolder home, tmp;
    const fs::path store = home.path() / "ud" / "Default" / "Cookies";
    Sql holder(store);
    chromiumTables(holder, 24, 24);
    holder.chromiumRow(".taobao.com", "a", "plain-a", "", 0);
    // A browser holding the database with an exclusive lock.
    holder.run("BEGIN EXCLUSIVE");
    holder.chromiumRow(".taobao.com", "b", "half-written", "", 0);

    BrowserCookies read;
    {
        const ScopedVariable runtimeDir("XDG_RUNTIME_DIR", tmp.str().c_str());
        read =
            ReadBrowserCookies("brave:" + (home.path() / "ud").string(), kDomains, {}, home.str());
    }
    holder.run("COMMIT");
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.lines, std::vector<std::string>{".taobao.com\tTRUE\t/\tFALSE\t0\ta\tplain-a"});
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(FindBrowserProfiles, TheChromiumFamilyByProfileFolder)
{
    TempFolder home;
    const ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    {
        Sql a(home.path() / ".config" / "chromium" / "Default" / "Network" / "Cookies");
        Sql b(home.path() / ".config" / "chromium" / "Profile 1" / "Cookies");
        Sql c(home.path() / ".config" / "BraveSoftware" / "Brave-Browser" / "Default" / "Cookies");
        a.run("CREATE TABLE t(x)");
        b.run("CREATE TABLE t(x)");
        c.run("CREATE TABLE t(x)");
    }
    fs::create_directories(home.path() / ".config" / "chromium" / "Crash Reports");
    const auto profiles = runtime::FindBrowserProfiles(home.str());
    std::vector<std::string> choices;
    for (const auto& p : profiles)
        choices.push_back(p.choice);
    EXPECT_EQ(choices, (std::vector<std::string>{"chromium:Default", "chromium:Profile 1",
                                                 "brave:Default"}));
    EXPECT_EQ(profiles[1].label, "Chromium (Profile 1)");
}

} // namespace
} // namespace taotu::testing
