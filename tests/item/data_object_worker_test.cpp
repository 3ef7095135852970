#include <gtest/gtest.h>

#include <mutex>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/text_catalogue.h"
#include "batch/download_archive.h"
#include "item/item_harness.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "runtime/web.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;
using Strings = std::vector<std::string>;

// The id in the address gives the item folder its name, 77_岚舟淘图.
const std::string kItem = "http://item.taobao.com/item.htm?id=77";
// Has to stay above kAround and kObject. Strings at this level are constructed from top to bottom,
// and those two read this one while they are being built.
const std::string kImg = "http://img.alicdn.com/imgextra/i1/";

// Puts the surrounding markup both before and after the script, so a harvest limited to one side
// of the object would still meet it. The object is assigned through b, as on live pages.
std::string iceContextPage(const std::string& object, const std::string& around)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>淘宝</title></head><body>" +
           around +
           "<script>var a = {};var b = {\"appData\":null,\"loaderData\":{\"home\":{\"data\":{"
           "\"res\":" +
           object + "}}}};for (var k in a) {b[k] = a[k]}window.__ICE_APP_CONTEXT__=b;</script>" +
           around + "</body></html>";
}

// Shop banners, another item's recommendation and a site icon, as a modern page shows them
// around its data object.
const std::string kAround = "<img src=\"" + kImg + "shop-banner.jpg\"><img src=\"" + kImg +
                            "other-item.jpg_250x250.jpg\"><img src=\"" + kImg + "icon.png\">";

// Its pictures are g1, g2, g3 and s1 in that order; g2.png is listed twice. The shop icon uses the
// same address as the banner in kAround, so a request for the banner would also show an icon taken
// from the object by mistake.
const std::string kObject = R"({"item":{"title":"数据 标题","itemId":"77",
  "images":[")" + kImg + R"(g1.jpg",")" +
                            kImg + R"(g2.png"]},
  "componentsVO":{"headImageVO":{"images":[")" +
                            kImg + R"(g2.png",")" + kImg + R"(g3.jpg"]}},
  "skuBase":{"props":[{"values":[{"image":")" +
                            kImg + R"(s1.jpg"},{"name":"x"}]}]},
  "seller":{"shopIcon":")" + kImg +
                            R"(shop-banner.jpg"}})";

// Base of the fixtures here. It serves the page-only pictures as well as the item's, so that a
// wrong request succeeds, leaves a file and is counted.
class DataObjectWorkerTest : public ::testing::Test
{
  protected:
    ItemHarness h;

    void SetUp() override
    {
        // Each body contains the picture's own name, which lets a test tell which address a
        // numbered file came from.
        for (const char* name : {"g1.jpg", "g2.png", "g3.jpg", "s1.jpg", "shop-banner.jpg",
                                 "other-item.jpg", "icon.png"})
            h.server.serve(kImg + name, std::string("bytes of ") + name, 200, "image/jpeg");
        only({Option::DownloadMainImages});
    }
    // Sets all four download options, on or off, so nothing remains from the defaults or from an
    // earlier call.
    void only(std::initializer_list<Option> on)
    {
        for (Option o : {Option::DownloadMainImages, Option::DownloadDetailImages,
                         Option::DownloadOtherImages, Option::DownloadVideo})
            h.model.setChecked(o, std::find(on.begin(), on.end(), o) != on.end());
    }
    // Adds up the requests for the three pictures that only the page shows. Counts cannot be
    // negative, so a sum of zero means that none of them was requested.
    int pageOnlyHits()
    {
        return h.server.hits(kImg + "shop-banner.jpg") + h.server.hits(kImg + "other-item.jpg") +
               h.server.hits(kImg + "icon.png");
    }
};

// Follows one item from page to folder. Numbers follow the object's order, and the endings follow
// the addresses: g2 is saved as 2.png although the server calls it image/jpeg.
TEST_F(DataObjectWorkerTest, TheDataObjectsPicturesAreSavedExactlyInOrder)
{
    h.server.serve(kItem, iceContextPage(kObject, kAround), 200, "text/html; charset=utf-8");
    ASSERT_TRUE(h.run(kItem));

    const fs::path folder = h.batchFolder() / "77_岚舟淘图";
    EXPECT_EQ(filesIn(folder / "主图及属性图"), (Strings{"1.jpg", "2.png", "3.jpg", "4.jpg"}));
    EXPECT_EQ(readFile(folder / "主图及属性图" / "1.jpg"), "bytes of g1.jpg");
    EXPECT_EQ(readFile(folder / "主图及属性图" / "2.png"), "bytes of g2.png");
    EXPECT_EQ(readFile(folder / "主图及属性图" / "3.jpg"), "bytes of g3.jpg");
    EXPECT_EQ(readFile(folder / "主图及属性图" / "4.jpg"), "bytes of s1.jpg");
    // Two lists name g2.png, yet it is fetched once. A second fetch would also have taken a number
    // and moved s1 to 5.jpg.
    EXPECT_EQ(h.server.hits(kImg + "g2.png"), 1);
    EXPECT_EQ(pageOnlyHits(), 0);
    // Compares the whole log, so an additional note or another address would fail the test, as
    // would a changed order.
    EXPECT_EQ(h.model.text(Control::LogBox), kImg + "g1.jpg\r\n" + kImg + "g2.png\r\n" + kImg +
                                                 "g3.jpg\r\n" + kImg + "s1.jpg\r\n");
    // The record file names the data object's title, not the page's generic one.
    EXPECT_EQ(readFile(folder / "淘图记录.txt"), gbk("数据 标题") + "\r\n" + kItem);
}

TEST_F(DataObjectWorkerTest, ARerunKeepsEachPictureUnderItsOwnNumber)
{
    h.server.serve(kItem, iceContextPage(kObject, kAround), 200, "text/html");
    // An earlier run left the first picture: its number is taken, not given to the next one.
    const fs::path pictures = h.root.path() / "earlier" / "77_岚舟淘图" / "主图及属性图";
    // The folder has to exist before the stream opens, since ofstream creates files but not
    // folders.
    fs::create_directories(pictures);
    // The stream is a temporary and closes at the end of this statement, so the content is on disk
    // before the run looks for the file.
    std::ofstream(pictures / "1.jpg") << "old";
    // Must come before the run, which otherwise would not use the prepared folder and would find
    // no earlier picture.
    h.driver.setBatchFolderName("earlier");

    ASSERT_TRUE(h.run(kItem));

    EXPECT_EQ(filesIn(pictures), (Strings{"1.jpg", "2.png", "3.jpg", "4.jpg"}));
    EXPECT_EQ(readFile(pictures / "1.jpg"), "old");
    EXPECT_EQ(readFile(pictures / "3.jpg"), "bytes of g3.jpg");
    // A picture whose number is taken is not even requested. With g1 passed over, g2 still becomes
    // 2.png; if numbers were given only to fetched pictures, it would move to the first place.
    EXPECT_EQ(h.server.hits(kImg + "g1.jpg"), 0);
}

// Without item folders there is no numbering; the files go straight into the batch folder under
// the last part of their address. The choice of pictures must not change with the folder setting.
TEST_F(DataObjectWorkerTest, WithoutItemFoldersThePicturesKeepTheirAddressNames)
{
    h.model.setChecked(Option::SmartFolders, false);
    h.server.serve(kItem, iceContextPage(kObject, kAround), 200, "text/html");
    ASSERT_TRUE(h.run(kItem));
    EXPECT_EQ(filesIn(h.batchFolder()), (Strings{"g1.jpg", "g2.png", "g3.jpg", "s1.jpg"}));
    EXPECT_EQ(pageOnlyHits(), 0);
}

// With all pictures wanted, the object must not narrow the page down. g1.jpg stands only inside
// the script and not in an img tag, and it has to be fetched all the same.
TEST_F(DataObjectWorkerTest, AllPicturesKeepsThePageHarvest)
{
    h.model.setChecked(Option::AllPictures, true);
    h.server.serve(kItem, iceContextPage(kObject, kAround), 200, "text/html");
    ASSERT_TRUE(h.run(kItem));
    // Only a hit is required, not a number of them, because the banner stands twice in the page.
    EXPECT_GT(h.server.hits(kImg + "shop-banner.jpg"), 0);
    EXPECT_GT(h.server.hits(kImg + "icon.png"), 0);
    EXPECT_GT(h.server.hits(kImg + "g1.jpg"), 0);
}

// A broken object must cost the user nothing but a note: the pictures in the markup on both sides
// of the script are still saved. Here icon.png is wanted, unlike in the tests with a readable
// object.
TEST_F(DataObjectWorkerTest, AnUnreadableObjectFallsBackToThePageWithOneLogLine)
{
    // The comma without a value inside the list makes the JSON invalid, although its brackets
    // match.
    const std::string broken =
        "<img src=\"" + kImg +
        "g1.jpg\"><script>window.__INIT_DATA={\"globalData\":{\"images\":[,]}}"
        "</script><img src=\"" +
        kImg + "icon.png\">";
    h.server.serve(kItem, broken, 200, "text/html");
    ASSERT_TRUE(h.run(kItem));
    const std::string log = h.model.text(Control::LogBox);
    const std::string prefix = app::texts().dataObjectUnusable;
    // Position 0 means that the note is the first thing in the log, before any picture address.
    // The search from position 1 then shows that it does not come again.
    ASSERT_EQ(log.find(prefix), 0u) << log;
    EXPECT_EQ(log.find(prefix, 1), std::string::npos);
    EXPECT_EQ(h.server.hits(kImg + "g1.jpg"), 1);
    EXPECT_EQ(h.server.hits(kImg + "icon.png"), 1);
    EXPECT_EQ(filesIn(h.batchFolder() / "77_岚舟淘图" / "主图及属性图"),
              (Strings{"1.jpg", "2.png"}));
}

// Counterpart of the test above: a page that never had an object is ordinary, so the log holds the
// picture's address and nothing else.
TEST_F(DataObjectWorkerTest, APageWithoutObjectIsHarvestedWithoutANote)
{
    h.server.serve(kItem, "<img src=\"" + kImg + "g1.jpg\">", 200, "text/html");
    ASSERT_TRUE(h.run(kItem));
    EXPECT_EQ(h.model.text(Control::LogBox), kImg + "g1.jpg\r\n");
}

// ---- 1688 descriptions through the data object's detailUrl

const std::string kOffer = "http://detail.1688.com/offer.htm?id=88";
// Appears in the page only as detailUrl, so a request for it shows that the object was read.
const std::string kDetail = "http://itemcdn.tmall.com/1688offer/icoss88";
const std::string kCbu = "http://cbu01.alicdn.com/img/ibank/";

// A small 1688 page with one gallery picture and one component that carries the description
// address. It has no img tags, so nothing can come from a page harvest by way of markup.
std::string offerPage()
{
    return "<html><body><script>window.__INIT_DATA={\"data\":{\"9\":{\"componentType\":"
           "\"@ali/tdmod-od-pc-offer-description\",\"data\":{\"detailUrl\":\"" +
           kDetail + "\"}}},\"globalData\":{\"images\":[{\"fullPathImageURI\":\"" + kCbu +
           "m1.jpg\"}]}}</script></body></html>";
}

// Wraps HTML as the description server does. Quotes and backslashes are escaped, so src="u"
// becomes src=\"u\". Line breaks and control characters are not, so the HTML passed in must have
// none.
std::string offerDetails(const std::string& html)
{
    std::string escaped;
    // Works on single bytes, which suits UTF-8. In GBK the second byte of a character can equal a
    // backslash, so gbk() has to be applied to the result and not to the input.
    for (char c : html) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return "var offer_details={\"content\":\"" + escaped + "\"};";
}

// Adds a 1688 offer and its pictures to the base, with main and detail images both wanted.
class AlibabaDescriptionTest : public DataObjectWorkerTest
{
  protected:
    void SetUp() override
    {
        // The base has to run first: it ends by choosing main images only and would otherwise undo
        // the choice on the next line.
        DataObjectWorkerTest::SetUp();
        only({Option::DownloadMainImages, Option::DownloadDetailImages});
        h.server.serve(kOffer, offerPage(), 200, "text/html; charset=utf-8");
        for (const char* name : {"m1.jpg", "d1.jpg", "d2.png"})
            h.server.serve(kCbu + name, std::string("bytes of ") + name, 200, "image/jpeg");
    }
};

TEST_F(AlibabaDescriptionTest, TheDescriptionArrivesThroughDetailUrlAsABrowserAsksForIt)
{
    const std::string html =
        "<p>说明</p><img src=\"" + kCbu + "d1.jpg\"><p><img src=\"" + kCbu + "d2.png\"></p>";
    // 1688 answers in GBK as often as in UTF-8.
    h.server.serve(kDetail, gbk(offerDetails(html)), 200, "application/javascript; charset=GBK");
    ASSERT_TRUE(h.run(kOffer));

    const fs::path description = h.batchFolder() / "88_岚舟淘图" / "宝贝描述";
    EXPECT_EQ(filesIn(description), (Strings{"A0.jpg", "A1.png", "详情.html"}));
    EXPECT_EQ(readFile(description / "A0.jpg"), "bytes of d1.jpg");
    EXPECT_EQ(readFile(description / "A1.png"), "bytes of d2.png");
    const std::string page = readFile(description / "详情.html");
    EXPECT_EQ(page.find(kCbu), std::string::npos) << page;
    EXPECT_NE(page.find(gbk("<p>说明</p>")), std::string::npos) << page;
    EXPECT_NE(page.find(runtime::LocalFileUrl(gbk((description / "A0.jpg").string()))),
              std::string::npos);
    EXPECT_EQ(h.server.lastHeader(kDetail, "Referer"), "https://detail.1688.com/");
    // As the session goes out, like every other request of the batch.
    EXPECT_EQ(h.server.lastHeader(kDetail, "User-Agent"), runtime::kDefaultUserAgent);
    // The description text is handed on for the package as every description is.
    EXPECT_EQ(h.model.text(Control::ScratchBox), page);
    EXPECT_EQ(filesIn(h.batchFolder() / "88_岚舟淘图" / "主图及属性图"), (Strings{"1.jpg"}));
}

TEST_F(AlibabaDescriptionTest, AnAnswerWithoutDescriptionIsOneLogLine)
{
    h.server.serve(kDetail, "<html>login</html>", 200, "text/html");
    ASSERT_TRUE(h.run(kOffer));
    const std::string log = h.model.text(Control::LogBox);
    const std::string note = app::texts().descriptionUnreadable + kDetail;
    EXPECT_NE(log.find(note + " (" + app::texts().parseNoObject + ")\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(note, log.find(note) + 1), std::string::npos);
    EXPECT_FALSE(fs::exists(h.batchFolder() / "88_岚舟淘图" / "宝贝描述" / "详情.html"));
}

// The item's last event says which item it was and whether every picture it named landed: what
// an archive of finished items goes by.
TEST_F(AlibabaDescriptionTest, TheItemFinishesWithItsIdentityAndWhetherEveryPictureLanded)
{
    struct Finished final : batch::LineListener {
        std::mutex mutex;
        std::vector<batch::ItemFinished> items;
        void lineEvent(const batch::LineEvent& event) override
        {
            if (const auto* item = std::get_if<batch::ItemFinished>(&event.body)) {
                std::lock_guard lock(mutex);
                items.push_back(*item);
            }
        }
    } finished;
    h.driver.addLineListener(&finished);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        // The second run has one more description picture, which the marketplace does not give.
        h.server.serve(kDetail,
                       offerDetails("<img src=\"" + kCbu + "d1.jpg\"><img src=\"" + kCbu +
                                    "d2.png\">" +
                                    (whole ? "" : "<img src=\"" + kCbu + "gone.png\">")),
                       200, "application/javascript");
        ASSERT_TRUE(h.run(kOffer));
        std::lock_guard lock(finished.mutex);
        ASSERT_EQ(finished.items.size(), whole ? 1u : 2u);
        const batch::ItemFinished& item = finished.items.back();
        EXPECT_EQ(item.marketplace, "1688");
        EXPECT_EQ(item.itemId, "88");
        EXPECT_EQ(runtime::GbkToUtf8Lossy(item.folder),
                  (h.batchFolder() / "88_岚舟淘图").string() + "/");
        EXPECT_EQ(item.everyPictureLanded, whole);
        EXPECT_EQ(item.pictures, whole ? 3 : 4);
    }
}

// ---- saved .json lines and saved description answers

class SavedJsonTest : public DataObjectWorkerTest
{
  protected:
    // A folder of its own, apart from the batch folder, so the input files never show up among the
    // results.
    TempFolder saved;

    // Returns the full path as text, ready to be used as an input line. Binary mode keeps the
    // bytes as given, and the temporary stream has closed by the time the path is returned.
    std::string write(const std::string& name, const std::string& content)
    {
        const fs::path path = saved.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    // An API answer with one paragraph and one picture. The test that reads it has to serve d1.jpg
    // itself, since the base does not.
    std::string descriptionAnswer()
    {
        return "mtopjsonp5({\"api\":\"mtop.taobao.detail.getdesc\",\"data\":{\"pcDescContent\":"
               "\"<p>描述</p><img src=\\\"" +
               kImg + "d1.jpg\\\">\"},\"ret\":[\"SUCCESS::调用成功\"]})";
    }
};

// No web address gives the number here, so the folder name 77 must come from itemId in the object.
TEST_F(SavedJsonTest, ASavedDataObjectIsAnItemNamedByItsNumber)
{
    // The API's envelope, as a browser's developer tools save the answer.
    const std::string line = write(
        "answer.json", "mtopjsonp1({\"api\":\"mtop.taobao.pcdetail.data.get\",\"data\":" + kObject +
                           ",\"ret\":[\"SUCCESS::调用成功\"]})");
    h.model.setChecked(Option::AllPictures, true); // a saved object has no page to harvest
    ASSERT_TRUE(h.run(line));
    const fs::path folder = h.batchFolder() / "77_岚舟淘图";
    EXPECT_EQ(filesIn(folder / "主图及属性图"), (Strings{"1.jpg", "2.png", "3.jpg", "4.jpg"}));
    // The record holds the path of the saved file where an item from the web has its address.
    EXPECT_EQ(readFile(folder / "淘图记录.txt"), gbk("数据 标题") + "\r\n" + line);
    EXPECT_EQ(pageOnlyHits(), 0);
}

TEST_F(SavedJsonTest, ASavedObjectIsRecordedInTheArchiveByItsItemAndThenSkippedInEveryForm)
{
    batch::DownloadArchive archive;
    ASSERT_TRUE(archive.open(saved.path() / "archive.txt"));
    item::setItemWorker(h.driver, {nullptr, nullptr, &archive});
    const std::string line = write("item.json", kObject);
    h.server.serve(kItem, iceContextPage(kObject, kAround), 200, "text/html");
    ASSERT_TRUE(h.run(line));
    // Named by the number and marketplace its object gives, as its address would be.
    EXPECT_EQ(readFile(saved.path() / "archive.txt"), "taobao 77\n");
    EXPECT_EQ(h.server.hits(kImg + "g1.jpg"), 1);

    // The object again, and the item's page: neither is read nor asked for.
    ASSERT_TRUE(h.run(line + "\r\n" + kItem));
    const std::string log = h.model.text(Control::LogBox);
    EXPECT_NE(log.find(app::texts().archiveSkipLine + line), std::string::npos) << log;
    EXPECT_NE(log.find(app::texts().archiveSkipLine + kItem), std::string::npos) << log;
    EXPECT_EQ(h.server.hits(kItem), 0);
    EXPECT_EQ(h.server.hits(kImg + "g1.jpg"), 1);
    EXPECT_EQ(archive.skipped(), 2);
    EXPECT_EQ(readFile(saved.path() / "archive.txt"), "taobao 77\n");

    // A saved page, by the address and number it names itself; one that names none is fetched
    // every time, never recorded.
    const std::string page =
        write("saved page.html", "<link rel=\"canonical\" href=\"https://detail.tmall.com/"
                                 "item.htm?id=79\"><img src=\"" +
                                     kImg + "g3.jpg\">");
    const std::string anonymous = write("anonymous.html", "<img src=\"" + kImg + "s1.jpg\">");
    ASSERT_TRUE(h.run(page + "\r\n" + anonymous));
    EXPECT_EQ(readFile(saved.path() / "archive.txt"), "taobao 77\ntmall 79\n");
    ASSERT_TRUE(h.run(page));
    EXPECT_NE(h.model.text(Control::LogBox).find(app::texts().archiveSkipLine + page),
              std::string::npos);
}

// What runs at an item's end subscribes to it: handed the item as a value once the archive has
// recorded it, it writes and logs on the item's own line, counted with the item's. An item that
// ended early (the archive held it) is told too, as not run whole.
TEST_F(SavedJsonTest, AnItemEndSubscriberGetsTheItemAsAValueAfterTheArchive)
{
    struct Told {
        int line = 0;
        std::string address;
        std::string folderName;
        std::string archiveKey;
        std::string objectId;
        std::size_t pictureFiles = 0;
        std::size_t savedSoFar = 0;
        bool ranWhole = false;
        std::string archiveThen;
    };
    struct Subscriber final : item::ItemEndSubscriber {
        fs::path archiveFile;
        std::mutex mutex;
        std::vector<Told> told;
        void itemEnded(const item::ItemEnd& item, item::ItemLine& line) override
        {
            Told t;
            t.line = item.line;
            t.address = item.address;
            t.folderName = item.folderName;
            t.archiveKey = item.archiveKey;
            t.objectId = item.dataObject ? item.dataObject->itemId : "";
            t.pictureFiles = item.pictureFiles.size();
            for (const batch::Outcome& o : line.outcomes())
                t.savedSoFar += o.kind == batch::OutcomeKind::Saved ? 1 : 0;
            t.ranWhole = item.ranWhole;
            t.archiveThen = readFile(archiveFile);
            if (item.ranWhole) {
                line.writeFile(item.itemPath + "end.txt", "ended");
                line.writeFile(item.itemPath + "missing/end.txt", "lost");
            }
            std::lock_guard lock(mutex);
            told.push_back(std::move(t));
        }
    } subscriber;
    subscriber.archiveFile = saved.path() / "archive.txt";
    batch::DownloadArchive archive;
    ASSERT_TRUE(archive.open(subscriber.archiveFile));
    item::setItemWorker(h.driver, {nullptr, nullptr, &archive, {&subscriber}});
    const std::string line = write("item.json", kObject);
    // The second time the archive holds it: the item ends before its steps.
    ASSERT_TRUE(h.run(line + "\r\n" + line));

    ASSERT_EQ(subscriber.told.size(), 2u);
    const Told& first = subscriber.told[0];
    EXPECT_EQ(first.line, 1);
    EXPECT_EQ(first.address, line);
    EXPECT_EQ(runtime::GbkToUtf8Lossy(first.folderName), "77_岚舟淘图");
    EXPECT_EQ(first.archiveKey, "taobao 77");
    EXPECT_EQ(first.objectId, "77");
    EXPECT_EQ(first.pictureFiles, 4u);
    EXPECT_EQ(first.savedSoFar, 4u);
    EXPECT_TRUE(first.ranWhole);
    EXPECT_EQ(first.archiveThen, "taobao 77\n");
    EXPECT_EQ(readFile(h.batchFolder() / "77_岚舟淘图" / "end.txt"), "ended");
    const Told& second = subscriber.told[1];
    EXPECT_EQ(second.line, 2);
    EXPECT_FALSE(second.ranWhole);
    EXPECT_EQ(second.pictureFiles, 0u);
    // The subscriber's failed write is the item's: logged and counted.
    EXPECT_EQ(h.driver.writesFailed(), 1);
    EXPECT_NE(h.model.text(Control::LogBox).find(app::texts().writeFailedLine), std::string::npos);
}

TEST_F(SavedJsonTest, AnItemWithAFailedPictureOrNoPictureIsNotRecorded)
{
    batch::DownloadArchive archive;
    ASSERT_TRUE(archive.open(saved.path() / "archive.txt"));
    item::setItemWorker(h.driver, {nullptr, nullptr, &archive});
    h.server.serve(kImg + "g2.png", "gone", 404, "text/plain");
    const std::string noPictures = "http://item.taobao.com/item.htm?id=78";
    h.server.serve(noPictures, "<p>sold out</p>", 200, "text/html");
    h.server.serve(kItem, iceContextPage(kObject, kAround), 200, "text/html");
    ASSERT_TRUE(h.run(kItem + "\r\n" + noPictures));
    EXPECT_EQ(h.driver.fetchesFailed(), 1);
    EXPECT_EQ(readFile(saved.path() / "archive.txt"), "");
    // Tried again next time, and recorded once every picture is there.
    h.server.serve(kImg + "g2.png", "bytes of g2.png", 200, "image/png");
    ASSERT_TRUE(h.run(kItem));
    EXPECT_EQ(h.server.hits(kItem), 2);
    EXPECT_EQ(readFile(saved.path() / "archive.txt"), "taobao 77\n");
}

// The description has no number of its own and is matched by position: it belongs to the item on
// the line before it. Swapping the two lines would take that link away.
TEST_F(SavedJsonTest, TheDescriptionAnswerOnTheNextLineIsTheItemsDescription)
{
    only({Option::DownloadMainImages, Option::DownloadDetailImages});
    h.server.serve(kImg + "d1.jpg", "description picture", 200, "image/jpeg");
    h.server.serve(kItem, iceContextPage(kObject, kAround), 200, "text/html");
    const std::string answer = write("desc.json", descriptionAnswer());
    ASSERT_TRUE(h.run(kItem + "\r\n" + answer));

    const fs::path description = h.batchFolder() / "77_岚舟淘图" / "宝贝描述";
    EXPECT_EQ(filesIn(description), (Strings{"A0.jpg", "详情.html"}));
    EXPECT_EQ(readFile(description / "A0.jpg"), "description picture");
    EXPECT_NE(readFile(description / "详情.html").find(gbk("<p>描述</p>")), std::string::npos);
    // The answer's own line says where it went and makes no folder.
    EXPECT_NE(h.model.text(Control::LogBox).find(app::texts().savedDescriptionUsed + answer),
              std::string::npos);
    EXPECT_EQ(filesIn(h.batchFolder()), (Strings{"77_岚舟淘图"}));
}

// Only item.json is given as a line. The description file next to it is found by its name, the
// item's number followed by .desc.json, so the path that the second write returns is not needed.
TEST_F(SavedJsonTest, TheDescriptionAnswerBesideASavedObjectIsNamedAfterTheItem)
{
    only({Option::DownloadDetailImages});
    h.server.serve(kImg + "d1.jpg", "description picture", 200, "image/jpeg");
    const std::string line = write("item.json", kObject);
    write("77.desc.json", descriptionAnswer());
    ASSERT_TRUE(h.run(line));
    EXPECT_EQ(readFile(h.batchFolder() / "77_岚舟淘图" / "宝贝描述" / "A0.jpg"),
              "description picture");
}

// Three lines fail in different ways, by an object that is no item, a refused answer and a file
// that does not exist, before a good one. It comes last, so its folder shows that none of the
// failures ended the batch.
TEST_F(SavedJsonTest, AJsonLineWithoutItemIsOneClearLineAndTheBatchGoesOn)
{
    const std::string other = write("other.json", "{\"name\":\"not an item\"}");
    const std::string failed =
        write("failed.json", "{\"api\":\"mtop.taobao.pcdetail.data.get\",\"data\":{},\"ret\":"
                             "[\"RGV587_ERROR::SM::哎哟喂,被挤爆啦\"]}");
    const std::string missing = (saved.path() / "missing.json").string();
    h.server.serve(kItem, iceContextPage(kObject, ""), 200, "text/html");
    ASSERT_TRUE(h.run(other + "\r\n" + failed + "\r\n" + missing + "\r\n" + kItem));

    const std::string log = h.model.text(Control::LogBox);
    const std::string note = app::texts().savedJsonNotItem;
    EXPECT_NE(log.find(note + other + " ("), std::string::npos) << log;
    // The server's own code follows the bracket, so the user sees why the answer was refused and
    // not merely that it held no item.
    EXPECT_NE(log.find(note + failed + " (RGV587_ERROR::SM::"), std::string::npos) << log;
    EXPECT_NE(log.find(note + missing + " ("), std::string::npos) << log;
    // Only the page line made a folder.
    EXPECT_EQ(filesIn(h.batchFolder()), (Strings{"77_岚舟淘图"}));
    // Each failed line counts once. The run still returns true, so failures have to be looked up
    // in this count or in the log.
    EXPECT_EQ(h.driver.fetchesFailed(), 3);
}

// Every way a data object can be broken gives its reason in the catalogue's words, and nothing
// of the JSON parser's English reaches the log.
TEST_F(SavedJsonTest, EachBrokenDataObjectGivesItsReasonFromTheCatalogue)
{
    const auto& t = app::texts();
    struct Case {
        std::string name;
        std::string bytes;
        bool page; // served as an item page, else a saved .json line
        std::string reason;
    };
    const std::string ice = "window.__ICE_APP_CONTEXT__";
    const std::string init = "window.__INIT_DATA";
    const std::vector<Case> cases = {
        {"an empty file", "", false, t.parseEmpty},
        {"no object", "hello", false, t.parseNoObject},
        {"a list, not an object", "[1,2,3]", false, t.parseNoObject},
        {"an object cut off", "{\"item\":", false, t.parseNotJson},
        {"a broken object", "{\"item\":{\"images\":[,]}}", false, t.parseNotJson},
        {"another object", "{\"name\":\"not an item\"}", false, t.parseNoPictures},
        {"a failed answer", "{\"data\":{},\"ret\":[\"FAIL_SYS_TOKEN_EMPTY::令牌为空\"]}", false,
         "FAIL_SYS_TOKEN_EMPTY::" + gbk("令牌为空")},
        {"a failed answer without words", "{\"data\":{},\"ret\":[]}", false, t.parseAnswerFailed},
        {"a page object that does not parse",
         "<script>" + init + "={\"globalData\":{\"images\":[,]}}</script>", true,
         init + ": " + t.parseNotJson},
        {"a page object that does not end", "<script>" + init + "={\"globalData\":{\"images\":[",
         true, init + ": " + t.parseNotClosed},
        {"a page object without pictures",
         "<script>" + ice + "={\"appData\":null,\"loaderData\":{}}</script>", true,
         ice + ": " + t.parseNoPictures},
    };
    int line = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++line;
        std::string expected;
        std::string subject;
        if (c.page) {
            subject = "http://item.taobao.com/item.htm?id=" + std::to_string(900 + line);
            h.server.serve(subject, c.bytes, 200, "text/html; charset=utf-8");
            expected = t.dataObjectUnusable + c.reason + "\r\n";
        } else {
            subject = write("broken" + std::to_string(line) + ".json", c.bytes);
            expected = t.savedJsonNotItem + subject + " (" + c.reason + ")\r\n";
        }
        ASSERT_TRUE(h.run(subject));
        const std::string log = h.model.text(Control::LogBox);
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        EXPECT_FALSE(holdsEnglishWords(log)) << log;
    }
}

// ---- the real objects, wrapped as the live pages embed them

std::string realObject(const std::string& name)
{
    return readFile(realDataFolder() / "modern" / name);
}

// The fixture server answers http only; the real objects' https addresses are served as http.
std::string overHttp(std::string text)
{
    // The new text is one character shorter and does not match the search text, so searching again
    // from the same position moves on and the loop ends.
    for (std::size_t at = text.find("https://"); at != std::string::npos;
         at = text.find("https://", at))
        text.replace(at, 8, "http://");
    return text;
}

class RealDataObjectWorkerTest : public DataObjectWorkerTest
{
  protected:
    void SetUp() override
    {
        // Leaves before the base is set up. That does no harm, because the body of a skipped test
        // does not run.
        if (!fs::exists(realDataFolder() / "modern"))
            GTEST_SKIP() << "real data folder " << (realDataFolder() / "modern") << " is absent";
        DataObjectWorkerTest::SetUp();
    }
};

// Puts the real object among the page-only pictures and expects five requests, one per gallery
// picture.
TEST_F(RealDataObjectWorkerTest, EveryGalleryPictureOfTheRealTaobaoObjectAndNothingElse)
{
    const std::string object = overHttp(realObject("taobao-2025-pcdetail-data-nosku.json"));
    ASSERT_FALSE(object.empty());
    const Strings expected = {
        "http://img.alicdn.com/imgextra/i3/1731080501/O1CN01rfBHc51FZVWQZrDLA_!!1731080501.jpg",
        "http://img.alicdn.com/imgextra/i2/1731080501/O1CN0115W34X1FZVV7oC3Ll_!!1731080501.png",
        "http://img.alicdn.com/imgextra/i3/1731080501/O1CN01fBlIFR1FZVV6I4xUs_!!1731080501.png",
        "http://img.alicdn.com/imgextra/i3/1731080501/O1CN01vfD6Mv1FZVV6I4l33_!!1731080501.png",
        "http://img.alicdn.com/imgextra/i3/1731080501/O1CN01K8a6qq1FZVV5A7rmw_!!1731080501.png",
    };
    for (const std::string& address : expected)
        h.server.serve(address, "picture", 200, "image/jpeg");
    const std::string address = "http://item.taobao.com/item.htm?id=950800064175";
    h.server.serve(address, iceContextPage(object, kAround), 200, "text/html; charset=utf-8");
    ASSERT_TRUE(h.run(address));

    std::string log;
    for (const std::string& a : expected) {
        EXPECT_EQ(h.server.hits(a), 1) << a;
        log += a + "\r\n";
    }
    // The expected log was built in gallery order, so this check covers order and completeness
    // together, and no page-only address can have been logged.
    EXPECT_EQ(h.model.text(Control::LogBox), log);
    EXPECT_EQ(filesIn(h.batchFolder() / "950800064175_岚舟淘图" / "主图及属性图"),
              (Strings{"1.jpg", "2.png", "3.png", "4.png", "5.png"}));
}

// The offer address has its number in the path and not in an id parameter, and a banner stands
// before the script. Sale-property pictures repeat gallery ones, so 15 files are expected.
TEST_F(RealDataObjectWorkerTest, EveryGalleryAndSalePropertyPictureOfTheReal1688Object)
{
    const std::string object = overHttp(realObject("1688-2024-init-data.json"));
    ASSERT_FALSE(object.empty());
    const Strings names = {
        "O1CN01az7MZu1wKPcYfQCSE", "O1CN01ltSYuz1wKPo5iGRLN", "O1CN01XAlU9o1wKPo6yi8Me",
        "O1CN01r1kWqH1wKPcRSFBUo", "O1CN01ZSxqfd1wKPo0eMZMr", "O1CN01dPNPKd1wKPajTj9Go",
        "O1CN015iYLha1wKPmlDKzqW", "O1CN01cJy4f01wKPlJ6oxh1", "O1CN015KJU2V1wKPlPGukTs",
        "O1CN01RAN16K1wKPnf93IxX", "O1CN01ajIPuf1wKPlN0ftVr", "O1CN01EzQQoP1wKPmRtCUYx",
        "O1CN01OUs2us1wKPjh7aq6B", "O1CN01TT684A1wKPo4vUtmD", "O1CN01BSBlAn1wKPmQujINx",
    };
    std::string log;
    for (const std::string& name : names) {
        const std::string a =
            "http://cbu01.alicdn.com/img/ibank/" + name + "_!!2926666289-0-cib.jpg";
        // The body is the picture's name, which makes the numbered files distinguishable.
        h.server.serve(a, name, 200, "image/jpeg");
        log += a + "\r\n";
    }
    const std::string address = "http://detail.1688.com/offer/597090034012.html";
    h.server.serve(address,
                   "<html><body><img src=\"http://cbu01.alicdn.com/cms/banner.jpg\"><script>"
                   "window.__INIT_DATA=" +
                       object + "\n</script></body></html>",
                   200, "text/html; charset=utf-8");
    ASSERT_TRUE(h.run(address));

    EXPECT_EQ(h.model.text(Control::LogBox), log);
    EXPECT_EQ(h.server.hits("http://cbu01.alicdn.com/cms/banner.jpg"), 0);
    Strings folders = filesIn(h.batchFolder());
    // Fatal on purpose: front() on an empty list would be undefined behaviour.
    ASSERT_EQ(folders.size(), 1u);
    Strings files = filesIn(h.batchFolder() / folders.front() / "主图及属性图");
    EXPECT_EQ(files.size(), names.size());
    // Files count from 1 and the vector from 0, so 15.jpg holds names[14]. With the last one in
    // place, no picture before it was left out or numbered twice.
    EXPECT_EQ(readFile(h.batchFolder() / folders.front() / "主图及属性图" / "15.jpg"), names[14]);
}

// Runs the path from object to description with a real detailUrl, and with main images off, so the
// gallery pictures need not be served.
TEST_F(RealDataObjectWorkerTest, TheReal1688ObjectsDescriptionComesThroughItsDetailUrl)
{
    only({Option::DownloadDetailImages});
    const std::string object = overHttp(realObject("1688-2024-init-data.json"));
    ASSERT_FALSE(object.empty());
    const std::string address = "http://detail.1688.com/offer.htm?id=597090034012";
    h.server.serve(address, "<script>window.__INIT_DATA=" + object + "</script>", 200,
                   "text/html; charset=utf-8");
    // Has to equal the object's address after overHttp changed its scheme; the https form is not
    // served.
    const std::string detail = "http://itemcdn.tmall.com/1688offer/icoss4165340769b90795afecc86a4b";
    h.server.serve(detail, offerDetails("<div><img src=\"" + kCbu + "d1.jpg\"/></div>"), 200,
                   "application/javascript");
    h.server.serve(kCbu + "d1.jpg", "description picture", 200, "image/jpeg");
    ASSERT_TRUE(h.run(address));
    EXPECT_EQ(h.server.hits(detail), 1);
    EXPECT_EQ(readFile(h.batchFolder() / "597090034012_岚舟淘图" / "宝贝描述" / "A0.jpg"),
              "description picture");
}

} // namespace
} // namespace taotu::testing
