/*
 * Checks how the bytes of a page and its HTTP content type lead to a charset, and how the text
 * then becomes GBK or UTF-8. The first tests settle which source wins: byte-order mark, header,
 * <meta>, inherited charset or the bytes themselves. The later ones run whole texts through
 * PageBytesToGbk and PageBytesToUtf8, including characters GBK lacks, broken bytes and a saved
 * page. Expected texts are mostly spelled as hex escapes, so they do not depend on the conversion
 * under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/test_paths.h"
#include "runtime/encoding.h"

namespace taotu::runtime
{
namespace
{

using testing::gbk;

struct CharsetCase {
    std::string what;
    std::string bytes;
    std::string contentType;
    std::string charset;
};

TEST(PageCharset, TheDeclarationThatCountsIsFound)
{
    // The GBK form cannot pass for UTF-8: D6 announces a two-byte sequence, but D0 is no
    // continuation byte. That lets the rows that declare nothing be decided by the bytes.
    const std::string utf8Text = "<p>\xE4\xB8\xAD\xE6\x96\x87</p>"; // 中文 in UTF-8
    const std::string gbkText = "<p>\xD6\xD0\xCE\xC4</p>";          // 中文 in GBK
    // The rows run from the strongest source to the weakest. The exception is a gbk <meta> over
    // text that is clearly UTF-8, where the bytes win. Plain ASCII fits both charsets and counts
    // as gbk, and names come back in lower case.
    const std::vector<CharsetCase> cases = {
        {"a byte-order mark first", "\xEF\xBB\xBF<meta charset=\"gbk\">", "text/html; charset=gbk",
         "utf-8"},
        {"UTF-16 marks", "\xFF\xFE<\0", "", "utf-16le"},
        {"the HTTP header before the page", "<meta charset=\"gbk\">" + utf8Text,
         "text/html; Charset=\"UTF-8\"", "utf-8"},
        {"taobao-2018-src.html: <meta charset>", "<meta charset=\"gbk\"/>" + gbkText, "text/html",
         "gbk"},
        {"http-equiv", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=GB2312\">",
         "", "gb2312"},
        {"saved from a browser: UTF-8 under an old gbk <meta>",
         "<meta charset=\"gbk\" />" + utf8Text, "", "utf-8"},
        {"nothing said, valid UTF-8", utf8Text, "", "utf-8"},
        {"nothing said, GBK", gbkText, "", "gbk"},
        {"nothing said, ASCII", "<p>abc</p>", "", "gbk"},
    };
    for (const CharsetCase& c : cases)
        EXPECT_EQ(DeclaredCharset(c.bytes, c.contentType), c.charset) << c.what;
}

TEST(PageCharset, WhatDeclaresNothingTakesTheInheritedCharsetAndShortTextStaysGbk)
{
    struct Case {
        std::string what;
        std::string bytes;
        std::string contentType;
        std::string inherited;
        std::string charset;
    };
    // D2 BB has the bit pattern of a two-byte UTF-8 sequence and would decode to U+04BB, a
    // Cyrillic letter. Validity alone therefore does not prove that a short text is UTF-8.
    const std::string one = "<p>\xD2\xBB</p>"; // 一 in GBK, and valid UTF-8 by accident
    const std::string utf8Text = "<p>\xE4\xB8\xAD\xE6\x96\x87</p>";
    // An inherited charset applies only if the text declares none of its own, but then it beats
    // the look of the bytes: utf8Text under an inherited "GBK" is gbk, while without it the same
    // bytes are utf-8.
    const std::vector<Case> cases = {
        {"a short GBK text that is valid UTF-8", one, "", "", "gbk"},
        {"the same under a gbk <meta>", "<meta charset=\"gbk\">" + one, "", "", "gbk"},
        {"a few GBK characters, all valid UTF-8", "\xD2\xBB\xD2\xBB\xC4\xA8", "", "", "gbk"},
        {"inherited from a GBK page", one, "text/plain", "gbk", "gbk"},
        {"inherited from a GBK page, UTF-8 bytes", utf8Text, "", "GBK", "gbk"},
        {"inherited from a UTF-8 page", one, "", "utf-8", "utf-8"},
        {"its own header beats the page's", one, "text/plain; charset=utf-8", "gbk", "utf-8"},
        {"its own <meta> beats the page's", "<meta charset=\"gbk\">" + one, "", "utf-8", "gbk"},
        {"nothing inherited, valid Chinese UTF-8", utf8Text, "", "", "utf-8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeclaredCharset(c.bytes, c.contentType, c.inherited), c.charset) << c.what;
    EXPECT_EQ(PageBytesToGbk(one, ""), one);
    // The inherited charset is the third argument here too: E4 B8 80 is 一 in UTF-8 and becomes D2
    // BB.
    EXPECT_EQ(PageBytesToGbk("\xE4\xB8\x80", "", "utf-8"), "\xD2\xBB");
    // CharsetDeclaration reports only what is stated, so it gives "" where DeclaredCharset would
    // settle on a charset.
    EXPECT_EQ(CharsetDeclaration(one, "text/plain"), "");
    EXPECT_EQ(CharsetDeclaration("<meta charset=\"GBK\">", ""), "gbk");
}

TEST(PageCharset, TheUtf8OfAPageSkipsTheRoundTripThroughGbk)
{
    // A character GBK lacks (U+1F600) survives; a GBK page becomes UTF-8.
    const std::string grin = "\xF0\x9F\x98\x80";
    EXPECT_EQ(PageBytesToUtf8("<p>" + grin + "</p>", "text/html; charset=utf-8"),
              "<p>" + grin + "</p>");
    // Only the encoding of the bytes changes. The <meta> still says gbk although the result is
    // UTF-8, so the result must not be judged by its declaration again.
    EXPECT_EQ(PageBytesToUtf8("<meta charset=\"gbk\"><p>\xD6\xD0</p>", ""),
              "<meta charset=\"gbk\"><p>\xE4\xB8\xAD</p>");
    EXPECT_EQ(PageBytesToUtf8("\xEF\xBB\xBF{}", ""), "{}");
}

struct DecodeCase {
    std::string what;
    std::string bytes;
    std::string contentType;
    std::string gbkText;
};

TEST(PageCharset, PagesArriveAsGbkOnce)
{
    // The strings with zero bytes are given a length, or they would end at the first zero. "a\xFF"
    // and "b" are separate literals because a hex escape takes in all hex digits that follow, and
    // b is one. In the UTF-16 row 2D 4E is U+4E2D, low byte first, which is D6 D0 in GBK.
    const std::vector<DecodeCase> cases = {
        {"GBK stays byte for byte", "<meta charset=gbk>\xD6\xD0\x81\x40", "",
         "<meta charset=gbk>\xD6\xD0\x81\x40"},
        {"UTF-8 becomes GBK", "<title>\xE4\xB8\xAD</title>", "text/html;charset=utf-8",
         "<title>\xD6\xD0</title>"},
        {"the byte-order mark is dropped", "\xEF\xBB\xBF\xE4\xB8\xAD", "", "\xD6\xD0"},
        {"Big5 is converted", "\xA4\xA4", "text/html; charset=big5", "\xD6\xD0"},
        {"UTF-16 little-endian", std::string("\xFF\xFE\x2D\x4E<\0", 6), "", "\xD6\xD0<"},
        // U+1F600 has no GBK form: "?" in the text, its UTF-8 percent-encoded inside an address.
        {"a character GBK lacks in the text", "<p>a\xF0\x9F\x98\x80z</p>",
         "text/html; charset=utf-8", "<p>a?z</p>"},
        {"... and inside an address",
         "<img src=\"https://img.alicdn.com/\xF0\x9F\x98\x80.jpg\"> \xF0\x9F\x98\x80",
         "text/html; charset=utf-8", "<img src=\"https://img.alicdn.com/%F0%9F%98%80.jpg\"> ?"},
        {"invalid bytes under a UTF-8 declaration",
         "a\xFF"
         "b",
         "text/html; charset=utf-8", "a?b"},
        {"a broken declaration falls back to GBK", "<meta charset=\"x-no-such\">\xD6\xD0", "",
         "<meta charset=\"x-no-such\">\xD6\xD0"},
        {"an empty declaration too", "<meta charset=>\xD6\xD0",
         "text/html; charset=", "<meta charset=>\xD6\xD0"},
        {"zero bytes end the text", std::string("ab\0cd", 5), "", "ab"},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(PageBytesToGbk(c.bytes, c.contentType), c.gbkText) << c.what;
}

TEST(PageCharset, TheRealUtf8PageKeepsItsTitle)
{
    const std::string page =
        testing::readFile(testing::realDataFolder() / "tmall-item-2015.utf8.html");
    // An empty result is taken as the sample being absent, so the test is skipped rather than
    // failed.
    if (page.empty())
        GTEST_SKIP() << "shared/realdata is not there (a clone of the project alone)";
    // No content type is passed, so the charset has to be found from the page itself.
    const GbkText text = PageBytesToGbk(page, "");
    EXPECT_NE(
        text.find(gbk(
            "<title>AMH男装韩版2015秋装新款修身水洗微弹牛仔裤长裤NZ2508燊-tmall.com天猫</title>")),
        std::string::npos);
}

} // namespace
} // namespace taotu::runtime
