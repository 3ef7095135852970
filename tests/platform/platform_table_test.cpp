// The platform layer's rules as tables. The same tables run on every system the program is built
// for, so each system's implementation (iconv, the Windows code-page functions, OpenSSL, the
// Windows cryptography) is held to the same answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/digest.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

namespace taotu::runtime
{
namespace
{

// Makes bytes comparable as plain text, so that a failure shows d6d0 and not unprintable
// characters. The casts matter where char is signed: 0xD6 would be negative and its shifted value
// would index in front of the digit table.
std::string hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
    }
    return out;
}

// Serves both directions of the strict conversion. An empty text that converts to an empty text is
// a different outcome from nullopt.
struct StrictCase {
    const char* what;
    std::string_view from;
    std::optional<std::string_view> to; // nullopt: the text does not convert
};

TEST(PlatformGbkToUtf8, StrictTable)
{
    // The strict form gives no partial result: one bad byte refuses the whole text, even behind
    // good characters. 0x80 is complete by itself, while 0x81 needs a second byte, and that byte
    // may lie in the ASCII range, as 0x40 does. A pair from the user-defined area is refused and
    // not mapped to a private-use character.
    const StrictCase cases[] = {
        {"ASCII passes unchanged", "item 123", "item 123"},
        {"two-byte characters", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"the euro sign's single byte", "\x80", "\xE2\x82\xAC"},
        {"middle dot", "\xA1\xA4", "\xC2\xB7"},
        {"em dash", "\xA1\xAA", "\xE2\x80\x94"},
        {"a trail byte below 0x80", "\x81\x40", "\xE4\xB8\x82"},
        {"a lead byte cut short at the end", "\xD6\xD0\xD6", std::nullopt},
        {"0xFF is no GBK byte", "a\xFF", std::nullopt},
        {"a lead byte before a space", "\x81\x20", std::nullopt},
        {"user-defined area", "\xAA\xA1", std::nullopt},
        {"user-defined area after text", "\xD6\xD0\xF8\xA1", std::nullopt},
        {"the empty text", "", ""},
    };
    for (const StrictCase& c : cases) {
        const std::optional<std::string> got = GbkToUtf8(c.from);
        // Ends the test at the first disagreement, so c.to is read below only when it holds a
        // value.
        ASSERT_EQ(got.has_value(), c.to.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(hex(*got), hex(*c.to)) << c.what;
        }
    }
}

TEST(PlatformUtf8ToGbk, StrictTable)
{
    // The two dashes stay apart: the em dash belongs to A1 AA in the table above, the horizontal
    // bar to A8 44 here. C0 AF is an overlong spelling of "/"; accepting it would let a separator
    // in unnoticed. The tag character must be refused, not silently dropped.
    const StrictCase cases[] = {
        {"ASCII passes unchanged", "a/b?c", "a/b?c"},
        {"two-byte characters", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        {"the euro sign", "\xE2\x82\xAC", "\x80"},
        {"horizontal bar", "\xE2\x80\x95", "\xA8\x44"},
        {"katakana middle dot GBK lacks", "\xE3\x83\xBB", std::nullopt},
        {"an emoji GBK lacks", "a\xF0\x9F\x98\x80", std::nullopt},
        {"a tag character GBK lacks", "a\xF3\xA0\x80\xBE", std::nullopt},
        {"a private-use character", "\xEE\x80\x80", std::nullopt},
        {"an overlong form", "\xC0\xAF", std::nullopt},
        {"an encoded surrogate", "\xED\xA0\x80", std::nullopt},
        {"a sequence cut short", "\xE4\xB8", std::nullopt},
        {"a stray continuation byte", "a\x80", std::nullopt},
    };
    for (const StrictCase& c : cases) {
        const std::optional<GbkText> got = Utf8ToGbk(c.from);
        ASSERT_EQ(got.has_value(), c.to.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(hex(*got), hex(*c.to)) << c.what;
        }
    }
}

TEST(PlatformUtf8ToGbk, QuestionMarkTable)
{
    struct Case {
        const char* what;
        std::string_view utf8;
        std::string_view gbk;
        // Tells a "?" put in for a lost character from one that was in the text before: "a?" comes
        // back unchanged with false.
        bool replaced;
    };
    // The number of question marks depends on what the bytes could have been. E4 B8 is the proper
    // start of a character and counts once, while neither C0 nor AF can start one, so that pair
    // gives two.
    const Case cases[] = {
        {"nothing to replace", "\xE4\xB8\xAD", "\xD6\xD0", false},
        {"a literal question mark is no replacement", "a?", "a?", false},
        {"an emoji between text",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b", true},
        {"two characters GBK lacks", "\xE3\x83\xBB\xE3\x83\xBB", "??", true},
        {"a cut sequence counts once",
         "\xE4\xB8"
         "x",
         "?x", true},
        {"each stray byte counts", "\xFF\xFE", "??", true},
        {"an overlong form",
         "\xC0\xAF"
         "z",
         "??z", true},
    };
    for (const Case& c : cases) {
        const ReplacedGbk got = Utf8ToGbkReplacing(c.utf8);
        EXPECT_EQ(hex(got.text), hex(c.gbk)) << c.what;
        EXPECT_EQ(got.replaced, c.replaced) << c.what;
    }
}

TEST(PlatformGbkToUtf8, LossyTable)
{
    struct Case {
        const char* what;
        std::string_view gbk;
        std::string_view utf8;
    };
    // The replacement is U+FFFD, the bytes EF BF BD. The pair AA A1 has a valid shape and is
    // replaced as one character. After 0x81 a space cannot be a second byte, so only the 0x81 is
    // lost and the text goes on with the space.
    const Case cases[] = {
        {"clean text",
         "\xD6\xD0"
         "a",
         "\xE4\xB8\xAD"
         "a"},
        {"a stray 0xFF",
         "\xD6\xD0\xFF"
         "a",
         "\xE4\xB8\xAD\xEF\xBF\xBD"
         "a"},
        {"an unknown pair is one character",
         "\xAA\xA1"
         "b",
         "\xEF\xBF\xBD"
         "b"},
        {"a lead byte before ASCII keeps the ASCII", "\x81 c", "\xEF\xBF\xBD c"},
        {"a lead byte at the end", "x\xD6", "x\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(GbkToUtf8Lossy(c.gbk)), hex(c.utf8)) << c.what;
}

TEST(PlatformPageCharsets, DecodedIntoGbk)
{
    struct Case {
        const char* what;
        std::string_view bytes;
        std::string_view contentType;
        std::string_view gbk;
    };
    // The charset comes from the content type, or from the byte order mark as in the UTF-16 case,
    // whose content type is empty. That case gives its length of 6 by hand, because its last byte
    // is zero and would be left out otherwise. GB2312 is a subset of GBK, so reading it as GBK
    // loses nothing.
    const Case cases[] = {
        {"UTF-8 declared by the server", "\xE4\xB8\xAD", "text/html; charset=utf-8", "\xD6\xD0"},
        {"GBK declared", "\xD6\xD0", "text/html; charset=GBK", "\xD6\xD0"},
        {"GB2312 is read as GBK", "\xD6\xD0", "text/html; charset=gb2312", "\xD6\xD0"},
        {"Big5", "\xA4\xA4\xA4\xE5", "text/html; charset=big5", "\xD6\xD0\xCE\xC4"},
        {"Shift_JIS", "\x93\xFA\x96\x7B", "text/html; charset=shift_jis", "\xC8\xD5\xB1\xBE"},
        {"UTF-16 with its mark",
         std::string_view("\xFF\xFE\x2D\x4E"
                          "a\0",
                          6),
         "",
         "\xD6\xD0"
         "a"},
        {"a character GBK lacks becomes a question mark", "x\xF0\x9F\x98\x80",
         "text/html; charset=utf-8", "x?"},
        {"an unknown charset is read as GBK", "\xD6\xD0", "text/html; charset=x-no-such",
         "\xD6\xD0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(PageBytesToGbk(c.bytes, c.contentType)), hex(c.gbk)) << c.what;
}

TEST(PlatformNames, WindowsRuleTable)
{
    struct Case {
        std::string_view name;
        std::string_view safe;
    };
    // Each forbidden character becomes one underscore, and so does each dot or space at the end:
    // "name. ." ends in three of them. A device name gets its underscore before the first dot, so
    // LPT9.tar.gz becomes LPT9_.tar.gz, since Windows reserves the name whatever its extension.
    // Only whole names count: COM10 and CONSOLE pass.
    const Case cases[] = {
        {"O1CN01abc.jpg", "O1CN01abc.jpg"},
        {"a<b>c:d\"e|f?g*h.jpg", "a_b_c_d_e_f_g_h.jpg"},
        {"tab\there", "tab_here"},
        {"name.", "name_"},
        {"name. .", "name___"},
        {"trailing space ", "trailing space_"},
        {"CON", "CON_"},
        {"con", "con_"},
        {"nul.jpg", "nul_.jpg"},
        {"Com1 .txt", "Com1_ .txt"},
        {"LPT9.tar.gz", "LPT9_.tar.gz"},
        {"COM10", "COM10"},
        {"CONSOLE.jpg", "CONSOLE.jpg"},
        {"AUXILIARY", "AUXILIARY"},
        // 0xD5 0x7C is one character whose second byte is "|": it stays.
        {"\xD5\x7C.jpg", "\xD5\x7C.jpg"},
        {"\xD6\xD0\xCE\xC4?", "\xD6\xD0\xCE\xC4_"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(WindowsSafeName(c.name)), hex(c.safe)) << c.name;
}

TEST(PlatformNames, SafePathComponentFollowsTheSystem)
{
    struct Case {
        std::string_view name;
        std::string_view onLinux;
        std::string_view onWindows;
    };
    // Separators and the names "." and ".." are changed on both systems, as they would lead out of
    // the folder. Whether 0x5C is a backslash depends on what stands before it: after the finished
    // character D6 D0 it is one and becomes "_", but after 0x95 it is that character's second half
    // and stays.
    const Case cases[] = {
        {"a/b\\c", "a_b_c", "a_b_c"},
        {".", "_", "_"},
        {"..", "__", "__"},
        {"a?b.jpg", "a?b.jpg", "a_b.jpg"},
        {"NUL", "NUL", "NUL_"},
        {"title.", "title.", "title_"},
        {"\xD6\xD0\x5C", "\xD6\xD0_", "\xD6\xD0_"},
        {"\x95\x5C", "\x95\x5C", "\x95\x5C"},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        // Only the column of the system the test runs on is compared, so a change to the other
        // column shows its effect only there.
        EXPECT_EQ(hex(SafePathComponent(c.name)), hex(c.onWindows)) << c.name;
#else
        EXPECT_EQ(hex(SafePathComponent(c.name)), hex(c.onLinux)) << c.name;
#endif
    }
}

TEST(PlatformDigest, Md5Table)
{
    struct Case {
        std::string_view bytes;
        std::string_view hex;
    };
    // The last input starts with a zero byte and has its length given, so the digest must cover
    // the bytes behind the zero too. Digits come out in small letters.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string_view("\0\xFF", 2), "d07d34efac6328007ad67c7e0a985e00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5Hex(c.bytes), c.hex);
}

// A fresh folder under the system's temporary folder, as a GBK path with "/" separators.
class PlatformFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the path, so two tests of this class do not work in the same
        // folder.
        m_folder = std::filesystem::temp_directory_path() /
                   (std::string("taotu-platform-") + info->name());
        // A run that was stopped before TearDown leaves its folder behind, and creating or linking
        // in it would then fail because the names exist.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // The generic form has "/" on every system. The bytes are copied one by one on the next
        // line because std::u8string is a type of its own and does not convert to std::string.
        const std::u8string utf8 = m_folder.generic_u8string();
        const auto gbk = Utf8ToGbk(std::string(utf8.begin(), utf8.end()));
        // A temporary folder whose path GBK cannot express ends the test here; its body is then
        // not run.
        ASSERT_TRUE(gbk.has_value());
        folder = *gbk;
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The same folder twice: folder goes to the functions under test, m_folder lets the standard
    // library look at the results independently of them.
    GbkText folder;
    std::filesystem::path m_folder;
};

TEST_F(PlatformFiles, GbkNamesAreWrittenReadAndFoundUnderTheirOwnCharacters)
{
    struct Case {
        const char* what;
        std::string_view name; // GBK
        std::string_view utf8; // the name as the file system lists it
    };
    const Case cases[] = {
        {"ASCII", "O1CN01.jpg", "O1CN01.jpg"},
        {"Chinese", "\xD6\xD0\xCE\xC4.jpg", "\xE4\xB8\xAD\xE6\x96\x87.jpg"},
        {"a second byte that is a backslash", "\x95\x5C.txt", "\xE6\x98\x9E.txt"},
        {"a second byte that is a bar", "\xD5\x7C.txt", "\xE8\xAB\x80.txt"},
        {"the euro sign", "\x80.txt", "\xE2\x82\xAC.txt"},
    };
    for (const Case& c : cases) {
        const GbkText path = PathJoin(folder, c.name);
        int failure = 0;
        // The pieces are written one after the other, here giving "bytes of ASCII" in the first
        // case.
        ASSERT_TRUE(FileWriteAll(path, {"bytes of ", c.what}, &failure))
            << c.what << " " << failure;
        EXPECT_EQ(FileReadAll(path), std::string("bytes of ") + c.what) << c.what;
        EXPECT_TRUE(PathExistsLiteral(path)) << c.what;
        EXPECT_FALSE(FolderExists(path)) << c.what;
        // Reading back through the same functions would succeed even if they wrote under a wrong
        // name. This looks for the expected name through the standard library, with char8_t so
        // that the bytes are taken as UTF-8 on every system.
        const std::u8string listed(c.utf8.begin(), c.utf8.end());
        EXPECT_TRUE(std::filesystem::exists(m_folder / std::filesystem::path(listed))) << c.what;
    }
    // A path that is no GBK text is no file name at all.
    int failure = 0;
    EXPECT_FALSE(FileWriteAll(PathJoin(folder, "\xFF.txt"), {"x"}, &failure));
    // The conversion of the name fails, and this is reported with the same error number on each
    // system.
    EXPECT_EQ(failure, EILSEQ);
}

TEST_F(PlatformFiles, FoldersLinksAndWildcards)
{
    const GbkText sub = PathJoin(folder, "\xD6\xD0");
    int failure = 0;
    ASSERT_TRUE(FolderCreate(sub, &failure)) << failure;
    EXPECT_TRUE(FolderExists(sub));
    // FolderCreate reports a folder that already exists as a failure; FolderEnsure below accepts
    // it.
    EXPECT_FALSE(FolderCreate(sub, &failure));
    EXPECT_EQ(failure, EEXIST);
    EXPECT_TRUE(FolderEnsure(sub));
    // Parent folders are not created along the way.
    EXPECT_FALSE(FolderCreate(PathJoin(folder, "missing/child"), &failure));
    EXPECT_EQ(failure, ENOENT);

    const GbkText first = PathJoin(sub, "a1.jpg");
    ASSERT_TRUE(FileWriteAll(first, {"picture"}));
    // A second write replaces the old content and does not append to it.
    ASSERT_TRUE(FileWriteAll(first, {"replaced"}));
    EXPECT_EQ(FileReadAll(first), "replaced");
    const GbkText second = PathJoin(folder, "\xCE\xC4.jpg");
    ASSERT_TRUE(FileLinkOrCopy(first, second, &failure)) << failure;
    EXPECT_EQ(FileReadAll(second), "replaced");
    // Linking never replaces an existing target, unlike FileWriteAll.
    EXPECT_FALSE(FileLinkOrCopy(first, second, &failure));
    EXPECT_EQ(failure, EEXIST);

    struct Case {
        std::string_view pattern;
        bool exists;
    };
    // The folder holds just a1.jpg. So a[!1].jpg, which excludes the 1, finds nothing, and a1.jpg?
    // fails because the question mark stands for exactly one character, not for none.
    const Case cases[] = {
        {"a1.jpg", true},     {"a*.jpg", true}, {"a?.jpg", true}, {"a[0-9].jpg", true},
        {"a[!1].jpg", false}, {"b*", false},    {"*.png", false}, {"a1.jpg?", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathExists(PathJoin(sub, c.pattern)), c.exists) << c.pattern;
    // Here the star is an ordinary character, and no file has that name.
    EXPECT_FALSE(PathExistsLiteral(PathJoin(sub, "a*.jpg")));
}

// The leftovers of a killed run are made behind the program's back, as that run left them: this
// process cleans a folder once, before its first write there.
TEST_F(PlatformFiles, LeftoverTemporariesGoAndOtherFilesStay)
{
    // Only ".part" followed by sixteen hex digits marks a leftover. The bare ending and the one
    // with four digits are near misses that must stay.
    for (const char* name : {"x.jpg.part0123456789abcdef", "x.jpg.part", "x.jpg.part0123"})
        std::ofstream(m_folder / name) << "left";
    RemoveLeftoverTemporaries(folder);
    EXPECT_FALSE(PathExistsLiteral(PathJoin(folder, "x.jpg.part0123456789abcdef")));
    EXPECT_TRUE(PathExistsLiteral(PathJoin(folder, "x.jpg.part")));
    EXPECT_TRUE(PathExistsLiteral(PathJoin(folder, "x.jpg.part0123")));
}

// A streamed file shows under its name only once committed, whole; one dropped or written to a
// name the system cannot make leaves nothing behind.
TEST_F(PlatformFiles, AStreamedFileAppearsWholeOnCommitAndNotAtAllWithout)
{
    const GbkText path = PathJoin(folder, "\xCA\xD3\xC6\xB5.mp4"); // 视频.mp4
    // Lists everything in the folder, so a temporary file under another name is counted as well.
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            const std::u8string name = entry.path().filename().u8string();
            names.emplace_back(name.begin(), name.end());
        }
        return names;
    };
    {
        FileStreamWriter file(path);
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_TRUE(file.write("a broken first try"));
        EXPECT_FALSE(PathExistsLiteral(path));
        // The one entry is the temporary file, as the final name does not exist yet.
        EXPECT_EQ(entries().size(), 1u);
        // Throws away what was written so far, so a download can be tried again with the same
        // writer.
        ASSERT_TRUE(file.restart());
        // The length is given because the text starts with a zero byte, which must reach the file
        // like any other.
        ASSERT_TRUE(file.write(std::string("\0one", 4)));
        ASSERT_TRUE(file.write(" two"));
        // Four bytes from each write since the restart; the 18 bytes of the first try no longer
        // count.
        EXPECT_EQ(file.size(), 8u);
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(FileReadAll(path), std::string("\0one two", 8));
    // Still one entry, now under the final name: the commit leaves no temporary file next to it.
    EXPECT_EQ(entries(), std::vector<std::string>{"\xE8\xA7\x86\xE9\xA2\x91.mp4"});
    {
        FileStreamWriter file(path);
        // The writer goes out of scope without a commit. The file from before keeps its content
        // and the temporary one is removed.
        ASSERT_TRUE(file.write("never committed"));
    }
    EXPECT_EQ(FileReadAll(path), std::string("\0one two", 8));
    EXPECT_EQ(entries().size(), 1u);
    {
        // Committing over an existing file replaces it.
        FileStreamWriter file(path);
        ASSERT_TRUE(file.write("second"));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(FileReadAll(path), "second");
    EXPECT_EQ(entries().size(), 1u);

    // The file is opened in the constructor, so a missing folder shows at once through ok() and
    // error(). Writing and committing afterwards are allowed and return false.
    FileStreamWriter nowhere(PathJoin(folder, "missing/x.mp4"));
    EXPECT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error(), ENOENT);
    EXPECT_FALSE(nowhere.write("x"));
    EXPECT_FALSE(nowhere.commit());
    FileStreamWriter unnamed(PathJoin(folder, "\xFF.mp4"));
    EXPECT_FALSE(unnamed.ok());
    // Differs from the missing folder's ENOENT, so a caller can tell a name that cannot be made
    // from a place that is not there.
    EXPECT_EQ(unnamed.error(), EILSEQ);
    EXPECT_EQ(entries().size(), 1u);
}

thread_local int t_marker = 0;
// An ordinary global, because the thread's own variables are gone once it has ended. The -1 tells
// a destructor that never ran from one that read a wrong value.
int g_markerSeenAtExit = -1;

// Reads the thread's other local from its destructor, which runs as the thread ends.
struct ThreadExitWitness {
    // Keeps the destructor from writing a result unless the test has asked for one.
    bool armed = false;
    ~ThreadExitWitness()
    {
        if (armed)
            g_markerSeenAtExit = t_marker;
    }
};

// A thread's locals are destroyed while the thread's other locals are still there: destroyed
// after their storage was freed, the converters each thread holds were a double free.
TEST(PlatformThreads, ALocalsDestructorStillSeesTheThreadsOtherLocals)
{
    std::thread([] {
        t_marker = 42;
        // Built when the thread reaches this line and destroyed when the thread ends, not when the
        // lambda's block does.
        thread_local ThreadExitWitness witness;
        witness.armed = true;
    }).join();
    // Reading without a lock is fine here: join returns after the thread's locals are destroyed.
    // The main thread's own t_marker is still 0, so 42 can only come from the other thread.
    EXPECT_EQ(g_markerSeenAtExit, 42);
}

TEST(PlatformFileUrls, TheSystemsOwnForm)
{
#ifdef _WIN32
    // A drive path has no leading slash, so three slashes go in front of it. On other systems the
    // third slash is the path's own.
    EXPECT_EQ(LocalFileUrl("C:/batch/\xD6\xD0 1.jpg"), "file:///C:/batch/%E4%B8%AD%201.jpg");
#else
    // The GBK character is turned into UTF-8 before it is escaped, so D6 D0 becomes %E4%B8%AD. The
    // separators stay unescaped.
    EXPECT_EQ(LocalFileUrl("/batch/\xD6\xD0 1.jpg"), "file:///batch/%E4%B8%AD%201.jpg");
#endif
    EXPECT_EQ(LocalFileUrl(""), "");
    EXPECT_FALSE(WorkingFolder().empty());
}

} // namespace
} // namespace taotu::runtime
