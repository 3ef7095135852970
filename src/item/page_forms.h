#pragma once

#include <optional>
#include <string_view>

#include "runtime/text.h"

// How real item pages write their addresses, brought into the forms the page rules read: pages
// of 2015 on name most addresses without a scheme ("//host/path"), put the description
// address in several script forms, mark thumbnails in more ways than the suffix table knows, and
// carry the site's own images among the item's. Pure functions over GBK bytes.

namespace taotu::item
{

using runtime::GbkText;
using runtime::TextList;

// Every protocol-relative address "//host/…" that stands after a double quote, an apostrophe, "(",
// "=" or a srcset list's ", " becomes "https://host/…". A host must hold a dot, so comments
// ("// note") and "//" inside an address stay as they are.
GbkText withAbsoluteAddresses(std::string_view text);

// The address a harvest match stands for, or several for a srcset list ("a.jpg 1x, b.jpg 2x"):
// each piece without its width or density mark. A match that is no address (white space, "<",
// ">", "{", a percent-encoded scheme, or longer than 2,000 bytes) gives nothing.
TextList addressesOfMatch(std::string_view match);
bool looksLikeAddress(std::string_view candidate);

// The marketplaces' size forms beyond the thumbnail-suffix table ("_430x430q90.jpg",
// "_q30.jpg", an offer page's ".60x60.jpg"), removed from an address that has been through that
// table.
GbkText withoutSizeForms(std::string_view address);

// An address whose host or path shows an image of the site rather than of the item: icons,
// sprites, loading placeholders, shop decoration.
bool isSiteAsset(std::string_view address);

// An address of a loading placeholder the sites table knows: a stand-in, never a picture.
bool isPlaceholder(std::string_view address);

// A style sheet of a marketplace itself (its combo sheets of interface sprites), by the sites
// table; a shop's decoration sheets are not.
bool isSiteStyleSheet(std::string_view address);

// Every tag whose lazy-load attribute (data-ks-lazyload, data-lazyload, data-src, data-original,
// original, data-lazy-src) names a picture shows that picture: its src takes the lazy-load value
// and the lazy-load attribute goes; a tag without src gets the value as its src. So the
// placeholder in src is never harvested and a page made from the text shows the picture without
// the site's scripts.
GbkText withLazyLoadedPictures(std::string_view text);

// In a page saved from a browser: every root-relative address ("/path", after a quote or "(")
// prefixed with the scheme and host of the page's own address.
GbkText withRootRelativeAddresses(std::string_view text, std::string_view pageAddress);

// What tells one picture from another: on the marketplaces' picture hosts, which name every
// picture uniquely and serve it from several hosts and paths, its file name without a query;
// elsewhere the whole address.
GbkText pictureIdentity(std::string_view address);

// What makes two addresses one picture of an item: the same address once the marketplaces' size
// forms (thumbnail suffixes included) are gone, over http or https.
GbkText pictureKey(std::string_view address);

// base resolved against the page's own address: "//h/p" takes https, "/p" the page's scheme and
// host, "p" the page's folder. Absolute http and https addresses stay; anything else (another
// scheme, an empty text) gives nothing.
std::optional<GbkText> resolveAddress(std::string_view address, std::string_view pageAddress);

// The item page's own address as the page names it (canonical link, og:url, a browser's
// "saved from url=" mark); absent when it names none.
std::optional<GbkText> canonicalAddress(std::string_view pageText);
// An item number: one digit or more, nothing else.
bool isItemNumber(std::string_view text);
// The item number an address's query names: the value of its first "id=" parameter that is an
// item number of at most maxDigits digits; empty when there is none. The fragment is not read.
std::string queryItemNumber(std::string_view address,
                            std::size_t maxDigits = std::string_view::npos);

// The item number a saved page names: "id=" of its canonical address, its itemId, or an offer
// page's "offer/N.html".
GbkText itemIdOfPage(std::string_view pageText);

} // namespace taotu::item
