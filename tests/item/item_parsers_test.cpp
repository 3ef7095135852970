/*
 * Pins down the text functions that turn an item page into names, addresses and folders, mostly
 * with tables of input and expected output. The functions need no server or files, so each case is
 * a plain call and the cases don't depend on one another. Together they follow an item's path:
 * folder name and title, addresses harvested from the page, full-size picture addresses and
 * extensions, the description's address and text, and the names of its pictures. Several tables
 * fix the order of the replacement steps, because a different order would give another result for
 * the same input.
 */
#include <gtest/gtest.h>

#include <set>

#include <optional>
#include <string>
#include <vector>

#include "batch/picture_fetch.h"
#include "fixture/test_paths.h"
#include "item/item_parsers.h"
#include "runtime/files.h"

namespace taotu::item
{
namespace
{

using testing::gbk;

// Held in GBK because the functions under test work on GBK bytes. The expected names in the tables
// stay UTF-8 and are converted when compared.
const std::string kSuffix = gbk("_岚舟淘图");

struct NamingCase {
    std::string address;
    std::string itemId;
    std::string folderName; // UTF-8
};

// An "id=" with nothing after it still counts as found: the item number is empty and the folder
// name is the bare suffix, not the clock. Slashes in the number become underscores while its dots
// stay, except that a number of just ".." becomes "__".
TEST(ItemFolderName, CutsTheItemNumberFromTheFirstId)
{
    const std::vector<NamingCase> cases = {
        {"http://item.taobao.com/item.htm?id=123", "123", "123_岚舟淘图"},
        // The first "id=" is the one inside user_id=.
        {"http://item.taobao.com/item.htm?user_id=55&id=123", "55", "55_岚舟淘图"},
        {"http://item.taobao.com/item.htm?id=&x=1", "", "_岚舟淘图"},
        {"http://item.taobao.com/item.htm?id=", "", "_岚舟淘图"},
        // The next "id=" ends the number as a "&" does.
        {"http://detail.tmall.com/item.htm?id=12id=34", "12", "12_岚舟淘图"},
        {"http://detail.1688.com/offer.htm?spm=a&id=77&b=2", "77", "77_岚舟淘图"},
        // A number that would climb out of the batch folder stays one path component.
        {"http://item.taobao.com/item.htm?id=../../x", ".._.._x", ".._.._x_岚舟淘图"},
        {"http://item.taobao.com/item.htm?id=..", "__", "___岚舟淘图"},
    };
    // Each address in the table has an "id=", so no digit of this clock may show up in a result.
    const runtime::LocalDateTime unused{2014, 3, 5, 9, 7, 2};
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.address);
        ItemNaming naming = itemFolderName(c.address, unused, kSuffix);
        EXPECT_EQ(naming.itemId, c.itemId);
        EXPECT_EQ(naming.folderName, gbk(c.folderName));
    }
}

TEST(ItemFolderName, AnAddressWithoutIdIsNamedAfterTheClock)
{
    ItemNaming naming =
        itemFolderName("http://shop.taobao.com/view.htm?x=1", {2014, 3, 5, 9, 7, 2}, kSuffix);
    // The clock's fields are joined without leading zeros: 2014, 3, 5, 9, 7, 2 gives 201435972.
    EXPECT_EQ(naming.folderName, gbk("201435972_岚舟淘图"));
    EXPECT_EQ(naming.itemId, "");
    // "ID=" in capitals is not "id=".
    EXPECT_EQ(itemFolderName("http://x/?ID=5", {2015, 12, 31, 23, 59, 59}, kSuffix).folderName,
              gbk("20151231235959_岚舟淘图"));
}

// An empty title and a missing one differ: "<title></title>" gives an empty string, while a marker
// directly followed by the end of the page or by another "<title>" gives nullopt. The tag is
// matched in lower case only.
TEST(RawTitle, TakesTheTextUpToTheClosingTag)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"<html><title>abc</title><body>", "abc"},
        // No "</title>" before the next "<title>": up to that point.
        {"<title>first<title>second</title>", "first"},
        {"<title>to the end", "to the end"},
        {"<title></title>", ""},
        // A marker with nothing usable after it is "not found", never a crash.
        {"<html><title>", std::nullopt},
        {"<title><title>x</title>", std::nullopt},
        {"<TITLE>capitals</TITLE>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [page, expected] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(rawTitle(page), expected);
    }
}

TEST(CleanTitle, AppliesTheSixStepsInOrder)
{
    // Traced for the first row: "-淘宝网" is removed, then the dash in "ABC-123", the dot becomes a
    // space and the double quote becomes ")". In the last row the shop text is not followed by 天猫,
    // so it isn't removed as a whole: the dash goes, the dot turns into a space and "tmall com" is
    // left.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // The page's ")" arrives as a double quote and leaves as ")" again.
        {"ABC-123 Pro.(2014\"-淘宝网", "ABC123 Pro (2014)"},
        {"AMH男装牛仔裤NZ2508-tmall.com天猫", "AMH男装牛仔裤NZ2508"},
        // "-淘宝网" goes before the dashes do; removing dashes first would leave 淘宝网 behind.
        {"x-淘宝网-y", "xy"},
        // "..." goes before the dots turn into spaces.
        {"a...b.c", "ab c"},
        {"....", " "},
        {"a/b\\c|d*e&f.g@h>i<j《k》", "a b c d e f g h i j k "},
        {"say \"hi\"", "say )hi)"},
        {" :? 天猫 ", " :? 天猫 "},
        {"-tmall.com", "tmall com"},
    };
    for (const auto& [raw, cleaned] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(cleanTitle(gbk(raw)), gbk(cleaned));
    }
}

TEST(CleanTitle, LeavesTheSecondByteOfATwoByteCharacterAlone)
{
    // 乗 is 81 5C in GBK: its second byte is a backslash, which must not become a space.
    const std::string kanji = "\x81\x5C";
    // The input is the bytes 81 5C 5C. Only the last one is a backslash character, so the result
    // is 81 5C 20. The bytes are GBK already and don't pass through gbk.
    EXPECT_EQ(cleanTitle(kanji + "\\"), kanji + " ");
}

TEST(Harvest, MatchesFromHttpToTheNearestQuoteAcrossLines)
{
    // Each match keeps its closing quote, or its ")" in a style sheet, and leaves the removal to
    // the later cleaning step. The trailing "http:no-quote" has no quote after it and is dropped,
    // as is "/e.gif", which doesn't start with http.
    const std::string text = "<a href=\"http://a/1.jpg\"> x http://b/\r\n2.png\" http:no-quote";
    EXPECT_EQ(harvestAddresses(text), (TextList{"http://a/1.jpg\"", "http://b/\r\n2.png\""}));
    EXPECT_EQ(harvestStyleSheetPictures("url(http://a/b.jpg) url(https://c/d.png) url(/e.gif)"),
              (TextList{"http://a/b.jpg)", "https://c/d.png)"}));
}

TEST(ItemFolderPath, JoinsRootBatchAndItemWithOneSeparatorEach)
{
    const std::string sep(runtime::kPathSeparator);
    const std::string root = sep + "pics";
    // The root is tried with and without its trailing separator, and both must give the same paths
    // with no doubled separator. An empty item name makes the item path equal to the batch path.
    for (const std::string& r : {root, root + sep}) {
        SCOPED_TRACE(r);
        ItemPaths paths = itemFolderPath(r, "B", "123_x");
        EXPECT_EQ(paths.batchPath, root + sep + "B" + sep);
        EXPECT_EQ(paths.itemPath, root + sep + "B" + sep + "123_x" + sep);
        EXPECT_EQ(itemFolderPath(r, "B", "").itemPath, root + sep + "B" + sep);
    }
}

// A slash at the very end is passed over, so ".../i1/" gives "i1" and not an empty name. A query
// stays part of the piece.
TEST(LastAddressPart, IsThePieceAfterTheLastSlash)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://img.alicdn.com/i1/abc.jpg", "abc.jpg"},
        {"http://img.alicdn.com/i1/", "i1"},
        {"abc.jpg", "abc.jpg"},
        {"http://a/e?f=.jpg", "e?f=.jpg"},
        {"", ""},
    };
    for (const auto& [address, part] : cases)
        EXPECT_EQ(batch::lastAddressPart(address), part) << address;
}

TEST(FullSizePictureAddress, RemovesQuotesAndThumbnailSuffixesInTableOrder)
{
    // The inputs end in a double quote because the harvest leaves it on. Quotes, apostrophes and
    // ")" are removed wherever they stand, as in "a'b).jpg". Two suffixes in a row both go:
    // "abc.jpg_400x400.jpg_.webp" comes down to "abc.jpg".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://i/i1/abc.jpg_60x60.jpg\"", "http://i/i1/abc.jpg"},
        {"http://i/abc.jpg_.webp\"", "http://i/abc.jpg"},
        {"http://i/abc.summ.jpg\"", "http://i/abc.jpg"},
        {"http://i/abc.jpg_40x40q90.jpg\"", "http://i/abc.jpg"},
        {"http://i/abc.jpg_60x60q90.jpg\"", "http://i/abc.jpg"},
        {"http://i/abc.jpg_310x310.jpg\"", "http://i/abc.jpg"},
        // Row 17 removes the whole suffix before row 19 could cut its middle.
        {"http://i/abc.jpg_64x64.jpg\"", "http://i/abc.jpg"},
        {"http://i/abc.64x64.jpg\"", "http://i/abc.jpg"},
        {"http://i/abc.32x32.png\"", "http://i/abc.png"},
        {"http://i/abc.310x310.gif\"", "http://i/abc.gif"},
        {"http://i/abc.80x80.jpg\"", "http://i/abc.jpg"},
        {"http://i/abc.400x400.jpg\"", "http://i/abc.jpg"},
        {"http://i/abc.jpg_400x400.jpg_.webp\"", "http://i/abc.jpg"},
        {"http://i/a'b).jpg\"", "http://i/ab.jpg"},
        // Capitals are another text.
        {"http://i/abc.JPG_60X60.JPG\"", "http://i/abc.JPG_60X60.JPG"},
    };
    for (const auto& [match, address] : cases)
        EXPECT_EQ(fullSizePictureAddress(match), address) << match;
}

TEST(MainPictureExtensions, TestsEachExtensionOnItsOwn)
{
    // An extension counts wherever it occurs in the address, even inside a query, and one address
    // can give several. The results come as .jpg, .png, .gif whatever their order in the address,
    // as "a.gif.png.jpg" shows.
    const std::vector<std::pair<std::string, TextList>> cases = {
        {"http://i/a.jpg", {".jpg"}},
        {"http://i/a.png", {".png"}},
        {"http://i/a.gif", {".gif"}},
        {"http://i/a.jpg?x.png", {".jpg", ".png"}},
        {"http://i/a.gif.png.jpg", {".jpg", ".png", ".gif"}},
        {"http://i/show?f=.jpg", {".jpg"}},
        {"http://i/a.JPG", {}},
        {"http://i/a.webp", {}},
    };
    for (const auto& [address, extensions] : cases)
        EXPECT_EQ(mainPictureExtensions(address), extensions) << address;
}

// Unlike the main picture test, this function gives a single extension, chosen by rank and not by
// position: "a.png?.jpg" is .jpg although .png comes first. Without a known lower-case extension
// the result is nullopt.
TEST(PictureExtension, PrefersJpgThenGifThenPng)
{
    EXPECT_EQ(pictureExtension("http://i/a.png.gif"), ".gif");
    EXPECT_EQ(pictureExtension("http://i/a.png?.jpg"), ".jpg");
    EXPECT_EQ(pictureExtension("http://i/a.png"), ".png");
    EXPECT_EQ(pictureExtension("http://i/a.PNG"), std::nullopt);
}

// One page with the address each of the three sources should find in it. An optional left as {}
// means that this source finds none.
struct SourceCase {
    std::string page;
    std::optional<std::string> dynamicScript;
    std::optional<std::string> descUrl;
    std::optional<std::string> tfsUrl;
};

// The sources are searched independently, so a page with all three markers gives three addresses.
// An address without a scheme is returned as it stands, and an empty one counts as none.
// Apostrophes are accepted around the data-tfs-url address but not around the dynamicScript one.
TEST(DescriptionAddress, CutsEachSourceAfterItsMarker)
{
    // Pages as the page step leaves them: every ")" is already a double quote.
    const std::vector<SourceCase> cases = {
        {"g_config.dynamicScript(\"http://d/1.js\"\";", "http://d/1.js", {}, {}},
        {"{\"descUrl\":\"http://d/2.js\",\"x\":1}", {}, "http://d/2.js", {}},
        {"<div data-tfs-url=\"http://d/3.js\">", {}, {}, "http://d/3.js"},
        {"g_config.dynamicScript(\"http://d/1\"\" \"descUrl\":\"http://d/2\" "
         "data-tfs-url=\"http://d/3\"",
         "http://d/1", "http://d/2", "http://d/3"},
        // Real pages write the address with spaces around the colon and in apostrophes too.
        {"\"descUrl\": \"//d/2.js\"", {}, "//d/2.js", {}},
        // A marker with nothing usable after it names no description.
        {"descUrl", {}, {}, {}},
        {"\"descUrl\":\"", {}, {}, {}},
        {"\"descUrl\":\"\"", {}, {}, {}},
        {"data-tfs-url='http://d/3.js'", {}, {}, "http://d/3.js"},
        {"g_config.dynamicScript(\"", {}, {}, {}},
        {"g_config.dynamicScript('http://d/1.js'", {}, {}, {}},
        {"DESCURL\":\"http://d/2", {}, {}, {}},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(descriptionAddress(c.page, DescriptionSource::DynamicScript), c.dynamicScript);
        EXPECT_EQ(descriptionAddress(c.page, DescriptionSource::DescUrl), c.descUrl);
        EXPECT_EQ(descriptionAddress(c.page, DescriptionSource::TfsUrl), c.tfsUrl);
    }
}

TEST(CleanDescription, UnwrapsTheScriptVariable)
{
    // In the C++ literal, "\\\r\n" is one backslash and a line break; only the backslash after
    // "</p>" goes and the break stays. The next case shows that "';" is removed in the middle of
    // the text too, and the one after it that a capital "</P>" doesn't match.
    EXPECT_EQ(cleanDescription("var desc='<p>x</p>\\\r\n<p>y</p>';"), "<p>x</p>\r\n<p>y</p>");
    EXPECT_EQ(cleanDescription("<p>a';b</p>\\</p>\\"), "<p>ab</p></p>");
    EXPECT_EQ(cleanDescription("<P>x</P>\\"), "<P>x</P>\\");
    EXPECT_EQ(cleanDescription(""), "");
}

TEST(DescriptionPictureName, LettersForTensAndDigitsPerSource)
{
    std::vector<std::string> first, third;
    // Passing k for both numbers makes the two schemes comparable. For the first, picture 12 has
    // letter (12 - 1) / 10 = 1, so B, and digit (12 - 1) % 10 = 1, giving B1. The third source
    // counts its digits from 1 to 10, so the same picture is B2 and the tenth is A10.
    for (int k = 1; k <= 12; ++k) {
        first.push_back(descriptionPictureName(DescriptionSource::DescUrl, k, k, ".jpg"));
        third.push_back(descriptionPictureName(DescriptionSource::TfsUrl, k, k, ".jpg"));
    }
    EXPECT_EQ(first, (std::vector<std::string>{"A0.jpg", "A1.jpg", "A2.jpg", "A3.jpg", "A4.jpg",
                                               "A5.jpg", "A6.jpg", "A7.jpg", "A8.jpg", "A9.jpg",
                                               "B0.jpg", "B1.jpg"}));
    EXPECT_EQ(third, (std::vector<std::string>{"A1.jpg", "A2.jpg", "A3.jpg", "A4.jpg", "A5.jpg",
                                               "A6.jpg", "A7.jpg", "A8.jpg", "A9.jpg", "A10.jpg",
                                               "B1.jpg", "B2.jpg"}));
    // The letter follows k, the third source's digits follow n.
    EXPECT_EQ(descriptionPictureName(DescriptionSource::TfsUrl, 12, 3, ".gif"), "B3.gif");
    // Picture 260 is the last one the alphabet covers: 259 / 10 = 25 is Z and 259 % 10 = 9. The
    // second number, 1, has no effect for this source.
    EXPECT_EQ(descriptionPictureName(DescriptionSource::DynamicScript, 260, 1, ".png"), "Z9.png");
    // Past Z9 the name is "Z" and the picture's own number.
    EXPECT_EQ(descriptionPictureName(DescriptionSource::DynamicScript, 261, 1, ".png"), "Z261.png");
    EXPECT_EQ(descriptionPictureName(DescriptionSource::TfsUrl, 301, 7, ".gif"), "Z301.gif");
}

TEST(DescriptionPictureName, PastTheAlphabetNamesStayUniquePrintableAndVisible)
{
    for (DescriptionSource source : kDescriptionSources) {
        // Names need to be unique within one source only. Across sources they repeat: A1.jpg is
        // the second picture of DescUrl and the first of TfsUrl.
        std::set<std::string> seen;
        // 2600 is ten times the 260 names that letters and digits can form, so most of the loop
        // runs in the part where the name carries the picture's own number.
        for (int k = 1; k <= 2600; ++k) {
            const std::string name = descriptionPictureName(source, k, k, ".jpg");
            ASSERT_TRUE(seen.insert(name).second) << "name taken twice: " << name << " at " << k;
            ASSERT_FALSE(name.empty());
            // A leading dot would hide the file on Unix-like systems.
            ASSERT_NE(name.front(), '.') << k;
            // The range leaves out spaces, control characters and bytes outside ASCII, and the
            // list below leaves out characters that separate paths or that file systems and shells
            // treat specially.
            for (char c : name) {
                ASSERT_TRUE(c > 0x20 && c < 0x7F) << k << ": " << name;
                ASSERT_EQ(std::string("/\\*?[]:<>|\"").find(c), std::string::npos) << name;
            }
        }
    }
    // 271 to 280 and 301 to 310 both used to become "_0.jpg" ... "_9.jpg".
    EXPECT_NE(descriptionPictureName(DescriptionSource::DescUrl, 271, 1, ".jpg"),
              descriptionPictureName(DescriptionSource::DescUrl, 301, 1, ".jpg"));
}

TEST(CleanStyleSheetCandidate, RemovesQuotesThenSmallThumbnails)
{
    // A candidate may end in a double quote, an apostrophe or ")", depending on what closed its
    // address, and each of them is removed. A style sheet address without a thumbnail suffix loses
    // nothing else.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://a/s/item.css\"", "http://a/s/item.css"},
        {"http://a/x.jpg_30x30.jpg\"", "http://a/x.jpg"},
        {"http://a/x.jpg_160x160.jpg'", "http://a/x.jpg"},
        {"http://a/x.jpg_40x40.jpg)", "http://a/x.jpg"},
        {"http://a/x.jpg_.webp\"", "http://a/x.jpg"},
        // Only these four thumbnail forms: the page step's longer table does not apply here.
        {"http://a/x.jpg_60x60.jpg\"", "http://a/x.jpg_60x60.jpg"},
    };
    for (const auto& [candidate, cleaned] : cases)
        EXPECT_EQ(cleanStyleSheetCandidate(candidate), cleaned) << candidate;
}

} // namespace
} // namespace taotu::item
