#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/text.h"

// Where on an item page the item's own pictures stand. The shop's logo and banner, other items'
// recommendation thumbnails and a description inlined into the page name their pictures on the
// same hosts and in the same forms as the item's gallery, so only the page's structure tells them
// apart: each generation of the marketplaces' pages is one table row that says how to recognise
// such a page and which of its regions belong to the item. Pure functions over GBK bytes.

namespace taotu::item
{

using runtime::GbkText;
using runtime::TextList;

// Bytes [begin, end) of a page.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct ItemRegions {
    std::string_view generation;   // the table row's name, for the reader of a log or a test
    std::vector<ByteRange> ranges; // in page order, possibly overlapping
};

// The item's own regions of a page of a known generation; absent when the page carries the
// markers of none.
std::optional<ItemRegions> itemRegionsOf(std::string_view page);

// The harvest matches that begin inside one of the ranges, in page order; offsets[i] is where
// matches[i] begins in the page.
TextList matchesWithin(const TextList& matches, const std::vector<std::size_t>& offsets,
                       const std::vector<ByteRange>& ranges);

// The main-picture harvest of a page: the matches of its item's own regions when the page is of a
// known generation and those regions name at least one picture; absent otherwise, so the caller
// keeps the whole page's harvest and nothing is lost on a page the table does not know.
// pageBytes is the page before its ")" became double quotes, which keeps quotes and brackets of
// its scripts paired; matches and offsets are the harvest of the page the ")" became double
// quotes in, which has the same length.
std::optional<TextList> itemOwnMatches(std::string_view pageBytes, const TextList& matches,
                                       const std::vector<std::size_t>& offsets);
// The same, harvesting pageText itself.
std::optional<TextList> itemOwnMatches(std::string_view pageBytes, std::string_view pageText);

} // namespace taotu::item
