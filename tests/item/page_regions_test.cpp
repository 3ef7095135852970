/*
 * Checks which picture addresses are credited to an item when a shop page is cut into regions,
 * first on the parsing functions alone and then through the whole item worker. A page written as a
 * string goes through finish(), which gives the two forms the parsers need. itemOwnMatches() and
 * harvestAddresses() then yield raw matches, and picturesOf() turns these into a set of full-size
 * addresses to compare with the expected ones. The worker tests serve the first generation case
 * from a local server and learn from the saved files which addresses were fetched. An empty
 * optional from itemOwnMatches() means that the caller has to use the whole harvest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixture/test_paths.h"
#include "item/item_harness.h"
#include "item/item_parsers.h"
#include "item/page_forms.h"
#include "item/page_regions.h"

// Small pages in the shapes of the real marketplace generations: each row's item regions give the
// item's pictures, and the shop's, the site's and other items' pictures elsewhere on the page are
// left out.

namespace taotu::item
{
namespace
{

namespace fs = std::filesystem;
using app::Option;
using testing::gbk;

// What the item worker makes of a fetched page before its rules read it.
struct FinishedPage {
    // Kept beside text because the regions are looked up in this form, where ")" still stands,
    // while the addresses are harvested from the other.
    std::string bytes; // addresses made absolute
    std::string text;  // and every ")" a double quote, as the harvest reads it
};

// The order matters: text is made from out.bytes, not from the page, so both forms carry the same
// absolute addresses.
FinishedPage finish(const std::string& page)
{
    FinishedPage out;
    out.bytes = withAbsoluteAddresses(page);
    // One byte replaces one byte, so both strings have the same length and a position in one is
    // the same position in the other. The replacement gives an address in a style such as
    // url(//host/a.jpg_30x30.jpg) a quote to end at, just like an address in an attribute.
    out.text = runtime::TxtReplace(out.bytes, ")", "\"");
    return out;
}

// The full-size picture addresses a list of matches stands for.
std::set<std::string> picturesOf(const TextList& matches)
{
    // A set, because one picture usually stands on a page in several sizes: the booth's 400x400
    // and the thumbnail's 50x50 copy of TB2Dc_ become one entry. A test that has to notice repeats
    // must look at the matches themselves.
    std::set<std::string> out;
    // One match can break up into several addresses, hence the inner loop.
    for (const GbkText& match : matches)
        for (const GbkText& piece : addressesOfMatch(match)) {
            // Size suffixes come in two forms. On Taobao and Tmall a.jpg_400x400.jpg becomes
            // a.jpg, and on 1688 a.220x220.jpg becomes a.jpg. The host is left as it is, so the
            // same file on gd1 and gd2 counts as two pictures. Addresses for which
            // mainPictureExtensions() has no answer are dropped.
            const GbkText address = fullSizePictureAddress(piece);
            if (!mainPictureExtensions(address).empty())
                out.insert(address);
        }
    // An empty list of matches gives an empty set, so callers can use count() without a check
    // first.
    return out;
}

// The expected addresses are compared as plain text with what picturesOf() returns, so they have
// to be written with their scheme and host and without a size suffix. A picture on the page that
// stands in neither list is not checked by the table test.
struct GenerationCase {
    // Compared letter for letter with the name in the recognised regions, so renaming a generation
    // means changing it here too.
    std::string generation;         // the row that must recognise the page
    std::string page;               // UTF-8 here, GBK when read
    std::vector<std::string> item;  // full-size pictures that must be taken
    std::vector<std::string> other; // full-size pictures that must not be
};

// These prefixes end in a slash and take a file name. They fit one host and one directory each,
// which is why pictures of the same item on gd3 or gd4 are written out in full in the cases.
const std::string kTaobaoItem = "https://gd2.alicdn.com/imgextra/i2/108727117/";
const std::string kTmallItem = "https://img.alicdn.com/imgextra/i2/849727411/";
const std::string kOffer = "https://cbu01.alicdn.com/img/ibank/2020/918/704/";

// Three later tests take front() of this list, two of them with a Taobao item address, so the 2014
// to 2018 Taobao page has to stay first. Its pic entry names TB2Dc_ on gd1, which is in neither
// list; the worker test, which wants exactly the item list, is the one that requires it to stay
// out.
std::vector<GenerationCase> generationCases()
{
    // Each case mixes the item's own blocks with blocks of the shop, the description or
    // recommendations, and the colour swatches carry their addresses in a style or a script value
    // instead of an img tag. A new case needs both kinds, since an empty other list would let a
    // row that takes the whole page pass.
    return {
        {"Taobao item page, 2014 to 2018",
         "<html><head><script>var g_config = {\n"
         "  idata : { item : {\n"
         "    pic : '//gd1.alicdn.com/imgextra/i2/108727117/TB2Dc_!!108727117.jpg',\n"
         "    auctionImages    : [\"//gd2.alicdn.com/imgextra/i2/108727117/TB2Dc_!!108727117.jpg\","
         "\"//gd4.alicdn.com/imgextra/i4/108727117/TB2_pw_!!108727117.jpg\"]\n"
         "  } } };</script></head><body>\n"
         "<div id=\"J_DcHead\"><img src=\"//img.alicdn.com/imgextra/i3/2300470837/"
         "TB2qPM_banner.jpg\"></div>\n"
         "<img id=\"J_ImgBooth\" src=\"//gd2.alicdn.com/imgextra/i2/108727117/"
         "TB2Dc_!!108727117.jpg_400x400.jpg\">\n"
         "<ul id=\"J_UlThumb\" class=\"tb-thumb\">"
         "<li><img data-src=\"//gd2.alicdn.com/imgextra/i2/108727117/"
         "TB2Dc_!!108727117.jpg_50x50.jpg\"></li>"
         "<li><img data-src=\"//gd3.alicdn.com/imgextra/i3/108727117/"
         "TB12z_!!0-item_pic.jpg_50x50.jpg\"></li></ul>\n"
         "<ul data-property=\"颜色分类\" class=\"J_TSaleProp tb-img tb-clearfix\">"
         "<li><a href=\"#\" style=\"background:url(//gd4.alicdn.com/imgextra/i4/108727117/"
         "TB2sw_!!108727117.jpg_30x30.jpg) center no-repeat;\"><span>红色</span></a></li></ul>\n"
         "<div id=\"J_TadMatchingCombo\"><img src=\"//img.alicdn.com/bao/uploaded/"
         "TB1HF_!!0-item_pic.jpg_60x60.jpg\"></div>\n"
         "<div id=\"J_DivItemDesc\"><p><img src=\"https://img.alicdn.com/imgextra/i1/2300470837/"
         "TB2E1f_!!2300470837.jpg\"></p></div>\n"
         "<div id=\"detail-recommend-viewed\"><img src=\"//img.alicdn.com/bao/uploaded/i1/"
         "TB1V8_!!0-item_pic.jpg_90x90.jpg\"></div>\n"
         "<script>Hub.config.set('video', {\"picUrl\":\"//img.alicdn.com/bao/uploaded/i2/"
         "TB1s9o.jpg_310x310.jpg\",\"videoId\":\"1\"});</script></body></html>",
         {kTaobaoItem + "TB2Dc_!!108727117.jpg",
          "https://gd4.alicdn.com/imgextra/i4/108727117/TB2_pw_!!108727117.jpg",
          "https://gd3.alicdn.com/imgextra/i3/108727117/TB12z_!!0-item_pic.jpg",
          "https://gd4.alicdn.com/imgextra/i4/108727117/TB2sw_!!108727117.jpg"},
         {"https://img.alicdn.com/imgextra/i3/2300470837/TB2qPM_banner.jpg",
          "https://img.alicdn.com/bao/uploaded/TB1HF_!!0-item_pic.jpg",
          "https://img.alicdn.com/imgextra/i1/2300470837/TB2E1f_!!2300470837.jpg",
          "https://img.alicdn.com/bao/uploaded/i1/TB1V8_!!0-item_pic.jpg",
          "https://img.alicdn.com/bao/uploaded/i2/TB1s9o.jpg"}},
        {"Tmall item page, 2015",
         "<html><head><script>TShop.Setup({\"itemDO\":{\"itemId\":\"18959526273\"}});</script>"
         "</head><body>\n"
         "<div class=\"extra-info\"><textarea class=\"ks-datalazyload\">"
         "<a data-spm=\"d4918093\" class=\"shop-logo\" href=\"//brand.tmall.com/x.htm\">"
         "<img src=\"//img.alicdn.com/bao/uploaded/TB1_kK_brand.jpg\" /></a></textarea></div>\n"
         "<ul data-property=\"颜色\" class=\"tm-clear J_TSaleProp tb-img  \">"
         "<li data-value=\"1627207:28341\"><a href=\"#\" style=\"background:url(//img.alicdn.com/"
         "bao/uploaded/i4/849727411/TB2bt_!!849727411.jpg_40x40q90.jpg) center no-repeat;\">"
         "<span>蓝色</span></a></li></ul>\n"
         "<img id=\"J_ImgBooth\" alt=\"AMH\" src=\"//img.alicdn.com/imgextra/i2/849727411/"
         "TB2eB_!!849727411.jpg_430x430q90.jpg\" />\n"
         "<ul id=\"J_UlThumb\" class=\"tb-thumb tm-clear\">"
         "<li class=\"tb-selected\"><a href=\"#\"><img src=\"//img.alicdn.com/imgextra/i2/"
         "849727411/TB2eB_!!849727411.jpg_60x60q90.jpg\" /></a></li>"
         "<li><a href=\"#\"><img src=\"//img.alicdn.com/imgextra/i2/849727411/"
         "TB2pR_!!849727411.jpg_60x60q90.jpg\" /></a></li></ul>\n"
         "<div id=\"J_DcTopRightWrap\"><img src=\"//img.alicdn.com/imgextra/i1/849727411/"
         "TB2shop_!!849727411.jpg\"></div></body></html>",
         {kTmallItem + "TB2eB_!!849727411.jpg", kTmallItem + "TB2pR_!!849727411.jpg",
          "https://img.alicdn.com/bao/uploaded/i4/849727411/TB2bt_!!849727411.jpg"},
         {"https://img.alicdn.com/bao/uploaded/TB1_kK_brand.jpg",
          "https://img.alicdn.com/imgextra/i1/849727411/TB2shop_!!849727411.jpg"}},
        {"Tmall item page, 2016 to 2020",
         "<html><body>\n"
         "<div id=\"shopExtra\"><img src=\"//img.alicdn.com/imgextra/i1/849727411/"
         "TB2logo_!!849727411.jpg\"></div>\n"
         "<div id=\"J_DetailMeta\" class=\"tm-detail-meta tm-clear\">"
         "<ul class=\"tb-thumb tm-clear\"><li><a href=\"#\"><img src=\"//img.alicdn.com/"
         "imgextra/i2/849727411/TB2g17_!!849727411.jpg_60x60q90.jpg\"></a></li></ul>"
         "<ul data-property=\"颜色\" class=\"tm-clear J_TSaleProp tb-img\">"
         "<li><a style=\"background:url(//img.alicdn.com/bao/uploaded/i4/849727411/"
         "TB2c17_!!849727411.jpg_40x40q90.jpg)\"></a></li></ul></div>\n"
         "<div class=\"J_TModule\"><img src=\"//img.alicdn.com/bao/uploaded/i1/other_"
         "item.jpg_180x180.jpg\"></div></body></html>",
         {kTmallItem + "TB2g17_!!849727411.jpg",
          "https://img.alicdn.com/bao/uploaded/i4/849727411/TB2c17_!!849727411.jpg"},
         {"https://img.alicdn.com/imgextra/i1/849727411/TB2logo_!!849727411.jpg",
          "https://img.alicdn.com/bao/uploaded/i1/other_item.jpg"}},
        {"Taobao item page, 2019 to 2020",
         "<html><body>\n"
         "<div class=\"tb-shop-seal\"><img src=\"//gd1.alicdn.com/imgextra/i1/1/TB1seal.jpg\">"
         "</div>\n"
         "<div class=\"tb-gallery\"><div class=\"tb-booth\"><img id=\"J_ImgBooth\" src=\"//"
         "gd3.alicdn.com/imgextra/i3/1/TB2main_!!1.jpg_400x400.jpg\"></div>"
         "<ul id=\"J_UlThumb\" class=\"tb-thumb tb-clearfix\"><li><img data-src=\"//"
         "gd3.alicdn.com/imgextra/i3/1/TB2main_!!1.jpg_50x50.jpg\"></li>"
         "<li><img data-src=\"//gd2.alicdn.com/imgextra/i2/1/TB2second_!!1.jpg_50x50.jpg\">"
         "</li></ul></div>\n"
         "<ul data-property=\"颜色分类\" class=\"J_TSaleProp tb-img tb-clearfix\"><li>"
         "<a style=\"background:url(//gd4.alicdn.com/imgextra/i4/1/TB2sku_!!1.jpg_30x30.jpg)\">"
         "</a></li></ul>\n"
         "<div id=\"J_DivItemDesc\"><img src=\"//img.alicdn.com/imgextra/i4/1/"
         "TB2desc_!!1.jpg\"></div></body></html>",
         {"https://gd3.alicdn.com/imgextra/i3/1/TB2main_!!1.jpg",
          "https://gd2.alicdn.com/imgextra/i2/1/TB2second_!!1.jpg",
          "https://gd4.alicdn.com/imgextra/i4/1/TB2sku_!!1.jpg"},
         {"https://gd1.alicdn.com/imgextra/i1/1/TB1seal.jpg",
          "https://img.alicdn.com/imgextra/i4/1/TB2desc_!!1.jpg"}},
        {"1688 offer page, 2020",
         "<html><head><meta property=\"og:image\" content=\"" + kOffer +
             "13423407819_528675010.310x310.jpg\"/></head><body>\n"
             "<div class=\"mod mod-shopSigns app-shopSigns\"><div class=\"simple skin-topbanner\""
             " style=\"background-image:url(https://cbu01.alicdn.com/img/ibank/2019/461/879/"
             "12935978164_528675010.jpg); height: 100px;\"></div></div>\n"
             "<div class=\"mod mod-detail-gallery\" data-mod-config='{\"offset\":[-1,8]}'>"
             "<div class=\"tab-pane\"><div class=\"vertical-img\"><img src=\"" +
             kOffer +
             "13423407819_528675010.400x400.jpg\"/></div></div>"
             "<ul class=\"nav nav-tabs fd-clr\"><li class=\"tab-trigger\" "
             "data-imgs='{\"preview\":\"" +
             kOffer + "13423407819_528675010.400x400.jpg\",\"original\":\"" + kOffer +
             "13423407819_528675010.jpg\"}'><div class=\"vertical-img\"><img src=\"" + kOffer +
             "13423407819_528675010.60x60.jpg\"/></div></li></ul></div>\n"
             "<script>iDetailData = { sku: { skuProps:[{\"prop\":\"颜色\",\"value\":"
             "[{\"name\":\"黑色\",\"imageUrl\":\"" +
             kOffer +
             "sku_black.jpg\"}]}], skuMap:{} } };</script>\n"
             "<div class=\"mod mod-offerrecommend\"><img src=\"https://cbu01.alicdn.com/img/"
             "ibank/2019/other_528675010.220x220.jpg\"></div></body></html>",
         {kOffer + "13423407819_528675010.jpg", kOffer + "sku_black.jpg"},
         {"https://cbu01.alicdn.com/img/ibank/2019/461/879/12935978164_528675010.jpg",
          "https://cbu01.alicdn.com/img/ibank/2019/other_528675010.jpg"}},
    };
}

// Each page must first be placed in the right generation; then the pictures from its regions are
// compared with both lists.
TEST(PageGenerations, EachRowTakesTheItemsRegionsAndLeavesTheRest)
{
    // A failing ASSERT leaves the test function, so the cases after it are not run; a failing
    // EXPECT lets the loop go on.
    for (const GenerationCase& c : generationCases()) {
        // Adds the generation to failure messages, which would otherwise not tell which turn of
        // the loop failed.
        SCOPED_TRACE(c.generation);
        // The case is converted to GBK before finish(), since the parsers work on GBK bytes and
        // the Chinese property names are UTF-8 in the source.
        const FinishedPage page = finish(gbk(c.page));
        const std::optional<ItemRegions> regions = itemRegionsOf(page.bytes);
        ASSERT_TRUE(regions.has_value());
        // Generations share markers: both Taobao pages have J_ImgBooth and J_UlThumb, for example,
        // and only the older one has auctionImages. Pictures alone could come out right under the
        // wrong row, so the name is checked as well.
        EXPECT_EQ(regions->generation, c.generation);

        // The unrestricted harvest is the yardstick for the other list: an address it cannot find
        // would be missing from taken whatever the regions were.
        const std::set<std::string> whole = picturesOf(harvestAddresses(page.text));
        // Takes both forms of the page, as the regions come from one and the matches from the
        // other.
        const std::optional<TextList> own = itemOwnMatches(page.bytes, page.text);
        ASSERT_TRUE(own.has_value());
        const std::set<std::string> taken = picturesOf(*own);
        // Asks only that these are present. Further pictures in taken do not fail here unless they
        // are in the other list.
        for (const std::string& picture : c.item)
            EXPECT_EQ(taken.count(picture), 1u) << "item picture left out: " << picture;
        for (const std::string& picture : c.other) {
            // The page names it where today's harvest takes it; the rows must leave it.
            EXPECT_EQ(whole.count(picture), 1u) << "the case does not name " << picture;
            EXPECT_EQ(taken.count(picture), 0u) << "other picture taken: " << picture;
        }
    }
}

// There is no expected list, because the cases share one outcome: no item matches, but a harvest
// that still holds pictures.
struct FallbackCase {
    std::string name;
    std::string page;
};

TEST(PageGenerations, APageTheTableCannotPlaceKeepsItsWholeHarvest)
{
    // The cases give up at different stages: no marker found, too few markers for a row, and a
    // recognised page whose regions hold no usable picture.
    const std::vector<FallbackCase> cases = {
        {"no generation's markers",
         "<ul class=\"thumbs\"><li><img src=\"https://img.example.com/a.jpg\"></li></ul>"
         "<img src=\"https://img.example.com/logo.jpg\">"},
        // Taobao's markers, but only the first of two: auctionImages without the thumbnail list.
        {"one marker of two",
         "<script>auctionImages : [\"https://gd2.alicdn.com/imgextra/i2/1/a.jpg\"]</script>"
         "<img src=\"https://img.alicdn.com/imgextra/i1/1/b.jpg\">"},
        // Recognised, but the gallery holds only a loading placeholder: the pictures are
        // elsewhere, and none may be lost.
        {"item regions without a picture",
         "<div class=\"mod mod-detail-gallery\"><img src=\"https://cbu01.alicdn.com/cms/upload/"
         "lazyload.png\"></div><img src=\"https://cbu01.alicdn.com/img/ibank/2020/a.jpg\">"},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No gbk() here: these pages are plain ASCII, which has the same bytes in GBK and UTF-8.
        const FinishedPage page = finish(c.page);
        EXPECT_FALSE(itemOwnMatches(page.bytes, page.text).has_value());
        // Makes sure that falling back has something to offer, so that the empty optional does not
        // stand for a page without pictures.
        EXPECT_FALSE(picturesOf(harvestAddresses(page.text)).empty());
    }
}

// A region rule case: a Taobao page ("auctionImages" and the thumbnail list make it one) whose
// body tests how a region is delimited.
struct RegionCase {
    // Shown in failure messages and states the rule that the body puts to the test.
    std::string name;
    std::string body;                  // GBK
    // Names without directory or extension; picture() makes the addresses, both in the body and in
    // the check.
    std::vector<std::string> taken;    // file names that must be taken
    std::vector<std::string> notTaken; // file names that must not be
};

// The body comes last, so a region in it without an end runs to the end of the page and cannot
// swallow the fixed part.
std::string taobaoPage(const std::string& body)
{
    // The gallery picture keeps the result from being empty. Without it, a body whose marker names
    // no region would leave no item picture, and itemOwnMatches() would return no value instead of
    // a list to check. The thumbnail list is closed at once, so it adds the second marker but no
    // picture.
    return "<script>var g = { auctionImages : [\"https://gd1.alicdn.com/imgextra/i1/1/"
           "gallery.jpg\"] };</script><ul id=\"J_UlThumb\"></ul>" +
           body;
}

// Used for the page and for the expectation alike, so the two cannot drift apart.
std::string picture(const std::string& name)
{
    return "https://img.alicdn.com/imgextra/i1/1/" + name + ".jpg";
}

// Each body puts one picture where the region must reach and, in most cases, another just past its
// end, so a region cut too short and one running too far both show.
TEST(PageRegions, EachRegionEndsWhereItsElementOrValueDoes)
{
    // Placed after the region under test. It is expected in the result only where the element or
    // value has no end and so keeps the rest of the page.
    const std::string outside = "<img src=\"" + picture("outside") + "\">";
    // In the nested case the depth goes 1, 2, 1, 0: the first end tag closes the inner list, and
    // stopping there would lose after-nested. In the case of quotes that never pair, five quotes
    // follow the start of the tag, and pairing them in order puts each ">" inside a quoted
    // stretch. No end is found that way, so the first ">" has to serve.
    const std::vector<RegionCase> cases = {
        {"an element ends at its own end tag, nested ones of its name counted",
         "<ul class=\"J_TSaleProp\"><li><ul><li><img src=\"" + picture("nested") +
             "\"></li></ul></li><li><img src=\"" + picture("after-nested") + "\"></li></ul>" +
             outside,
         {"nested", "after-nested"},
         {"outside"}},
        {"an element without an end tag keeps the rest of the page",
         "<ul class=\"J_TSaleProp\"><li><img src=\"" + picture("first") + "\"></li>" + outside,
         {"first", "outside"},
         {}},
        {"an element that has no end tag is its start tag alone",
         "<img id=\"J_ImgBooth\" src=\"" + picture("booth") + "\">" + outside,
         {"booth"},
         {"outside"}},
        {"a self-closed element is its start tag alone",
         "<span class=\"J_TSaleProp\" data-src=\"" + picture("selfclosed") + "\"/>" + outside,
         {"selfclosed"},
         {"outside"}},
        {"a start tag's quoted \">\" does not end it",
         "<ul class=\"J_TSaleProp\" title=\"a > b\"><li><img src=\"" + picture("quoted") +
             "\"></li></ul>" + outside,
         {"quoted"},
         {"outside"}},
        {"a start tag whose quotes never pair ends at its first \">\"",
         "<ul class=\"J_TSaleProp><li><img src=\"" + picture("unpaired") + "\"></li></ul>" +
             outside,
         {"unpaired"},
         {"outside"}},
        {"a marker in a script names no element",
         "<script>S.all('.J_TSaleProp').on('click');</script>" + outside,
         {},
         {"outside"}},
        {"a marker in a text names no element", "<p>J_TSaleProp</p>" + outside, {}, {"outside"}},
        {"a script value ends at its matching bracket, brackets in strings skipped",
         "<script>var v = { auctionImages : [\"" + picture("value") +
             "\", \"a]b\", {\"c\":[1]}]"
             " };</script>" +
             outside,
         {"value"},
         {"outside"}},
        // 昞 is 95 5C in GBK: a byte-wise scan would take its second byte for an escape, pair the
        // quotes the wrong way round and run on past the array's end.
        {"a GBK character ending in a backslash byte closes its string",
         "<script>var v = { auctionImages : [{\"name\":\"" + gbk("昞") + "\",\"src\":\"" +
             picture("gbk") + "\"}] };</script>" + outside,
         {"gbk"},
         {"outside"}},
        // 腯 is C4 5D: its second byte is no closing bracket.
        {"a GBK character ending in a bracket byte does not close the value",
         "<script>var v = { auctionImages : [\"x\", " + gbk("腯") + ", \"" + picture("late") +
             "\"] };</script>" + outside,
         {"late"},
         {"outside"}},
        {"a value without its closing bracket keeps the rest of the page",
         "<script>var v = { auctionImages : [\"" + picture("open") + "\"," + outside,
         {"open", "outside"},
         {}},
        {"a marker not followed by a value names none",
         "<script>var name = \"auctionImages\"; var w = [\"" + picture("unnamed") +
             "\"];"
             "</script>",
         {},
         {"unnamed"}},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is not converted again: it is ASCII apart from the characters already passed
        // through gbk(), and a second conversion would garble those.
        const FinishedPage page = finish(taobaoPage(c.body));
        const std::optional<TextList> own = itemOwnMatches(page.bytes, page.text);
        // Holds for the cases with an empty taken list too, thanks to the gallery picture of
        // taobaoPage().
        ASSERT_TRUE(own.has_value());
        const std::set<std::string> taken = picturesOf(*own);
        // Whatever the body does, the region before it must still be found; this also shows that
        // the page was recognised.
        EXPECT_EQ(taken.count("https://gd1.alicdn.com/imgextra/i1/1/gallery.jpg"), 1u);
        for (const std::string& name : c.taken)
            EXPECT_EQ(taken.count(picture(name)), 1u) << name;
        for (const std::string& name : c.notTaken)
            EXPECT_EQ(taken.count(picture(name)), 0u) << name;
    }
}

TEST(PageRegions, MatchesWithoutTheirPlacesKeepTheWholeHarvest)
{
    // A harvest handed over without where its matches stand cannot be placed in regions.
    const FinishedPage page = finish(gbk(generationCases().front().page));
    // The plain list says what was matched but not where, which is what the three-argument call
    // below is given.
    const TextList matches = harvestAddresses(page.text);
    // With no matches, an empty list of places would be a complete one and the last check would
    // prove nothing.
    ASSERT_FALSE(matches.empty());
    // The same page does give item matches when the places are known, so the missing places are
    // the only reason for the empty result on the next line.
    EXPECT_TRUE(itemOwnMatches(page.bytes, page.text).has_value());
    EXPECT_FALSE(itemOwnMatches(page.bytes, matches, {}).has_value());
}

// The image lies in the region of J_UlThumb and is a region of its own as J_ImgBooth. Adding up
// the regions would give a, b, b; the expected list is a, b.
TEST(PageRegions, OverlappingRegionsGiveEachMatchOnce)
{
    // The booth image inside the thumbnail list: two rules' regions overlap.
    const FinishedPage page = finish(
        "<script>auctionImages : [\"https://gd1.alicdn.com/imgextra/i1/1/a.jpg\"]</script>"
        "<ul id=\"J_UlThumb\"><li><img id=\"J_ImgBooth\" src=\"https://gd1.alicdn.com/imgextra/"
        "i1/1/b.jpg_50x50.jpg\"></li></ul>");
    // Looked at as raw matches, not through picturesOf(), whose set would hide a repeated one.
    const std::optional<TextList> own = itemOwnMatches(page.bytes, page.text);
    ASSERT_TRUE(own.has_value());
    // Has to stop the test on failure, because the next lines index the list.
    ASSERT_EQ(own->size(), 2u);
    // Raw matches still carry their closing quote and, in the next one, the size suffix. The order
    // is that of the page.
    EXPECT_EQ((*own)[0], "https://gd1.alicdn.com/imgextra/i1/1/a.jpg\"");
    EXPECT_EQ((*own)[1], "https://gd1.alicdn.com/imgextra/i1/1/b.jpg_50x50.jpg\"");
}

// The case with every address on plain http, which the fixture server's proxy serves.
GenerationCase onPlainHttp(GenerationCase c)
{
    // Used on the page and on the expected addresses, so both change in the same way.
    auto plain = [](std::string t) {
        t = runtime::TxtReplace(t, "https://", "http://");
        // The characters that can stand before a scheme-less address in these pages: a double
        // quote, a single quote or the parenthesis of url(. Left alone, such addresses would be
        // completed with https, as the expected lists show.
        for (const char* opening : {"\"//", "'//", "(//"}) {
            const std::string from = opening;
            t = runtime::TxtReplace(t, from, from.substr(0, 1) + "http://");
        }
        return t;
    };
    c.page = plain(c.page);
    // The expected lists hold full https addresses, so for them only the first replacement
    // applies.
    for (std::vector<std::string>* list : {&c.item, &c.other})
        for (std::string& address : *list)
            address = plain(address);
    return c;
}

// The worker on a page of a known generation: the main folder holds the item's pictures, and
// --all-pictures still takes every address.
class PageRegionsWorkerTest : public ::testing::Test
{
  protected:
    // Runs before each test on a fresh harness, so AllPictures set in one test does not carry over
    // to the other.
    void SetUp() override
    {
        // The saved files can be traced back because these picture bodies are the word "picture",
        // a space and the address asked for.
        h.server.servePicturesForAnyAddress();
        h.model.setChecked(Option::DownloadDetailImages, false);
        h.model.setChecked(Option::DownloadOtherImages, false);
        h.model.setChecked(Option::ExportCsvPackage, false);
    }

    // The addresses the main folder's files were fetched from.
    std::multiset<std::string> mainSources()
    {
        // A multiset, so that a picture saved twice from one address is counted twice.
        std::multiset<std::string> out;
        // The folder name starts with the id in the item address below; the two have to be changed
        // together.
        const fs::path folder = h.batchFolder() / "108727117_岚舟淘图" / "主图及属性图";
        // A run that saved no main pictures gives an empty result and a readable failure, where
        // directory_iterator would throw on a missing folder.
        if (!fs::exists(folder))
            return out;
        // Reads this folder only, not folders inside it. The order of the files does not matter,
        // as the multiset sorts them.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string body = testing::readFile(entry.path());
            // The prefix has eight characters, so substr(8) leaves the address. Files with other
            // contents are passed over.
            if (body.rfind("picture ", 0) == 0)
                out.insert(body.substr(8));
        }
        return out;
    }

    testing::ItemHarness h;
    const std::string address = "http://item.taobao.com/item.htm?id=108727117";
};

// Stricter than the table test: the sources must equal the item list, so one picture too many
// fails as well as one missing.
TEST_F(PageRegionsWorkerTest, TheMainFolderHoldsTheItemsPicturesOnly)
{
    const GenerationCase c = onPlainHttp(generationCases().front());
    // The header names the charset the body is really in; gbk() and charset=gbk belong together.
    h.server.serve(address, gbk(c.page), 200, "text/html; charset=gbk");
    ASSERT_TRUE(h.run(address));
    const std::multiset<std::string> main = mainSources();
    // Compared as sets first, so a failure shows which addresses differ, apart from any repeats.
    EXPECT_EQ(std::set<std::string>(main.begin(), main.end()),
              std::set<std::string>(c.item.begin(), c.item.end()));
    // Then the number of files: four pictures must give four files, though the page names TB2Dc_
    // in the gallery array, the booth and the thumbnail list.
    EXPECT_EQ(main.size(), c.item.size());
}

TEST_F(PageRegionsWorkerTest, AllPicturesStillTakesEveryAddress)
{
    const GenerationCase c = onPlainHttp(generationCases().front());
    h.server.serve(address, gbk(c.page), 200, "text/html; charset=gbk");
    // Has to be set before run(), which does the whole job.
    h.model.setChecked(Option::AllPictures, true);
    ASSERT_TRUE(h.run(address));
    const std::multiset<std::string> main = mainSources();
    // An item picture may be saved more than once here, so at least one copy is enough.
    for (const std::string& picture : c.item)
        EXPECT_GE(main.count(picture), 1u) << picture;
    // The shop, description and recommendation pictures that the first worker test keeps out must
    // now be there, one file each.
    for (const std::string& picture : c.other)
        EXPECT_EQ(main.count(picture), 1u) << picture;
}

} // namespace
} // namespace taotu::item
