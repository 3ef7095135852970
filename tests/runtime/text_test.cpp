/*
 * Tables of inputs and expected results drive the GBK-aware text functions, the byte-block
 * functions, the number conversions and the clock. Text is walked by characters: a byte of 0x80 or
 * above takes the next byte with it, so a match may begin only where a character begins, while
 * positions and lengths are still counted in bytes. Searching, replacing and splitting are also
 * run on random texts against referenceReplace, a slow scan built on occursAt and asciiLower. The
 * expected position and pieces come from that same scan, so an error in it would shift all three
 * comparisons together.
 */
#include "runtime/clock.h"
#include "runtime/text.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optional>

#include "fixture/test_paths.h"

using namespace std::string_literals;
using taotu::testing::gbk;

namespace taotu::runtime
{
namespace
{

// Two two-byte characters whose bytes, read one off, hold the pair A1 A1.
const std::string kStraddling = "\xB0\xA1\xA1\xB0"s;

// The expected position is a byte position counted from 1, and -1 means no match. Double-byte
// characters therefore count as two.
struct FindCase {
    std::string t;
    std::string sought;
    int expected;
};

TEST(TxtFind, PositionsAndCharacterStepping)
{
    // The long runs of B0 fix how pairs fall. 1000 of them make 500 characters, so the x after
    // them is found at 1001. With 1001 the last B0 takes the x as its second byte and nothing is
    // found; a second x then stands alone at 1003. An empty sought text is found at 1, except in
    // an empty text, where the answer is -1.
    const std::vector<FindCase> cases = {
        {"abc", "x", -1},
        {"abc", "c", 3},
        {"abc", "", 1},
        {"", "", -1},
        {"", "a", -1},
        {"abc", "abcd", -1},
        {"abcabc", "ca", 3},
        {kStraddling, "\xA1\xA1", -1},
        // The first hit sits on a trail byte; the next one starts a character.
        {"\xB0\xA1\xA1\xB0\xA1\xA1", "\xA1\xA1", 5},
        // B0 61 is one character, so only the second 'a' is a match.
        {"\xB0"
         "aa",
         "a", 3},
        // A trail byte equal to a backslash is not a backslash.
        {"\x81\\\\", "\\", 3},
        {gbk("宝贝描述：好"), gbk("描述"), 5},
        // Whatever follows a lead byte belongs to it, even deep into a run of lead-range bytes.
        {std::string(1000, '\xB0') + "x", "x", 1001},
        {std::string(1001, '\xB0') + "x", "x", -1},
        {std::string(1001, '\xB0') + "xx", "x", 1003},
        {std::string(999, '\xB0') + "\xB0\xB0", "\xB0\xB0", 1},
        {"a" + std::string(999, '\xB0') + "\xC1\xC1", "\xC1\xC1", -1},
        {"a" + std::string(998, '\xB0') + "\xC1\xC1", "\xC1\xC1", 1000},
        // Long texts, with occurrences far in and straddling the first few kilobytes.
        {std::string(4094, 'a') + "xyz", "xyz", 4095},
        {std::string(4095, 'a') + "xyz", "xyz", 4096},
        {std::string(9999, '\xB0') + "xx", "x", 10001},
        {std::string(10000, 'a'), "ab", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TxtFind(c.t, c.sought), c.expected)
            << "in [" << c.t << "] seeking [" << c.sought << "]";
}

// A false caseSensitive folds ASCII letters on both sides of the comparison, yet the text that is
// kept retains its own case.
struct ReplaceCase {
    std::string t;
    std::string sought;
    std::string replacement;
    bool caseSensitive;
    std::string expected;
};

TEST(TxtReplace, EveryOccurrenceLeftToRight)
{
    // Matches do not overlap: in "aaa" the first two letters become one "a", the scan goes on
    // behind them and copies the third, giving "aa". An empty sought text leaves the input as it
    // was.
    const std::vector<ReplaceCase> cases = {
        {"aXbxc", "x", "", false, "abc"},
        {"aXbxc", "x", "", true, "aXbc"},
        {"aaa", "aa", "a", true, "aa"},
        {"", "a", "b", true, ""},
        {"abc", "", "b", true, "abc"},
        {"abc", "x", "y", true, "abc"},
        // Inserted text is never scanned again.
        {"aa", "a", "aa", true, "aaaa"},
        {"AbaBAB", "ab", "-", false, "---"},
        {"AbaBAB", "ab", "-", true, "AbaBAB"},
        {"url(a.jpg) url(b.jpg)", ")", "\"", true, "url(a.jpg\" url(b.jpg\""},
        {kStraddling, "\xA1\xA1", "!", true, kStraddling},
        {"\xB0"
         "aa",
         "a", "b", true,
         "\xB0"
         "ab"},
        {"\xB0"
         "aa",
         "A", "b", false,
         "\xB0"
         "ab"},
        // Only one-byte letters fold; the trail byte of a pair compares exactly.
        {"\xB0"
         "a"
         "\xB0"
         "A",
         "\xB0"
         "A",
         "!", false,
         "\xB0"
         "a!"},
        {"xX" + gbk("中") + "Xx", "x" + gbk("中"), "-", false, "x-Xx"},
        {gbk("颜色：红色；颜色：蓝色"), gbk("颜色："), "", true, gbk("红色；蓝色")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TxtReplace(c.t, c.sought, c.replacement, c.caseSensitive), c.expected)
            << "in [" << c.t << "] replacing [" << c.sought << "] case " << c.caseSensitive;
    }
}

// The expected list tells an empty list from a list holding one empty piece; the cases "" and ","
// differ in just that.
struct SplitCase {
    std::string t;
    std::string delimiter;
    TextList expected;
};

TEST(TxtSplit, PiecesBetweenDelimiters)
{
    // A delimiter closes the piece before it. Leading and doubled delimiters therefore give empty
    // pieces, while one at the very end adds nothing: "a,,b," yields a, an empty piece and b. An
    // empty delimiter never splits.
    const std::vector<SplitCase> cases = {
        {"a\r\n\r\nb\r\n", "\r\n", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {",", ",", {""}},
        {"", ",", {}},
        {"a,b", "", {"a,b"}},
        {"abc", ",", {"abc"}},
        {"a,,b,", ",", {"a", "", "b"}},
        {",,", ",", {"", ""}},
        {"a<p>b<p>c", "<p>", {"a", "b", "c"}},
        // The comma after B0 is the second byte of a character.
        {"\xB0,a,b", ",", {"\xB0,a", "b"}},
        {kStraddling, "\xA1\xA1", {kStraddling}},
        {gbk("红色，蓝色，"), gbk("，"), {gbk("红色"), gbk("蓝色")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TxtSplit(c.t, c.delimiter), c.expected) << "splitting [" << c.t << "]";
}

// A plain character-by-character reading of the operations, used as an oracle on random texts
// that are dense in lead-range bytes and short delimiters.
char asciiLower(char c)
{
    // Only A to Z are mapped, independent of the locale. Bytes from 0x80 up fall outside the range
    // whether char is signed or not.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The offset must not exceed the size of t, because the subtraction below is unsigned and would
// wrap to a huge value. It must also be the start of a character; this function doesn't check
// that, its caller steps so that it holds.
bool occursAt(const std::string& t, size_t at, const std::string& sought, bool caseSensitive)
{
    if (t.size() - at < sought.size())
        return false;
    for (size_t i = 0; i < sought.size(); ++i) {
        if (static_cast<unsigned char>(sought[i]) >= 0x80) {
            // A sought text may end in a lone lead byte. Then one byte is compared instead of two,
            // which keeps the read inside both strings.
            const size_t pair = std::min<size_t>(2, sought.size() - i);
            if (t.compare(at + i, pair, sought, i, pair) != 0)
                return false;
            // The loop's own increment supplies the last step, so a pair moves i by two and a lone
            // lead byte by one.
            i += pair - 1;
        } else if (caseSensitive ? t[at + i] != sought[i]
                                 : asciiLower(t[at + i]) != asciiLower(sought[i])) {
            return false;
        }
    }
    return true;
}

// The sought text must not be empty: it would match at every offset without moving i, and the loop
// would not end. The random test asks for at least one byte for this reason.
std::string referenceReplace(const std::string& t, const std::string& sought,
                             const std::string& replacement, bool caseSensitive)
{
    std::string out;
    size_t i = 0;
    while (i < t.size()) {
        if (occursAt(t, i, sought, caseSensitive)) {
            out += replacement;
            // Stepping over the whole match keeps matches from overlapping, and the replacement
            // goes straight to the output, where it is not looked at again.
            i += sought.size();
            continue;
        }
        // A lead byte is copied together with its follower, so the follower is never tried as a
        // start. In B0 61 61 with "a" sought, the first two bytes are copied at once and the match
        // is at offset 2. A lead byte at the very end counts as one.
        const size_t len = (static_cast<unsigned char>(t[i]) >= 0x80 && i + 1 < t.size()) ? 2 : 1;
        out += t.substr(i, len);
        i += len;
    }
    return out;
}

TEST(TextBetween, AgreesWithSplittingTwice)
{
    // An empty optional means there is no piece at all, which differs from a piece that is present
    // but empty, as between "<b>" and "</b>" standing side by side.
    struct Case {
        std::string t, start, stop;
        std::optional<std::string> piece;
    } cases[] = {
        {"a<b>x</b>", "<b>", "</b>", "x"},
        {"<b>x<b>y</b>", "<b>", "</b>", "x"}, // cut short at the next start
        {"<b>x", "<b>", "</b>", "x"},
        {"<b></b>", "<b>", "</b>", ""},
        {"x", "<b>", "</b>", std::nullopt},    // no start
        {"x<b>", "<b>", "</b>", std::nullopt}, // nothing after the start
        {"<b><b>x", "<b>", "</b>", std::nullopt},
        {"<b>x", "<b>", "", "x"},
        {"a\xB0<b>x", "<b>", ">", std::nullopt},        // "\xB0<" is one character: no start
        {"\xD6\xD0<b>x\xB0>y>", "<b>", ">", "x\xB0>y"}, // the stop is never a trail byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextBetween(c.t, c.start, c.stop), c.piece) << c.t;
        // The comparison needs a second piece with something in it. For "<b><b>x" the second piece
        // is empty, splitting that gives an empty list, and calling front() on it would be
        // undefined.
        if (c.piece) {
            const TextList pieces = TxtSplit(c.t, c.start);
            ASSERT_GE(pieces.size(), 2u);
            EXPECT_EQ(TxtSplit(pieces[1], c.stop).front(), *c.piece) << c.t;
        }
    }
    EXPECT_EQ(lastAddressPart("http://a/b/c.jpg"), "c.jpg");
    EXPECT_EQ(lastAddressPart("http://a/b/"), "b");
}

TEST(TxtScans, AgreeWithCharacterByCharacterReading)
{
    // With a fixed seed the run repeats exactly. The standard defines the output of mt19937, and
    // reducing it with % avoids the library distributions, whose results differ between
    // implementations.
    std::mt19937 random(20160427);
    // B0 and A1 both count as lead bytes and can also be second bytes, and any letter or comma can
    // be swallowed as one. No NUL is included, which leaves that byte free as a marker below.
    const std::string alphabet = "aAbB,\xB0\xA1";
    auto randomText = [&](size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i)
            s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        // Every hundredth round, thirty in all, draws a length up to 11999; the others stay below
        // 40 and include the empty text.
        const std::string t = randomText(round % 100 == 0 ? random() % 12000 : random() % 40);
        // Longer sought texts on long texts are rare enough to need a search beyond the first
        // few kilobytes.
        const std::string sought = randomText(1 + random() % (t.size() > 1000 ? 5 : 3));
        const bool caseSensitive = random() % 2 == 0;
        const std::string expected = referenceReplace(t, sought, "<>", caseSensitive);
        ASSERT_EQ(TxtReplace(t, sought, "<>", caseSensitive), expected)
            << "t=[" << t << "] sought=[" << sought << "] case " << caseSensitive;

        // Each match becomes one NUL, so the marks show where matches lie. This scan is
        // case-sensitive whatever was drawn above, since TxtFind and TxtSplit take no such choice.
        const std::string marked = referenceReplace(t, sought, std::string(1, '\0'), true);
        const size_t firstMark = marked.find('\0');
        // Everything before the first mark was copied unchanged, so its offset in the marked text
        // equals the offset in t; adding 1 turns it into a position.
        const int expectedFind = t.empty()                        ? -1
                                 : firstMark == std::string::npos ? -1
                                                                  : static_cast<int>(firstMark) + 1;
        ASSERT_EQ(TxtFind(t, sought), expectedFind) << "t=[" << t << "] sought=[" << sought << "]";

        TextList expectedPieces;
        if (!marked.empty()) {
            size_t start = 0;
            for (size_t at = marked.find('\0'); at != std::string::npos;
                 at = marked.find('\0', start)) {
                expectedPieces.push_back(marked.substr(start, at - start));
                start = at + 1;
            }
            // A tail is added only when something follows the last mark. For "a,b," split at
            // commas, start ends equal to the size and no empty third piece appears.
            if (start < marked.size())
                expectedPieces.push_back(marked.substr(start));
        }
        ASSERT_EQ(TxtSplit(t, sought), expectedPieces)
            << "t=[" << t << "] sought=[" << sought << "]";
    }
}

// The start applies to the middle cut alone; left and right use just n.
struct CutCase {
    int start;
    int n;
    std::string left;
    std::string right;
    std::string mid;
};

TEST(TxtCuts, ClipAtTheEdges)
{
    const std::string t = "abc";
    // Counts past the end are clipped, so start 3 with n 5 gives "c". A start of 0 or 4 lies
    // outside the three bytes and gives nothing, and so does an n of zero or below.
    const std::vector<CutCase> cases = {
        {1, 2, "ab", "bc", "ab"}, {3, 5, "abc", "abc", "c"}, {4, 1, "a", "c", ""},
        {0, 2, "ab", "bc", ""},   {2, 0, "", "", ""},        {2, -1, "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TxtLeft(t, c.n), c.left) << c.n;
        EXPECT_EQ(TxtRight(t, c.n), c.right) << c.n;
        EXPECT_EQ(TxtMid(t, c.start, c.n), c.mid) << c.start << "," << c.n;
    }
    EXPECT_EQ(TxtLength(gbk("中a")), 3);
    // Cuts go by bytes and may split a character: one byte from the left of this two-byte
    // character is its lead byte alone.
    EXPECT_EQ(TxtLeft(gbk("中"), 1), "\xD6");
}

TEST(TxtTrim, SpacesOfBothWidthsOnly)
{
    const std::string fullWidthSpace = "\xA1\xA1";
    // A1 A1 is the full-width space in GBK. Tabs and line ends stay, so "\r\na\r\n" comes back
    // whole. Trimming the right end needs the character boundaries from the left, since the last
    // two bytes can look like a space without being one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b  ", "a b"},
        {"a\t", "a\t"},
        {"a" + fullWidthSpace, "a"},
        {fullWidthSpace + " a " + fullWidthSpace + " ", "a"},
        {"\r\na\r\n", "\r\na\r\n"},
        {"   ", ""},
        {fullWidthSpace, ""},
        {"", ""},
        // B0 A1 is a character; the A1 left over is not a space.
        {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {gbk("　宝贝　"), gbk("宝贝")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TxtTrim(in), out) << "[" << in << "]";
}

TEST(TxtEscapeControls, ControlBytesAreShownAsHexAndNothingElseChanges)
{
    // A control byte becomes a backslash, an x and two upper-case hex digits, and 7F counts as
    // one. Backslashes already present aren't doubled, so the shown text can't always be turned
    // back into the original bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"http://a/b.jpg", "http://a/b.jpg"},
        // Clear the screen, set the window title, ring the bell.
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"\r\n\t\x7f", "\\x0D\\x0A\\x09\\x7F"},
        // GBK characters pass whole, a backslash stays one.
        {"\xd6\xd0\\\x81\x40", "\xd6\xd0\\\x81\x40"},
    };
    for (const auto& [raw, shown] : cases)
        EXPECT_EQ(TxtEscapeControls(raw), shown) << raw;
}

TEST(TxtUpper, AsciiLettersOnly)
{
    EXPECT_EQ(TxtUpper("abc-XYZ-09"), "ABC-XYZ-09");
    // The literals are split because a hex escape takes in every hex digit that follows, and the
    // letters a and b are hex digits. Here B0 61 is one character and stays; only the b is raised.
    EXPECT_EQ(TxtUpper("\xB0"
                       "ab"),
              "\xB0"
              "aB");
    EXPECT_EQ(TxtUpper(gbk("中文abc")), gbk("中文ABC"));
}

TEST(TxtJoinEqual, ConcatenateAndCompareBytes)
{
    EXPECT_EQ(TxtJoin("a", std::string("b"), std::string_view("c")), "abc");
    EXPECT_EQ(TxtJoin(), "");
    EXPECT_TRUE(TxtEqual("ab", "ab"));
    EXPECT_FALSE(TxtEqual("ab", "aB"));
    EXPECT_FALSE(TxtEqual("ab", "ab "));
}

TEST(TxtToReal, LeadingNumber)
{
    // Reading stops at the first character that cannot continue the number, and no number at the
    // start gives 0. An exponent counts only with digits: "1e+" is 1, while "-3.5e2x" is -350.
    // Full-width digits, signs and points are read like their ASCII forms.
    const std::vector<std::pair<std::string, double>> cases = {
        {"25", 25.0},
        {"1/25", 1.0},
        {"", 0.0},
        {"abc", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {" \t\r\n-3.5e2x", -350.0},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1.2.3", 1.2},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"2E-3", 0.002},
        {"8.1\r\n", 8.1},
        {"0x1A", 0.0},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {gbk("１２．５"), 12.5},
        {gbk("　－７"), -7.0},
        {gbk("８.０版"), 8.0},
        {gbk("价格１００"), 0.0},
    };
    for (const auto& [in, value] : cases)
        EXPECT_DOUBLE_EQ(TxtToReal(in), value) << "[" << in << "]";
}

TEST(TxtToInt, LeadingDigitsSaturating)
{
    // Values beyond 32 bits stop at the nearest limit instead of wrapping. A point or an exponent
    // ends the number, so "3.9" gives 3 and "1e3" gives 1.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"", 0},
        {"42abc", 42},
        {"  -17", -17},
        {"+8", 8},
        {"3.9", 3},
        {"1e3", 1},
        {"x1", 0},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"99999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
        {gbk("－１２"), -12},
        {gbk("　６５５３５"), 65535},
    };
    for (const auto& [in, value] : cases)
        EXPECT_EQ(TxtToInt(in), value) << "[" << in << "]";
}

TEST(NumberToText, DecimalForms)
{
    EXPECT_EQ(IntToTxt(7), "7");
    EXPECT_EQ(IntToTxt(0), "0");
    EXPECT_EQ(IntToTxt(-120), "-120");
    EXPECT_EQ(IntToTxt(std::numeric_limits<int64_t>::min()), "-9223372036854775808");

    // The expected texts carry at most 13 significant digits without trailing zeros. 1234567890123
    // has exactly 13 and stays plain; the 15-digit value loses its last two and changes to
    // exponent form.
    const std::vector<std::pair<double, std::string>> reals = {
        {0.5, "0.5"},
        {3.0, "3"},
        {-2.25, "-2.25"},
        {0.0, "0"},
        {1.0 / 3.0, "0.3333333333333"},
        {123456789012345.0, "1.234567890123e+14"},
        {1234567890123.0, "1234567890123"},
        {1e20, "1e+20"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
    };
    for (const auto& [value, text] : reals)
        EXPECT_EQ(RealToTxt(value), text) << value;
}

TEST(TxtCodes, LowByteAndSignedFirstByte)
{
    // Only the low byte of the code counts: 256 + 66 gives "B" and -1 gives FF. A low byte of zero
    // gives an empty text.
    const std::vector<std::pair<int, std::string>> fromCode = {
        {65, "A"}, {0, ""}, {256 + 66, "B"}, {256, ""}, {200, "\xC8"}, {-1, "\xFF"},
    };
    for (const auto& [code, text] : fromCode)
        EXPECT_EQ(TxtFromCode(code), text) << code;

    // The byte is read as signed, so C8, which is 200, comes back as 200 - 256 = -56. Codes from
    // 128 up don't survive a round trip through TxtFromCode unchanged.
    EXPECT_EQ(TxtCodeAt("A"), 65);
    EXPECT_EQ(TxtCodeAt("\xC8"
                        "A"),
              -56);
    EXPECT_EQ(TxtCodeAt("\x80"), -128);
    EXPECT_EQ(TxtCodeAt(""), 0);

    EXPECT_EQ(TxtSpaces(3), "   ");
    EXPECT_EQ(TxtSpaces(0), "");
    EXPECT_EQ(TxtSpaces(-2), "");
}

TEST(BinOperations, BytesAndLittleEndianIntegers)
{
    // The s suffix keeps the bytes behind an embedded NUL; a plain literal converted to a string
    // would end there.
    EXPECT_EQ(BinToTxt("a\0b"s), "a");
    EXPECT_EQ(BinToTxt("\0"s), "");
    EXPECT_EQ(BinToTxt("ab"), "ab");
    EXPECT_EQ(BinFromTxt("ab"), "ab");
    EXPECT_EQ(BinLength("a\0b"s), 3);
    EXPECT_EQ(BinRight("a\0b"s, 2), "\0b"s);
    EXPECT_EQ(BinRight("ab", 0), "");
    EXPECT_EQ(BinZeros(3), "\0\0\0"s);
    EXPECT_EQ(BinZeros(-1), "");

    EXPECT_EQ(BinFromInt(0x01020304), "\x04\x03\x02\x01"s);
    EXPECT_EQ(BinFromInt(-1), "\xFF\xFF\xFF\xFF"s);
    EXPECT_EQ(BinFromInt(0x4E2D), "\x2D\x4E\0\0"s);
    for (int32_t value : {0, 1, 255, 65535, -1, std::numeric_limits<int32_t>::min(), 0x12345678})
        EXPECT_EQ(BinReadInt(BinFromInt(value)), value);
    // Short input is filled up with zero bytes on the high side, without sign extension, so a
    // single FF reads as 255. Bytes after the fourth are ignored.
    EXPECT_EQ(BinReadInt("\xFF"), 255);
    EXPECT_EQ(BinReadInt("\x01\x02"), 0x0201);
    EXPECT_EQ(BinReadInt(""), 0);
    EXPECT_EQ(BinReadInt("\x01\0\0\0\x05"s), 1);
}

TEST(BinEqual, FirstBytesOfBothBlocks)
{
    struct Case {
        std::string a;
        std::string b;
        int n;
        bool equal;
    };
    // Both blocks must really hold n bytes: "ab" and "abc" differ for n = 3. NUL bytes are
    // compared like others, and n = 0 is always equal here.
    const std::vector<Case> cases = {
        {"abc", "abd", 2, true}, {"abc", "abd", 3, false},  {"ab", "abc", 3, false},
        {"abc", "ab", 3, false}, {"\0x"s, "\0x"s, 2, true}, {"", "", 0, true},
        {"a", "b", 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinEqual(c.a, c.b, c.n), c.equal) << c.a << " / " << c.b << " / " << c.n;
}

TEST(RealArithmetic, ModuloAndForgivingFloor)
{
    // The remainder takes the sign of the first operand, so -7 modulo 3 is -1 and 7 modulo -3 is
    // 1.
    const std::vector<std::tuple<double, double, double>> modulo = {
        {-7, 3, -1}, {7, 3, 1}, {7, -3, 1}, {25, 10, 5}, {9, 3, 0}, {-0.5, 3, -0.5},
    };
    for (const auto& [a, b, r] : modulo)
        EXPECT_DOUBLE_EQ(RealModulo(a, b), r) << a << " mod " << b;

    // A value a hair below a whole number is taken as that number: 2.9999999999995 gives 3,
    // whereas 2.999999999, farther away, gives 2. Negative values still round down.
    const std::vector<std::pair<double, double>> floor = {
        {2.9999999999995, 3}, {-0.5, -1}, {2.5, 2}, {-2.9999999999995, -3},
        {2.999999999, 2},     {4, 4},     {-4, -4}, {0.9999999999999, 1},
        {-2.1, -3},
    };
    for (const auto& [x, r] : floor)
        EXPECT_DOUBLE_EQ(RealFloor(x), r) << x;
}

TEST(TxtBuffer, ReadBackStopsAtTerminatorCharacters)
{
    // NUL and 1A end the text only where they stand as characters of their own. Pairing runs
    // across the appended pieces: after 999 bytes of B0 the 1A completes a character and is kept,
    // after 1000 it stands alone and ends the text.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"ab", "", "cd"}, "abcd"},
        {{"ab", "\0cd"s}, "ab"},
        {{"ab\x1A", "cd"}, "ab"},
        {{"\x1A"}, ""},
        // Both are second bytes of two-byte characters here.
        {{"\xB0", "\x1A"
                  "c"},
         "\xB0\x1A"
         "c"},
        {{"\xB0\0"s, "c\0d"s}, "\xB0\0c"s},
        {{std::string(999, '\xB0'), "\x1A"
                                    "x"},
         std::string(999, '\xB0') + "\x1A"
                                    "x"},
        {{std::string(1000, '\xB0'), "\x1A"
                                     "x"},
         std::string(1000, '\xB0')},
    };
    for (const auto& [pieces, expected] : cases) {
        TxtBuffer buffer;
        for (const auto& piece : pieces)
            buffer.Append(piece);
        EXPECT_EQ(buffer.ReadBack(), expected);
    }
}

TEST(Clock, DigitsWithoutLeadingZerosOrSeparators)
{
    // The parts are joined unpadded: 2015, 1, 5, 9, 3, 7 becomes 201515937. Different moments can
    // thus share their digits; January 11 and November 1 both put 111 after the year.
    EXPECT_EQ(ClockDigits({2015, 1, 5, 9, 3, 7}), "201515937");
    EXPECT_EQ(ClockDigits({2014, 10, 24, 14, 50, 5}), "2014102414505");
    EXPECT_EQ(ClockDigits({2016, 12, 31, 0, 0, 0}), "20161231000");
}

TEST(Clock, LocalNowIsTheLocalClock)
{
    // The clock is read before and after the call, so the test holds even when a second, or a day,
    // turns over in between.
    const std::time_t before = std::time(nullptr);
    const LocalDateTime now = LocalNow();
    const std::time_t after = std::time(nullptr);
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, while LocalDateTime holds them as written.
    parts.tm_year = now.year - 1900;
    parts.tm_mon = now.month - 1;
    parts.tm_mday = now.day;
    parts.tm_hour = now.hour;
    parts.tm_min = now.minute;
    parts.tm_sec = now.second;
    // A negative value makes mktime work out whether summer time applies; a fixed 0 or 1 could
    // shift the result by an hour.
    parts.tm_isdst = -1;
    const std::time_t read = std::mktime(&parts);
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);
}

} // namespace
} // namespace taotu::runtime
