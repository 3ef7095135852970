#include "runtime/encoding.h"

#include <cerrno>
#include <iconv.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture/test_paths.h"

using namespace std::string_literals;

namespace taotu::runtime
{
namespace
{

// The same two characters in both encodings: two bytes each in GBK, three each in UTF-8.
const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";
const std::string kZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

// The whole input through one fresh iconv descriptor, as an independent reading to compare with.
std::optional<std::string> iconvWhole(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Four output bytes for each input byte, plus some spare, so that iconv does not stop for lack
    // of room. UTF-16 to GBK needs far less: at most two bytes for a two-byte unit.
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    // The call moves both pointers and lowers both counts. It returns -1 for an invalid sequence
    // and also for one cut short at the end of the input.
    const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Closed before the result is looked at, so the failure path releases the descriptor as well.
    iconv_close(cd);
    if (result == static_cast<size_t>(-1))
        return std::nullopt;
    // outLeft is the room not used, so the difference is the number of bytes written.
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Utf8SequenceLength, OnlyWellFormedSequencesHaveALength)
{
    const struct {
        std::string bytes;
        std::size_t length;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"\0"s, 1},
        {"\x7F", 1},
        {"\xC3\xA9x", 2},        // é
        {"\xE5\x9B\xBE", 3},     // 图
        {"\xF0\x9F\x98\x80", 4}, // U+1F600
        {"\xF4\x8F\xBF\xBF", 4}, // U+10FFFF
        {"\x80", 0},             // a continuation byte
        {"\xC0\xAF", 0},         // overlong
        {"\xC1\xBF", 0},
        {"\xE0\x80\xAF", 0},
        {"\xF0\x80\x80\xAF", 0},
        {"\xED\xA0\x80", 0},     // a surrogate
        {"\xF4\x90\x80\x80", 0}, // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xC3", 0}, // cut short
        {"\xE5\x9B", 0},
        {"\xE5\x9Bx", 0},
        {"\xFF", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(Utf8SequenceLength(c.bytes), c.length);
        EXPECT_EQ(Utf8CodePoint(c.bytes).has_value(), c.length > 0);
    }
    for (const char32_t point :
         {U'\0', U'a', U'\x7F', U'\x80', U'é', U'\x7FF', U'\x800', U'图', U'\xD7FF', U'\xE000',
          U'\xFFFD', U'\xFFFF', U'\x10000', U'\x1F600', U'\x10FFFF'}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(point));
        const std::string bytes = CodePointToUtf8(point);
        EXPECT_EQ(Utf8SequenceLength(bytes), bytes.size());
        EXPECT_EQ(Utf8CodePoint(bytes + "tail"), point);
    }
}

TEST(GbkUtf8, StrictConversionBothWays)
{
    EXPECT_EQ(GbkToUtf8(kZhongWenGbk), kZhongWenUtf8);
    EXPECT_EQ(Utf8ToGbk(kZhongWenUtf8), kZhongWenGbk);
    // Empty input is a success with an empty string; an optional without a value would not compare
    // equal to "".
    EXPECT_EQ(GbkToUtf8(""), "");
    EXPECT_EQ(Utf8ToGbk("plain ascii"), "plain ascii");
    // Full-width space and full-width digits, which the number readers rely on.
    EXPECT_EQ(Utf8ToGbk("\xE3\x80\x80\xEF\xBC\x91"), "\xA1\xA1\xA3\xB1");

    // These fail for a byte that cannot lead, for a lead byte with nothing after it, and for a
    // lead byte followed by a space, which is no trail byte.
    const std::vector<std::string> badGbk = {"\xFF", "\xD6", "a\xD6", "\xFF\xFF", "\xD6\x20"};
    for (const auto& bytes : badGbk)
        EXPECT_FALSE(GbkToUtf8(bytes).has_value()) << "[" << bytes << "]";

    const std::vector<std::string> badUtf8 = {
        "\xFF",             // not UTF-8 at all
        "\xE4\xB8",         // cut short
        "\xF0\x9F\x98\x80", // an emoji: no GBK form
        "\xE0\xB8\x81",     // Thai: no GBK form
        "\xF3\xA0\x80\xBE", // a tag character, which glibc would drop without a word
        "a\xF3\xA0\x81\xBF",
    };
    for (const auto& bytes : badUtf8)
        EXPECT_FALSE(Utf8ToGbk(bytes).has_value()) << "[" << bytes << "]";
}

TEST(GbkUtf8, LossyShowsReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    // The literal after a\xFF is split because b is a hex digit and would be read as part of the
    // escape. The other inputs show that each unusable byte gets a replacement of its own, also at
    // the very end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {kZhongWenGbk, kZhongWenUtf8},
        {"a\xFF"
         "b",
         "a" + replacement + "b"},
        // 0x80 is the euro sign of the Windows form of GBK, which the converter follows.
        {"\x80", "\xE2\x82\xAC"},
        {"\xD6\xD0\xD6", "\xE4\xB8\xAD" + replacement},
        // No trail byte follows, so the byte after the stray lead byte still shows.
        {"\x81\x30x", replacement + "0x"},
        {"\xFF\xFF"
         "ok",
         replacement + replacement + "ok"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(GbkToUtf8Lossy(in), out) << "[" << in << "]";
}

TEST(GbkUtf8, ConvertersServeSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector never grows, so no lock is needed.
    // The counts are read after the joins.
    std::vector<int> failures(4, 0);
    for (size_t i = 0; i < failures.size(); ++i) {
        threads.emplace_back([&failures, i] {
            for (int round = 0; round < 2000; ++round) {
                // A failing conversion runs in every round, so state left behind by a failure
                // would spoil the good conversion that follows.
                if (GbkToUtf8(kZhongWenGbk) != kZhongWenUtf8 ||
                    Utf8ToGbk(kZhongWenUtf8) != kZhongWenGbk || GbkToUtf8("\xFF").has_value())
                    ++failures[i];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int count : failures)
        EXPECT_EQ(count, 0);
}

TEST(Ucs2BytesToGbk, UnitsMarksAndFailures)
{
    // The s suffix keeps the zero bytes, at which a plain literal would end. Without a mark the
    // bytes are read as big-endian: 00 41 is A. An odd number of bytes gives an empty result, even
    // when whole units come before the last byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xFF\xFE\x41\x00"s, "A"},
        {"\x00\x41"s, "A"},
        {"\xFF\xFE\x41\x00\x42"s, ""},
        {"\x00"s, ""},
        {""s, ""},
        {"\xFE\xFF\x00\x41"s, "A"},
        {"\x4E\x2D\x65\x87"s, kZhongWenGbk},
        {"\xFF\xFE\x2D\x4E\x87\x65"s, kZhongWenGbk},
        // After the switch the bytes 00 4E are the unit 4E00, not the letter N.
        {"\xFF\xFE\x00\x4E"s, "\xD2\xBB"},
        {"\x00\x4E"s, "N"},
        // A mark in the middle switches from there on.
        {"\x00\x41\xFF\xFE\x42\x00"s, "AB"},
        // In little-endian order FE FF reads as FFFE again and FF FE as FEFF: both dropped.
        {"\xFF\xFE\x41\x00\xFE\xFF\x42\x00"s, "AB"},
        {"\xFF\xFE\x41\x00\xFF\xFE\x42\x00"s, "AB"},
        {"\xFE\xFF\xFE\xFF\x00\x41"s, "A"},
        {"\x00\x41\x00\x00\x00\x42"s, "A\0B"s},
        // Surrogates, even a well-formed pair, end the conversion.
        {"\xD8\x3D\xDE\x00"s, ""},
        {"\x00\x41\xDC\x00"s, ""},
        {"\xFF\xFE\x00\xD8"s, ""},
        // Thai and a non-character have no GBK form.
        {"\x00\x41\x0E\x01"s, ""},
        {"\xFF\xFF"s, ""},
    };
    for (const auto& [in, out] : cases) {
        std::string hex;
        // Failures show the input in hex, as many of these bytes do not print. The unsigned type
        // keeps both indexes within 0 to 15: FE becomes "FE ".
        for (unsigned char c : in)
            hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 0xF], hex += ' ';
        EXPECT_EQ(Ucs2BytesToGbk(in), out) << hex;
    }
}

TEST(Ucs2BytesToGbk, BigEndianSellerToolPackage)
{
    if (auto why = taotu::testing::realDataMissing("montBell_baobei_2016_04_27_18_28_03.csv");
        !why.empty())
        GTEST_SKIP() << why;
    const std::string bytes = taotu::testing::readFile(taotu::testing::realDataFolder() /
                                                       "montBell_baobei_2016_04_27_18_28_03.csv");
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.substr(0, 2), "\xFE\xFF");

    const ByteBlock converted = Ucs2BytesToGbk(bytes);
    ASSERT_FALSE(converted.empty());
    EXPECT_EQ(converted.substr(0, 12), "version 1.00");

    // With the name UTF-16, iconv takes the byte order from the leading mark and drops the mark,
    // so both results should match byte for byte.
    const auto expected = iconvWhole("GBK", "UTF-16", bytes);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(converted, *expected);
    EXPECT_NE(converted.find(taotu::testing::gbk("宝贝名称")), std::string::npos);
}

TEST(Ucs2BytesToGbk, LittleEndianPackageWithCharactersGbkLacks)
{
    if (auto why = taotu::testing::realDataMissing("seller-tool-utf16le.csv"); !why.empty())
        GTEST_SKIP() << why;
    const std::string bytes =
        taotu::testing::readFile(taotu::testing::realDataFolder() / "seller-tool-utf16le.csv");
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");

    EXPECT_TRUE(Ucs2BytesToGbk(bytes).empty());
    // Its opening lines alone convert, so the whole failed on the characters, not the byte order.
    const ByteBlock head = Ucs2BytesToGbk(bytes.substr(0, 256));
    // 256 bytes are 128 whole units with the mark included, so the cut does not cause an odd
    // length, which would give an empty result by itself.
    EXPECT_EQ(head.substr(0, 12), "version 1.00");
    EXPECT_EQ(head, iconvWhole("GBK", "UTF-16", bytes.substr(0, 256)));
}

TEST(Utf16BytesToGbkReplacing, ReplacesWhatGbkLacksAndRefusesWhatIsNoUtf16)
{
    struct Case {
        const char* what;
        std::string bytes;
        // No value means the input must be refused as a whole. That is for broken UTF-16; a valid
        // character that GBK lacks becomes a question mark instead. The emoji 3D D8 00 DE is the
        // pair D83D DE00 and yields one mark, not two.
        std::optional<std::string> text;
        bool replaced;
    } cases[] = {
        {"big-endian with a mark", "\xFE\xFF\x4E\x2D\x00\x41"s,
         "\xD6\xD0"
         "A",
         false},
        {"little-endian with a mark", "\xFF\xFE\x2D\x4E\x41\x00"s,
         "\xD6\xD0"
         "A",
         false},
        {"an emoji (a surrogate pair)", "\xFF\xFE\x3D\xD8\x00\xDE\x41\x00"s, "?A", true},
        {"half-width katakana", "\xFE\xFF\xFF\x71"s, "?", true},
        {"CR LF read as one unit", "\xFE\xFF\x0D\x0A"s, "?", true},
        {"empty", "", "", false},
        {"odd length", "\xFF\xFE\x41"s, std::nullopt, false},
        {"lone high surrogate at the end", "\xFE\xFF\xD8\x3D"s, std::nullopt, false},
        {"high surrogate before a letter", "\xFE\xFF\xD8\x3D\x00\x41"s, std::nullopt, false},
        {"lone low surrogate", "\xFE\xFF\xDE\x00"s, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto got = Utf16BytesToGbkReplacing(c.bytes);
        // Must hold before the block below, which reads c.text whenever got has a value.
        ASSERT_EQ(got.has_value(), c.text.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->text, *c.text) << c.what;
            EXPECT_EQ(got->replaced, c.replaced) << c.what;
        }
    }
}

TEST(Utf8ToGbkReplacing, EachCharacterOrStrayByteBecomesOneQuestionMark)
{
    EXPECT_EQ(Utf8ToGbkReplacing(kZhongWenUtf8).text, kZhongWenGbk);
    EXPECT_FALSE(Utf8ToGbkReplacing(kZhongWenUtf8).replaced);
    EXPECT_EQ(Utf8ToGbkReplacing("a\xF0\x9F\x98\x80" + kZhongWenUtf8).text, "a?" + kZhongWenGbk);
    // Three bad bytes give two marks: FF is one, and the cut-short sequence E4 B8 counts as one
    // together.
    EXPECT_EQ(Utf8ToGbkReplacing("\xFF\xE4\xB8x").text, "??x");
    EXPECT_EQ(Utf8ToGbkReplacing("a\xF3\xA0\x80\xBE"
                                 "b")
                  .text,
              "a?b");
    EXPECT_TRUE(Utf8ToGbkReplacing("\xFF").replaced);
    EXPECT_EQ(CodePointToUtf8(0x1F600), "\xF0\x9F\x98\x80");
    // A surrogate or a number above 10FFFF is no character, so the replacement character U+FFFD
    // comes back in its place.
    EXPECT_EQ(CodePointToUtf8(0xD800), "\xEF\xBF\xBD");
    EXPECT_EQ(CodePointToUtf8(0x110000), "\xEF\xBF\xBD");
}

} // namespace
} // namespace taotu::runtime
