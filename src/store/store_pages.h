#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/settings.h"
#include "runtime/text.h"

// The shop-listing rules as pure functions over GBK bytes: which marketplace a shop address
// belongs to, how its listing pages are addressed, how many there are and which item addresses a
// page names. No fetching and no model, so a fuzz target or a table test calls them directly.

namespace taotu::store
{

using runtime::GbkText;
using runtime::TextList;

enum class Marketplace { Tmall, Taobao, Alibaba };

// How the item number is cut from the text that follows an item prefix.
enum class IdCut {
    LeadingDigits,   // the run of digits at the start (ids are numbers)
    BeforeDelimiter, // up to the first idDelimiter, or the whole piece without one
};

// The constants of one marketplace's shop harvest.
struct MarketplaceProfile {
    Marketplace marketplace;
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

// In the order they are tried: Tmall's domain before Taobao's.
inline constexpr std::array<MarketplaceProfile, 3> kMarketplaceProfiles{{
    {Marketplace::Tmall, "Tmall", app::TmallDomain, "/search.htm?search=y", "ui-page-s-len\">",
     true, true, "/search.htm?search=y&pageNo=", "", app::TmallItemHost,
     "/item.htm?id=", IdCut::LeadingDigits, "", "", true},
    {Marketplace::Taobao, "Taobao", app::TaobaoDomain, "/search.htm?search=y", "page-info\">", true,
     true, "/search.htm?search=y&pageNo=", "&on_comment=1", app::TaobaoItemHost,
     "/item.htm?id=", IdCut::LeadingDigits, "", "", true},
    {Marketplace::Alibaba, "1688", app::AlibabaDomain, "/page/offerlist.htm", "page-count\">",
     false, false, "/page/offerlist.htm?pageNum=", "", app::AlibabaDetailHost, "/offer/",
     IdCut::BeforeDelimiter, ".html", ".html", false},
}};

// The profile of a shop host: the first whose domain the host contains; absent for none.
const MarketplaceProfile* ProfileForHost(std::string_view host);

// A typed shop address made into "http://" + its host, with the host's marketplace.
struct ShopAddress {
    enum class Verdict {
        Accepted,
        Empty,   // nothing typed
        Refused, // no host, or a host of none of the marketplaces
    };
    Verdict verdict = Verdict::Empty;
    // The typed text with "http://" in front when it named no scheme; what the address box shows
    // after a refusal.
    GbkText typedWithScheme;
    GbkText address; // "http://" + host, for Accepted
    const MarketplaceProfile* profile = nullptr;
};
// Spaces around the text are ignored; a leading "http://" or "https://" (any letter case) is the
// scheme; the host runs up to the first "/", "?" or "#" and is compared in lower case. Path,
// query and trailing slash are dropped.
ShopAddress NormaliseShopAddress(std::string_view typed);

struct PageCount {
    bool markerFound = false; // the marker occurs with something after it
    int pages = 0;            // listing pages to walk; 1 for a profile that needs no marker
};
// The number of listing pages the first page announces. A marker at the very end of the page is
// a missing marker; a "current/total" count text without "/" announces no page. The count is
// clamped to 0..INT_MAX.
PageCount ReadPageCount(std::string_view pageText, const MarketplaceProfile& profile);

// The listing page address of page number page (1-based).
GbkText ListingPageAddress(std::string_view shopAddress, const MarketplaceProfile& profile,
                           std::int64_t page);
GbkText FirstPageAddress(std::string_view shopAddress, const MarketplaceProfile& profile);

// Every item address a listing page names, in page order, duplicates included, as
// "http://" + itemHost + itemPath + id + lineSuffix. An item prefix matches whatever stands
// before its "//" (nothing, "http:", "https:"), so protocol-relative links and links inside
// script text count. A piece with no id, or an id holding a CR or LF byte, gives nothing.
TextList ItemAddressesOfPage(std::string_view pageText, const MarketplaceProfile& profile);

struct ListingPage {
    PageCount count;
    TextList itemAddresses;
};
// A fetched listing page as the harvest reads it: its bytes up to the first zero byte, then the
// page count and the item addresses. The one entry a fuzz target needs.
ListingPage ReadListingPage(std::string_view pageBytes, const MarketplaceProfile& profile);

} // namespace taotu::store
