/*
 * Checks the regex wrapper, which works on bytes, and the MD5 helper. A pattern is compiled once,
 * RegexSearchAll gives matches as offsets and lengths, and RegexMatchText cuts the text out of the
 * string that was searched, so that same string has to be passed again. RegexMatchTexts does both
 * steps at once. The cases pin down what callers rely on: no overlaps, no special treatment of
 * two-byte characters, and an empty result instead of an error for bad patterns.
 */
#include "runtime/digest.h"
#include "runtime/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taotu::runtime
{
namespace
{

// The two patterns the page steps compile.
const std::string kQuotedAddress = "http(.*?)\"";
// As a regex this reads http:\/\/(.*?)\), so a match runs to the first ")" and includes it.
const std::string kBracketedAddress = "http:\\/\\/(.*?)\\)";

// Reduces matches to offset and length so that a whole list can be compared at once, without the
// groups.
std::vector<std::pair<std::size_t, std::size_t>> spans(const std::vector<RegexMatch>& matches)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const RegexMatch& match : matches)
        out.emplace_back(match.offset, match.length);
    return out;
}

TEST(Regex, LazyAddressSpansALineBreak)
{
    const RegexPattern pattern = RegexCompile(kQuotedAddress);
    ASSERT_TRUE(pattern.valid());
    const std::string page = "<img src=\"http://img.example/a\r\nb.jpg\" />";

    const std::vector<RegexMatch> matches = RegexSearchAll(pattern, page);

    ASSERT_EQ(matches.size(), 1u);
    // The whole match includes the closing quote, while group 0, the first pair of parentheses,
    // stops before it and starts after "http".
    EXPECT_EQ(RegexMatchText(matches[0], page), "http://img.example/a\r\nb.jpg\"");
    ASSERT_EQ(matches[0].groups.size(), 1u);
    const auto [groupOffset, groupLength] = matches[0].groups[0];
    EXPECT_EQ(page.substr(groupOffset, groupLength), "://img.example/a\r\nb.jpg");
}

TEST(Regex, DotMatchesEveryByte)
{
    // Many regex settings keep "." from matching line breaks or a zero byte. The address patterns
    // depend on it matching both kinds of line break, as addresses may be broken across lines.
    const RegexPattern pattern = RegexCompile("a.b");
    for (const std::string& between :
         {std::string("\r"), std::string("\n"), std::string(1, '\0'), std::string("\xFF"),
          std::string("\x80"), std::string("\t")}) {
        const std::string text = "a" + between + "b";
        EXPECT_EQ(RegexMatchTexts(pattern, text), TextList{text})
            << static_cast<int>(static_cast<unsigned char>(between[0]));
    }
}

TEST(Regex, MatchesFollowEachOtherWithoutOverlap)
{
    struct Case {
        std::string pattern;
        std::string text;
        TextList expected;
    };
    // Each search goes on where the last match ended. In "ababa" the first match takes bytes 0 to
    // 2 and only "ba" remains, so there is one match; "abaaba" has room for two.
    const std::vector<Case> cases = {
        // adjacent matches are both found
        {kQuotedAddress, "http1\"http2\"", {"http1\"", "http2\""}},
        {kBracketedAddress,
         "url(http://a/1.jpg)url(http://b/2.jpg)",
         {"http://a/1.jpg)", "http://b/2.jpg)"}},
        // the second candidate starts inside the first match, so it is not a match of its own
        {kBracketedAddress, "http://a http://b/2.jpg)", {"http://a http://b/2.jpg)"}},
        {"aba", "ababa", {"aba"}},
        {"aba", "abaaba", {"aba", "aba"}},
        // nothing found: no list entries
        {kQuotedAddress, "no address here", {}},
        {kQuotedAddress, "http without a quote", {}},
        // case matters
        {kQuotedAddress, "HTTP://a\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.text);
        EXPECT_EQ(RegexMatchTexts(RegexCompile(c.pattern), c.text), c.expected);
    }
}

TEST(Regex, OffsetsCountBytesOfTheWholeText)
{
    const std::string first = "http://a\"";
    const std::string second = "http://bb\"";
    // Each CD BC is one character but two bytes. The second address starts at byte 16; counting
    // characters would give 14.
    const std::string text = "\xCD\xBC " + first + " \xCD\xBC " + second + " \xCD\xBC";
    const std::vector<RegexMatch> matches = RegexSearchAll(RegexCompile(kQuotedAddress), text);
    EXPECT_EQ(spans(matches),
              (std::vector<std::pair<std::size_t, std::size_t>>{
                  {text.find(first), first.size()}, {text.find(second), second.size()}}));
}

TEST(Regex, GbkBytesAreMatchedOneByOne)
{
    const std::string text = "a\xD6\xD0"
                             "b"; // a, one two-byte character, b
    struct Case {
        std::string pattern;
        TextList expected;
    };
    // One "." covers one byte, so the two-byte character needs two of them. The class [\x80-\xFF]
    // likewise finds its halves as two separate matches.
    const std::vector<Case> cases = {
        {"a..b", {text}},
        {"a.b", {}},
        {"\xD6\xD0", {"\xD6\xD0"}},
        {"\xD0"
         "b",
         {"\xD0"
          "b"}}, // a match may start on the second byte of a character
        {"[\\x80-\\xFF]", {"\xD6", "\xD0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(RegexMatchTexts(RegexCompile(c.pattern), text), c.expected);
    }
}

TEST(Regex, InvalidPatternMatchesNothing)
{
    // An unclosed group or class, a repeat with nothing to repeat, and bounds whose minimum
    // exceeds the maximum. Compiling must report them through valid() and not by throwing.
    for (const std::string bad : {"(", "http(.*?\"", "[a-", "*x", "a{2,1}"}) {
        const RegexPattern pattern = RegexCompile(bad);
        EXPECT_FALSE(pattern.valid()) << bad;
        // The text contains "(", "[a-" and "*x" as they stand, so falling back to a plain text
        // search would be noticed.
        EXPECT_TRUE(RegexSearchAll(pattern, "( [a- *x aa http\"").empty()) << bad;
        EXPECT_TRUE(RegexMatchTexts(pattern, "( [a- *x aa http\"").empty()) << bad;
    }
    EXPECT_FALSE(RegexPattern().valid());
    // A default-built pattern may be searched with and behaves like an invalid one.
    EXPECT_TRUE(RegexSearchAll(RegexPattern(), "anything").empty());
}

TEST(Regex, MatchTextIsTheWholeMatchNotAGroup)
{
    const RegexPattern pattern = RegexCompile("src=\"(http[^\"]*)\"");
    const std::string text = "<img src=\"http://x/1.jpg\">";

    const std::vector<RegexMatch> matches = RegexSearchAll(pattern, text);

    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(RegexMatchText(matches[0], text), "src=\"http://x/1.jpg\"");
}

TEST(Regex, UnmatchedGroupHasNoPosition)
{
    const std::string text = "b";
    const std::vector<RegexMatch> matches = RegexSearchAll(RegexCompile("(a)?(b)"), text);

    ASSERT_EQ(matches.size(), 1u);
    // A group that took no part keeps its place in the list, so group numbers do not shift: (a)?
    // is entry 0 with npos and length 0, and (b) is entry 1.
    ASSERT_EQ(matches[0].groups.size(), 2u);
    EXPECT_EQ(matches[0].groups[0].first, std::string_view::npos);
    EXPECT_EQ(matches[0].groups[0].second, 0u);
    EXPECT_EQ(matches[0].groups[1], std::make_pair(std::size_t{0}, std::size_t{1}));
}

TEST(Regex, EmptyMatchesMoveOnAndEnd)
{
    // "x*" can match nothing, as it does before the "a". If the search resumed at the same offset
    // after that, it would not end.
    const std::string text = "axxb";
    const std::vector<RegexMatch> matches = RegexSearchAll(RegexCompile("x*"), text);

    ASSERT_FALSE(matches.empty());
    // Strictly rising offsets show that the search moves on after each match, including an empty
    // one.
    for (std::size_t i = 1; i < matches.size(); ++i)
        EXPECT_GT(matches[i].offset, matches[i - 1].offset);
    // Equality is allowed, because an empty match may sit at the very end of the text.
    EXPECT_LE(matches.back().offset, text.size());
    EXPECT_EQ(RegexMatchTexts(RegexCompile("x*"), text).size(), matches.size());
    EXPECT_NE(std::find_if(matches.begin(), matches.end(),
                           [&](const RegexMatch& m) { return RegexMatchText(m, text) == "xx"; }),
              matches.end());
}

TEST(Regex, RunawaySearchKeepsEarlierMatches)
{
    // The second search backtracks beyond Boost's bounds and gives up.
    const std::string text = "ab" + std::string(60, 'a');
    // "ab" is found first. The 60 letters after it contain no "b", and the nested repeats can
    // divide them in a vast number of ways. Giving up has to end the search quietly and keep the
    // match already found.
    EXPECT_EQ(RegexMatchTexts(RegexCompile("(a*)*b"), text), TextList{"ab"});
}

TEST(Regex, MatchTextOutsideTheTextIsEmpty)
{
    // Filled in by hand, since a match can be paired with a text other than the one it came from.
    // An offset past the end gives "", and a length that runs over is cut: offset 3 of "short"
    // leaves "rt".
    RegexMatch beyond;
    beyond.offset = 10;
    beyond.length = 3;
    EXPECT_EQ(RegexMatchText(beyond, "short"), "");

    RegexMatch tail;
    tail.offset = 3;
    tail.length = 10;
    EXPECT_EQ(RegexMatchText(tail, "short"), "rt");
}

TEST(Md5Hex, Rfc1321TestSuite)
{
    // MD5 works on 64-byte blocks. The last input has 80 bytes and spills into a second block, and
    // the one of 62 needs a second block for its padding.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : vectors)
        EXPECT_EQ(Md5Hex(input), digest) << '"' << input << '"';
}

TEST(Md5Hex, ZeroBytesAreHashed)
{
    EXPECT_EQ(Md5Hex(std::string(1, '\0')), "93b885adfe0da089cdf634904fd59f71");
    // Hashing must neither skip a zero byte, which would make this equal to "ab", nor stop at it,
    // which would make the next pair equal.
    EXPECT_NE(Md5Hex(std::string("a\0b", 3)), Md5Hex("ab"));
    EXPECT_NE(Md5Hex(std::string("a\0b", 3)), Md5Hex(std::string("a\0c", 3)));
}

TEST(Md5Hex, AlwaysThirtyTwoLowercaseHexDigits)
{
    std::string block;
    // The lengths 0 to 299 pass several 64-byte block boundaries and the lengths just before them,
    // where the padding needs another block.
    for (int length = 0; length < 300; ++length) {
        const std::string digest = Md5Hex(block);
        // The size would fall short if a digest byte below 0x10 were printed without its leading
        // zero.
        ASSERT_EQ(digest.size(), 32u) << length;
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
        // Grows the input by one byte per round. The cast keeps the low eight bits, so the values
        // run 11, 48, 85 and so on, and repeat only after 256 rounds.
        block.push_back(static_cast<char>(length * 37 + 11));
    }
}

} // namespace
} // namespace taotu::runtime
