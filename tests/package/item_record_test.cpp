#include <gtest/gtest.h>

#include <string>

#include "fixture/test_paths.h"
#include "package/item_record.h"
#include "package/package_format.h"
#include "runtime/digest.h"

namespace taotu::testing
{
namespace
{

using namespace package;
using runtime::Md5Hex;
using runtime::TxtUpper;

const std::string kDesc = "\"descUrl\":\"x\" ";
const std::string kDynamic = "g_config.dynamicScript(\"x\" ";

TEST(ItemRecord, LayoutGateAndAddress)
{
    EXPECT_EQ(pageLayout(kDesc + kDynamic), PageLayout::DescUrl);
    EXPECT_EQ(pageLayout(kDynamic), PageLayout::DynamicScript);
    EXPECT_EQ(pageLayout("<html>"), PageLayout::Plain);
    EXPECT_TRUE(pageExcluded("<div class=\"price-title ladder-1\">"));
    EXPECT_FALSE(pageExcluded("<div class=\"price-title ladder-2\">"));
    EXPECT_TRUE(addressExportable("http://item.taobao.com/item.htm?id=1"));
    EXPECT_TRUE(addressExportable("http://detail.1688.com/offer/3.html"));
    EXPECT_FALSE(addressExportable("http://shop.taobao.com/"));
}

TEST(ItemRecord, LocationPriceBrandModelNickAndSubtitle)
{
    const std::string hz = gbk("浙江杭州");
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    } cases[] = {
        {"location after region", *locationOf(kDesc + "region\" value=\"" + hz + "\"", ""), hz},
        {"location from the script", *locationOf(kDynamic, "x({location:'" + hz + "',d:1})"), hz},
        {"location of a plain page without spaces",
         *locationOf("<span class=\"delivery-addr\">" + gbk("浙江 杭州") + "</span>", ""), hz},
        {"price range", priceOf(kDesc + "&yen;12.00 - 25.00</span>"), "12.00"},
        {"price in the script layout", priceOf(kDynamic + "tb-rmb-num\">59.00</em>"), "59.00"},
        {"price of a plain page", priceOf("<b class=\"price\">7</b>"), "7"},
        {"no price", priceOf("<b>7</b>"), "0"},
        {"descUrl without its price marker", priceOf(kDesc), "0"},
        {"brand and model",
         brandAndModelOf(gbk("品牌:&nbsp;ABC </li><li>型号: X1</li>"), "id=1").inputValues,
         gbk("ABC;型号;X1;")},
        {"model alone", brandAndModelOf(gbk("型号:X1</li>"), "id=1").inputValues, gbk(";型号;X1;")},
        {"model is the merchant code", brandAndModelOf(gbk("型号:X1</li>"), "id=1").outerId, "X1"},
        {"no model gives one space", brandAndModelOf("", "id=1").outerId, " "},
        {"a template model gives one space", brandAndModelOf(gbk("型号:{m}</li>"), "id=1").outerId,
         " "},
        {"brand as references",
         brandAndModelOf(gbk("品牌:&#20320;&#22909;</li>"), "id=1").inputValues,
         "\xC4\xE3\xBA\xC3"},
        {"1688 has no user input",
         brandAndModelOf(gbk("品牌:A</li>型号:B</li>"), "http://detail.1688.com/offer/3.html")
             .inputValues,
         ""},
        {"nick decoded", sellerNickOf("data-nick=\"%E5%BA%97\"", "id=1"), gbk("店")},
        {"nick on 1688 stays", sellerNickOf("data-nick=\"%E5%BA%97\"", "1688.com/?id=1"),
         "%E5%BA%97"},
        {"no nick", sellerNickOf("", "id=1"), ""},
        {"subtitle", subtitleOf(gbk("<p class=\"tb-subtitle\"> 好 货 </p><p>x</p>")), gbk("好货")},
        {"first paragraph", subtitleOf("<p>a\tb\r\nc&nbsp;</p>"), "abc"},
        {"no paragraph", subtitleOf("<div>"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;

    EXPECT_FALSE(locationOf(kDesc, "").has_value());
    EXPECT_FALSE(locationOf(kDynamic, "").has_value());
    EXPECT_FALSE(locationOf("", "").has_value());
    EXPECT_EQ(locationScriptAddress(kDynamic + "{var b=\"http://l/1\""), "http://l/1");
    EXPECT_FALSE(locationScriptAddress(kDesc + "{var b=\"http://l/1\"").has_value());
}

TEST(ItemRecord, SalePropertiesInReverseWithNamesAndSwatches)
{
    const std::string page = "<li data-value=\"a\" title=\"x\"></li>"
                             "<li data-value=\"b\" title=\"y\" style=\"background:url(http://i/"
                             "b.jpg_30x30.jpg\" ></li>"
                             "<li data-value=\"c\"><span>z</span></li>";
    const SaleProperties p = salePropertiesOf(page);
    EXPECT_TRUE(p.present);
    EXPECT_EQ(p.cateProps, "c;b;a;");
    EXPECT_EQ(p.propAlias, "c:z;b:y;a:x;");
    const std::string name = TxtUpper(Md5Hex("b.jpg"));
    EXPECT_EQ(p.pictureEntries, name + ":2:0:b|;");
    ASSERT_EQ(p.pictures.size(), 1u);
    EXPECT_EQ(p.pictures[0].address, "http://i/b.jpg");
    EXPECT_EQ(p.pictures[0].fileName, name + ".tbi");

    // A style that names no picture address gives no swatch to fetch; the value stays.
    const SaleProperties quoted =
        salePropertiesOf("<li data-value=\"q\" style=\"background:url('http://i/q.jpg'\" ></li>"
                         "<li data-value=\"r\" style=\"background:url(//i/r.jpg\" ></li>");
    EXPECT_EQ(quoted.cateProps, "r;q;");
    EXPECT_TRUE(quoted.pictures.empty());
    EXPECT_TRUE(quoted.pictureEntries.empty());

    EXPECT_FALSE(salePropertiesOf("<li>").present);
    // Two markers in a row leave an empty piece, which names no value.
    EXPECT_EQ(salePropertiesOf("<li data-value=\"<li data-value=\"v\">").cateProps, "v;");
}

TEST(ItemRecord, MainPicturesOfTheFirstLayoutThePageUses)
{
    const std::string a = "<ul><li class=\"tb-selected\"><img src=\"http://i/1.jpg_60x60q90.jpg\">"
                          "<img src=\"http://i/2.jpg_60x60q90.jpg\"></ul>"
                          "<img src=\"http://i/9.jpg_50x50.jpg\">";
    MainPictures m = mainPicturesOf(a);
    ASSERT_EQ(m.pictures.size(), 2u);
    EXPECT_EQ(m.pictures[1].address, "http://i/2.jpg");
    EXPECT_EQ(m.pictures[1].fileName, Md5Hex("2.jpg") + ".tbi");
    EXPECT_EQ(m.entries, Md5Hex("1.jpg") + ":1:0:|;" + Md5Hex("2.jpg") + ":1:1:|;");

    const std::string c =
        "<ul class=\"nav nav-tabs fd-clr\"><li><img src=\"http://c/O1.64x64.jpg\">"
        "</li></ul>";
    m = mainPicturesOf(c);
    ASSERT_EQ(m.pictures.size(), 1u);
    EXPECT_EQ(m.pictures[0].address, "http://c/O1.jpg");
    EXPECT_EQ(m.entries, Md5Hex("O1") + ":1:0:|;");

    // The thumbnail marker without its block: no pictures, no crash.
    EXPECT_TRUE(mainPicturesOf("x_60x60q90.jpg").pictures.empty());
    EXPECT_TRUE(mainPicturesOf(".64x64.jpg").pictures.empty());
    EXPECT_TRUE(mainPicturesOf("").entries.empty());
}

// Real galleries of those years mix thumbnail sizes: a piece without the layout's marker runs
// on through the markup to the next address. It is read up to the first byte no address holds;
// what is then no picture is left out, and the positions stay consecutive.
TEST(ItemRecord, AGalleryOfMixedThumbnailsNamesOnlyPictureAddresses)
{
    const std::string page = "<ul id=\"J_UlThumb\"><li class=\"tb-selected\"><img src=\""
                             "http://img01.taobaocdn.com/bao/uploaded/i1/T1main.jpg_50x50.jpg\">"
                             "</li>\r\n<li><img src=\""
                             "http://img01.taobaocdn.com/bao/uploaded/i1/T1abc.jpg_60x60.jpg\">"
                             "</li>\r\n<li><a href=\"http://item.taobao.com/item.htm?id=1\">"
                             "</a></li>\r\n<li><img src=\""
                             "http://img01.taobaocdn.com/bao/uploaded/i1/T1last.jpg_50x50.jpg\">"
                             "</li></ul>";
    const MainPictures m = mainPicturesOf(page);
    ASSERT_EQ(m.pictures.size(), 3u);
    EXPECT_EQ(m.pictures[0].address, "http://img01.taobaocdn.com/bao/uploaded/i1/T1main.jpg");
    EXPECT_EQ(m.pictures[1].address, "http://img01.taobaocdn.com/bao/uploaded/i1/T1abc.jpg");
    EXPECT_EQ(m.pictures[1].fileName, Md5Hex("T1abc.jpg") + ".tbi");
    EXPECT_EQ(m.pictures[2].address, "http://img01.taobaocdn.com/bao/uploaded/i1/T1last.jpg");
    EXPECT_EQ(m.entries, Md5Hex("T1main.jpg") + ":1:0:|;" + Md5Hex("T1abc.jpg") + ":1:1:|;" +
                             Md5Hex("T1last.jpg") + ":1:2:|;");
    for (const PackagePicture& picture : m.pictures)
        EXPECT_EQ(picture.address.find_first_of("\"<> \r\n"), std::string::npos) << picture.address;
}

TEST(ItemRecord, TheRecordNamesOnlyPicturesWhoseFilesAreThere)
{
    RecordFields f;
    const std::string a = Md5Hex("a.jpg"), b = Md5Hex("b.jpg"), c = Md5Hex("c.jpg");
    const std::string s = TxtUpper(Md5Hex("s.jpg")), t = TxtUpper(Md5Hex("t.jpg"));
    f.pictures =
        a + ":1:0:|;" + b + ":1:1:|;" + c + ":1:2:|;" + s + ":2:0:1:2|;" + t + ":2:0:1:3|;";
    f.pictureStatus = PictureStatusList(5, 2);
    const RecordFields whole = f;

    keepExistingPictures(f, [](std::string_view) { return true; });
    EXPECT_EQ(f.pictures, whole.pictures);
    EXPECT_EQ(f.pictureStatus, whole.pictureStatus);

    keepExistingPictures(f, [&](std::string_view name) { return name != b + ".tbi"; });
    EXPECT_EQ(f.pictures, a + ":1:0:|;" + c + ":1:1:|;" + s + ":2:0:1:2|;" + t + ":2:0:1:3|;");
    EXPECT_EQ(f.pictureStatus, "2;2;2;2;");

    // Without its property pictures the status flag goes back to 1.
    keepExistingPictures(f, [&](std::string_view name) { return name == a + ".tbi"; });
    EXPECT_EQ(f.pictures, a + ":1:0:|;");
    EXPECT_EQ(f.pictureStatus, "1;");
}

TEST(ItemRecord, SkuTable)
{
    const std::string page = "skuMap:{\";1:2;\":{\"price\":\"9.50\",\"stock\":7},"
                             "\";1:3;\":{\"price\":\"8\",\"stock\":\"0\"}} http://";
    EXPECT_EQ(skuListOf(page, "id=1"), "8:\"0\"::1:3;9.50:7::1:2;");
    EXPECT_EQ(skuListOf(page, "http://detail.1688.com/offer/1.html"), "");
    EXPECT_EQ(skuListOf("", "id=1"), "");
    // Pieces that lack the price or stock markers give empty texts, not a crash.
    EXPECT_EQ(skuListOf("skuMap\";k", "id=1"), ":::k;");
    EXPECT_EQ(PictureStatusList(3, 2), "2;2;2;");
    EXPECT_EQ(PictureStatusList(0, 1), "");
}

TEST(ItemRecord, APageWithoutMarkersGivesTheDefaultRecord)
{
    const RecordInput in{"http://item.taobao.com/item.htm?id=5",
                         "<html></html>",
                         "5",
                         "T",
                         "",
                         "2014-3-5 9:7:2",
                         "2014-3-5 9:7:3",
                         ""};
    const std::string record =
        SerializeRecord(assembleRecord(in, salePropertiesOf(in.pageText), mainPicturesOf("")));
    EXPECT_EQ(record,
              "\"T\",0,0,0,\"\",\"\",1,0,\"0\",1000,7,2,0.1,0,0.1,0,0,1,1,"
              "\"2014-3-5 9:7:2\",\"\",\"1:0\",0,0,\"2014-3-5 9:7:3\",\"200\",\"\",0,\"\","
              "\"\",\"\",\"20000\",\"\",\" \",\"\",0,5,0,2,,1,20,248,,,0,-1,,2,,,1,,\"\",,;,"
              "1,\"\"");
}

TEST(ItemRecord, AFiftyMegabytePageIsReadWithoutTrouble)
{
    std::string page = kDesc + "&yen;3</span>";
    page.reserve(50u << 20);
    while (page.size() < (50u << 20))
        page += "<div class=\"x\">filler \xD6\xD0\xCE\xC4 text</div>\n";
    page += "<li data-value=\"v\" title=\"n\">";
    const RecordInput in{"id=1", page, "1", "", "", "", "", ""};
    const SaleProperties p = salePropertiesOf(page);
    const std::string record = assembleRecord(in, p, mainPicturesOf(page));
    EXPECT_EQ(priceOf(page), "3");
    EXPECT_EQ(p.cateProps, "v;");
    EXPECT_EQ(p.propAlias, "v:n;");
    EXPECT_EQ(record.substr(0, 20), "||||||,0,0,0,||||||,");
}

} // namespace
} // namespace taotu::testing
