#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"

// Everything the program knows about each marketplace, one row per marketplace: its domains and
// item hosts, how its shops list their items, the generations of its item pages and of their data
// objects, where its descriptions come from, its API, the suffixes it puts on page titles and
// the hosts of its pictures and page furniture. Generic code asks the row; adding a marketplace
// is adding a row here plus whatever page rules its pages need.

namespace taotu::sites
{

using runtime::GbkText;

enum class SiteId { Taobao, Tmall, TmallGlobal, Alibaba };

// How a shop listing's item number is cut from the text that follows an item prefix.
enum class IdCut {
    LeadingDigits,   // the run of digits at the start (ids are numbers)
    BeforeDelimiter, // up to the first idDelimiter, or the whole piece without one
};

// The constants of one marketplace's shop harvest.
struct ShopProfile {
    SiteId site;
    std::string_view name;          // for the command line's messages
    std::string_view domain;        // a shop host holding it belongs to the marketplace
    std::string_view firstPagePath; // appended to the shop address
    std::string_view countMarker;   // the count text follows it, up to the next "<"
    bool countAfterSlash;           // the count text is "current/total"
    bool markerRequired;            // a page without it is a failed first page, else one page
    std::string_view pagePath;      // appended to the shop address, followed by the page number
    std::string_view cleaning;      // deleted from every listing page before the cut; may be empty
    std::string_view itemHost;
    std::string_view itemPath; // "//" + itemHost + itemPath is the item prefix
    IdCut idCut;
    std::string_view idDelimiter; // for IdCut::BeforeDelimiter
    std::string_view lineSuffix;  // after the id in the harvested address
    bool hideBarAtEnd;
};

// Where on an item page of one generation the item's own pictures stand.
enum class RegionForm {
    // The HTML element whose start tag holds the marker (an id or a class), to its matching end
    // tag.
    Element,
    // A script's array or object named by the marker ("auctionImages : [ … ]", "skuProps:[ … ]"),
    // to its matching bracket.
    ScriptValue,
};

struct RegionRule {
    RegionForm form;
    std::string_view marker;
};

// One generation of a marketplace's item pages: a page is of this generation when it holds every
// recognition marker; its item's own pictures are named in the listed regions, and the rest of
// the page (shop header and banner, brand logo, bundle and recommendation blocks, a description a
// browser inlined, the video poster) names other things.
struct PageGeneration {
    std::string_view name;
    std::array<std::string_view, 2> recognisedBy; // empty entries are unused
    std::array<RegionRule, 4> regions;            // entries with an empty marker are unused
};

// Where each field of an item sits in one generation's data object. A path is keys joined by
// "."; "name[]" walks every element of an array, "*" every member of an object (or element of an
// array), "*[key=value]" only those members whose key holds that text. Lists (gallery,
// sale-property pictures) merge every path of their row in order; single texts take the first
// path that gives one.
struct DataObjectRow {
    std::string_view name;
    std::vector<std::string_view> title;
    std::vector<std::string_view> itemId;
    std::vector<std::string_view> gallery;
    std::vector<std::string_view> skuPictures;
    std::vector<std::string_view> descriptionAddress;
    // For objects of offers priced by the quantity bought: where the package record finds the
    // offer's own model (tempModel, skuModel, orderParamModel) and the data of its page
    // components. Empty for item objects, whose variants carry their own prices.
    std::string_view offerModel{};
    std::string_view offerComponents{};
    // Where the item's main video stands: the first path that gives a video address.
    std::vector<std::string_view> video{};
};

// The marketplace's own API (mtop), shared by the marketplaces of one group.
struct ApiProfile {
    std::string_view base;          // calls go to base + api + "/" + version + "/?…"
    std::string_view defaultAppKey; // the web client's application key; see apiAppKey()
    std::string_view itemDataApi;   // answers the item's data object
    std::string_view itemDataVersion;
    std::string_view descriptionApi; // answers the item's description
    std::string_view descriptionVersion;
    // Where a refreshed token cookie goes when neither the user's cookies nor the answer name a
    // domain, and the referer for an address without a host.
    std::string_view tokenCookieDomain;
    std::string_view fallbackReferer;
    // Addresses of the human checks (slider, captcha) and of the login pages.
    std::vector<std::string_view> checkPathMarks;
    std::vector<std::string_view> checkHostPrefixes;
};

struct Site {
    SiteId id = SiteId::Taobao;
    std::string_view name{}; // for logs and messages
    // Registrable domains: a host is the site's when it is one of them or ends with "." + one.
    std::vector<std::string_view> domains{};
    // The hosts its item pages are served from.
    std::vector<std::string_view> itemHosts{};
    // Its item addresses name no "id=": an address on an item host is an item address by itself.
    bool itemAddressesWithoutId = false;
    // Wholesale offer pages: no SKU table, no sale-property input values, a plain seller nick.
    bool offerPages = false;
    std::optional<ShopProfile> shop{};
    std::vector<PageGeneration> pageGenerations{};
    std::vector<DataObjectRow> dataObjectRows{};
    // The referer its description answers want (they are served only to its own pages); empty
    // when none is needed.
    std::string_view descriptionReferer{};
    // The API that answers for its item pages; null when none does.
    const ApiProfile* api = nullptr;
    // What the marketplace appends to its page titles (UTF-8 here; titleSuffixes() gives GBK).
    std::vector<std::string_view> titleSuffixes{};
    // Hosts (a host ends with one) that store each picture under a unique name and serve it from
    // several hosts and paths.
    std::vector<std::string_view> pictureHosts{};
    // Marks (host and path pieces) of the marketplace's own page furniture: icons, placeholders,
    // script and style-sheet hosts, shop decoration.
    std::vector<std::string_view> assetMarks{};
    // Marks of the pictures its pages show until a script swaps in the real one (the real one's
    // address stands in a lazy-load attribute of the same tag). Never anybody's picture.
    std::vector<std::string_view> placeholderMarks{};
    // Marks of its own style sheets (the combo sheets of its script and style hosts): they carry
    // interface sprites, never a seller's picture. A shop's decoration sheets are not among them.
    std::vector<std::string_view> styleSheetMarks{};
    // The domains its session cookies are set on, its picture and asset hosts' included.
    std::vector<std::string_view> cookieDomains{};
    // The hosts it sends a visitor to for signing in, and marks of the pages that ask for a
    // sign-in or a check instead of showing the item (a form, a punish address, the slider). Its
    // item pages carry such marks too (a mini-login frame, a background request's punish
    // address), so a mark makes a check page only of a page that holds no item.
    std::vector<std::string_view> loginHosts{};
    std::vector<std::string_view> signInPageMarks{};
    // Path pieces of the addresses of its checks themselves: a page that ends at one is a check.
    std::vector<std::string_view> checkAddressMarks{};
    // One lower-case word: the download archive's name of the marketplace.
    std::string_view archiveName{};
    // Words of the page its hosts (its picture hosts included) answer with, status 200, in place
    // of what was asked for once a visitor is limited (UTF-8 here; a page may be in GBK).
    std::vector<std::string_view> limitPageMarks{};
};

// The table, in the order rows are tried.
const std::vector<Site>& table();
const Site& site(SiteId id);

// The host of an http(s) address, lower-case, without user, port, path, query and fragment;
// empty when the address names none.
std::string hostOf(std::string_view address);
// The site a host belongs to (the host is one of its domains or a subdomain of one); null for
// none.
const Site* siteOfHost(std::string_view host);
const Site* siteOfAddress(std::string_view address);
// The pace an address's page goes at: the pages and API calls of one marketplace share one pace
// (its item pages and shop listings alike); a page of a host no row names is paced with the other
// pages of its host.
std::string paceGroupOf(std::string_view address);

// Every site's cookie domains, without repeats, in table order.
std::vector<std::string_view> cookieDomains();
// Every site's login hosts and sign-in page marks, without repeats, in table order.
std::vector<std::string_view> loginHosts();
std::vector<std::string_view> signInPageMarks();
std::vector<std::string_view> checkAddressMarks();
// Every site's limit page marks (UTF-8), without repeats, in table order.
std::vector<std::string_view> limitPageMarks();
// Every site's asset marks, in table order.
std::vector<std::string_view> assetMarks();
// Every site's placeholder marks, in table order.
std::vector<std::string_view> placeholderMarks();
// Every site's style-sheet marks, in table order.
std::vector<std::string_view> styleSheetMarks();
// Every site's unique-name picture hosts, in table order.
std::vector<std::string_view> pictureHosts();
// Every site's title suffixes as GBK, in table order.
const std::vector<GbkText>& titleSuffixes();

struct TaggedPageGeneration {
    SiteId site;
    const PageGeneration* generation;
};
// Every site's page generations, in table order.
const std::vector<TaggedPageGeneration>& pageGenerations();

struct TaggedDataObjectRow {
    SiteId site;
    const DataObjectRow* row;
};
// Every site's data-object rows, in table order.
const std::vector<TaggedDataObjectRow>& dataObjectRows();

// The API that answers for the items of most sites (the first the table names); every site
// with an API shares it.
const ApiProfile& marketplaceApi();
// The application key API calls are signed with: TAOTU_API_APP_KEY when the environment sets
// it, else the web client's own key.
std::string apiAppKey();

} // namespace taotu::sites
