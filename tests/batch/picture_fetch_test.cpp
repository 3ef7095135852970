#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/text_catalogue.h"
#include "batch/outcome.h"
#include "batch/picture_fetch.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "runtime/web.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using batch::FetchOutcome;
using batch::FetchToFile;
using batch::PathForFormat;
using batch::PresentPicture;
using runtime::PictureFormat;
using namespace std::string_literals;

// The first bytes of each format, then a body: enough for the signature, which is all the fetch
// looks at.
const std::string kJpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00 body"s;
const std::string kPng = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR body"s;
const std::string kGif = "GIF89a\x01\x00\x01\x00 body"s;
const std::string kWebP = "RIFF\x24\x00\x00\x00WEBPVP8  body"s;
const std::string kAvif = "\x00\x00\x00\x1C"
                          "ftypavif\x00\x00\x00\x00"
                          "avifmif1 body"s;
const std::string kBmp =
    "BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00 body"s;

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PathForFormat, APictureTakesItsFormatsExtensionWhenItsNameSaysAnother)
{
    struct Case {
        std::string path;
        PictureFormat format;
        std::string expected;
    };
    const Case cases[] = {
        {"/b/3.jpg", PictureFormat::WebP, "/b/3.webp"},
        {"/b/3.jpg", PictureFormat::Jpeg, "/b/3.jpg"},
        {"/b/3.jpeg", PictureFormat::Jpeg, "/b/3.jpeg"},
        {"/b/3.JPG", PictureFormat::Jpeg, "/b/3.JPG"},
        {"/b/x.png", PictureFormat::Jpeg, "/b/x.jpg"},
        {"/b/x.gif", PictureFormat::Png, "/b/x.png"},
        {"/b/x.jpg_.webp", PictureFormat::Jpeg, "/b/x.jpg_.jpg"},
        {"/b/x.webp", PictureFormat::Avif, "/b/x.avif"},
        {"/b/x.jpg", PictureFormat::Bmp, "/b/x.bmp"},
        // The seller tool's own name and a name without a picture extension stay as planned.
        {"/b/1.tbi", PictureFormat::Png, "/b/1.tbi"},
        {"/b/show", PictureFormat::Png, "/b/show"},
        {"/b.jpg/show", PictureFormat::Png, "/b.jpg/show"},
        {"/b/3.jpg", PictureFormat::None, "/b/3.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathForFormat(c.path, c.format), c.expected) << c.path;
}

TEST(PresentPicture, APictureSavedUnderItsFormatsExtensionIsThereForTheRerun)
{
    TempFolder folder;
    const fs::path dir = folder.path();
    writeFile(dir / "1.jpg", kJpeg);
    writeFile(dir / "3.webp", kWebP);
    // A PNG file that is no PNG is some other picture's file, never this one's.
    writeFile(dir / "5.png", "not a png");
    EXPECT_EQ(PresentPicture((dir / "1.jpg").string()), (dir / "1.jpg").string());
    EXPECT_EQ(PresentPicture((dir / "3.jpg").string()), (dir / "3.webp").string());
    EXPECT_EQ(PresentPicture((dir / "3.gif").string()), (dir / "3.webp").string());
    EXPECT_EQ(PresentPicture((dir / "5.jpg").string()), "");
    EXPECT_EQ(PresentPicture((dir / "2.jpg").string()), "");
    // A name of no picture extension has no other name.
    writeFile(dir / "7.png", kPng);
    EXPECT_EQ(PresentPicture((dir / "7.tbi").string()), "");
}

TEST(LooksLikeCheckPage, TheLimitPageAndPunishAddressesButNotAnErrorPage)
{
    EXPECT_TRUE(batch::LooksLikeCheckPage("<html><title>您的访问受限</title></html>"));
    EXPECT_TRUE(batch::LooksLikeCheckPage(gbk("<html><title>您的访问受限</title></html>")));
    EXPECT_TRUE(batch::LooksLikeCheckPage(
        R"({"url":"https://item.taobao.com/_____tmd_____/punish?x5secdata=xy"})"));
    EXPECT_FALSE(batch::LooksLikeCheckPage("<html><title>404 Not Found</title></html>"));
    EXPECT_FALSE(batch::LooksLikeCheckPage(""));
}

class FetchToFileTest : public ::testing::Test
{
  protected:
    FixtureServer server;
    TempFolder folder;
    runtime::WebSession session;
    std::string at(const std::string& name) const { return (folder.path() / name).string(); }
    runtime::WebRequestOptions request() const
    {
        runtime::WebRequestOptions options;
        options.session = &session;
        return options;
    }
};

// One lying extension per format: each is saved under its format's extension with its bytes.
TEST_F(FetchToFileTest, EachFormatIsSavedUnderItsOwnExtension)
{
    struct Case {
        std::string bytes;
        PictureFormat format;
        std::string saved;
    };
    const Case cases[] = {
        {kJpeg, PictureFormat::Jpeg, "p1.jpg"},  {kPng, PictureFormat::Png, "p2.png"},
        {kGif, PictureFormat::Gif, "p3.gif"},    {kWebP, PictureFormat::WebP, "p4.webp"},
        {kAvif, PictureFormat::Avif, "p5.avif"}, {kBmp, PictureFormat::Bmp, "p6.bmp"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        // Under a .gif name, except the GIF itself, which lies as a .png.
        const std::string planned =
            "p" + std::to_string(n) + (c.format == PictureFormat::Gif ? ".png" : ".gif");
        server.serve("/" + planned, c.bytes, 200, "image/jpeg");
        const batch::FetchResult result =
            FetchToFile(server.url("/" + planned), at(planned), request());
        ASSERT_EQ(result.outcome, FetchOutcome::Written) << planned;
        EXPECT_EQ(result.format, c.format) << planned;
        EXPECT_EQ(result.path, at(c.saved));
        EXPECT_EQ(readFile(at(c.saved)), c.bytes);
        EXPECT_FALSE(fs::exists(at(planned))) << planned;

        // The outcome names the file and the name it was planned under; the log says so.
        const batch::Outcome o = batch::pictureOutcome("http://x/" + planned, at(planned), result,
                                                       batch::LineKind::Item);
        EXPECT_EQ(o.path, at(c.saved));
        EXPECT_EQ(o.plannedPath, at(planned));
        EXPECT_EQ(batch::renderOutcome(o), gbk("图片格式与扩展名不符（") +
                                               std::string(runtime::pictureFormatName(c.format)) +
                                               gbk("），保存为 ") + c.saved + "\r\n");
    }
}

TEST_F(FetchToFileTest, APictureWhoseNameSaysItsFormatIsSavedAsPlanned)
{
    server.serve("/a.jpg", kJpeg, 200, "image/jpeg");
    const batch::FetchResult result = FetchToFile(server.url("/a.jpg"), at("a.jpg"), request());
    ASSERT_EQ(result.outcome, FetchOutcome::Written);
    EXPECT_EQ(result.path, at("a.jpg"));
    const batch::Outcome o =
        batch::pictureOutcome("http://x/a.jpg", at("a.jpg"), result, batch::LineKind::Item);
    EXPECT_TRUE(o.plannedPath.empty());
    EXPECT_EQ(batch::renderOutcome(o), "");
}

// A page, JSON or text answered with status 200 in place of the picture: a failed fetch of its
// own reason, and nothing of it on disk.
TEST_F(FetchToFileTest, ABodyThatIsNoPictureIsAFailedFetchAndLeavesNoFile)
{
    struct Case {
        std::string body;
        std::string contentType;
        bool checkPage;
    };
    const Case cases[] = {
        {"<!DOCTYPE html><html><head><title>您的访问受限</title></head></html>", "text/html", true},
        {"\r\n  <html><body>x5secdata=abc</body></html>", "application/octet-stream", true},
        {R"({"ret":["FAIL_SYS_ILLEGAL_ACCESS"]})", "application/json", false},
        {"Not Found", "text/plain; charset=utf-8", false},
        {"[]", "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "n" + std::to_string(++n) + ".jpg";
        server.serve("/" + name, c.body, 200, c.contentType);
        const batch::FetchResult result = FetchToFile(server.url("/" + name), at(name), request());
        EXPECT_EQ(result.outcome, FetchOutcome::FetchFailed) << name;
        EXPECT_TRUE(result.notPicture) << name;
        EXPECT_EQ(result.checkPage, c.checkPage) << name;
        EXPECT_EQ(result.failure, runtime::WebFailure::None) << name;
        const batch::Outcome o =
            batch::pictureOutcome(server.url("/" + name), at(name), result, batch::LineKind::Item);
        EXPECT_EQ(o.kind, batch::OutcomeKind::FetchFailed);
        EXPECT_EQ(batch::talliedAs(o.kind), batch::Tally::FetchFailed);
        EXPECT_EQ(o.checkPage, c.checkPage);
        EXPECT_EQ(batch::renderOutcome(o),
                  gbk("下载失败：") + server.url("/" + name) + gbk("（不是图片）") + "\r\n");
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A format this program does not know (a TIFF) is not called no picture on a guess: it is kept
// under its planned name.
TEST_F(FetchToFileTest, AnUnknownBinaryFormatKeepsItsPlannedName)
{
    const std::string tiff = "II*\x00\x08\x00\x00\x00 tiff body"s;
    server.serve("/t.jpg", tiff, 200, "image/tiff");
    const batch::FetchResult result = FetchToFile(server.url("/t.jpg"), at("t.jpg"), request());
    ASSERT_EQ(result.outcome, FetchOutcome::Written);
    EXPECT_EQ(result.format, PictureFormat::None);
    EXPECT_EQ(readFile(at("t.jpg")), tiff);
}

} // namespace
} // namespace taotu::testing
