#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/text_catalogue.h"
#include "fixture/fetch_scope.h"
#include "package/package_format.h"
#include "package/package_harness.h"
#include "runtime/digest.h"
#include "runtime/files.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;
using runtime::Md5Hex;
using runtime::TxtUpper;

// Holds check_package.py and the expected/ files. In update mode the tests also write here.
const fs::path kTestDir = TAOTU_PACKAGE_TEST_DIR;

// Where the written package names the batch folder (in the description's local picture
// addresses), the kept expected files say @BATCH@.
constexpr std::string_view kBatchPlaceholder = "@BATCH@";

// Works from left to right and resumes behind the inserted text, so a replacement that itself
// holds the searched text is not replaced again. The searched text must not be empty: find matches
// an empty text at every position and the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The package's shape as Python's csv module reads it: header lines and 58 fields per record.
void expectReadableAsCsv(const fs::path& file, int records)
{
    // The single quotes keep the shell from splitting or expanding the path, so the path must hold
    // no single quote of its own.
    const std::string command = "python3 " + (kTestDir / "check_package.py").string() + " '" +
                                file.string() + "' " + std::to_string(records);
    // A status of 0 means that the script ran and accepted the file. On failure the command is
    // printed, ready to be run by hand.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Compares a written package with the file kept under expected/, byte for byte. With
// TAOTU_UPDATE_EXPECTED set, the kept file is rewritten instead (review the difference before
// committing it).
void expectPackage(const fs::path& written, const std::string& expectedName,
                   const fs::path& batchFolder)
{
    // LocalFileUrl takes a GBK path and writes percent-encoded UTF-8, the form the addresses
    // inside the package have. The raw folder path would not be found there if it held a space or
    // a Chinese character.
    const std::string batchUrl = runtime::LocalFileUrl(gbk(batchFolder.string()));
    const std::string actual = replaceAll(readFile(written), batchUrl, kBatchPlaceholder);
    // Comes before the update branch, so an empty package can never overwrite a kept file. The
    // assertion leaves only this helper; the calling test goes on with its next check.
    ASSERT_FALSE(actual.empty()) << written;
    const fs::path kept = kTestDir / "expected" / expectedName;
    // Being set is enough, even to an empty value or to 0. Nothing is compared in this mode.
    if (std::getenv("TAOTU_UPDATE_EXPECTED")) {
        // Binary mode keeps the package's \r\n line ends as they are on systems that translate
        // line ends in text files.
        std::ofstream(kept, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, readFile(kept)) << expectedName;
}

// The pages name these pictures with a thumbnail suffix, while the server holds them without it:
// T1main1.jpg_60x60q90.jpg in the page, T1main1.jpg on the server. The suffix has to be cut for a
// download to succeed.
const std::string kImg = "http://img01.taobaocdn.com/bao/uploaded/i1/";
// The number after "id=" starts the item's folder name: 101 gives 101_岚舟淘图.
const std::string kItem1 = "http://item.taobao.com/item.htm?id=101";
const std::string kItem2 = "http://item.taobao.com/item.htm?id=202";
const std::string kItem3 = "http://detail.1688.com/offer/303.html";
// A wholesale page, which adds no record to a package. It shows that an item without an export
// does not stop the ones around it.
const std::string kLadder = "http://item.taobao.com/item.htm?id=404";

// gtest builds a new object for each test, so the server, model, driver and combined package start
// fresh every time. State carries over only between two runs inside one test.
class PackageExportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        h.model.setChecked(Option::DownloadOtherImages, false);
        serveDescUrlItem();
        serveDynamicScriptItem();
        serveAlibabaItem();
        // Answered with status 200, so the missing record comes from what the page says and not
        // from a failed fetch.
        h.server.serve(kLadder,
                       gbk("<title>批发 杯子-淘宝网</title><div class=\"price-title ladder-1\">"
                           "<span class=\"price\">3.00</span></div><p>批发</p>"),
                       200, "text/html");
    }

    void picture(const std::string& address)
    {
        // The body repeats the address, so a test can tell from a file's bytes which picture was
        // stored under a hashed name.
        h.server.serve(address, "JPEG:" + address, 200, "image/jpeg");
    }

    // The page generation with "descUrl": a gallery of "_60x60q90.jpg" thumbnails, two sale
    // properties (one with swatches), a skuMap, brand and model, a nick and a subtitle.
    void serveDescUrlItem()
    {
        // The odd spellings are inputs for the decoders: the nick is percent-encoded UTF-8 inside
        // a GBK page, and the model &#65;&#49;&#50; reads A12. Of the four colour and size pairs
        // only two are in the skuMap, one with its stock as the string "7" and one as the bare
        // number 0. Only the black swatch has a picture. A change here also changes the kept
        // packages.
        h.server.serve(
            kItem1,
            gbk("<html><head><title>春季新款 连衣裙 (2014)-淘宝网</title></head><body>\n"
                "<div id=\"J_Detail\" data-nick=\"%E8%8A%B1%E5%BA%97\">\n"
                "<h3>春季新款 连衣裙</h3><p class=\"tb-subtitle\"> 显瘦 百搭&nbsp;</p>\n"
                "<a "
                "href=\"http://list.taobao.com/browse/cat.htm?cat%5f50010850&amp;s=1\">类目</a>\n"
                "<script>var g_config={shopId=57300326;};</script>\n"
                "<input type=\"hidden\" name=\"region\" value=\"浙江杭州\" />\n"
                "<span class=\"tb-price\">&yen;128.00 - 168.00</span>\n"
                "<ul id=\"J_UlThumb\"><li class=\"tb-selected\"><a href=\"#\"><img src=\"") +
                kImg + "T1main1.jpg_60x60q90.jpg\" /></a></li><li><a href=\"#\"><img src=\"" +
                kImg +
                gbk("T1main2.jpg_60x60q90.jpg\" /></a></li></ul>\n"
                    "<dl><dt>颜色</dt><dd><ul class=\"J_TSaleProp\">\n"
                    "<li data-value=\"1627207:28341\" title=\"黑色\"><a href=\"#\" "
                    "style=\"background:url(") +
                kImg +
                gbk("T1black.jpg_30x30.jpg) center no-repeat;\"><span>黑色</span></a></li>\n"
                    "<li data-value=\"1627207:28320\" title=\"白色\"><a "
                    "href=\"#\"><span>白色</span></a></li>\n"
                    "</ul></dd></dl><dl><dt>尺码</dt><dd><ul class=\"J_TSaleProp\">\n"
                    "<li data-value=\"20509:28314\"><a href=\"#\"><span>S</span></a></li>\n"
                    "<li data-value=\"20509:28315\"><a href=\"#\"><span>M</span></a></li>\n"
                    "</ul></dd></dl>\n"
                    "<ul class=\"attributes-list\"><li title=\"&nbsp;ABC\">品牌:&nbsp;ABC</li>"
                    "<li>型号:&#65;&#49;&#50;</li></ul>\n"
                    "<script>\"descUrl\":\"http://dsc.taobaocdn.com/i1/101/desc.js\"</script>\n"
                    "<script>Hub.config.set('sku', {valItemInfo: {skuMap: "
                    "{\";1627207:28341;20509:28314;\":{\"price\":\"128.00\",\"stock\":\"7\"},"
                    "\";1627207:28320;20509:28315;\":{\"price\":\"138.00\",\"stock\":0}},"
                    "apiItemInfo: \"http://tbskip.taobao.com/json/item.htm?id=101\"}});</script>\n"
                    "<script src=\"http://a.tbcdn.cn/s/kissy.js\"></script>\n</body></html>\n"),
            200, "text/html");
        // The text is a single-quoted JavaScript string. Its one link is what the hyperlink test
        // looks for, and its one picture is counted in the first item's seven files.
        h.server.serve("http://dsc.taobaocdn.com/i1/101/desc.js",
                       gbk("var desc='<p>显瘦连衣裙<a href=\"http://shop101.taobao.com/\">进店看看"
                           "</a></p><p><img src=\"http://img04.taobaocdn.com/imgextra/i4/D1.jpg\" "
                           "alt=\"\"></p>';"),
                       200, "text/plain");
        // Two gallery pictures and one swatch: the three pictures of this item that go into the
        // package folder.
        for (const char* name : {"T1main1.jpg", "T1main2.jpg", "T1black.jpg"})
            picture(kImg + name);
        picture("http://img04.taobaocdn.com/imgextra/i4/D1.jpg");
    }

    // The page generation with "g_config.dynamicScript(": "_50x50.jpg" thumbnails, the location
    // in a script of its own, no category, the first paragraph as subtitle.
    void serveDynamicScriptItem()
    {
        // Another host and path than the first item's, so its pictures do not depend on the shared
        // prefix.
        const std::string img = "http://img05.taobaocdn.com/bao/uploaded/i5/";
        // There are no sale properties, skuMap, brand or nick here, so the record has to be
        // complete without them. The paragraph holds a real tab, which the subtitle has to cope
        // with.
        h.server.serve(
            kItem2,
            gbk("<html><head><title>男士T恤 纯棉 短袖-淘宝网</title></head><body>\n"
                "<p>纯棉 舒适\t透气</p>\n"
                "<script>var g_config={shopId=1234;};g_config.dynamicScript(\"http://"
                "dsc.taobaocdn.com/i2/202/desc.js\");</script>\n"
                "<script>(function(){var b=\"http://detailskip.taobao.com/json/loc.htm?id=202\";})"
                "();</script>\n"
                "<strong class=\"tb-rmb-num\">59.00</strong>\n"
                "<ul class=\"tb-thumb\"><li class=\"tb-selected\"><img src=\"") +
                img + "T2a.jpg_50x50.jpg\"></li><li><img src=\"" + img +
                "T2b.jpg_50x50.jpg\"></li></ul>\n</body></html>\n",
            200, "text/html");
        h.server.serve("http://dsc.taobaocdn.com/i2/202/desc.js", gbk("var desc='<p>T恤说明</p>';"),
                       200, "text/plain");
        // The answer is a function call around an object with bare keys and single quotes, which a
        // strict JSON reader would refuse.
        h.server.serve("http://detailskip.taobao.com/json/loc.htm?id=202",
                       gbk("jsonp({location:'广东广州',delivery:'1'});"), 200, "text/plain");
        picture(img + "T2a.jpg");
        picture(img + "T2b.jpg");
    }

    // A 1688 offer without "id=": ".64x64.jpg" thumbnails, a delivery address, a skuMap and a
    // brand that 1688 records leave out, and a nick kept as the page writes it.
    void serveAlibabaItem()
    {
        // On this site the size stands before the extension: O303a.64x64.jpg in the page becomes
        // O303a.jpg on the server. Cutting a suffix behind ".jpg", as for the other two items,
        // would not be enough.
        const std::string img = "http://cbu01.alicdn.com/img/ibank/";
        h.server.serve(
            kItem3,
            gbk("<html><head><title>工厂直销 陶瓷杯 马克杯</title></head><body>\n"
                "<div data-nick=\"%E6%9D%AF%E5%BA%97\">\n"
                "<span class=\"delivery-addr\">浙江 金华</span>\n"
                "<span class=\"price\">12.50 - 15.00</span>\n"
                "<ul class=\"nav nav-tabs fd-clr\"><li><a href=\"#\"><img src=\"") +
                img + "O303a.64x64.jpg\" /></a></li><li><a href=\"#\"><img src=\"" + img +
                gbk("O303b.64x64.jpg\" /></a></li></ul>\n"
                    "<ul><li>品牌:&#20320;&#22909;</li></ul>\n"
                    "<script>var iDetailData={skuMap:{\";1:2;\":{\"price\":\"12.50\","
                    "\"stock\":\"100\"}}};</script>\n"
                    "<div data-tfs-url=\"http://img.china.alibaba.com/desc/303.js\"></div>\n"
                    "</body></html>\n"),
            200, "text/html");
        // Here the description is the "content" value of an object and stands in double quotes,
        // unlike the single-quoted desc variable of the other two items.
        h.server.serve("http://img.china.alibaba.com/desc/303.js",
                       gbk("var offer_details={\"content\":\"<p>杯子说明</p>\"};"), 200,
                       "text/plain");
        picture(img + "O303a.jpg");
        picture(img + "O303b.jpg");
    }

    fs::path itemFolder(const std::string& name) { return h.batchFolder() / name; }

    // The 1688 item's folder is named after the clock.
    fs::path clockNamedItemFolder()
    {
        // The folder is found by exclusion: it has the common ending and none of the three known
        // ids. Directory order is unspecified, so a batch may hold only one such folder for the
        // answer to be certain. With none, the result is an empty path.
        for (const auto& e : fs::directory_iterator(h.batchFolder())) {
            const std::string name = e.path().filename().string();
            if (e.is_directory() && name.ends_with("_岚舟淘图") && name != "101_岚舟淘图" &&
                name != "202_岚舟淘图" && name != "404_岚舟淘图")
                return e.path();
        }
        return {};
    }

    PackageHarness h;
};

TEST_F(PackageExportTest, CombinedPackageHoldsEveryExportedItemNewestFirst)
{
    // The wholesale page stands third, so the item behind it must still be exported.
    ASSERT_TRUE(h.run(kItem1 + "\r\n" + kItem2 + "\r\n" + kLadder + "\r\n" + kItem3));

    const fs::path batch = h.batchFolder();
    const fs::path file = batch / "岚舟淘图CSV复合数据包.csv";
    expectPackage(file, "combined.csv", batch);
    // Four addresses, but the wholesale page adds no record.
    expectReadableAsCsv(file, 3);

    const fs::path pictures = batch / "岚舟淘图CSV复合数据包";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(pictures))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified, so both lists are sorted. Comparing them whole also catches
    // a file too many.
    std::sort(names.begin(), names.end());
    // The swatch picture's digest is in capitals, the gallery pictures' in small letters. The
    // digest covers the name with ".jpg" for the first two items and without it for the 1688 item.
    // The description's D1.jpg must not appear here.
    std::vector<std::string> expected = {TxtUpper(Md5Hex("T1black.jpg")) + ".tbi",
                                         Md5Hex("T1main1.jpg") + ".tbi",
                                         Md5Hex("T1main2.jpg") + ".tbi",
                                         Md5Hex("T2a.jpg") + ".tbi",
                                         Md5Hex("T2b.jpg") + ".tbi",
                                         Md5Hex("O303a") + ".tbi",
                                         Md5Hex("O303b") + ".tbi"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The picture's bytes exactly as downloaded.
    EXPECT_EQ(readFile(pictures / (TxtUpper(Md5Hex("T1black.jpg")) + ".tbi")),
              "JPEG:" + kImg + "T1black.jpg");
    EXPECT_EQ(readFile(pictures / (Md5Hex("O303b") + ".tbi")),
              "JPEG:http://cbu01.alicdn.com/img/ibank/O303b.jpg");

    // The first item: three pictures of the page, one of the description, three of the package.
    const auto counter = h.counterTexts();
    // The label changes as the batch goes on, so the search runs over the texts the harness
    // recorded and not over the label's last one.
    EXPECT_NE(std::find(counter.begin(), counter.end(), gbk("新下载：7个文件")), counter.end());
    EXPECT_EQ(h.model.text(Control::LogBox).find(app::texts().fetchFailedLine), std::string::npos)
        << runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));
}

// The combined package is written whole once, at the batch's end; meanwhile each record goes to
// a journal beside it, which a finished batch removes.
TEST_F(PackageExportTest, TheCombinedPackageIsWrittenOnceAndItsJournalGoes)
{
    ASSERT_TRUE(h.run(kItem1 + "\r\n" + kItem2));
    const fs::path batch = h.batchFolder();
    expectReadableAsCsv(batch / "岚舟淘图CSV复合数据包.csv", 2);
    EXPECT_FALSE(fs::exists(batch / "岚舟淘图CSV复合数据包.csv.journal"));
}

// A run that ended before writing its package (killed, the machine down) leaves the journal:
// the next batch into that folder goes on from its records, each replaced when that batch
// exports its line again, and writes the package at its end.
TEST_F(PackageExportTest, ABatchIntoAFolderWithALeftJournalGoesOnFromIt)
{
    ASSERT_TRUE(h.run(kItem2));
    const fs::path batch = h.batchFolder();
    const std::string package = readFile(batch / "岚舟淘图CSV复合数据包.csv");
    const std::string header = app::texts().packageHeader + "\r\n";
    ASSERT_EQ(package.rfind(header, 0), 0u);
    const std::string record = package.substr(header.size(), package.size() - header.size() - 2);
    // What the killed run left: no package, and a journal of lines 1 to 3 whose last entry was
    // cut off in the middle.
    const std::string journal = package::JournalEntry(1, "\"stale line 1\"") +
                                package::JournalEntry(2, record) +
                                package::JournalEntry(3, "\"cut\"");
    fs::remove(batch / "岚舟淘图CSV复合数据包.csv");
    std::ofstream(batch / "岚舟淘图CSV复合数据包.csv.journal", std::ios::binary)
        << journal.substr(0, journal.size() - 3);

    h.driver.setBatchFolderName(gbk(batch.filename().string()));
    ASSERT_TRUE(h.run(kItem1));
    const fs::path file = batch / "岚舟淘图CSV复合数据包.csv";
    expectReadableAsCsv(file, 2);
    const std::string after = readFile(file);
    // Line 1 exported again, newest first; line 2 from the journal; the cut entry is gone.
    EXPECT_EQ(after.find(gbk("\"春季新款 连衣裙")), header.size()) << after;
    EXPECT_TRUE(after.ends_with("\r\n" + record + "\r\n"));
    EXPECT_EQ(after.find("stale"), std::string::npos);
    EXPECT_EQ(after.find("cut"), std::string::npos);
    EXPECT_FALSE(fs::exists(batch / "岚舟淘图CSV复合数据包.csv.journal"));
}

TEST_F(PackageExportTest, IndependentPackagesLieInEachItemFolder)
{
    h.model.clickOption(Option::SeparatePackages);
    ASSERT_TRUE(h.run(kItem1 + "\r\n" + kItem2 + "\r\n" + kItem3 + "\r\n" + kLadder));

    const fs::path batch = h.batchFolder();
    // Filled only after the run, because clockNamedItemFolder has to list a batch folder that
    // exists.
    const struct {
        fs::path folder;
        const char* expected;
    } items[] = {
        {itemFolder("101_岚舟淘图"), "independent-descurl.csv"},
        {itemFolder("202_岚舟淘图"), "independent-dynamic-script.csv"},
        {clockNamedItemFolder(), "independent-1688.csv"},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.expected);
        const fs::path file = item.folder / "岚舟淘图CSV独立数据包.csv";
        // Only the batch folder's part of an address is replaced, so whatever follows it is still
        // compared with the kept file.
        expectPackage(file, item.expected, batch);
        expectReadableAsCsv(file, 1);
        EXPECT_TRUE(fs::is_directory(item.folder / "岚舟淘图CSV独立数据包"));
    }
    EXPECT_TRUE(fs::exists(itemFolder("101_岚舟淘图") / "岚舟淘图CSV独立数据包" /
                           (TxtUpper(Md5Hex("T1black.jpg")) + ".tbi")));
    // The wholesale page exports nothing, but its folder and pictures steps still ran.
    EXPECT_TRUE(fs::is_directory(itemFolder("404_岚舟淘图")));
    EXPECT_FALSE(fs::exists(itemFolder("404_岚舟淘图") / "岚舟淘图CSV独立数据包.csv"));
    // Separate packages take the place of the combined one; they are not written next to it.
    EXPECT_FALSE(fs::exists(batch / "岚舟淘图CSV复合数据包.csv"));
}

TEST_F(PackageExportTest, APictureSharedInOneFolderIsFetchedOnceAndANewBatchStartsEmpty)
{
    ASSERT_TRUE(h.run(kItem1 + "\r\n" + kItem1));
    // Fetched once, into the item's picture folder; the package folder's copy is that file.
    EXPECT_EQ(h.server.hits(kImg + "T1black.jpg"), 1);
    EXPECT_TRUE(fs::exists(h.batchFolder() / "岚舟淘图CSV复合数据包" /
                           (TxtUpper(Md5Hex("T1black.jpg")) + ".tbi")));
    // The repeated address still gives a record of its own; only the download is shared.
    expectReadableAsCsv(h.batchFolder() / "岚舟淘图CSV复合数据包.csv", 2);

    // Driver and export are the same objects as before. Records left from the first batch would
    // make the count 3 instead of 1.
    ASSERT_TRUE(h.run(kItem2));
    expectReadableAsCsv(h.batchFolder() / "岚舟淘图CSV复合数据包.csv", 1);
}

// The record names only pictures the package holds: the seller tool takes a record whose picture
// is missing for a broken listing. The failure is logged and counted as the fetch's.
TEST_F(PackageExportTest, AFailedPackagePictureIsNeitherWrittenNorNamed)
{
    h.server.serve(kImg + "T1main1.jpg", "gone", 404);
    h.model.setChecked(Option::DownloadMainImages, false);
    ASSERT_TRUE(h.run(kItem1));
    const fs::path pictures = h.batchFolder() / "岚舟淘图CSV复合数据包";
    EXPECT_FALSE(fs::exists(pictures / (Md5Hex("T1main1.jpg") + ".tbi")));
    EXPECT_TRUE(fs::exists(pictures / (Md5Hex("T1main2.jpg") + ".tbi")));
    const std::string package = readFile(h.batchFolder() / "岚舟淘图CSV复合数据包.csv");
    EXPECT_EQ(package.find(Md5Hex("T1main1.jpg")), std::string::npos);
    // The main pictures are numbered again from 0; the status list counts what is named.
    EXPECT_NE(package.find(Md5Hex("T1main2.jpg") + ":1:0:|;"), std::string::npos);
    EXPECT_NE(package.find(",\"2;2;\","), std::string::npos);
    EXPECT_EQ(h.driver.fetchesFailed(), 1);
    const auto& t = app::texts();
    EXPECT_NE(h.model.text(Control::LogBox)
                  .find(t.fetchFailedLine + kImg + "T1main1.jpg" + t.reasonOpen + t.reasonHttp +
                        "404" + t.reasonClose + "\r\n"),
              std::string::npos);
}

// A page of those years whose gallery mixes "_50x50" and "_60x60" thumbnails: the package
// fetches nothing but picture addresses, nothing fails, and every ".tbi" its record names is
// there.
TEST_F(PackageExportTest, AMixedThumbnailGalleryFetchesOnlyPictures)
{
    const std::string item = "http://item.taobao.com/item.htm?id=505";
    const std::string img = "http://img03.taobaocdn.com/bao/uploaded/i3/";
    h.server.serve(item,
                   gbk("<html><head><title>混合缩略图 宝贝-淘宝网</title></head><body>\r\n"
                       "<script>var g_config={shopId=5;};g_config.dynamicScript(\"http://"
                       "dsc.taobaocdn.com/i3/505/desc.js\");</script>\r\n"
                       "<ul id=\"J_UlThumb\"><li class=\"tb-selected\"><img src=\"") +
                       img + "T1first.jpg_50x50.jpg\"></li>\r\n<li><img src=\"" + img +
                       "T1abc.jpg_60x60.jpg\"></li>\r\n<li><img src=\"" + img +
                       "T1third.jpg_50x50.jpg\"></li></ul>\r\n</body></html>\r\n",
                   200, "text/html");
    h.server.serve("http://dsc.taobaocdn.com/i3/505/desc.js", gbk("var desc='<p>说明</p>';"), 200,
                   "text/plain");
    for (const char* name : {"T1first.jpg", "T1abc.jpg", "T1third.jpg"})
        picture(img + name);
    ASSERT_TRUE(h.run(item));

    const std::string log = h.model.text(Control::LogBox);
    EXPECT_EQ(log.find(app::texts().fetchFailedLine), std::string::npos)
        << runtime::GbkToUtf8Lossy(log);
    EXPECT_EQ(log.find("URL"), std::string::npos) << runtime::GbkToUtf8Lossy(log);
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
    const fs::path batch = h.batchFolder();
    const std::string package = readFile(batch / "岚舟淘图CSV复合数据包.csv");
    expectReadableAsCsv(batch / "岚舟淘图CSV复合数据包.csv", 1);
    int named = 0;
    for (const char* name : {"T1first.jpg", "T1abc.jpg", "T1third.jpg"}) {
        const std::string tbi = Md5Hex(name) + ".tbi";
        EXPECT_NE(package.find(Md5Hex(name) + ":1:" + std::to_string(named++) + ":|;"),
                  std::string::npos)
            << name;
        EXPECT_EQ(readFile(batch / "岚舟淘图CSV复合数据包" / tbi), "JPEG:" + img + name);
    }
    EXPECT_NE(package.find(",\"1;1;1;\","), std::string::npos);
}

TEST_F(PackageExportTest, HyperlinksAreStrippedOnlyWhenTheOptionIsOn)
{
    // The click further down flips the option, so the test relies on it being on at the start.
    ASSERT_TRUE(h.model.checked(Option::StripHyperlinks));
    ASSERT_TRUE(h.run(kItem1));
    // The quotes are doubled because the description is a quoted CSV field. In the page the link
    // has single ones.
    const std::string link = "<a href=\"\"http://shop101.taobao.com/\"\">";
    std::string package = readFile(h.batchFolder() / "岚舟淘图CSV复合数据包.csv");
    EXPECT_EQ(package.find(link), std::string::npos);
    // The link's words stay and stand directly before </p>, which shows that the closing tag went
    // as well.
    EXPECT_NE(package.find(gbk("显瘦连衣裙进店看看</p>")), std::string::npos);

    h.model.clickOption(Option::StripHyperlinks);
    ASSERT_TRUE(h.run(kItem1));
    package = readFile(h.batchFolder() / "岚舟淘图CSV复合数据包.csv");
    EXPECT_NE(package.find(link + gbk("进店看看</a>")), std::string::npos);
}

// With many transfers at once an item's steps run side by side, the package export inside its
// description step: the packages, the item folders and the log are those of one transfer at a
// time, the package pictures that are the item's own pictures fetched once.
TEST_F(PackageExportTest, ManyTransfersAtOnceLeaveThePackagesOfOneAtATime)
{
    h.model.setChecked(Option::DownloadOtherImages, true);
    struct Seen {
        std::map<std::string, std::string> files;
        std::string log;
        int written = 0;
        int hits = 0;
    };
    auto batch = [&](int jobs, const std::string& name) {
        FetchScope scope(h.driver.webSession(), jobs);
        h.driver.setBatchFolderName(name);
        const int hitsBefore = h.server.hits(kImg + "T1main1.jpg");
        // The log goes on from the batch before.
        const std::size_t logBefore = h.model.text(Control::LogBox).size();
        EXPECT_TRUE(h.run(kItem1 + "\r\n" + kItem2 + "\r\n" + kLadder + "\r\n" + kItem3));
        const fs::path folder = h.batchFolder();
        const std::string path = folder.string();
        // The 1688 item's folder is named after the clock, which may tick between the batches:
        // its number, up to the underscore, is left out.
        const std::string clockNamed = clockNamedItemFolder().filename().string();
        const std::string clock = clockNamed.substr(0, clockNamed.find('_') + 1);
        EXPECT_GT(clock.size(), 1u);
        auto placed = [&](std::string text) {
            for (auto at = text.find(path); at != std::string::npos; at = text.find(path, at))
                text.replace(at, path.size(), std::string(kBatchPlaceholder));
            for (auto at = text.find(clock); clock.size() > 1 && at != std::string::npos;
                 at = text.find(clock, at))
                text.replace(at, clock.size(), "CLOCK_");
            return text;
        };
        Seen seen;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                seen.files[placed(fs::relative(entry.path(), folder).string())] =
                    placed(readFile(entry.path()));
        seen.log = placed(h.model.text(Control::LogBox).substr(logBefore));
        seen.written = h.driver.filesWritten();
        seen.hits = h.server.hits(kImg + "T1main1.jpg") - hitsBefore;
        return seen;
    };
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "independent packages" : "combined package");
        if (separate)
            h.model.clickOption(Option::SeparatePackages);
        const Seen one = batch(1, separate ? "one-apart" : "one");
        const Seen many = batch(8, separate ? "many-apart" : "many");
        EXPECT_EQ(many.log, one.log);
        EXPECT_EQ(many.written, one.written);
        EXPECT_EQ(many.files, one.files);
        EXPECT_GE(one.files.size(), 10u);
        EXPECT_NE(one.log.find(kImg + "T1main1.jpg\r\n"), std::string::npos) << one.log;
        // The main picture and its package copy: one request.
        EXPECT_EQ(one.hits, 1);
        EXPECT_EQ(many.hits, 1);
    }
}

TEST_F(PackageExportTest, WithoutTheOptionNothingIsExported)
{
    h.model.clickOption(Option::ExportCsvPackage);
    // A click flips the option. Had it been off at the start, the click would have switched the
    // export on.
    ASSERT_FALSE(h.model.checked(Option::ExportCsvPackage));
    ASSERT_TRUE(h.run(kItem1));
    EXPECT_FALSE(fs::exists(h.batchFolder() / "岚舟淘图CSV复合数据包.csv"));
    EXPECT_FALSE(fs::exists(h.batchFolder() / "岚舟淘图CSV复合数据包"));
}

} // namespace
} // namespace taotu::testing
