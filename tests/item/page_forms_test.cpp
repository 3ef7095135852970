/*
 * Checks the text functions that find picture and description addresses in marketplace pages, on
 * short snippets of markup and script. They follow the path of a page: its addresses are made
 * absolute, the description's address is found and resolved, raw matches are split or rejected,
 * size suffixes are removed, and duplicates and the site's own graphics are told apart from the
 * item's pictures. Further tests cover naming the item of a saved page and putting lazily loaded
 * pictures in place. Each test calls functions on literal text, mostly from a table of rows, so
 * none needs a server or a particular order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "item/item_parsers.h"
#include "item/page_forms.h"

// The snippets below are cut from the real pages under shared/realdata/pages (named in each row);
// rows marked "as reported" are forms seen in the wider sample of real pages.

namespace taotu::item
{
namespace
{

// A row for functions that turn one text into another. The label in from is printed on a mismatch;
// a row with equal in and out asserts that the text must be left alone.
struct Rewrite {
    std::string from;
    std::string in;
    std::string out;
};

TEST(AddressForms, ProtocolRelativeAddressesBecomeHttps)
{
    const std::vector<Rewrite> cases = {
        {"taobao-2018-src.html: gallery thumbnail",
         R"(<img data-src="//gd2.alicdn.com/imgextra/i2/108727117/TB2DcRIgMnH8KJjSspcXXb3QFXa_!!108727117.jpg_50x50.jpg" />)",
         R"(<img data-src="https://gd2.alicdn.com/imgextra/i2/108727117/TB2DcRIgMnH8KJjSspcXXb3QFXa_!!108727117.jpg_50x50.jpg" />)"},
        {"tmall-item-2015: sale-property swatch",
         "style=\"background:url(//img.alicdn.com/bao/uploaded/i4/849727411/"
         "TB2btBIdFXXXXaKXXXXXXXXXXXX_!!849727411.jpg_40x40q90.jpg) center no-repeat;\"",
         "style=\"background:url(https://img.alicdn.com/bao/uploaded/i4/849727411/"
         "TB2btBIdFXXXXaKXXXXXXXXXXXX_!!849727411.jpg_40x40q90.jpg) center no-repeat;\""},
        {"tmall-item-2015: description address with a space",
         R"("descUrl": "//dsc.taobaocdn.com/i6/181/590/18959526273/TB1bvC3JpXXXXbYXVXX8qtpFXlX.desc")",
         R"("descUrl": "https://dsc.taobaocdn.com/i6/181/590/18959526273/TB1bvC3JpXXXXbYXVXX8qtpFXlX.desc")"},
        {"taobao-2018-src.html: apostrophes in a script",
         "location.protocol==='http:' ? '//dsc.taobaocdn.com/i2/560/d' : "
         "'//desc.alicdn.com/i2/560/d'",
         "location.protocol==='http:' ? 'https://dsc.taobaocdn.com/i2/560/d' : "
         "'https://desc.alicdn.com/i2/560/d'"},
        {"unquoted attribute", "<img src=//img.alicdn.com/a.jpg>",
         "<img src=https://img.alicdn.com/a.jpg>"},
        {"taobao-2017-dom.html: srcset list",
         R"(srcset="//img.alicdn.com/tps/TB1_FJkOpXXXXXQXpXXXXXXXXXX-13-13.png 1x, //img.alicdn.com/tps/TB1IIs7OXXXXXXXXXXXXX-26-26.png 2x")",
         R"(srcset="https://img.alicdn.com/tps/TB1_FJkOpXXXXXQXpXXXXXXXXXX-13-13.png 1x, https://img.alicdn.com/tps/TB1IIs7OXXXXXXXXXXXXX-26-26.png 2x")"},
        {"a comment is no address", "var a = 1; // see //notes here",
         "var a = 1; // see //notes here"},
        {"a host needs a dot", R"(x="//localhost/a.jpg")", R"(x="//localhost/a.jpg")"},
        {"schemes stay as they are", R"("http://a.com/b//c.jpg" "https://a.com/d.jpg")",
         R"("http://a.com/b//c.jpg" "https://a.com/d.jpg")"},
        {"nothing after the slashes", R"(a="//")", R"(a="//")"},
    };
    for (const Rewrite& c : cases)
        EXPECT_EQ(withAbsoluteAddresses(c.in), c.out) << c.from;
}

// A page fragment, the kind of marker to look for in it, and the address expected there.
struct DescriptionCase {
    std::string from;
    std::string page; // as the harvest sees it: absolute addresses, ")" turned into double quotes
    // Chooses which marker is searched for; the function looks for one kind per call, so a caller
    // can tell where an address came from.
    DescriptionSource source;
    // Holds nullopt where the marker is missing or no address follows it, which is different from
    // an empty address.
    std::optional<std::string> address;
};

TEST(DescriptionAddressForms, EveryFormGivesItsAddress)
{
    // The protocol choice holds two addresses, and the second, which was written for https pages,
    // has to win although it stands further from the marker. Rows wrapped in withAbsoluteAddresses
    // reproduce the step that comes before this one. In the 1688 row data-url stands before
    // data-tfs-url, and must not be taken for it. The fetch(g_config.descUrl row has the marker's
    // name but no value, so a search running on to some later quote would be wrong.
    const std::vector<DescriptionCase> cases = {
        {"taobao-2018-src.html: the https alternative of the protocol choice",
         withAbsoluteAddresses(
             "descUrl          : location.protocol==='http:' ? "
             "'//dsc.taobaocdn.com/i2/560/490/561495525977/TB1_Du5.desc%7Cvar%5Edesc' : "
             "'//desc.alicdn.com/i2/560/490/561495525977/TB1_Du5.desc%7Cvar%5Edesc',"),
         DescriptionSource::DescUrl,
         "https://desc.alicdn.com/i2/560/490/561495525977/TB1_Du5.desc%7Cvar%5Edesc"},
        {"Tmall pages (as reported)",
         withAbsoluteAddresses(R"("descUrl":"//dscnew.taobao.com/i1/desc/9")"),
         DescriptionSource::DescUrl, "https://dscnew.taobao.com/i1/desc/9"},
        {"tmall-item-2015: spaces around the colon",
         withAbsoluteAddresses(R"("descUrl" : "//dsc.taobaocdn.com/i6/181/TB1bv.desc",)"),
         DescriptionSource::DescUrl, "https://dsc.taobaocdn.com/i6/181/TB1bv.desc"},
        {"apostrophes", "'descUrl':'https://dsc.taobaocdn.com/i1/x.desc'",
         DescriptionSource::DescUrl, "https://dsc.taobaocdn.com/i1/x.desc"},
        {"the original form", R"({"descUrl":"http://dsc.taobaocdn.com/i1/desc/123"})",
         DescriptionSource::DescUrl, "http://dsc.taobaocdn.com/i1/desc/123"},
        {"1688-2020-a.html: the tfs address",
         R"(<div id="desc-lazyload-container" data-url="https://laputa.1688.com/offer/ajax/OfferDesc.do" data-tfs-url="https://img.alicdn.com/tfscom/TB1tnlnwuL2gK0jSZPhXXahvXXa" data-enable="true">)",
         DescriptionSource::TfsUrl, "https://img.alicdn.com/tfscom/TB1tnlnwuL2gK0jSZPhXXahvXXa"},
        {"tfs address in apostrophes", "data-tfs-url='https://img.alicdn.com/tfscom/T1'",
         DescriptionSource::TfsUrl, "https://img.alicdn.com/tfscom/T1"},
        {"the dynamic script", R"(g_config.dynamicScript("http://dsc.taobaocdn.com/i1/d/1"";)",
         DescriptionSource::DynamicScript, "http://dsc.taobaocdn.com/i1/d/1"},
        {"a script that only reads the value", "fetch(g_config.descUrl\";",
         DescriptionSource::DescUrl, std::nullopt},
        {"no marker", "<html></html>", DescriptionSource::DescUrl, std::nullopt},
    };
    for (const DescriptionCase& c : cases)
        EXPECT_EQ(descriptionAddress(c.page, c.source), c.address) << c.from;
}

// An address as found in a page, the page it was found on, and the result; nullopt means it cannot
// be fetched.
struct ResolveCase {
    std::string address;
    std::string page;
    std::optional<std::string> resolved;
};

TEST(DescriptionAddressForms, ResolvedAgainstThePage)
{
    // An address starting with "//" becomes https even on an http page. One starting with "/"
    // keeps the page's scheme and host. For a relative one the page's query is dropped before its
    // last slash is sought: "offer/5.html?x=/y" leads to "offer/d/1.js", where the slash in
    // "?x=/y" would otherwise have marked the folder. Schemes other than http and https are
    // refused, and so are a relative address without a page and slashes without a host.
    const std::vector<ResolveCase> cases = {
        {"//desc.alicdn.com/i2/d", "http://item.taobao.com/item.htm?id=1",
         "https://desc.alicdn.com/i2/d"},
        {"/desc/1.js", "https://detail.tmall.com/item.htm?id=1",
         "https://detail.tmall.com/desc/1.js"},
        {"d/1.js", "https://detail.1688.com/offer/5.html?x=/y",
         "https://detail.1688.com/offer/d/1.js"},
        {"http://dsc.taobaocdn.com/a", "", "http://dsc.taobaocdn.com/a"},
        {"javascript:void(0)", "https://item.taobao.com/", std::nullopt},
        {"file:///etc/passwd", "https://item.taobao.com/", std::nullopt},
        {"d/1.js", "", std::nullopt},
        {"//", "https://item.taobao.com/", std::nullopt},
    };
    // The page is printed along with the address, because "d/1.js" and "//" give a result or none
    // depending on both.
    for (const ResolveCase& c : cases)
        EXPECT_EQ(resolveAddress(c.address, c.page), c.resolved) << c.address << " on " << c.page;
}

// A raw match as a loose search cuts it from a page, often with its closing quote still attached,
// and the addresses to be made of it.
struct MatchCase {
    std::string from;
    std::string match;
    std::vector<std::string> addresses;
};

TEST(GarbageMatches, AreNoAddresses)
{
    // An empty list means the match is dropped. Spaces followed by more script, encoded schemes,
    // braces, angle brackets and a length beyond 2000 characters each rule one out. A srcset is
    // the case where blanks are allowed: it is split at its commas and loses the "1x" or "320w"
    // after each address. A comma alone does not split, so "x,y.jpg" remains one address. A single
    // address keeps its trailing quote, while the entries of a list come out without it.
    const std::vector<MatchCase> cases = {
        {"taobao-2018-src.html: a match spanning the protocol choice",
         "http:' ? 'https://dsc.taobaocdn.com/i2/560/d' : 'https://desc.alicdn.com/i2/560/d',\n"
         "  counterApi: \"",
         {}},
        {"as reported: a percent-encoded scheme",
         "http%3A%2F%2Fm.laiwang.com%2Fmarket%2Flaiwang%2Fshare.php%3Fu%3Dx.jpg\"",
         {}},
        {"lower-case percent encoding", "http%3a%2f%2fa.com%2fb.jpg\"", {}},
        {"tmall-item-2015: a template",
         "https://go.mmstat.com/1.gif?logtype=2&category=cart_{loc}_50010167\"",
         {}},
        {"markup inside", "http://a.com/<b>x.jpg\"", {}},
        {"longer than any address", "http://a.com/" + std::string(2000, 'x') + ".jpg\"", {}},
        {"taobao-2017-dom.html: a srcset list gives each of its addresses",
         "https://img.alicdn.com/tps/TB1_FJk-13-13.png 1x, "
         "https://img.alicdn.com/tps/TB1IIs7-26-26.png 2x\"",
         {"https://img.alicdn.com/tps/TB1_FJk-13-13.png",
          "https://img.alicdn.com/tps/TB1IIs7-26-26.png"}},
        {"a srcset with widths",
         "https://a.com/s.jpg 320w, https://a.com/l.jpg 640w\"",
         {"https://a.com/s.jpg", "https://a.com/l.jpg"}},
        {"a plain address stays whole",
         "https://gd2.alicdn.com/imgextra/i2/1/TB2.jpg_50x50.jpg\"",
         {"https://gd2.alicdn.com/imgextra/i2/1/TB2.jpg_50x50.jpg\""}},
        {"commas inside one address", "https://a.com/x,y.jpg\"", {"https://a.com/x,y.jpg\""}},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(addressesOfMatch(c.match), c.addresses) << c.from;
}

TEST(SizeForms, EachFormGivesTheFullSizeAddress)
{
    // The name itself contains "_!!0-item_pic.jpg", so cutting at the first underscore would
    // destroy it; just a known suffix after the extension may go.
    const std::string full = "https://img.alicdn.com/bao/uploaded/i4/TB1aKBSI_!!0-item_pic.jpg";
    // On 1688 the size stands before the extension, as in "528675010.310x310.jpg", so it has to be
    // cut from the middle and ".jpg" kept.
    const std::string offer =
        "https://cbu01.alicdn.com/img/ibank/2020/918/704/13423407819_528675010.jpg";
    // The tails are peeled off from the end: "_.webp" with any closing quote goes first, then the
    // size or quality suffix. For example "x.png_120x120.png" gives "x.png", keeping the first
    // extension and not the second. In "banner_750x200.jpg" no extension stands before the size,
    // so it is part of the name and stays. The last row shows that a full-size address comes back
    // unchanged, so applying the function twice does no harm.
    const std::vector<Rewrite> cases = {
        {"tmall-item-2015: _430x430q90.jpg", full + "_430x430q90.jpg\"", full},
        {"with a following _.webp", full + "_430x430q90.jpg_.webp\"", full},
        {"_NNNxNNN.jpg outside the suffix table", full + "_250x250.jpg", full},
        {"... with _.webp", full + "_250x250.jpg_.webp", full},
        {"as reported: _q30.jpg", full + "_q30.jpg", full},
        {"... with _.webp", full + "_q90.jpg_.webp", full},
        {"1688-2020-a.html: .310x310.jpg",
         "https://cbu01.alicdn.com/img/ibank/2020/918/704/13423407819_528675010.310x310.jpg",
         offer},
        {"1688 as reported: .60x60.jpg",
         "https://cbu01.alicdn.com/img/ibank/2020/918/704/13423407819_528675010.60x60.jpg", offer},
        {"... with _.webp",
         "https://cbu01.alicdn.com/img/ibank/2020/918/704/13423407819_528675010.60x60.jpg_.webp",
         offer},
        {"taobao-2017-dom: _b.jpg", full + "_b.jpg", full},
        {"a png keeps its own extension", "https://a.com/x.png_120x120.png", "https://a.com/x.png"},
        {"the suffix table still applies", full + "_60x60q90.jpg", full},
        {"a size inside a name stays", "https://a.com/banner_750x200.jpg",
         "https://a.com/banner_750x200.jpg"},
        {"a full-size address stays", full, full},
    };
    for (const Rewrite& c : cases)
        EXPECT_EQ(fullSizePictureAddress(c.in), c.out) << c.from;
}

TEST(PictureIdentity, OnePictureUnderSeveralAddressesIsOne)
{
    // taobao-2018-src.html names its first gallery picture on gd2 and on gd1; taobao-2017-dom
    // names one under bao/uploaded and under imgextra.
    EXPECT_EQ(
        pictureIdentity("https://gd2.alicdn.com/imgextra/i2/108727117/TB2Dc_!!108727117.jpg"),
        pictureIdentity("https://gd1.alicdn.com/imgextra/i2/108727117/TB2Dc_!!108727117.jpg"));
    // The folders differ in depth as well as in name here, so the identity has to rest on the file
    // name and not on a part of the path.
    EXPECT_EQ(
        pictureIdentity("https://img.alicdn.com/bao/uploaded/TB2aLwc_!!2300470837.jpg"),
        pictureIdentity("https://img.alicdn.com/imgextra/i2/2300470837/TB2aLwc_!!2300470837.jpg"));
    // The query is left out of the identity: p=a and p=b ask for the same picture.
    EXPECT_EQ(pictureIdentity("https://img.alicdn.com/imgextra/i4/T2s4mo-350475995.png?p=a"),
              pictureIdentity("https://img.alicdn.com/imgextra/i4/T2s4mo-350475995.png?p=b"));
    // Host and folder are equal and the names differ in one letter, Dc and Dd. Treating these as
    // one would lose a picture.
    EXPECT_NE(pictureIdentity("https://gd2.alicdn.com/imgextra/i2/1/TB2Dc.jpg"),
              pictureIdentity("https://gd2.alicdn.com/imgextra/i2/1/TB2Dd.jpg"));
    // Elsewhere names are not unique: the whole address counts.
    EXPECT_NE(pictureIdentity("https://a.example.com/x/1.jpg"),
              pictureIdentity("https://b.example.com/y/1.jpg"));
    // The host decides whether the file name alone counts. "alicdn.com" in the path of another
    // host must not bring that rule into play, or two unrelated files named 1.jpg would be merged.
    EXPECT_NE(pictureIdentity("https://evil.com/alicdn.com/1.jpg"),
              pictureIdentity("https://img.alicdn.com/1.jpg"));
}

// An address and whether it belongs to the site's or shop's decoration (true) or to the item
// (false).
struct AssetCase {
    std::string from;
    std::string address;
    bool asset;
};

TEST(SiteAssets, AreToldFromTheItemsPictures)
{
    // The host alone cannot decide: img.alicdn.com and cbu01.alicdn.com each appear with both
    // answers, so the folder counts as well. Folder names must match whole, since "tfs" holds
    // icons while "tfscom" holds description pictures. The lazy-load row lies under imgextra,
    // where gallery pictures live too, and is told by its file name. A wrong true loses an item's
    // picture; a wrong false saves a piece of decoration.
    const std::vector<AssetCase> cases = {
        {"taobao-2018-src.html: tps sprite",
         "https://img.alicdn.com/tps/TB1uibqKpXXXXXjXXXXXXXXXXXX-80-14.png", true},
        {"taobao-2017-dom.html: tps on another host",
         "https://gtms01.alicdn.com/tps/i1/T1Kz0pXzJdXXXIdnjb-146-58.png", true},
        {"taobao-2017-dom.html: assets host", "https://assets.alicdn.com/g/s.gif", true},
        {"script host", "https://g.alicdn.com/kissy/k/1.4.2/a.png", true},
        {"gw tfs icon", "https://gw.alicdn.com/tfs/TB1x-16-16.png", true},
        {"taobao-2018-src.html: gw mt icon",
         "https://gw.alicdn.com/mt/TB19uC7QVXXXXX4XpXXXXXXXXXX-16-16.png", true},
        {"taobao-2017-dom.html: tfs icon",
         "https://img.alicdn.com/tfs/TB1wj5PQFXXXXX8apXXXXXXXXXX-16-16.png", true},
        {"taobao-2017-dom.html: shop decoration",
         "https://gdp.alicdn.com/L1/142/426932899/modules/tshop-um-qplb/assets/images/prev.png",
         true},
        {"tmall-item-2015: shop logo",
         "https://img.alicdn.com/shop-logo/9d/47/T1bW56XllkXXartXjX.gif", true},
        {"1688-2020-a.html: site upload",
         "https://cbu01.alicdn.com/cms/upload/2016/126/196/2691621_2002610654.png", true},
        {"1688-2020-a.html: loading placeholder",
         "https://cbu01.alicdn.com/images/cn/home/loading.gif", true},
        {"as reported: lazy-load placeholder", "https://img.alicdn.com/imgextra/lazyload.png",
         true},
        {"gallery picture",
         "https://gd2.alicdn.com/imgextra/i2/108727117/TB2DcRIgMnH8KJjSspcXXb3QFXa_!!108727117.jpg",
         false},
        {"uploaded picture",
         "https://img.alicdn.com/bao/uploaded/i4/TB1aKBSIFXXXXXjXXXXXXXXXXXX_!!0-item_pic.jpg",
         false},
        {"1688 offer picture",
         "https://cbu01.alicdn.com/img/ibank/2020/918/704/13423407819_528675010.jpg", false},
        {"1688 description picture (tfscom is not tfs)",
         "https://img.alicdn.com/tfscom/TB1tnlnw.jpg", false},
    };
    for (const AssetCase& c : cases)
        EXPECT_EQ(isSiteAsset(c.address), c.asset) << c.from;
}

// A saved page, the address it gives for itself, and its item number; an empty itemId means that
// none was found.
struct SavedPageCase {
    std::string from;
    std::string page;
    std::optional<std::string> canonical;
    std::string itemId;
};

TEST(SavedPages, NameTheirItem)
{
    // The attributes of the link may come in either order, a protocol-relative href becomes https,
    // and og:url serves where there is no canonical link. In the 2017 row the link has no href,
    // and the search must not run on into the src of the script after it. The number is then read
    // from that script, from itemId and not from the sellerId before it, although the separator is
    // written "&amp;".
    const std::vector<SavedPageCase> cases = {
        {"taobao-2018-src.html",
         R"(<link rel="canonical" href="https://item.taobao.com/item.htm?id=561495525977" />)",
         "https://item.taobao.com/item.htm?id=561495525977", "561495525977"},
        {"1688-2020-a.html",
         R"(<link rel="canonical" href="https://detail.1688.com/offer/590449991333.html"/>)",
         "https://detail.1688.com/offer/590449991333.html", "590449991333"},
        {"href before rel", R"(<link href="//detail.tmall.com/item.htm?id=7&x=1" rel="canonical">)",
         "https://detail.tmall.com/item.htm?id=7&x=1", "7"},
        {"og:url", R"(<meta property="og:url" content="https://item.taobao.com/item.htm?id=42">)",
         "https://item.taobao.com/item.htm?id=42", "42"},
        {"taobao-2017-dom.html: an empty canonical link and the item number in a script",
         "<link rel=\"canonical\">\n<script src=\"https://detailskip.taobao.com/json/"
         "sib.htm?sellerId=2300470837&amp;itemId=45383717461\" async=\"\"></script>",
         std::nullopt, "45383717461"},
        {"nothing", "<html></html>", std::nullopt, ""},
    };
    for (const SavedPageCase& c : cases) {
        EXPECT_EQ(canonicalAddress(c.page), c.canonical) << c.from;
        // Checked apart from the canonical address, because a page can yield a number without one,
        // as the 2017 row does.
        EXPECT_EQ(itemIdOfPage(c.page), c.itemId) << c.from;
    }
    // Only one slash means a path on the page's own host. "//b.com/c" also begins with a slash but
    // names a host, so putting the page's host before it would break the address.
    EXPECT_EQ(withRootRelativeAddresses(R"(<img src="/a.jpg"><a href="//b.com/c">x</a></p>)",
                                        "https://item.taobao.com/item.htm?id=1"),
              R"(<img src="https://item.taobao.com/a.jpg"><a href="//b.com/c">x</a></p>)");
}

TEST(LazyLoad, ThePictureInTheLazyAttributeTakesThePlaceholdersPlace)
{
    // The lazy address goes into src and the lazy attribute is removed, so a later search finds
    // the picture once and the placeholder not at all. The spelling and quotes of an existing src
    // are kept, as "SRC" with double quotes shows, even when the lazy attribute stood first and in
    // apostrophes. An empty data-src, a name such as xdata-src and a tag without its closing
    // bracket leave the text unchanged, so nothing is lost when a tag cannot be read with
    // certainty.
    const std::vector<Rewrite> cases = {
        {"taobao-2017-dom.desc.gbk.js: KISSY lazy load",
         R"(<img alt="" width="80" src="https://img.alicdn.com/tps/i4/T10B2IXb4cXXcHmcPq-85-85.gif" class="" data-ks-lazyload="https://img.alicdn.com/imgextra/i2/TB24voxdXXXXXbCXpXXXXXXXXXX-350475995.png">)",
         R"(<img alt="" width="80" src="https://img.alicdn.com/imgextra/i2/TB24voxdXXXXXbCXpXXXXXXXXXX-350475995.png" class="">)"},
        {"as reported: Tmall's 90x90 placeholder, lazy attribute first, apostrophes",
         "<IMG data-lazyload='https://img.alicdn.com/imgextra/i1/1/a.jpg' "
         "SRC=\"https://img.alicdn.com/tps/T1BYd_XwFcXXb9RTPq-90-90.png\">",
         "<IMG SRC=\"https://img.alicdn.com/imgextra/i1/1/a.jpg\">"},
        {"no src: the lazy attribute becomes it",
         R"(<img data-original="https://x.example/p.jpg" />)",
         R"(<img src="https://x.example/p.jpg" />)"},
        {"a lazy attribute naming no picture leaves the tag alone",
         R"(<iframe class="model-3d-iframe" data-src="">)",
         R"(<iframe class="model-3d-iframe" data-src="">)"},
        {"a name that only ends like one is not one",
         R"(<img xdata-src="https://x.example/p.jpg" src="s.gif">)",
         R"(<img xdata-src="https://x.example/p.jpg" src="s.gif">)"},
        {"a tag that never closes ends the text as it was",
         R"(<p>a</p><img src="s.gif" data-src="https://x.example/p.jpg")",
         R"(<p>a</p><img src="s.gif" data-src="https://x.example/p.jpg")"},
    };
    for (const Rewrite& c : cases)
        EXPECT_EQ(withLazyLoadedPictures(c.in), c.out) << c.from;
}

TEST(LazyLoad, ThePlaceholdersTheSitesTableKnowsAreNoPictures)
{
    // Placeholders from several hosts and folders; the first is the src that the KISSY row above
    // replaces.
    for (const char* address : {"https://img.alicdn.com/tps/i4/T10B2IXb4cXXcHmcPq-85-85.gif",
                                "https://img.alicdn.com/tps/i1/T1BYd_XwFcXXb9RTPq-90-90.png",
                                "https://a.tbcdn.cn/s/kissy/1.2.0/imglazyload/spaceball.gif",
                                "https://cbu01.alicdn.com/cms/upload/other/lazyload.png"}) {
        EXPECT_TRUE(isPlaceholder(address)) << address;
        // A placeholder must count as a site asset too, so code that filters by isSiteAsset alone
        // still leaves it out.
        EXPECT_TRUE(isSiteAsset(address)) << address;
    }
    // This is the picture that the lazy attribute of the KISSY row names. Were it taken for a
    // placeholder, the replacement would bring in a picture just to have it thrown away.
    EXPECT_FALSE(isPlaceholder(
        "https://img.alicdn.com/imgextra/i2/TB24voxdXXXXXbCXpXXXXXXXXXX-350475995.png"));
}

} // namespace
} // namespace taotu::item
