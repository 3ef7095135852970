#include "sites/sites.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/encoding.h"

namespace taotu::sites
{

namespace
{

// One API answers for the items of the three marketplaces of the group.
const ApiProfile& mtop()
{
    // One static object, so the rows can hold its address as a plain pointer and all of them share
    // the same profile.
    static const ApiProfile api{
        "https://h5api.m.taobao.com/h5/",
        "12574478",
        "mtop.taobao.pcdetail.data.get",
        "1.0",
        "mtop.taobao.detail.getdesc",
        "6.0",
        ".taobao.com",
        "https://item.taobao.com/",
        {"punish", "_____tmd_____"},
        {"login.", "passport."},
    };
    return api;
}

std::vector<Site> build()
{
    std::vector<Site> rows;

    Site taobao{SiteId::Taobao, "Taobao", {"taobao.com"}, {"item.taobao.com"}};
    taobao.shop = ShopProfile{SiteId::Taobao,
                              "Taobao",
                              "taobao.com",
                              "/search.htm?search=y",
                              "page-info\">",
                              true,
                              true,
                              "/search.htm?search=y&pageNo=",
                              "&on_comment=1",
                              "item.taobao.com",
                              "/item.htm?id=",
                              IdCut::LeadingDigits,
                              "",
                              "",
                              true};
    taobao.pageGenerations = {{"Taobao item page, 2014 to 2018",
                               {"auctionImages", "id=\"J_UlThumb\""},
                               {{{RegionForm::ScriptValue, "auctionImages"},
                                 {RegionForm::Element, "id=\"J_UlThumb\""},
                                 {RegionForm::Element, "id=\"J_ImgBooth\""},
                                 {RegionForm::Element, "J_TSaleProp"}}}},
                              // The same gallery in the tb-gallery block, sale properties in
                              // J_TSaleProp lists, the gallery script gone from some copies.
                              {"Taobao item page, 2019 to 2020",
                               {"id=\"J_UlThumb\"", "tb-gallery"},
                               {{{RegionForm::Element, "id=\"J_UlThumb\""},
                                 {RegionForm::Element, "id=\"J_ImgBooth\""},
                                 {RegionForm::Element, "J_TSaleProp"},
                                 {RegionForm::ScriptValue, "auctionImages"}}}}};
    // The pc detail of 2021 on, Tmall's pages included: embedded under
    // window.__ICE_APP_CONTEXT__ and answered by the API's item data call. Its pcADescUrl is a
    // script page, not a description answer, so the description comes from a saved answer or the
    // API.
    taobao.dataObjectRows = {{"taobao-pcdetail",
                              {"item.title"},
                              {"item.itemId"},
                              {"item.images[]", "componentsVO.headImageVO.images[]"},
                              {"skuBase.props[].values[].image"},
                              {}}};
    // The head gallery's videos, the first of which plays before the pictures.
    taobao.dataObjectRows[0].video = {"componentsVO.headImageVO.videos[].url",
                                      "componentsVO.headImageVO.videos[].videoUrl"};
    taobao.api = &mtop();
    taobao.titleSuffixes = {"-淘宝网"};
    taobao.pictureHosts = {".alicdn.com", ".taobaocdn.com", ".tbcdn.cn"};
    // Page furniture (/tps/, /tfs/ icons), script and style hosts, shop decoration modules.
    taobao.assetMarks = {"/tps/",
                         "//g.alicdn.com/",
                         "//assets.alicdn.com/",
                         "//at.alicdn.com/",
                         "//gw.alicdn.com/tfs/",
                         "//gw.alicdn.com/mt/",
                         "//img.alicdn.com/tfs/",
                         "//g.tbcdn.cn/",
                         "//a.tbcdn.cn/",
                         "//l.tbcdn.cn/",
                         "/assets/images/",
                         "/shop-logo/"};
    // The 90x90 and 85x85 lazy-load stand-ins and the KISSY loader's blank.
    taobao.placeholderMarks = {"T1BYd_XwFcXXb9RTPq-90-90.png", "T10B2IXb4cXXcHmcPq-85-85.gif",
                               "/imglazyload/spaceball.gif"};
    taobao.styleSheetMarks = {"//g.alicdn.com/",        "//assets.alicdn.com/", "//at.alicdn.com/",
                              "//g.tbcdn.cn/",          "//a.tbcdn.cn/",        "//l.tbcdn.cn/",
                              "//assets.taobaocdn.com/"};
    taobao.cookieDomains = {"taobao.com", "alicdn.com", "taobaocdn.com",
                            "tbcdn.cn",   "taobao.net", "mmstat.com"};
    taobao.loginHosts = {"login.taobao.com"};
    // The QR-code login form, the punish and slider addresses of a check and its token, and the
    // slider's box.
    taobao.signInPageMarks = {"J_QRCodeLogin", "x5secdata", "_____tmd_____/", "nocaptcha"};
    taobao.checkAddressMarks = {"/_____tmd_____/"};
    taobao.archiveName = "taobao";
    taobao.limitPageMarks = {"您的访问受限"};
    rows.push_back(std::move(taobao));

    Site tmall{SiteId::Tmall, "Tmall", {"tmall.com"}, {"detail.tmall.com"}};
    tmall.shop = ShopProfile{SiteId::Tmall,
                             "Tmall",
                             "tmall.com",
                             "/search.htm?search=y",
                             "ui-page-s-len\">",
                             true,
                             true,
                             "/search.htm?search=y&pageNo=",
                             "",
                             "detail.tmall.com",
                             "/item.htm?id=",
                             IdCut::LeadingDigits,
                             "",
                             "",
                             true};
    tmall.pageGenerations = {{"Tmall item page, 2015",
                              {"TShop.Setup", "id=\"J_UlThumb\""},
                              {{{RegionForm::Element, "id=\"J_UlThumb\""},
                                {RegionForm::Element, "id=\"J_ImgBooth\""},
                                {RegionForm::Element, "J_TSaleProp"},
                                {}}}},
                             // The detail meta block of 2016 on, also as a browser saved it
                             // (its set-up script gone): the tb-thumb gallery list, with or
                             // without its id, and the "tm-clear J_TSaleProp" lists.
                             {"Tmall item page, 2016 to 2020",
                              {"J_DetailMeta", "tb-thumb"},
                              {{{RegionForm::Element, "id=\"J_UlThumb\""},
                                {RegionForm::Element, "class=\"tb-thumb"},
                                {RegionForm::Element, "J_TSaleProp"},
                                {RegionForm::Element, "id=\"J_ImgBooth\""}}}}};
    tmall.api = &mtop();
    tmall.titleSuffixes = {"-tmall.com天猫"};
    tmall.cookieDomains = {"tmall.com"};
    tmall.loginHosts = {"login.tmall.com"};
    tmall.signInPageMarks = {"J_QRCodeLogin", "x5secdata", "_____tmd_____/", "nocaptcha"};
    tmall.checkAddressMarks = {"/_____tmd_____/"};
    tmall.archiveName = "tmall";
    tmall.limitPageMarks = {"您的访问受限"};
    rows.push_back(std::move(tmall));

    Site global{SiteId::TmallGlobal, "Tmall Global", {"tmall.hk"}, {"detail.tmall.hk"}};
    global.api = &mtop();
    global.cookieDomains = {"tmall.hk"};
    global.loginHosts = {"login.tmall.hk"};
    global.signInPageMarks = {"J_QRCodeLogin", "x5secdata", "_____tmd_____/", "nocaptcha"};
    global.checkAddressMarks = {"/_____tmd_____/"};
    global.archiveName = "tmallglobal";
    global.limitPageMarks = {"您的访问受限"};
    rows.push_back(std::move(global));

    Site alibaba{SiteId::Alibaba, "1688", {"1688.com"}, {"detail.1688.com"}};
    alibaba.itemAddressesWithoutId = true;
    alibaba.offerPages = true;
    alibaba.shop = ShopProfile{SiteId::Alibaba,
                               "1688",
                               "1688.com",
                               "/page/offerlist.htm",
                               "page-count\">",
                               false,
                               false,
                               "/page/offerlist.htm?pageNum=",
                               "",
                               "detail.1688.com",
                               "/offer/",
                               IdCut::BeforeDelimiter,
                               ".html",
                               ".html",
                               false};
    alibaba.pageGenerations = {{"1688 offer page, 2020",
                                {"mod-detail-gallery", ""},
                                {{{RegionForm::Element, "mod-detail-gallery"},
                                  {RegionForm::ScriptValue, "skuProps"},
                                  {},
                                  {}}}}};
    alibaba.dataObjectRows = {
        // Offer pages with window.__INIT_DATA, 2022 on.
        {"1688-init-data",
         {"globalData.tempModel.offerTitle",
          "data.*[componentType=@ali/tdmod-od-pc-offer-title].data.title"},
         {"globalData.tempModel.offerId"},
         {"globalData.images[].fullPathImageURI"},
         {"globalData.skuModel.skuProps[].value[].imageUrl"},
         {"data.*[componentType=@ali/tdmod-od-pc-offer-description].data.detailUrl"},
         "globalData",
         "data.*.data"},
        // Offer pages with window.context=(function…)(…,{result…}), 2023 on.
        {"1688-context",
         {"result.data.productTitle.fields.title", "result.data.gallery.fields.subject"},
         {"result.data.Root.fields.dataJson.tempModel.offerId",
          "result.data.gallery.fields.offerId"},
         {"result.data.gallery.fields.offerImgList[]"},
         {"result.data.Root.fields.dataJson.skuModel.skuProps[].value[].imageUrl"},
         {"result.data.description.fields.detailUrl"},
         "result.data.Root.fields.dataJson",
         "result.data.*.fields"},
    };
    // The gallery component's video, which plays before the offer's pictures.
    alibaba.dataObjectRows[0].video = {"data.*.data.video.videoUrl"};
    alibaba.dataObjectRows[1].video = {"result.data.*.fields.video.videoUrl"};
    // Its description answers (var offer_details=…) are served only to a browser coming from
    // its offer pages.
    alibaba.descriptionReferer = "https://detail.1688.com/";
    // Site uploads and placeholders.
    alibaba.assetMarks = {"//cbu01.alicdn.com/cms/", "//cbu01.alicdn.com/images/"};
    alibaba.placeholderMarks = {"lazyload.png", "/spaceball.gif"};
    alibaba.styleSheetMarks = {"//astyle.alicdn.com/", "//style.c.aliimg.com/"};
    // It signs in through alibaba.com.
    alibaba.cookieDomains = {"1688.com", "alibaba.com"};
    alibaba.loginHosts = {"login.1688.com", "login.alibaba.com"};
    alibaba.signInPageMarks = {"x5secdata", "_____tmd_____/", "nocaptcha"};
    alibaba.checkAddressMarks = {"/_____tmd_____/"};
    alibaba.archiveName = "1688";
    alibaba.limitPageMarks = {"您的访问受限"};
    rows.push_back(std::move(alibaba));

    return rows;
}

// True for the domain itself or a name below it, and the dot check keeps out names that merely end
// alike. For item.taobao.com and taobao.com the character at 15 - 10 - 1 = 4 is the dot, so it
// matches; for nottaobao.com the one at 13 - 10 - 1 = 2 is a "t", so it does not. The size test
// comes first because the unsigned subtraction would wrap for a shorter host. Letter case counts,
// so both must be lower case.
bool onDomain(std::string_view host, std::string_view domain)
{
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

} // namespace

// The static is initialised once even when several threads call first. Other functions hand out
// pointers into these rows, so the vector must stay const: growing it would leave them dangling.
const std::vector<Site>& table()
{
    static const std::vector<Site> rows = build();
    return rows;
}

const Site& site(SiteId id)
{
    for (const Site& row : table())
        if (row.id == id)
            return row;
    // Every SiteId has its row; a missing one is a mistake in this file, found by any test run.
    std::fprintf(stderr, "sites: no row for site %d\n", static_cast<int>(id));
    // The function returns a reference and has no row to bind it to, so it stops here.
    std::abort();
}

std::string paceGroupOf(std::string_view address)
{
    if (const Site* site = siteOfAddress(address))
        return std::string(site->name);
    return hostOf(address);
}

std::string hostOf(std::string_view address)
{
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = address.substr(scheme + 3);
    // The path goes first, since an "@" or ":" in a path or query would otherwise be taken for
    // user information or a port. With none of the three characters present, find_first_of gives
    // npos and substr keeps the whole rest.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // User information may hold a colon, so it has to go before the cut at the port.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    rest = rest.substr(0, rest.find(':'));
    std::string host(rest);
    // Only ASCII letters change, whatever the locale; onDomain compares byte by byte and the
    // table's domains are in lower case.
    for (char& c : host)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return host;
}

// Expects a lower-case host without a port, as hostOf gives it. Null means that no row claims the
// host; otherwise the pointer is into the static table and the caller must not free it.
const Site* siteOfHost(std::string_view host)
{
    for (const Site& row : table())
        for (std::string_view domain : row.domains)
            if (onDomain(host, domain))
                return &row;
    return nullptr;
}

// An address without a scheme, such as //item.taobao.com/, has no host by hostOf's rule and so
// gives null.
const Site* siteOfAddress(std::string_view address)
{
    const std::string host = hostOf(address);
    return host.empty() ? nullptr : siteOfHost(host);
}

std::vector<std::string_view> cookieDomains()
{
    std::vector<std::string_view> all;
    for (const Site& row : table())
        for (std::string_view domain : row.cookieDomains)
            if (std::find(all.begin(), all.end(), domain) == all.end())
                all.push_back(domain);
    return all;
}

namespace
{

// The pointer to member picks which list to gather, and each value is kept at its first appearance
// only. The sign-in marks show why: the four rows hold 3 + 3 + 3 + 2 = 11 entries, of which 3
// differ. The linear search is cheap at such sizes.
std::vector<std::string_view> joined(std::vector<std::string_view> Site::*field)
{
    std::vector<std::string_view> all;
    for (const Site& row : table())
        for (std::string_view item : row.*field)
            if (std::find(all.begin(), all.end(), item) == all.end())
                all.push_back(item);
    return all;
}

} // namespace

std::vector<std::string_view> loginHosts()
{
    return joined(&Site::loginHosts);
}

std::vector<std::string_view> signInPageMarks()
{
    return joined(&Site::signInPageMarks);
}

std::vector<std::string_view> checkAddressMarks()
{
    return joined(&Site::checkAddressMarks);
}

std::vector<std::string_view> limitPageMarks()
{
    return joined(&Site::limitPageMarks);
}

// Plain concatenation: a mark named in two rows would appear twice. The row ids are dropped, so a
// caller cannot tell which site a mark came from.
std::vector<std::string_view> assetMarks()
{
    std::vector<std::string_view> all;
    for (const Site& row : table())
        all.insert(all.end(), row.assetMarks.begin(), row.assetMarks.end());
    return all;
}

std::vector<std::string_view> placeholderMarks()
{
    std::vector<std::string_view> all;
    for (const Site& row : table())
        all.insert(all.end(), row.placeholderMarks.begin(), row.placeholderMarks.end());
    return all;
}

std::vector<std::string_view> styleSheetMarks()
{
    std::vector<std::string_view> all;
    for (const Site& row : table())
        all.insert(all.end(), row.styleSheetMarks.begin(), row.styleSheetMarks.end());
    return all;
}

std::vector<std::string_view> pictureHosts()
{
    std::vector<std::string_view> all;
    for (const Site& row : table())
        all.insert(all.end(), row.pictureHosts.begin(), row.pictureHosts.end());
    return all;
}

// Converted on the first call and kept, in row order.
const std::vector<GbkText>& titleSuffixes()
{
    static const std::vector<GbkText> all = [] {
        std::vector<GbkText> out;
        for (const Site& row : table())
            for (std::string_view suffix : row.titleSuffixes) {
                std::optional<GbkText> gbk = runtime::Utf8ToGbk(suffix);
                // A suffix without a GBK form is a mistake in the table, not in any input, so it
                // ends the program on first use instead of being dropped quietly.
                if (!gbk) {
                    std::fprintf(stderr, "sites: title suffix not representable in GBK\n");
                    std::abort();
                }
                out.push_back(std::move(*gbk));
            }
        return out;
    }();
    return all;
}

// Flattens the generations of all rows, each tagged with its site and in the order the row lists
// them.
const std::vector<TaggedPageGeneration>& pageGenerations()
{
    static const std::vector<TaggedPageGeneration> all = [] {
        std::vector<TaggedPageGeneration> out;
        // Both loops must bind by reference: the stored pointers lead into table()'s own rows, and
        // the address of a copy would dangle after its iteration.
        for (const Site& row : table())
            for (const PageGeneration& generation : row.pageGenerations)
                out.push_back({row.id, &generation});
        return out;
    }();
    return all;
}

// Built like pageGenerations(), with pointers into the static table, so the loops here need their
// references too.
const std::vector<TaggedDataObjectRow>& dataObjectRows()
{
    static const std::vector<TaggedDataObjectRow> all = [] {
        std::vector<TaggedDataObjectRow> out;
        for (const Site& row : table())
            for (const DataObjectRow& objectRow : row.dataObjectRows)
                out.push_back({row.id, &objectRow});
        return out;
    }();
    return all;
}

// The rows that have an API all point at the same profile, so which of them comes first makes no
// difference, and the fallback returns that same object.
const ApiProfile& marketplaceApi()
{
    for (const Site& row : table())
        if (row.api != nullptr)
            return *row.api;
    return mtop();
}

// The environment is read again on each call, and a variable that is set but empty counts as
// unset. The result is a copy, so later changes to the environment do not reach it.
std::string apiAppKey()
{
    // A key of the user's own, for when the marketplace retires the web client's.
    if (const char* key = std::getenv("TAOTU_API_APP_KEY"); key != nullptr && *key != '\0')
        return key;
    return std::string(marketplaceApi().defaultAppKey);
}

} // namespace taotu::sites
