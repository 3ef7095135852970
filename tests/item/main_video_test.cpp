#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/text_catalogue.h"
#include "item/item_harness.h"
#include "item/item_parsers.h"
#include "runtime/text.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;
using Strings = std::vector<std::string>;

// The three addresses are tied to expectations below: the id 77 begins the item folder's name, and
// the last path part of kVideo, 77.mp4, is the file name when item folders are off.
const std::string kItem = "http://item.taobao.com/item.htm?id=77";
const std::string kImg = "http://img.alicdn.com/imgextra/i1/";
const std::string kVideo = "http://cloud.video.taobao.com/play/u/1/p/1/e/6/t/1/77.mp4";

bool anyTemporaryIn(const fs::path& folder)
{
    for (const std::string& name : filesIn(folder))
        if (name.find(".part") != std::string::npos)
            return true;
    return false;
}

// Bytes a video could hold: every byte value, NULs included, in a pattern that does not repeat
// within a chunk.
std::string videoBytes(std::size_t size)
{
    // The state starts from the same nonzero value on each call, so equal sizes give equal bytes
    // and a shorter result is a prefix of a longer one. A zero start would stay zero through the
    // shifts and yield only NULs.
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

// A Taobao page whose data object names the item's gallery and its head video.
std::string taobaoPage(const std::string& videos)
{
    // The videos argument is pasted in as raw JSON, so it must be a complete array, "[]" included.
    // The picture g1.jpg stands in both image lists, yet the tests expect one log line for it.
    const std::string object = R"({"item":{"title":"视频 宝贝","itemId":"77","images":[")" + kImg +
                               R"(g1.jpg"]},"componentsVO":{"headImageVO":{"images":[")" + kImg +
                               R"(g1.jpg"],"videos":)" + videos + "}}}";
    // The ad.mp4 tag is a decoy outside the data object: tests expect no hits on it, even when the
    // object lists no video.
    return "<html><head><meta charset=\"utf-8\"></head><body><video src=\"http://shop/ad.mp4\">"
           "</video><script>window.__ICE_APP_CONTEXT__={\"loaderData\":{\"home\":{\"data\":{"
           "\"res\":" +
           object + "}}}};</script></body></html>";
}

class MainVideoTest : public ::testing::Test
{
  protected:
    ItemHarness h;
    const fs::path itemFolder() { return h.batchFolder() / "77_岚舟淘图"; }

    void SetUp() override
    {
        // With detail and other images off, g1.jpg is the one picture left to fetch, which lets
        // the tests compare logs and folder listings exactly.
        h.server.serve(kImg + "g1.jpg", "G1", 200, "image/jpeg");
        h.model.setChecked(Option::DownloadDetailImages, false);
        h.model.setChecked(Option::DownloadOtherImages, false);
    }
};

TEST_F(MainVideoTest, TheHeadVideoOfATaobaoObjectIsSavedOnceBesideThePictures)
{
    // 3145745 bytes, an odd length, so reading or writing in even-sized chunks ends on a partial
    // one.
    const std::string bytes = videoBytes(3 * 1024 * 1024 + 17);
    h.server.serve(kVideo, bytes, 200, "video/mp4");
    h.server.serve(kItem, taobaoPage(R"([{"url":")" + kVideo + R"("},{"url":"http://v/2.mp4"}])"),
                   200, "text/html; charset=utf-8");
    ASSERT_TRUE(h.run(kItem));

    // The whole listing is compared, so a leftover temporary or a second video would fail here
    // too.
    EXPECT_EQ(filesIn(itemFolder()), (Strings{"主图及属性图", "主图视频.mp4", "淘图记录.txt"}));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary on a mismatch.
    EXPECT_TRUE(readFile(itemFolder() / "主图视频.mp4") == bytes);
    EXPECT_EQ(h.server.hits(kVideo), 1);
    EXPECT_EQ(h.server.hits("http://v/2.mp4"), 0);
    EXPECT_EQ(h.server.hits("http://shop/ad.mp4"), 0);
    EXPECT_EQ(h.model.text(Control::LogBox),
              kImg + "g1.jpg\r\n" + gbk("主图视频：") + kVideo + "\r\n");
    // The two files are g1.jpg and the video; the record 淘图记录.txt is not counted.
    EXPECT_EQ(h.driver.filesWritten(), 2);
    const Strings counter = h.texts(Control::CounterLabel);
    EXPECT_NE(std::find(counter.begin(), counter.end(), gbk("新下载：2个文件")), counter.end());
    const Strings status = h.texts(Control::StatusLabel);
    EXPECT_NE(std::find(status.begin(), status.end(), gbk("（1/1）正在下载主图视频……")),
              status.end());

    // The next run into the same folder finds it there and fetches nothing.
    h.driver.setBatchFolderName(gbk(h.batchFolder().filename().string()));
    ASSERT_TRUE(h.run(kItem));
    // The count covers both runs, so staying at 1 means the second run made no request.
    EXPECT_EQ(h.server.hits(kVideo), 1);
    EXPECT_NE(
        h.model.text(Control::LogBox).find(gbk("主图视频：") + kVideo + gbk("（已存在，跳过）")),
        std::string::npos);
}

TEST_F(MainVideoTest, WithoutItemFoldersTheVideoIsNamedAfterItsAddress)
{
    h.model.setChecked(Option::SmartFolders, false);
    h.server.serve(kVideo, "VIDEO", 200, "video/mp4");
    h.server.serve(kItem, taobaoPage(R"([{"url":")" + kVideo + R"("}])"), 200, "text/html");
    ASSERT_TRUE(h.run(kItem));
    // Picture and video lie side by side here, with neither a picture subfolder nor a record file.
    EXPECT_EQ(filesIn(h.batchFolder()), (Strings{"77.mp4", "g1.jpg"}));
    EXPECT_EQ(readFile(h.batchFolder() / "77.mp4"), "VIDEO");
}

TEST_F(MainVideoTest, NoVideoAPageAddressOrTheBoxOffFetchesAndLogsNothing)
{
    struct Case {
        const char* name;
        std::string videos;
        bool boxOn;
    };
    const Case cases[] = {
        {"no video", "[]", true},
        {"a page, not a file", R"([{"url":"http://v.taobao.com/v/content.htm?id=1"}])", true},
        {"not http", R"([{"url":"ftp://v/1.mp4"}])", true},
        {"box off", R"([{"url":")" + kVideo + R"("}])", false},
    };
    // The video is served in every case, so a wrongful request would succeed and show up as a
    // file, a log line and a hit.
    h.server.serve(kVideo, "VIDEO", 200, "video/mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.model.setChecked(Option::DownloadVideo, c.boxOn);
        // The log is compared as a whole below, so lines from the previous case must not remain in
        // it.
        h.model.logDoubleClick();
        h.server.serve(kItem, taobaoPage(c.videos), 200, "text/html");
        ASSERT_TRUE(h.run(kItem));
        EXPECT_EQ(filesIn(itemFolder()), (Strings{"主图及属性图", "淘图记录.txt"}));
        EXPECT_EQ(h.model.text(Control::LogBox), kImg + "g1.jpg\r\n");
        EXPECT_EQ(h.server.hits(kVideo), 0);
        EXPECT_EQ(h.server.hits("http://shop/ad.mp4"), 0);
    }
}

TEST_F(MainVideoTest, AFailedVideoIsACountedFailureWithItsReasonAndLeavesNoFile)
{
    struct Case {
        const char* name;
        std::function<void(FixtureServer&)> serve;
        std::string reason;   // what the log's reason starts with
        std::string alsoSays; // a cut-off transfer is a broken connection, in the catalogue's words
    };
    const Case cases[] = {
        {"not found", [](FixtureServer& s) { s.serve(kVideo, "<html>gone</html>", 404); },
         "HTTP 404", "HTTP 404"},
        {"cut off", [](FixtureServer& s) { s.truncated(kVideo, videoBytes(200000), 400000); },
         app::texts().reasonReset, app::texts().reasonReset},
        {"empty", [](FixtureServer& s) { s.serve(kVideo, "", 200, "video/mp4"); },
         app::texts().reasonEmptyBody, app::texts().reasonEmptyBody},
    };
    h.server.serve(kItem, taobaoPage(R"([{"url":")" + kVideo + R"("}])"), 200, "text/html");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve(h.server);
        h.model.logDoubleClick();
        ASSERT_TRUE(h.run(kItem));
        EXPECT_EQ(h.driver.fetchesFailed(), 1);
        EXPECT_EQ(filesIn(itemFolder()), (Strings{"主图及属性图", "淘图记录.txt"}));
        const std::string log = h.model.text(Control::LogBox);
        EXPECT_NE(log.find(gbk("主图视频下载失败：") + kVideo + gbk("（") + c.reason),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(gbk("（）")), std::string::npos) << log;
        EXPECT_NE(log.find(c.alsoSays), std::string::npos) << log;
    }
}

TEST_F(MainVideoTest, TheVideoStreamsToDiskAndAStopLeavesNothingOfIt)
{
    // Slow enough that the transfer is seen under way: its bytes are on disk in a temporary.
    h.server.slow(kVideo, videoBytes(400 * 1024), std::chrono::milliseconds(20), 4096);
    h.server.serve(kItem, taobaoPage(R"([{"url":")" + kVideo + R"("}])"), 200, "text/html");
    std::atomic<bool> sawTemporary{false};
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done) {
            // Until the driver reports a batch path there is no folder of this run to look into.
            if (!h.driver.lastBatchPath().empty()) {
                // The temporary may be renamed or removed while it is looked at.
                for (const std::string& name : filesIn(itemFolder())) {
                    // The error_code overload reports a vanished file without throwing; an
                    // exception leaving this thread would end the whole test program.
                    std::error_code error;
                    const auto size = fs::file_size(itemFolder() / name, error);
                    // A size above zero is required because a temporary that merely exists would
                    // not prove that bytes reach the disk during the transfer.
                    if (name.find(".part") != std::string::npos && !error && size > 0)
                        sawTemporary = true;
                }
                if (sawTemporary) {
                    h.driver.requestStop(batch::BatchDriver::StopReason::Interrupted);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool ended = h.run(kItem);
    // Releases the poller if it never saw a temporary; without this the join would wait forever.
    done = true;
    stopper.join();
    // Asserted only after the join: a failed ASSERT returns at once, and destroying a thread that
    // is still joinable terminates the program.
    ASSERT_TRUE(ended);
    EXPECT_TRUE(sawTemporary);
    EXPECT_EQ(filesIn(itemFolder()), (Strings{"主图及属性图", "淘图记录.txt"}));
    // Stopped, not failed.
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
}

// Pages before the data object name their video in a script or a <video> tag.
TEST(PageVideoAddress, TheFirstVideoFileThePageNames)
{
    // The rows cover escaped slashes, a scheme-less address that gains "https:", quotes escaped
    // inside an attribute, upper-case tags, and data-src passed over in favour of src. A source
    // tag counts inside a video but not inside a picture, and an unclosed attribute gives an empty
    // result. The R"x( delimiter is needed because that row's text contains )" itself, which would
    // end a plain raw string.
    const struct {
        std::string page;
        std::string expected;
    } cases[] = {
        {R"(<script>var g = {"videoUrl":"https:\/\/cloud.video.taobao.com\/a\/1.mp4"};</script>)",
         "https://cloud.video.taobao.com/a/1.mp4"},
        {"<script>TShop.Setup({videoUrl: '//cloud.video.taobao.com/b/2.mp4?x=1'})</script>",
         "https://cloud.video.taobao.com/b/2.mp4?x=1"},
        {R"(<div data-x="{\"videoUrl\":\"http://v.example/3.mp4\"}">)", "http://v.example/3.mp4"},
        {"<VIDEO poster=\"http://p/1.jpg\" data-src=\"http://x/no.mp4\" SRC=\"http://v/4.mp4\">",
         "http://v/4.mp4"},
        {"<video controls><source type=\"video/mp4\" src=\"http://v/5.mp4\"></video>",
         "http://v/5.mp4"},
        // A page address is no video; the next candidate is.
        {R"({"videoUrl":"http://v.taobao.com/detail.htm?id=1"} <video src="http://v/6.mp4">)",
         "http://v/6.mp4"},
        {"<picture><source src=\"http://p/1.jpg\"></picture>", ""},
        {R"x({"videoUrl":""} {"videoUrl":"javascript:play()"})x", ""},
        {"<video src=\"", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(item::pageVideoAddress(c.page), c.expected);
    }
    // An extension is not required: "play?id=1" passes.
    for (const char* address : {"https://v/1.mp4", "http://v/play?id=1", "http://v/a.flv"})
        EXPECT_TRUE(item::isVideoAddress(address)) << address;
    // Refused are other schemes or none, a missing file name, page extensions in either case, and
    // a space in the address.
    for (const char* address : {"ftp://v/1.mp4", "http://v", "http://v/", "http://v/item.HTM?id=1",
                                "http://v/a.php", "http://v/a b.mp4", "//v/1.mp4"})
        EXPECT_FALSE(item::isVideoAddress(address)) << address;
}

TEST_F(MainVideoTest, AnOlderPagesVideoTagIsTheItemsVideo)
{
    // This page has no data object, so the video tag that taobaoPage's object overrides is now the
    // source.
    h.server.serve(kVideo, "OLD VIDEO", 200, "video/mp4");
    h.server.serve(kItem,
                   "<html><title>t</title><ul id=\"J_UlThumb\"><img src=\"" + kImg +
                       "g1.jpg_60x60.jpg\"></ul><video src=\"" + kVideo + "\"></video></html>",
                   200, "text/html");
    ASSERT_TRUE(h.run(kItem));
    EXPECT_EQ(readFile(itemFolder() / "主图视频.mp4"), "OLD VIDEO");
    EXPECT_EQ(h.server.hits(kVideo), 1);
}

// ---- the real 1688 offer object, served as its page embeds it

std::string overHttp(std::string text)
{
    for (std::size_t at = text.find("https://"); at != std::string::npos;
         at = text.find("https://", at))
        text.replace(at, 8, "http://");
    return text;
}

TEST_F(MainVideoTest, TheReal1688OffersVideoIsSavedByteForByte)
{
    if (auto why = realDataMissing("modern/1688-2024-init-data.json"); !why.empty())
        GTEST_SKIP() << why;
    // The video is registered below under an http address, so the object's https addresses are
    // rewritten to match it.
    const std::string object =
        overHttp(readFile(realDataFolder() / "modern" / "1688-2024-init-data.json"));
    ASSERT_FALSE(object.empty());
    // The offer's own picture addresses are not listed here, so any of them must get an answer.
    h.server.servePicturesForAnyAddress();
    const std::string video =
        "http://cloud.video.taobao.com/play/u/2926666289/p/2/e/6/t/1/343279347174.mp4";
    const std::string bytes = videoBytes(5 * 1024 * 1024 + 3);
    h.server.serve(video, bytes, 200, "video/mp4");
    const std::string address = "http://detail.1688.com/offer/597090034012.html";
    h.server.serve(address,
                   "<html><body><script>window.__INIT_DATA=" + object + "\n</script></body></html>",
                   200, "text/html; charset=utf-8");
    ASSERT_TRUE(h.run(address));

    // The offer's address names no "id=": its folder is named after the clock.
    const Strings folders = filesIn(h.batchFolder());
    // The folder's name cannot be predicted, so it is taken from the listing, which must hold
    // exactly one entry before front() is used.
    ASSERT_EQ(folders.size(), 1u);
    const fs::path folder = h.batchFolder() / folders.front();
    ASSERT_TRUE(fs::exists(folder / "主图视频.mp4")) << h.model.text(Control::LogBox);
    // Checked before the contents because a wrong length prints as two readable numbers.
    EXPECT_EQ(fs::file_size(folder / "主图视频.mp4"), bytes.size());
    EXPECT_TRUE(readFile(folder / "主图视频.mp4") == bytes);
    EXPECT_EQ(h.server.hits(video), 1);
    EXPECT_FALSE(anyTemporaryIn(folder));
}

} // namespace
} // namespace taotu::testing
