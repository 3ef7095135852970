#pragma once

#include <optional>
#include <string_view>

#include "runtime/clock.h"
#include "runtime/regex.h"
#include "runtime/text.h"
#include "sites/object_path.h"

// The item worker's page rules as pure functions over GBK bytes: no fetching, no files, no model.

namespace taotu::item
{

using runtime::GbkText;
using runtime::TextList;

struct ItemNaming {
    GbkText folderName;
    GbkText itemId;
};

// The item folder name and item number of an address (the smart-folder case). The item number is
// the text after the first "id=" up to the first "&", the next "id=" or the end, made into one
// path component; without "id=" the folder is named after the clock and the item number is empty.
// The folder name ends with suffix, the catalogue's item folder suffix.
ItemNaming itemFolderName(std::string_view address, const runtime::LocalDateTime& now,
                          std::string_view suffix);

// The raw title: after the first "<title>", up to the first "</title>" after it. Absent when the
// page has no "<title>" or nothing follows it before the next "<title>" or the end.
std::optional<GbkText> rawTitle(std::string_view pageText);
// The title cleaned of the marketplaces' title suffixes and of characters a folder name cannot
// hold. The page's ")" characters arrive as double quotes and leave as ")" again.
GbkText cleanTitle(std::string_view rawTitle);

// Every address in an item page or description: from "http" to the nearest double quote, both
// included, line breaks between them included; in text order.
TextList harvestAddresses(std::string_view t);
// The same matches with their byte offsets in t, for rules that care where on the page a match
// stands.
std::vector<runtime::RegexMatch> harvestAddressMatches(std::string_view t);
// Every picture address in a style sheet: from "http://" or "https://" to the nearest ")", both
// included.
TextList harvestStyleSheetPictures(std::string_view t);

struct ItemPaths {
    GbkText batchPath; // ends with a separator
    GbkText itemPath;  // ends with a separator; batchPath when folderName is empty
};
ItemPaths itemFolderPath(std::string_view saveRoot, std::string_view batchFolderName,
                         std::string_view folderName);

// A harvested match turned into the full-size picture address: quotes and parentheses dropped,
// then every thumbnail suffix of the marketplaces removed, row by row.
GbkText fullSizePictureAddress(std::string_view match);
// ".jpg", ".png", ".gif" in that order, each present one once: an address naming two of them is
// saved once for each.
TextList mainPictureExtensions(std::string_view address);

// A candidate of a description or style sheet without parentheses, apostrophes and double quotes.
GbkText stripQuotes(std::string_view candidate);
// ".jpg", else ".gif", else ".png", as the candidate contains them; absent for none.
std::optional<GbkText> pictureExtension(std::string_view candidate);

// The three ways an item page names its description address, in the order they are tried, and
// the address a page's data object names (an offer page's detailUrl), read before them.
enum class DescriptionSource { DynamicScript = 1, DescUrl = 2, TfsUrl = 3, DataObject = 4 };
inline constexpr DescriptionSource kDescriptionSources[] = {
    DescriptionSource::DynamicScript, DescriptionSource::DescUrl, DescriptionSource::TfsUrl};
// The description address a source names in pageText; absent when its marker is missing or
// nothing usable follows the marker.
std::optional<GbkText> descriptionAddress(std::string_view pageText, DescriptionSource source);
// The fetched description without its script wrapping.
GbkText cleanDescription(std::string_view fetched);
// The name of the k-th accepted picture (the n-th numbered one) of a source: a letter for every
// ten, then (k - 1) mod 10 for the first two sources and n mod 10 read as 1 to 10 for the third.
// Past the 260th picture ("Z9"), "Z" and k itself: "Z261.jpg", "Z262.jpg", ...
inline constexpr int kLetteredDescriptionPictures = 260;
GbkText descriptionPictureName(DescriptionSource source, int k, int n, std::string_view extension);

// A byte no address holds: an address in a page or a data object ends at it, or is refused.
using sites::breaksAddress;

// Whether an address can be an item's video file: an http(s) address whose last path part is not
// a page (".htm", ".html", ".php", ".asp", ".jsp" and their kin) and that holds no white space,
// quote or angle bracket.
bool isVideoAddress(std::string_view address);
// The main video an item page without a data object names: the first address, in page order,
// that stands after a "videoUrl" key (script or JSON, "\/" escapes undone) or in the src of a
// <video> tag or of a <source> inside one, and that isVideoAddress accepts; "//host/…" becomes
// https. Empty when the page names none.
GbkText pageVideoAddress(std::string_view pageText);

// A page candidate of the style-sheet step without quotes and thumbnail suffixes.
GbkText cleanStyleSheetCandidate(std::string_view candidate);

} // namespace taotu::item
