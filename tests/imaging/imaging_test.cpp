#include <gtest/gtest.h>

#include <string>

#include "app/main_window_model.h"
#include "fixture/test_pictures.h"
#include "imaging/imaging.h"
#include "imaging/work_queue.h"
#include "runtime/picture_format.h"

namespace taotu::testing
{
namespace
{

using runtime::PictureFormat;
using runtime::pictureFormatOf;

bool isWhite(const Pixel& p)
{
    return p.bands >= 3 && p.r > 245 && p.g > 245 && p.b > 245;
}

// Every preset's exact size, from pictures wider, taller, smaller and larger than it.
TEST(Imaging, FitOnWhiteGivesExactlyThePresetsSize)
{
    struct Case {
        const char* preset;
        int width;
        int height;
        const char* format;
    };
    const Case cases[] = {
        {"taobao", 1200, 900, ".jpg"},   {"shopify", 1200, 900, ".jpg"},
        {"800x800", 900, 1200, ".png"},  {"800x800", 600, 600, ".webp"},
        {"1000x500", 300, 900, ".gif"},  {"taobao", 1, 1, ".png"},
        {"750x1000", 1200, 900, ".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.format + " " + std::to_string(c.width));
        const auto size = app::parseFitSize(c.preset);
        ASSERT_TRUE(size);
        const imaging::Made made = imaging::fitOnWhite(testPicture(c.width, c.height, c.format),
                                                       size->width, size->height, 90);
        ASSERT_TRUE(made.ok) << made.error;
        EXPECT_EQ(pictureFormatOf(made.bytes), PictureFormat::Jpeg);
        const Pixel p = pixelOf(made.bytes, 0, 0);
        EXPECT_EQ(p.width, size->width);
        EXPECT_EQ(p.height, size->height);
        EXPECT_EQ(made.width, size->width);
        EXPECT_EQ(made.height, size->height);
    }
    EXPECT_EQ(app::parseFitSize("taobao")->width, 800);
    EXPECT_EQ(app::parseFitSize("shopify")->height, 2048);
    for (const char* bad : {"", "800", "x800", "800x", "0x800", "800x10001", "8a0x800", "big"})
        EXPECT_FALSE(app::parseFitSize(bad)) << bad;
}

// A 1200 x 900 photo in an 800 x 800 square: 800 x 600 in the middle, white above and below.
TEST(Imaging, AWidePhotoIsCentredBetweenWhiteBands)
{
    const imaging::Made made = imaging::fitOnWhite(testPicture(1200, 900, ".jpg"), 800, 800, 90);
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_TRUE(isWhite(pixelOf(made.bytes, 400, 50)));
    EXPECT_TRUE(isWhite(pixelOf(made.bytes, 400, 750)));
    EXPECT_FALSE(isWhite(pixelOf(made.bytes, 400, 400)));
    EXPECT_FALSE(isWhite(pixelOf(made.bytes, 400, 110)));
}

TEST(Imaging, TransparencyIsFlattenedOnWhite)
{
    for (const char* format : {".png", ".webp"}) {
        SCOPED_TRACE(format);
        const std::string picture = testPicture(600, 300, format, true);
        const imaging::Made fitted = imaging::fitOnWhite(picture, 800, 800, 90);
        ASSERT_TRUE(fitted.ok) << fitted.error;
        // The transparent left half is white, the opaque right half keeps its colour.
        EXPECT_TRUE(isWhite(pixelOf(fitted.bytes, 100, 400)));
        EXPECT_FALSE(isWhite(pixelOf(fitted.bytes, 700, 400)));
        EXPECT_EQ(pixelOf(fitted.bytes, 100, 400).bands, 3);
        const imaging::Made jpeg = imaging::asJpeg(picture, 90);
        ASSERT_TRUE(jpeg.ok) << jpeg.error;
        EXPECT_EQ(pictureFormatOf(jpeg.bytes), PictureFormat::Jpeg);
        EXPECT_EQ(jpeg.width, 600);
        EXPECT_TRUE(isWhite(pixelOf(jpeg.bytes, 10, 150)));
    }
}

TEST(Imaging, AHugePictureIsFittedAndThumbnailedSmall)
{
    const std::string huge = testPicture(10000, 10000, ".jpg");
    const imaging::Reading reading = imaging::readPicture(huge);
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_EQ(reading.width, 10000);
    const imaging::Made fitted = imaging::fitOnWhite(huge, 800, 800, 90);
    ASSERT_TRUE(fitted.ok) << fitted.error;
    EXPECT_EQ(fitted.width, 800);
    const imaging::Made thumb = imaging::thumbnail(huge, 320);
    ASSERT_TRUE(thumb.ok) << thumb.error;
    EXPECT_EQ(thumb.width, 320);
    EXPECT_EQ(thumb.height, 320);
}

TEST(Imaging, ThumbnailsAreNeverLargerThanAskedNorEnlarged)
{
    struct Case {
        int width, height;
        int thumbWidth, thumbHeight;
    };
    const Case cases[] = {
        {1200, 900, 320, 240}, {900, 1200, 240, 320}, {100, 50, 100, 50}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        const imaging::Made thumb = imaging::thumbnail(testPicture(c.width, c.height, ".png"), 320);
        ASSERT_TRUE(thumb.ok) << thumb.error;
        EXPECT_EQ(thumb.width, c.thumbWidth);
        EXPECT_EQ(thumb.height, c.thumbHeight);
    }
}

// What is no picture, or a picture cut off, is answered with why, never a crash.
TEST(Imaging, ABrokenPictureIsAClearFailure)
{
    const std::string jpeg = testPicture(1200, 900, ".jpg");
    const std::string png = testPicture(300, 300, ".png");
    const std::string cases[] = {
        jpeg.substr(0, jpeg.size() / 2), // a truncated JPEG
        png.substr(0, 100),              // a PNG cut in its header
        "<html>您的访问受限</html>",
        "",
        std::string("\xFF\xD8\xFF\xE0") + std::string(64, 'x'), // a JPEG signature, then noise
    };
    for (const std::string& bytes : cases) {
        const imaging::Reading reading = imaging::readPicture(bytes);
        EXPECT_FALSE(reading.ok);
        EXPECT_FALSE(reading.error.empty());
        const imaging::Made fitted = imaging::fitOnWhite(bytes, 800, 800, 90);
        EXPECT_FALSE(fitted.ok);
        EXPECT_FALSE(fitted.error.empty());
        EXPECT_FALSE(imaging::thumbnail(bytes, 320).ok);
        EXPECT_FALSE(imaging::differenceHash(bytes));
    }
}

// The size comes from the header alone: a picture cut after it still has one, and only decoding
// finds the cut.
TEST(Imaging, TheSizeIsReadFromTheHeader)
{
    const std::string jpeg = testPicture(1200, 900, ".jpg");
    const imaging::Reading whole = imaging::pictureSize(jpeg);
    ASSERT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(whole.width, 1200);
    EXPECT_EQ(whole.height, 900);
    const std::string cut = jpeg.substr(0, jpeg.size() / 2);
    EXPECT_TRUE(imaging::pictureSize(cut).ok);
    EXPECT_FALSE(imaging::readPicture(cut).ok);
    EXPECT_FALSE(imaging::pictureSize("<html></html>").ok);
}

TEST(Imaging, TheFingerprintFindsOnePhotoAtAnySizeAndTellsAnotherApart)
{
    const auto original = imaging::differenceHash(testPicture(1200, 900, ".jpg", false, 0));
    const auto smaller = imaging::differenceHash(testPicture(600, 450, ".png", false, 0));
    const auto other = imaging::differenceHash(testPicture(1200, 900, ".jpg", false, 3));
    ASSERT_TRUE(original && smaller && other);
    EXPECT_LE(imaging::hashDistance(*original, *smaller), 6);
    EXPECT_GT(imaging::hashDistance(*original, *other), 6);
    EXPECT_EQ(imaging::hashDistance(0, ~0ull), 64);
}

TEST(Imaging, EachMarketplaceFormatIsRead)
{
    for (const char* format : {".jpg", ".png", ".gif", ".webp", ".avif"}) {
        std::string bytes;
        try {
            bytes = testPicture(120, 90, format);
        } catch (const std::exception& e) {
            ADD_FAILURE() << format << ": " << e.what();
            continue;
        }
        const imaging::Reading reading = imaging::readPicture(bytes);
        EXPECT_TRUE(reading.ok) << format << ": " << reading.error;
        EXPECT_EQ(reading.width, 120) << format;
        EXPECT_EQ(reading.height, 90) << format;
    }
}

// A few bytes of GIF claiming a frame far larger than its screen (found by the fuzz target) are
// refused before the decoder makes room for it.
TEST(Imaging, PicturesClaimingHugeSizesAreRefusedBeforeDecoding)
{
    const std::string frameOutsideScreen(
        "\x47\x49\x46\x38\x37\x61\x03\x00\x02\x00\x80\x00\x00\x47\x70\x4c"
        "\x00\x00\x00\x2c\x00\x00\x00\x00\x13\x2a\x03\x91\x07\x00\x04\x00"
        "\x00\x00\x01\x02\x03\x00\x00\xa0\x07\x00\x04\x00\x00\x00\x30\x31"
        "\x30\x70",
        50);
    const imaging::Reading gif = imaging::readPicture(frameOutsideScreen);
    EXPECT_FALSE(gif.ok);
    EXPECT_EQ(gif.error, "GIF frame outside its screen");
    // The animated and still GIFs the marketplaces serve are read as ever.
    EXPECT_TRUE(imaging::readPicture(testPicture(40, 30, ".gif")).ok);
}

// libvips reads BMP only through ImageMagick, which is not trusted with pictures from outside: a
// BMP is answered with why.
TEST(Imaging, ABmpIsRefusedClearly)
{
    const std::string bmp = testPicture(120, 90, ".bmp");
    ASSERT_EQ(pictureFormatOf(bmp), PictureFormat::Bmp);
    const imaging::Reading reading = imaging::readPicture(bmp);
    EXPECT_FALSE(reading.ok);
    EXPECT_FALSE(reading.error.empty());
    EXPECT_FALSE(imaging::fitOnWhite(bmp, 800, 800, 90).ok);
}

TEST(WorkQueue, RunsEveryTaskAndWaitsForThem)
{
    std::atomic<int> done{0};
    imaging::WorkQueue queue(3);
    for (int i = 0; i < 50; ++i)
        queue.post([&done, i] {
            if (i == 7)
                throw std::runtime_error("a task that fails");
            ++done;
        });
    queue.wait();
    EXPECT_EQ(done.load(), 49);
    EXPECT_EQ(queue.pending(), 0u);
}

} // namespace
} // namespace taotu::testing
