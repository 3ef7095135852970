/*
 * Feeds byte strings in several encodings to ReadList and checks the GBK lines, the line count,
 * the encoding it settled on and the lines it refused. One table drives most of the cases, with
 * utf16 building the UTF-16 inputs. Two further tests look at the text kept for a refused line and
 * at the memory reserved for a long list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/list_reader.h"
#include "fixture/test_paths.h"

namespace taotu::app
{
namespace
{

using taotu::testing::gbk;

// Writes each code unit byte by byte, so the result does not depend on the byte order of the
// machine: U+5B9D becomes 9D 5B in little-endian order and 5B 9D otherwise. Surrogates are not
// checked, which lets a case carry an unpaired one.
std::string utf16(const std::u16string& text, bool littleEndian, bool mark = true)
{
    std::string out = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // The braces make a string of these two bytes; with parentheses the first would be taken
        // as a repeat count.
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

// One input and what ReadList must report for it. refusedLines holds line numbers of the source,
// counted from 1 with dropped lines included: an address, a comment and then an unconvertible line
// give 3, although only one line was kept before it.
struct ListCase {
    const char* what;
    std::string bytes;
    std::string lines; // GBK, each line followed by CR LF
    std::size_t lineCount;
    ListEncoding encoding;
    std::vector<std::size_t> refusedLines;
};

TEST(ReadList, ReadsEachEncodingAndKeepsEveryLine)
{
    // Both addresses are plain ASCII, so their bytes are the same in UTF-8 and GBK, and copying
    // them char by char into a u16string gives the right code units.
    const std::string a = "http://a/1.jpg", b = "http://b/2.jpg";
    // Plain ASCII and empty input are expected as Utf8, and bytes that are not valid UTF-8 as Gbk,
    // passed through unchanged. A refused line is missing from both lines and lineCount, while its
    // neighbours are kept.
    const ListCase cases[] = {
        {"LF line ends", a + "\n" + b + "\n", a + "\r\n" + b + "\r\n", 2, ListEncoding::Utf8, {}},
        {"CR LF, lone CR and no final break",
         a + "\r\n" + b + "\r" + a,
         a + "\r\n" + b + "\r\n" + a + "\r\n",
         3,
         ListEncoding::Utf8,
         {}},
        {"blanks around lines, blank and comment lines are dropped",
         "  " + a + " \t\n\n   \n# a note\n  #indented note\n\t" + b + "\r\n",
         a + "\r\n" + b + "\r\n",
         2,
         ListEncoding::Utf8,
         {}},
        {"a UTF-8 byte-order mark is not part of the first line",
         "\xEF\xBB\xBF" + a + "\n" + b,
         a + "\r\n" + b + "\r\n",
         2,
         ListEncoding::Utf8WithMark,
         {}},
        {"UTF-8 Chinese becomes GBK",
         "http://x/" + std::string("宝贝") + ".htm\n",
         gbk("http://x/宝贝.htm") + "\r\n",
         1,
         ListEncoding::Utf8,
         {}},
        {"no-break and ideographic spaces around a UTF-8 line",
         "\xC2\xA0\xE3\x80\x80" + a + "\xE3\x80\x80\n",
         a + "\r\n",
         1,
         ListEncoding::Utf8,
         {}},
        {"GBK bytes stay as they are",
         gbk("http://x/宝贝.htm") + "\r\n" + gbk("# 说明") + "\r\n" + b,
         gbk("http://x/宝贝.htm") + "\r\n" + b + "\r\n",
         2,
         ListEncoding::Gbk,
         {}},
        {"a NUL byte ends a line, not the list",
         gbk("http://x/宝贝.htm") + std::string(1, '\0') + a + "\r\n" + b,
         gbk("http://x/宝贝.htm") + "\r\n" + a + "\r\n" + b + "\r\n",
         3,
         ListEncoding::Gbk,
         {}},
        {"UTF-16LE with its mark",
         utf16(u"http://x/宝贝.htm\r\n" + std::u16string(a.begin(), a.end()) + u"\r\n", true),
         gbk("http://x/宝贝.htm") + "\r\n" + a + "\r\n",
         2,
         ListEncoding::Utf16LittleEndian,
         {}},
        {"UTF-16BE with its mark",
         utf16(std::u16string(a.begin(), a.end()) + u"\n" + std::u16string(b.begin(), b.end()),
               false),
         a + "\r\n" + b + "\r\n",
         2,
         ListEncoding::Utf16BigEndian,
         {}},
        {"a UTF-8 line GBK cannot hold is refused by itself",
         a + "\n# note\nhttp://x/\xF0\x9F\x98\x80.htm\n" + b + "\n",
         a + "\r\n" + b + "\r\n",
         2,
         ListEncoding::Utf8,
         {3}},
        {"an unpaired surrogate in UTF-16 refuses its line only",
         utf16(std::u16string(a.begin(), a.end()) + u"\n" + u"x" + char16_t(0xD800) + u"y\n" +
                   std::u16string(b.begin(), b.end()),
               true),
         a + "\r\n" + b + "\r\n",
         2,
         ListEncoding::Utf16LittleEndian,
         {2}},
        {"a UTF-16 odd final byte refuses the last line",
         utf16(std::u16string(a.begin(), a.end()) + u"\nz", true) + "\x01",
         a + "\r\n",
         1,
         ListEncoding::Utf16LittleEndian,
         {2}},
        {"empty", "", "", 0, ListEncoding::Utf8, {}},
        {"only blanks and comments", " \n#x\r\n\t\r\n", "", 0, ListEncoding::Utf8, {}},
        {"a surrogate encoded in UTF-8 is not UTF-8",
         "\xED\xA0\x80" + a,
         "\xED\xA0\x80" + a + "\r\n",
         1,
         ListEncoding::Gbk,
         {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ListReading reading = ReadList(c.bytes);
        EXPECT_EQ(reading.lines, c.lines);
        EXPECT_EQ(reading.lineCount, c.lineCount);
        EXPECT_EQ(reading.encoding, c.encoding);
        // Only the numbers are compared here; the text of a refused line has its own test below.
        std::vector<std::size_t> refused;
        for (const auto& line : reading.refused)
            refused.push_back(line.lineNumber);
        EXPECT_EQ(refused, c.refusedLines);
    }
}

TEST(ReadList, ARefusedLineIsShownAsRead)
{
    // The blanks around the second line are gone from the reported text, but its UTF-8 bytes stay
    // unconverted, since GBK has no code for U+1F600.
    const ListReading reading = ReadList("http://a/1.jpg\r\n  http://x/\xF0\x9F\x98\x80.htm \r\n");
    ASSERT_EQ(reading.refused.size(), 1u);
    EXPECT_EQ(reading.refused[0].lineNumber, 2u);
    EXPECT_EQ(reading.refused[0].text, "http://x/\xF0\x9F\x98\x80.htm");
}

TEST(ReadList, AHugeListIsHeldOnce)
{
    std::string bytes;
    const std::string line = "http://item.taobao.com/item.htm?id=1234567890\n";
    for (int i = 0; i < 20000; ++i)
        bytes += line;
    const ListReading reading = ReadList(bytes);
    EXPECT_EQ(reading.lineCount, 20000u);
    // Each line's single LF becomes CR LF, one byte more per line: 20000 lines of 46 bytes are
    // 920000 bytes in and 940000 out.
    EXPECT_EQ(reading.lines.size(), bytes.size() + 20000);
    // One reservation: the result never grew past what the source needs.
    EXPECT_LE(reading.lines.capacity(), bytes.size() + 20000 + 16);
}

} // namespace
} // namespace taotu::app
