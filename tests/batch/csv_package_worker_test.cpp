#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/text_catalogue.h"
#include "batch/batch_harness.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "lines/line_workers.h"
#include "lines/seller_package.h"
#include "runtime/encoding.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using namespace std::string_literals;

// UTF-8 text as UTF-16 with a byte-order mark, the way the seller tool writes its packages.
std::string utf16(const std::string& utf8, bool littleEndian)
{
    // The input must be well-formed UTF-8: the sequence length comes from the lead byte alone, and
    // continuation bytes are masked without being checked.
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: for a three-byte sequence 0xFF >> 4 is
        // 0x0F, so 0xE6 gives 6, and each following byte then adds six bits.
        cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        // Code points above the 16-bit range become a surrogate pair. U+1F600 less 0x10000 is
        // 0xF600; its upper bits give 0x3D and its lower ten 0x200, so the units are D83D DE00.
        if (cp >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : units) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        // The braces build a two-character string, so the zero byte of an ASCII unit is kept as
        // data.
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

// A package in the seller tool's layout: header lines, then one tab-separated record whose
// description quotes its pictures and whose picture column lists entries ending in ";".
std::string sellerPackage(const std::vector<std::string>& descriptionPictures,
                          const std::vector<std::string>& columnPictures,
                          const std::string& title = "春季新款")
{
    // Quotes inside a quoted field are doubled, so a description picture reads src=""address"" in
    // the file. Empty lists leave the fields "<p></p>" and "" with no address in them.
    std::string text =
        "version 1.00\r\ntitle\tdescription\tpicture\r\n宝贝名称\t宝贝描述\t新图片\r\n\"" + title +
        "\"\t\"<p>";
    for (const auto& p : descriptionPictures)
        text += "<img src=\"\"" + p + "\"\">";
    text += "</p>\"\t\"";
    // The first column entry, for example, comes out as a0:1:0:|address; with the address between
    // the bar and the semicolon.
    for (size_t i = 0; i < columnPictures.size(); ++i)
        text +=
            "a" + std::to_string(i) + ":1:" + std::to_string(i) + ":|" + columnPictures[i] + ";";
    return text + "\"\r\n";
}

class CsvPackageWorkerTest : public ::testing::Test
{
  protected:
    void SetUp() override { h.driver.setCsvPackageWorker(lines::CsvPackageWorker); }

    fs::path writePackage(const std::string& name, const std::string& bytes)
    {
        const fs::path path = files.path() / name;
        // Binary mode keeps the zero bytes and line ends as given. The temporary stream closes at
        // the end of the statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    void picture(const std::string& address)
    {
        // The body repeats the address, so a saved file's content shows which address it was
        // fetched from.
        server.serve(address, "PIC:" + address, 200, "image/jpeg");
    }
    // The driver reports its path in GBK, while the tests compare in UTF-8.
    fs::path batchFolder() { return fs::path(runtime::GbkToUtf8Lossy(h.driver.lastBatchPath())); }
    std::vector<std::string> entries(const fs::path& folder)
    {
        // Paths are relative to the folder, and directories get a trailing slash to tell them from
        // files. Sorting makes the result independent of the iteration order, so expected lists
        // must be sorted too.
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            out.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> logLines()
    {
        std::vector<std::string> out;
        const std::string log = h.model.text(Control::LogBox);
        // Only text closed by CRLF counts as a line; an unterminated tail is left out.
        for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            out.push_back(log.substr(start, end - start));
        return out;
    }

    // The declaration order matters: the proxy setting is built from the server, and the harness,
    // declared last, is destroyed first, while the server and folders still exist.
    FixtureServer server;
    ProxyEnvironment proxy{server};
    TempFolder root;
    TempFolder files;
    BatchHarness h;
};

TEST_F(CsvPackageWorkerTest, DownloadsDescriptionAndColumnPicturesIntoTheirFolders)
{
    const std::string img = "http://img.alicdn.com/imgextra/i1/";
    const std::vector<std::string> description = {img + "d1.jpg", img + "d2.jpg"};
    const std::vector<std::string> column = {img + "m1.jpg", img + "m2.jpg", img + "m3.jpg"};
    for (const auto& p : description)
        picture(p);
    for (const auto& p : column)
        picture(p);
    const fs::path package =
        writePackage("goods.csv", utf16(sellerPackage(description, column), true));

    // The same package twice: the second run finds every picture on disk.
    ASSERT_TRUE(h.run(package.string() + "\r\n" + package.string(), root.str()));

    const fs::path folder = batchFolder() / "goodsCSV文件淘图";
    EXPECT_EQ(entries(folder),
              (std::vector<std::string>{"宝贝主图及属性图/", "宝贝主图及属性图/m1.jpg",
                                        "宝贝主图及属性图/m2.jpg", "宝贝主图及属性图/m3.jpg",
                                        "宝贝详情/", "宝贝详情/d1.jpg", "宝贝详情/d2.jpg"}));
    EXPECT_EQ(readFile(folder / "宝贝详情" / "d2.jpg"), "PIC:" + img + "d2.jpg");
    std::vector<std::string> expectedLog = description;
    expectedLog.insert(expectedLog.end(), column.begin(), column.end());
    // Both list lines lead to the same folder, and the log names each picture once, description
    // pictures before column pictures. Together with one hit per address and five files written,
    // this shows that the second pass neither fetches nor logs again.
    EXPECT_EQ(logLines(), expectedLog);
    for (const auto& p : expectedLog)
        EXPECT_EQ(server.hits(p), 1) << p;
    EXPECT_EQ(h.driver.filesWritten(), 5);
    // Each list line yields 30, 60, 100, 100, 0, also when its pictures are already on disk.
    EXPECT_EQ(h.progressLog(), (std::vector<int>{30, 60, 100, 100, 0, 30, 60, 100, 100, 0}));
}

TEST_F(CsvPackageWorkerTest, FoldersAreMadeOnlyForTheMarkersTheTextHolds)
{
    picture("http://p/d.jpg");
    const fs::path onlyDescription =
        writePackage("a.csv", utf16(sellerPackage({"http://p/d.jpg"}, {}), false));
    // Without a picture in either field the package still gets its own folder, but no subfolder.
    // Both packages here are big-endian.
    const fs::path neither = writePackage("b.csv", utf16(sellerPackage({}, {}), false));
    ASSERT_TRUE(h.run(onlyDescription.string() + "\r\n" + neither.string(), root.str()));
    EXPECT_EQ(entries(batchFolder()),
              (std::vector<std::string>{"aCSV文件淘图/", "aCSV文件淘图/宝贝详情/",
                                        "aCSV文件淘图/宝贝详情/d.jpg", "bCSV文件淘图/"}));
}

TEST_F(CsvPackageWorkerTest, BrokenPackagesGiveTheFolderAndOneClearLogLine)
{
    const auto& t = app::texts();
    const std::string gbkPackage =
        t.packageHeader + "\r\n\"x\",\"<img src=\"\"http://p/x.jpg\"\">\"";
    // The "odd" bytes end in half a unit; "lonesurrogate" follows the high surrogate D83D with a
    // plain letter; "noise" has an even length but opens with the low surrogate DC00. The s suffix
    // keeps the zero bytes, which would otherwise end the string. The literals are split after
    // \xFE and \xD8 because a following "a" would be read as another hex digit.
    const struct {
        std::string name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"empty", "", t.sellerPackageUnreadable},
        {"odd",
         "\xFF\xFE"
         "a\0b"s,
         t.sellerPackageNotUtf16},
        {"lonesurrogate",
         "\xFF\xFE\x3D\xD8"
         "a\0"s,
         t.sellerPackageNotUtf16},
        {"noise", "\xFE\xFF\xDC\x00\x12\x34\x00\x00\xFF"s + "\x00"s, t.sellerPackageNotUtf16},
        {"ownform", gbkPackage, t.sellerPackageOwnForm},
    };
    std::string list;
    for (const auto& c : cases)
        list += writePackage(c.name + ".csv", c.bytes).string() + "\r\n";
    // This path is listed but never written, and as the last line it has no CRLF after it.
    const std::string missing = (files.path() / "missing.csv").string();
    list += missing;

    ASSERT_TRUE(h.run(list, root.str()));
    std::vector<std::string> expectedLog;
    std::vector<std::string> expectedFolders;
    for (const auto& c : cases) {
        // The log is compared in list order, with the path straight after the reason; only the
        // folders are sorted, to match entries().
        expectedLog.push_back(c.reason + (files.path() / (c.name + ".csv")).string());
        expectedFolders.push_back(c.name + "CSV文件淘图/");
    }
    expectedLog.push_back(t.sellerPackageMissing + missing);
    expectedFolders.push_back("missingCSV文件淘图/");
    std::sort(expectedFolders.begin(), expectedFolders.end());
    EXPECT_EQ(logLines(), expectedLog);
    EXPECT_EQ(entries(batchFolder()), expectedFolders);
    // The package in the program's own form holds a picture address, which must not be requested
    // once the package is refused.
    EXPECT_EQ(server.hits("http://p/x.jpg"), 0);
}

TEST_F(CsvPackageWorkerTest, CharactersGbkLacksNoLongerDropThePackage)
{
    picture("http://p/e.jpg");
    // An emoji and half-width katakana in the title.
    const fs::path package = writePackage(
        "emoji.csv",
        utf16(sellerPackage({"http://p/e.jpg"}, {}, "新款\xF0\x9F\x98\x80\xEF\xBD\xB1"), true));
    ASSERT_TRUE(h.run(package.string(), root.str()));
    // One notice stands for the whole package, although the title has two added characters, and
    // the picture is still fetched and logged after it.
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{app::texts().sellerPackageReplacedChars + package.string(),
                                        "http://p/e.jpg"}));
    EXPECT_TRUE(fs::exists(batchFolder() / "emojiCSV文件淘图" / "宝贝详情" / "e.jpg"));
}

TEST_F(CsvPackageWorkerTest, TheSellerToolsOwnBigEndianExport)
{
    // A non-empty answer is the reason the sample file can't be used, and the test is then skipped
    // instead of failing.
    if (auto why = realDataMissing("montBell_baobei_2016_04_27_18_28_03.csv"); !why.empty())
        GTEST_SKIP() << why;
    const fs::path real = realDataFolder() / "montBell_baobei_2016_04_27_18_28_03.csv";
    // An independent reading of the package: Python-free, through iconv's UTF-16 and a regex.
    const auto text = runtime::GbkToUtf8(runtime::Ucs2BytesToGbk(readFile(real)));
    ASSERT_TRUE(text.has_value());
    // Names stand for the files expected on disk and addresses for the requests expected at the
    // server; the sets drop repeats, which mentions still counts.
    std::set<std::string> names, addresses;
    int mentions = 0;
    // The match needs a quote right before the address and runs to the next quote; the capture
    // group leaves the opening quote out.
    const std::regex quoted("\"(http://[^\"]*)");
    for (auto it = std::sregex_iterator(text->begin(), text->end(), quoted);
         it != std::sregex_iterator(); ++it) {
        const std::string address = (*it)[1];
        ++mentions;
        addresses.insert(address);
        picture(address);
        names.insert(address.substr(address.rfind('/') + 1));
    }
    // Its descriptions name a few pictures many times over.
    ASSERT_GT(mentions, static_cast<int>(names.size()));
    ASSERT_FALSE(names.empty());

    // The copy's short name decides the folder name checked below.
    const fs::path copy = writePackage("montBell.csv", readFile(real));
    ASSERT_TRUE(h.run(copy.string(), root.str()));
    std::vector<std::string> expected{"宝贝详情/"};
    for (const auto& n : names)
        expected.push_back("宝贝详情/" + n);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(batchFolder() / "montBellCSV文件淘图"), expected);
    EXPECT_EQ(h.driver.filesWritten(), static_cast<int>(names.size()));
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
    // Repeated mentions of a picture must still lead to a single request.
    for (const auto& a : addresses)
        EXPECT_EQ(server.hits(a), 1) << a;
}

TEST_F(CsvPackageWorkerTest, ALittleEndianExportWithCharactersGbkLacks)
{
    if (auto why = realDataMissing("seller-tool-utf16le.csv"); !why.empty())
        GTEST_SKIP() << why;
    const fs::path real = realDataFolder() / "seller-tool-utf16le.csv";
    const fs::path copy = writePackage("le.csv", readFile(real));
    ASSERT_TRUE(h.run(copy.string(), root.str()));
    // The notice is the whole log and the package folder stays empty, so no picture is taken from
    // this export.
    EXPECT_EQ(logLines(),
              std::vector<std::string>{app::texts().sellerPackageReplacedChars + copy.string()});
    EXPECT_EQ(entries(batchFolder()), std::vector<std::string>{"leCSV文件淘图/"});
}

TEST(SellerPackage, NameAndAddresses)
{
    const struct {
        std::string line;
        std::string name;
    } names[] = {
        {"D:\\data\\goods.csv", "goods"},
        {"D:\\x.CSV\\goods.csv", "goods"},
        {"/home/u/exports/goods.csv", "goods"},
        {"/home/u/goods.Csv.csv", "goods"},
        {"goods.csv", "goods"},
        {"/home/u/...csv", "__"},
        {".csv", ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(lines::sellerPackageName(n.line), n.name) << n.line;

    EXPECT_EQ(lines::descriptionPictureAddresses("x\"http://a/1.jpg\" \"http://\"\"http://b/2.jpg"),
              (runtime::TextList{"http://a/1.jpg", "http://b/2.jpg"}));
    EXPECT_EQ(lines::pictureColumnAddresses("a:1:0:|http://a/1.jpg;b:|http://|http://c/.."),
              (runtime::TextList{"http://a/1.jpg", "http://c/.."}));
    EXPECT_TRUE(lines::descriptionPictureAddresses("").empty());
}

} // namespace
} // namespace taotu::testing
