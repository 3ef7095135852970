/*
 * Checks the small conversions that turn page text into package text: time stamps, numeric
 * references, percent escapes, UTF-8 and UTF-16LE to GBK, and the removal of links. The cases
 * share no state; each calls its function while the table is built, and the loop below compares
 * the results. Expected GBK text is written as byte escapes, so it does not depend on the encoding
 * of the source.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture/test_paths.h"
#include "package/package_text.h"

namespace taotu::testing
{
namespace
{

using namespace package;
using namespace std::string_literals;

TEST(PackageText, FormatTimeStampWritesNumbersWithoutLeadingZeros)
{
    // Only single digits lose their zero: 09:07:02 becomes 9:7:2, while 23:59:59 stays whole.
    struct Case {
        runtime::LocalDateTime when;
        std::string text;
    } cases[] = {
        {{2014, 3, 5, 9, 7, 2}, "2014-3-5 9:7:2"},
        {{2015, 12, 31, 23, 59, 59}, "2015-12-31 23:59:59"},
        {{2016, 1, 1, 0, 0, 0}, "2016-1-1 0:0:0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimeStamp(c.when), c.text);
}

TEST(PackageText, EncodingHelpersOnTheirEdgeCases)
{
    // The functions treat plain input differently: PercentDecode hands "abc" back, but
    // DecodeNumericEntities gives nothing for "Nike". PercentDecode also leaves the charset alone,
    // so %E5%BA%97 becomes three UTF-8 bytes, which Utf8ToAnsi would then turn into B5 EA. Inputs
    // with a zero byte carry the s suffix, because a plain literal would be cut at that byte
    // before the function saw it. Some literals are split since a hex escape swallows every hex
    // digit behind it, and the A would join \xEA.
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    } cases[] = {
        {"references to ASCII", DecodeNumericEntities("&#65;&#66;"), "AB"},
        {"references to GBK", DecodeNumericEntities("&#20320;&#22909;"), "\xC4\xE3\xBA\xC3"},
        {"no start marker", DecodeNumericEntities("Nike"), ""},
        {"empty", DecodeNumericEntities(""), ""},
        {"text around a reference is lost", DecodeNumericEntities("Nike&#20320;"), ""},
        {"zero gives nothing", DecodeNumericEntities("&#0;&#65;"), "A"},
        {"above 65535: the one character, ? when GBK lacks it",
         DecodeNumericEntities("&#128512;&#65;"), "?A"},
        {"above 65535 that GBK holds (CJK extension B is not in GBK)",
         DecodeNumericEntities("&#131072;"), "?"},
        {"a lone surrogate code", DecodeNumericEntities("&#55357;"), "?"},
        {"beyond Unicode", DecodeNumericEntities("&#2000000;"), "?"},
        {"negative", DecodeNumericEntities("&#-5;"), "?"},
        {"other markers", DecodeNumericEntities("[65][66]", "[", "]"), "AB"},

        {"percent escape", PercentDecode("a%41b"), "aAb"},
        {"no escape", PercentDecode("abc"), "abc"},
        {"zero byte ends the text", PercentDecode("%00x"), ""},
        {"escaped UTF-8 bytes", PercentDecode("%E5%BA%97"), "\xE5\xBA\x97"},
        {"a % without two hex digits stays", PercentDecode("100%"), "100%"},
        {"a % with one hex digit stays", PercentDecode("%4"), "%4"},
        {"a % before non-hex stays", PercentDecode("%zz%41"), "%zzA"},
        {"GBK bytes pass", PercentDecode("\xB5\xEA%41"),
         "\xB5\xEA"
         "A"},

        {"UTF-8 to GBK", Utf8ToAnsi("\xE5\xBA\x97"), "\xB5\xEA"},
        {"UTF-8 emoji", Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z"},
        {"half-width katakana", Utf8ToAnsi("\xEF\xBD\xB1"), "?"},
        {"not UTF-8", Utf8ToAnsi("\xB5\xEA"), "??"},
        {"UTF-8 up to a zero byte", Utf8ToAnsi("ab\0cd"s), "ab"},

        {"UTF-16LE", WideToAnsi("\x60\x4F\x7D\x59"s), "\xC4\xE3\xBA\xC3"},
        {"UTF-16LE up to a zero unit", WideToAnsi("A\0\0\0B\0"s), "A"},
        {"UTF-16LE surrogate pair", WideToAnsi("\x3D\xD8\x00\xDE"s), "?"},
        {"UTF-16LE lone surrogate",
         WideToAnsi("\x3D\xD8"
                    "A\0"s),
         "?A"},
        {"UTF-16LE empty", WideToAnsi(""), ""},

        {"two links with the same tag",
         RemoveHyperlinks("x<a href=\"u\">one</a>y<a href=\"u\">two</a>z"), "xoneytwoz"},
        {"links with different tags",
         RemoveHyperlinks("<a href=1>a</a><a target=_blank href=2>b</a>"), "ab"},
        {"capitals untouched", RemoveHyperlinks("<A HREF=x>y</A>"), "<A HREF=x>y</A>"},
        {"an empty piece between two openings", RemoveHyperlinks("<a <a href=1>x</a>"), "<a x"},
        {"an opening without >", RemoveHyperlinks("x<a href"), "x<a href"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

} // namespace
} // namespace taotu::testing
