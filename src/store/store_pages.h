#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/text.h"
#include "sites/sites.h"

// The shop-listing rules as pure functions over GBK bytes: which marketplace a shop address
// belongs to, how its listing pages are addressed, how many there are and which item addresses a
// page names. No fetching and no model, so a fuzz target or a table test calls them directly.

namespace taotu::store
{

using runtime::GbkText;
using runtime::TextList;

// The constants of one marketplace's shop harvest: the shop profile of its row in the sites table.
using MarketplaceProfile = sites::ShopProfile;
using sites::IdCut;

// The shop profiles of the sites table, in the order they are tried.
const std::vector<const MarketplaceProfile*>& marketplaceProfiles();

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
