/*
 * Checks the file, folder, link, name and path helpers of runtime/files.h against a real temporary
 * folder. The fixture keeps that folder as a GBK root, and `at()` builds the GBK paths handed to
 * the helpers, while std::filesystem looks at the same entries under their UTF-8 names. Most write
 * tests go through FileWriteAll, read back through FileReadAll and then compare the folder's
 * complete listing, so a stray temporary file fails them. The tests of names, addresses and joined
 * paths work on strings alone and need no fixture.
 */
#include "runtime/files.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fixture/test_paths.h"
#include "runtime/encoding.h"

using namespace std::string_literals;
using taotu::testing::gbk;

namespace fs = std::filesystem;

namespace taotu::runtime
{
namespace
{

// The GBK path of a file-system path, as the rest of the system holds it.
std::string gbkPath(const fs::path& path)
{
    return gbk(path.string());
}

// Lists one level only: directory_iterator does not descend and leaves out "." and "..". The names
// come back as UTF-8, and comparing the whole set also catches entries that nobody expected.
std::set<std::string> entriesOf(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// GoogleTest builds a new fixture for each test, so each starts with its own m_temp and no test
// sees another's files.
class FilesTest : public ::testing::Test
{
  protected:
    // Must stay declared before m_root, whose initialiser calls path() on it; members are
    // initialised in declaration order.
    taotu::testing::TempFolder m_temp;
    std::string m_root = gbkPath(m_temp.path());

    // Joins bytes without converting or checking them, so tests can pass on names that are broken
    // GBK or contain a zero byte.
    std::string at(const std::string& gbkName) const { return m_root + "/" + gbkName; }
};

TEST_F(FilesTest, WrittenBlocksReadBackInOrder)
{
    const std::string path = at("a.bin");
    // The s suffix keeps both zero bytes of "\0mid\0"; as a plain literal the block would end at
    // its first byte. The blocks of 4, 0, 5 and 4 bytes must give 13 in the file.
    ASSERT_TRUE(FileWriteAll(path, {"head", "", "\0mid\0"s, "tail"}));
    EXPECT_EQ(FileReadAll(path), "head\0mid\0tail"s);
    EXPECT_EQ(entriesOf(m_temp.path()), std::set<std::string>{"a.bin"});

    // An empty list of blocks still creates a file. PathExists has to confirm it, because
    // FileReadAll gives "" for a missing file too.
    ASSERT_TRUE(FileWriteAll(at("empty.txt"), {}));
    EXPECT_TRUE(PathExists(at("empty.txt")));
    EXPECT_EQ(FileReadAll(at("empty.txt")), "");
}

TEST_F(FilesTest, WritingReplacesOldContentAndLeavesNoTemporaryFile)
{
    const std::string path = at("page.html");
    // The long content goes first: if the second write merely overwrote the start of the file,
    // 99,995 of the old bytes would still follow "short".
    ASSERT_TRUE(FileWriteAll(path, {std::string(100000, 'x')}));
    ASSERT_TRUE(FileWriteAll(path, {"short"}));
    EXPECT_EQ(FileReadAll(path), "short");
    EXPECT_EQ(entriesOf(m_temp.path()), std::set<std::string>{"page.html"});
}

TEST_F(FilesTest, FailedWritesLeaveNothingBehind)
{
    ASSERT_TRUE(FolderCreate(at("folder")));
    EXPECT_FALSE(FileWriteAll("", {"x"}));
    // The parent folder is not created on the way; the listing below would show "missing" if it
    // were.
    EXPECT_FALSE(FileWriteAll(at("missing/a.txt"), {"x"}));
    // A folder cannot be replaced by a file.
    EXPECT_FALSE(FileWriteAll(at("folder"), {"x"}));
    EXPECT_TRUE(FolderExists(at("folder")));
    EXPECT_EQ(entriesOf(m_temp.path()), std::set<std::string>{"folder"});
}

TEST_F(FilesTest, ReadOnlyFolderRefusesNewFiles)
{
    // The superuser may write whatever the permission bits say, so the refusal expected below
    // would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    ASSERT_TRUE(FolderCreate(at("locked")));
    // Read and execute stay on so that entriesOf can still list the folder; only the missing write
    // permission blocks a new entry.
    fs::permissions(m_temp.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(FileWriteAll(at("locked/a.txt"), {"x"}));
    EXPECT_TRUE(entriesOf(m_temp.path() / "locked").empty());
}

// A file-size limit makes the write itself fail once the temporary file exists, which is the path
// that must clean up after itself.
TEST_F(FilesTest, WriteErrorRemovesTemporaryAndKeepsOldContent)
{
    ASSERT_TRUE(FileWriteAll(at("kept.txt"), {"old"}));
    struct rlimit saved {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error instead, and FileWriteAll can react to it.
    const auto savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit drops, to 16 bytes against the 64 written below. The hard limit stays as
    // it was, so an ordinary user may raise the soft one again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here and checked once limit and signal are restored. Both hold for
    // the whole process, so a failing check in between could leave them in force for later tests
    // or cut off output written to a file.
    const bool written = FileWriteAll(at("kept.txt"), {std::string(64, 'n')});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);

    EXPECT_FALSE(written);
    EXPECT_EQ(FileReadAll(at("kept.txt")), "old");
    EXPECT_EQ(entriesOf(m_temp.path()), std::set<std::string>{"kept.txt"});
}

TEST_F(FilesTest, LongNamesStillGetATemporarySibling)
{
    // 250 bytes fit the usual limit of 255 for a name, but the name plus ".part" and 16 hex digits
    // would be 271. The temporary name therefore cannot be just the full target name with that
    // ending.
    const std::string name(250, 'n');
    ASSERT_TRUE(FileWriteAll(at(name), {"long"}));
    EXPECT_EQ(FileReadAll(at(name)), "long");
    EXPECT_EQ(entriesOf(m_temp.path()), std::set<std::string>{name});
}

TEST_F(FilesTest, ChineseNamesAreUtf8OnDisk)
{
    const std::string name = gbk("详情.html");
    ASSERT_TRUE(FileWriteAll(at(name), {gbk("宝贝")}));
    // The name is converted to UTF-8 for the disk, but the content is not: the raw bytes read back
    // below are still GBK.
    EXPECT_TRUE(fs::exists(m_temp.path() / "详情.html"));
    EXPECT_EQ(taotu::testing::readFile(m_temp.path() / "详情.html"), gbk("宝贝"));
    EXPECT_EQ(FileReadAll(at(name)), gbk("宝贝"));
    EXPECT_TRUE(PathExists(at(name)));
    // Patterns are GBK as well, so a wildcard after a two-byte character has to find the file
    // whose name on disk is UTF-8.
    EXPECT_TRUE(PathExists(at(gbk("详*"))));
}

TEST_F(FilesTest, MissingOrUnreadableGivesEmpty)
{
    // A caller cannot tell a missing or unreadable file from an empty one by the returned text.
    EXPECT_EQ(FileReadAll(at("missing.txt")), "");
    EXPECT_EQ(FileReadAll(""), "");
    ASSERT_TRUE(FolderCreate(at("folder")));
    EXPECT_EQ(FileReadAll(at("folder")), "");
}

TEST_F(FilesTest, PathsThatDoNotConvertBehaveLikeUnopenableFiles)
{
    // This file makes the zero-byte case count: a path cut at its zero byte would name real.txt,
    // and PathExists would wrongly report true.
    ASSERT_TRUE(FileWriteAll(at("real.txt"), {"x"}));
    // 0xFF is no GBK byte, and a zero byte cannot be part of a file name.
    for (const std::string& bad : {at("\xFF"), at("real.txt\0"s), at("\xD6")}) {
        // The third path ends in 0xD6, the first half of a two-byte character with no second half,
        // so it does not convert either.
        EXPECT_EQ(FileReadAll(bad), "");
        EXPECT_FALSE(FileWriteAll(bad, {"x"}));
        EXPECT_FALSE(PathExists(bad));
        EXPECT_FALSE(FolderCreate(bad));
        EXPECT_FALSE(FolderExists(bad));
        EXPECT_EQ(LocalFileUrl(bad), "");
    }
    // Neither FileWriteAll nor FolderCreate may have made an entry under a shortened or altered
    // form of a bad name.
    EXPECT_EQ(entriesOf(m_temp.path()), std::set<std::string>{"real.txt"});
}

TEST_F(FilesTest, PathExistsWithAndWithoutWildcards)
{
    ASSERT_TRUE(FolderCreate(at("pics")));
    ASSERT_TRUE(FolderCreate(at("empty")));
    ASSERT_TRUE(FolderCreate(at("x[1]")));
    ASSERT_TRUE(FileWriteAll(at("pics/abc.jpg"), {"j"}));
    ASSERT_TRUE(FileWriteAll(at("pics/.hidden"), {"h"}));
    ASSERT_TRUE(FileWriteAll(at("x[1]/a.png"), {"p"}));

    const std::vector<std::pair<std::string, bool>> cases = {
        {"pics", true},
        {"pics/abc.jpg", true},
        {"pics/abd.jpg", false},
        {"missing", false},
        {"pics/*.jpg", true},
        {"pics/*.png", false},
        {"pics/a?c.jpg", true},
        {"pics/a?.jpg", false},
        {"pics/[ab]bc.jpg", true},
        {"pics/[xy]bc.jpg", false},
        {"pics/.hid*", true},
        {"*", true},
        {"pic?", true},
        // "." and ".." are no entries of an empty folder.
        {"empty/*", false},
        {"missing/*", false},
        // Brackets in the folder part are part of the name, not a pattern.
        {"x[1]/*.png", true},
        {"x[1]/a.png", true},
    };
    for (const auto& [relative, exists] : cases)
        EXPECT_EQ(PathExists(at(relative)), exists) << relative;
    EXPECT_FALSE(PathExists(""));
}

TEST_F(FilesTest, LiteralExistenceTakesWildcardCharactersAsTheyAre)
{
    ASSERT_TRUE(FolderCreate(at("pics")));
    ASSERT_TRUE(FileWriteAll(at("pics/abc.jpg"), {"j"}));
    ASSERT_TRUE(FileWriteAll(at("pics/[x].jpg"), {"b"}));
    // As a pattern, "[x].jpg" would mean the name x.jpg and miss the file written above; taken
    // literally it finds it. The other wildcard rows would match abc.jpg as patterns and must fail
    // here.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"pics/abc.jpg", true},     {"pics", true},
        {"pics/*.jpg", false},      {"pics/a?c.jpg", false},
        {"pics/[ab]bc.jpg", false}, {"pics/[x].jpg", true},
        {"missing", false},
    };
    for (const auto& [relative, exists] : cases)
        EXPECT_EQ(PathExistsLiteral(at(relative)), exists) << relative;
    EXPECT_FALSE(PathExistsLiteral(""));
}

TEST_F(FilesTest, LeftoverTemporariesGoWhenTheFolderIsNextWritten)
{
    ASSERT_TRUE(FolderCreate(at("item")));
    // The form is a target name, ".part" and 16 lowercase hex digits. The names to be kept each
    // miss one point: no digits, only four, capital letters, or nothing before ".part".
    const std::string leftovers[] = {"1.jpg.part0123456789abcdef",
                                     "详情.html.partfedcba9876543210"};
    // Only the exact form a write leaves is removed; a bare ".part…" has no target at all.
    const std::string kept[] = {"2.jpg", "a.part", "b.part0123", "c.part0123456789ABCDEF",
                                ".part00000000000000ff"};
    // Written with ofstream rather than FileWriteAll, since a write through FileWriteAll would
    // itself clear leftovers from the folder. Each stream is a temporary object, so its file is
    // closed at the end of the statement.
    for (const auto& name : leftovers)
        std::ofstream(m_temp.path() / "item" / name) << "half";
    for (const auto& name : kept)
        std::ofstream(m_temp.path() / "item" / name) << "whole";
    // A leftover is never taken for the finished picture.
    EXPECT_FALSE(PathExistsLiteral(at("item/1.jpg")));

    // Writing a file of another name is enough: the leftovers of 1.jpg and 详情.html go although
    // neither is the target.
    ASSERT_TRUE(FileWriteAll(at("item/3.jpg"), {"new"}));

    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert("3.jpg");
    EXPECT_EQ(entriesOf(m_temp.path() / "item"), expected);
}

TEST_F(FilesTest, FailedWritesAndFoldersGiveTheSystemsReason)
{
    // One variable serves all the calls without being reset. Each expected code differs from the
    // one before it, so a call that failed to set it would be noticed.
    int error = 0;
    EXPECT_FALSE(FileWriteAll(at("missing/a.jpg"), {"x"}, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(FileWriteAll(at(std::string(300, 'n') + ".jpg"), {"x"}, &error));
    EXPECT_EQ(error, ENAMETOOLONG);
    // 0x81 opens a two-byte character that never ends, so the failure lies in converting the name
    // and EILSEQ is reported.
    EXPECT_FALSE(FileWriteAll(at("bad\x81"), {"x"}, &error));
    EXPECT_EQ(error, EILSEQ);
    ASSERT_TRUE(FolderCreate(at("dir")));
    EXPECT_FALSE(FileWriteAll(at("dir"), {"x"}, &error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(FolderCreate(at("missing/deeper"), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(FolderCreate(at(std::string(300, 'd')), &error));
    EXPECT_EQ(error, ENAMETOOLONG);
}

TEST(FitName, LongNamesAreShortenedAtACharacterKeepingTheExtension)
{
    std::string title;
    for (int i = 0; i < 120; ++i)
        title += "中";
    // 120 characters are 240 bytes in GBK but 360 in UTF-8. With ".jpg" the GBK form has 244 bytes
    // and would seem to fit in 255, so the limit has to be measured in UTF-8.
    const std::string longChinese = gbk(title);
    const std::string fitted = FitName(longChinese + ".jpg");
    const auto fittedUtf8 = GbkToUtf8(fitted);
    ASSERT_TRUE(fittedUtf8.has_value()) << "cut inside a character";
    EXPECT_LE(fittedUtf8->size(), kMaxNameBytes);
    // At most two bytes may stay unused, as the next character needs three. Here ".jpg" leaves 251
    // bytes, room for 83 characters or 249 bytes, which makes 253 in total.
    EXPECT_GT(fittedUtf8->size(), kMaxNameBytes - 3);
    EXPECT_EQ(fitted.substr(fitted.size() - 4), ".jpg");
    EXPECT_EQ(FitName(longChinese), longChinese.substr(0, 2 * 85)); // 85 characters of 3 bytes

    // The last two names are exactly 255 bytes long, so the limit itself is still allowed.
    const std::vector<std::string> unchanged = {
        "", "1.jpg", gbk("主图及属性图"), std::string(255, 'a'), std::string(251, 'a') + ".jpg"};
    for (const auto& name : unchanged)
        EXPECT_EQ(FitName(name), name);
    // An ASCII name one byte too long loses one byte before its extension.
    EXPECT_EQ(FitName(std::string(252, 'a') + ".jpg"), std::string(251, 'a') + ".jpg");
    // A long "extension" is no extension: the name is simply cut.
    EXPECT_EQ(FitName(std::string(250, 'a') + "." + std::string(20, 'b')).size(), 255u);
    // 中 takes 3 of the 255 UTF-8 bytes and leaves 252 for the letters. Back in GBK it takes 2,
    // hence 254.
    EXPECT_EQ(FitName(gbk("中") + std::string(300, 'a')).size(), 254u);
}

TEST_F(FilesTest, FolderCreateMakesExactlyOneLevel)
{
    EXPECT_TRUE(FolderCreate(at("one")));
    EXPECT_TRUE(FolderExists(at("one")));
    // A folder that already exists counts as failure, so callers that accept one have to ask
    // FolderExists.
    EXPECT_FALSE(FolderCreate(at("one")));
    EXPECT_FALSE(FolderCreate(at("two/three")));
    EXPECT_FALSE(PathExists(at("two")));
    EXPECT_TRUE(FolderCreate(at(gbk("主图及属性图"))));
    EXPECT_TRUE(fs::is_directory(m_temp.path() / "主图及属性图"));
    EXPECT_FALSE(FolderCreate(""));

    ASSERT_TRUE(FileWriteAll(at("file"), {"x"}));
    EXPECT_FALSE(FolderExists(at("file")));
    EXPECT_FALSE(FolderCreate(at("file")));
    EXPECT_FALSE(FolderExists(at("missing")));
}

TEST(WorkingFolder, CurrentFolderAsGbk)
{
    const std::string expected = gbk(fs::current_path().string());
    const GbkText folder = WorkingFolder();
    EXPECT_EQ(folder, expected);
    ASSERT_FALSE(folder.empty());
    // Only the root itself ends in a separator; for other folders the caller has to add one before
    // a name.
    if (folder != "/") {
        EXPECT_NE(folder.back(), '/');
    }
}

TEST(SafePathComponent, OneComponentWhateverTheInput)
{
    // Each separator or zero byte becomes one "_", and so does each dot of a name that is just "."
    // or "..". "..." is an ordinary name and stays. In 81 5C 5C the first backslash belongs to the
    // character and only the second is replaced.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12345", "12345"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {"../..", ".._.."},
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"", ""},
        {"a\0b"s, "a_b"},
        {"/", "_"},
        // 81 5C is one character whose second byte happens to be a backslash.
        {"\x81\\", "\x81\\"},
        {"\x81\\\\", "\x81\\_"},
        // "/" is never a second byte: the file system would read it as a separator.
        {"\x81/a/", "\x81_a_"},
        {"\x80/../x", "\x80_.._x"},
        {gbk("宝贝/详情"), gbk("宝贝") + "_" + gbk("详情")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SafePathComponent(in), out) << "[" << in << "]";
}

TEST(LocalFileUrl, PercentEncodedUtf8)
{
    // "%" is encoded itself, so "c%d" gives "c%25d" and cannot be read as an escape later. GBK is
    // turned into UTF-8 before encoding: 中 becomes %E4%B8%AD. Input that does not convert gives an
    // empty address.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/tmp/a.jpg", "file:///tmp/a.jpg"},
        {"/tmp/a b#c%d?.jpg", "file:///tmp/a%20b%23c%25d%3F.jpg"},
        {"/A-z_0.9~", "file:///A-z_0.9~"},
        {gbk("/图片/中.jpg"), "file:///%E5%9B%BE%E7%89%87/%E4%B8%AD.jpg"},
        {"\xFF", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(LocalFileUrl(in), out) << "[" << in << "]";
}

// A second name of a file: the same file where links work, an existing name never replaced, a
// missing source a failure with its cause.
TEST_F(FilesTest, LinkOrCopyGivesAFileASecondNameAndNeverReplacesOne)
{
    ASSERT_TRUE(FileWriteAll(at("a.jpg"), {"bytes"}));
    fs::create_directories(m_temp.path() / "sub");
    int error = 0;
    ASSERT_TRUE(FileLinkOrCopy(at("a.jpg"), at("sub/b.jpg"), &error));
    EXPECT_EQ(FileReadAll(at("sub/b.jpg")), "bytes");
    // Equal bytes would also hold for a copy; equivalent() is true only if both names lead to the
    // same file, so this needs a temporary folder that supports hard links.
    EXPECT_TRUE(fs::equivalent(m_temp.path() / "a.jpg", m_temp.path() / "sub" / "b.jpg"));

    ASSERT_TRUE(FileWriteAll(at("c.jpg"), {"other"}));
    // Source and target both exist here, so EEXIST can only come from the target, whose content
    // must remain.
    EXPECT_FALSE(FileLinkOrCopy(at("a.jpg"), at("c.jpg"), &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(FileReadAll(at("c.jpg")), "other");

    EXPECT_FALSE(FileLinkOrCopy(at("gone.jpg"), at("d.jpg"), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(PathExists(at("d.jpg")));
}

} // namespace
} // namespace taotu::runtime

// Stands outside the namespaces closed above, hence the full names in its calls.
TEST(PathJoin, OneSeparatorBetweenParentAndName)
{
    // The prefix is what FolderPrefix makes of the joined path, not of the parent.
    struct Case {
        std::string parent, name, joined, prefix;
    };
    // An empty parent adds no separator, as "/B" would turn a relative name into an absolute one.
    // An empty name leaves the parent as it is, and FolderPrefix adds no second "/" to "/pics/B/".
    const Case cases[] = {
        {"/pics", "B", "/pics/B", "/pics/B/"},
        {"/pics/", "B", "/pics/B", "/pics/B/"},
        {"/", "B", "/B", "/B/"},
        {"/pics/B/", "", "/pics/B/", "/pics/B/"},
        {"", "B", "B", "B/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent + " + " + c.name);
        EXPECT_EQ(taotu::runtime::PathJoin(c.parent, c.name), c.joined);
        EXPECT_EQ(taotu::runtime::FolderPrefix(taotu::runtime::PathJoin(c.parent, c.name)),
                  c.prefix);
    }
    // An empty path stays empty instead of becoming "/", which would be the root.
    EXPECT_EQ(taotu::runtime::FolderPrefix(""), "");
    EXPECT_EQ(taotu::runtime::WithoutTrailingSeparator("/pics/B/"), "/pics/B");
    EXPECT_EQ(taotu::runtime::WithoutTrailingSeparator("/pics/B"), "/pics/B");
    // The root keeps its separator, because without it the path would be empty.
    EXPECT_EQ(taotu::runtime::WithoutTrailingSeparator("/"), "/");
}
