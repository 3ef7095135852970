/*
 * Works out a shop's host and marketplace from typed text, builds the addresses of its listing
 * pages and pulls the page count and item addresses out of each page fetched. The profile found
 * for the host steers every later step: it supplies the paths appended to the shop address, the
 * marker that precedes the count and the prefix that item links are split on. ReadListingPage
 * converts the bytes once and gives the same text to the count and to the item scan. Only the list
 * of profile pointers is kept between calls.
 */
#include "store/store_pages.h"

#include <climits>

namespace taotu::store
{

using namespace runtime;

namespace
{

constexpr std::string_view kHttp = "http://";

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// head must be in lower case, since only text is folded: a capital in head would never match.
bool startsWithNoCase(std::string_view text, std::string_view head)
{
    if (text.size() < head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (lowerAscii(text[i]) != head[i])
            return false;
    }
    return true;
}

// The host of an address without its scheme: up to the first "/", "?" or "#".
std::string_view hostPiece(std::string_view rest)
{
    const auto end = rest.find_first_of("/?#");
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

int clampedCount(double count)
{
    if (!(count > 0)) // NaN and negatives walk nothing
        return 0;
    // Tested before the cast, because converting a double beyond the range of int is undefined
    // behaviour.
    if (count >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(count); // truncated toward zero
}

GbkText itemId(std::string_view piece, const MarketplaceProfile& profile)
{
    switch (profile.idCut) {
    case IdCut::LeadingDigits: {
        std::size_t n = 0;
        while (n < piece.size() && piece[n] >= '0' && piece[n] <= '9')
            ++n;
        return GbkText(piece.substr(0, n));
    }
    case IdCut::BeforeDelimiter: {
        // TxtFind counts from 1, so at - 1 is the length before the delimiter: in "123&x" a "&" is
        // found at 4 and "123" is kept. Without a delimiter the id is the whole piece.
        const int at = TxtFind(piece, profile.idDelimiter);
        return at >= 1 ? TxtLeft(piece, at - 1) : GbkText(piece);
    }
    }
    return {};
}

} // namespace

const std::vector<const MarketplaceProfile*>& marketplaceProfiles()
{
    // Built on the first call; C++ makes the initialisation of a local static thread-safe. The
    // pointers lead into the rows of sites::table(), so they hold only while those rows stay in
    // place.
    static const std::vector<const MarketplaceProfile*> profiles = [] {
        std::vector<const MarketplaceProfile*> out;
        for (const sites::Site& site : sites::table())
            if (site.shop)
                out.push_back(&*site.shop);
        return out;
    }();
    return profiles;
}

const MarketplaceProfile* ProfileForHost(std::string_view host)
{
    for (const MarketplaceProfile* profile : marketplaceProfiles()) {
        if (TxtFind(host, profile->domain) >= 1)
            return profile;
    }
    return nullptr;
}

ShopAddress NormaliseShopAddress(std::string_view typed)
{
    ShopAddress result;
    const GbkText trimmed = TxtTrim(typed);
    if (trimmed.empty())
        return result;

    // rest is a view into trimmed, which must stay unchanged while rest is in use.
    std::string_view rest = trimmed;
    bool schemeNamed = false;
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (startsWithNoCase(rest, scheme)) {
            rest.remove_prefix(scheme.size());
            schemeNamed = true;
            break;
        }
    }
    result.typedWithScheme = schemeNamed ? trimmed : TxtJoin(kHttp, trimmed);

    // Host names ignore letter case; the second byte of a two-byte character is no letter.
    GbkText host(hostPiece(rest));
    // The trail byte is skipped because in GBK it can have the value of a capital letter, and
    // lowering it would turn the character into another one.
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (static_cast<unsigned char>(host[i]) >= 0x80)
            ++i;
        else
            host[i] = lowerAscii(host[i]);
    }
    // Set ahead of the two early returns and replaced only once a profile is found.
    result.verdict = ShopAddress::Verdict::Refused;
    if (host.empty())
        return result;
    result.profile = ProfileForHost(host);
    if (!result.profile)
        return result;
    result.verdict = ShopAddress::Verdict::Accepted;
    result.address = TxtJoin(kHttp, host);
    return result;
}

PageCount ReadPageCount(std::string_view pageText, const MarketplaceProfile& profile)
{
    PageCount count;
    // A marker that is not found is mapped to the end of the page, so it shares the branch of a
    // marker with nothing after it. Found at 11 with a length of 4, it gives after = 14.
    const int at = TxtFind(pageText, profile.countMarker);
    const std::size_t after =
        at >= 1 ? static_cast<std::size_t>(at - 1) + profile.countMarker.size() : pageText.size();
    if (after >= pageText.size()) {
        count.pages = profile.markerRequired ? 0 : 1;
        return count;
    }
    count.markerFound = true;
    std::string_view countText = pageText.substr(after);
    if (const auto end = countText.find('<'); end != std::string_view::npos)
        countText = countText.substr(0, end);
    if (profile.countAfterSlash) {
        const int slash = TxtFind(countText, "/");
        if (slash < 1)
            return count;
        // slash counts from 1, so the slash goes too: in "3/12" it is 2, which leaves "12".
        countText.remove_prefix(static_cast<std::size_t>(slash));
    }
    count.pages = clampedCount(TxtToReal(countText));
    return count;
}

GbkText FirstPageAddress(std::string_view shopAddress, const MarketplaceProfile& profile)
{
    return TxtJoin(shopAddress, profile.firstPagePath);
}

GbkText ListingPageAddress(std::string_view shopAddress, const MarketplaceProfile& profile,
                           std::int64_t page)
{
    return TxtJoin(shopAddress, profile.pagePath, IntToTxt(page));
}

TextList ItemAddressesOfPage(std::string_view pageText, const MarketplaceProfile& profile)
{
    // Cleaning comes before the split, so a prefix or id interrupted by the cleaning text is whole
    // again when it is searched.
    const GbkText cleaned =
        profile.cleaning.empty() ? GbkText(pageText) : TxtReplace(pageText, profile.cleaning, "");
    const GbkText prefix = TxtJoin("//", profile.itemHost, profile.itemPath);
    const TextList pieces = TxtSplit(cleaned, prefix);
    TextList addresses;
    // The first piece is what stands before the first prefix.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const GbkText id = itemId(pieces[i], profile);
        // An id cut by BeforeDelimiter can be a whole piece spanning several lines when the
        // delimiter is absent; such a piece is dropped here.
        if (id.empty() || id.find_first_of("\r\n") != GbkText::npos)
            continue;
        addresses.push_back(
            TxtJoin(kHttp, profile.itemHost, profile.itemPath, id, profile.lineSuffix));
    }
    return addresses;
}

ListingPage ReadListingPage(std::string_view pageBytes, const MarketplaceProfile& profile)
{
    const GbkText text = BinToTxt(pageBytes);
    return {ReadPageCount(text, profile), ItemAddressesOfPage(text, profile)};
}

} // namespace taotu::store
