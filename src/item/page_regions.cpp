#include "item/page_regions.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "item/item_parsers.h"
#include "item/page_forms.h"
#include "sites/sites.h"

namespace taotu::item
{

using namespace runtime;

namespace
{

using sites::PageGeneration;
using sites::RegionForm;
using sites::RegionRule;

// Elements that never have an end tag.
constexpr std::array<std::string_view, 14> kVoidElements = {
    "area",  "base", "br",   "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "param", "source", "track", "wbr"};

// Length of the GBK character at pos: a byte of 0x80 or above leads a two-byte character, whose
// second byte may look like "\\", "[" or "}".
std::size_t characterLength(std::string_view t, std::size_t pos)
{
    return static_cast<unsigned char>(t[pos]) >= 0x80 && pos + 1 < t.size() ? 2 : 1;
}

bool isNameByte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Every occurrence of marker (character-stepped), 0-based, in page order.
std::vector<std::size_t> occurrences(std::string_view page, std::string_view marker)
{
    std::vector<std::size_t> out;
    std::size_t from = 0;
    while (from < page.size()) {
        const int found = TxtFind(page.substr(from), marker);
        if (found < 1)
            break;
        out.push_back(from + static_cast<std::size_t>(found - 1));
        // The marker is ASCII, so the byte after it starts a character.
        from += static_cast<std::size_t>(found - 1) + marker.size();
    }
    return out;
}

bool sameNameAt(std::string_view page, std::size_t pos, std::string_view name)
{
    if (pos + name.size() > page.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(page[pos + i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return pos + name.size() == page.size() || !isNameByte(page[pos + name.size()]);
}

// The ">" that closes the tag opened at lt, outside quoted attribute values; the first ">" at all
// when the quotes do not pair before the next "<". Stopping there keeps a page of many broken
// tags from being read to its end once for each of them. "<", ">" and the quotes are all below
// 0x40, so none of them is ever the second byte of a GBK character.
std::size_t tagClose(std::string_view page, std::size_t lt)
{
    char quote = 0;
    for (std::size_t i = lt + 1; i < page.size(); ++i) {
        const char c = page[i];
        if (c == '<')
            break;
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return page.find('>', lt);
}

// The element whose start tag opens at lt: to the end of its matching end tag, or to the page's
// end when it has none (a page cut short keeps what follows).
ByteRange elementAt(std::string_view page, std::size_t lt)
{
    std::size_t nameEnd = lt + 1;
    while (nameEnd < page.size() && isNameByte(page[nameEnd]))
        ++nameEnd;
    const std::string_view name = page.substr(lt + 1, nameEnd - lt - 1);
    const std::size_t close = tagClose(page, lt);
    if (close == std::string_view::npos)
        return {lt, page.size()};
    const bool isVoid = std::any_of(kVoidElements.begin(), kVoidElements.end(),
                                    [&](std::string_view v) { return sameNameAt(v, 0, name); });
    if (isVoid || page[close - 1] == '/')
        return {lt, close + 1};
    int depth = 1;
    for (std::size_t i = page.find('<', close + 1); i != std::string_view::npos;
         i = page.find('<', i + 1)) {
        if (i + 1 < page.size() && page[i + 1] == '/' && sameNameAt(page, i + 2, name)) {
            if (--depth == 0) {
                const std::size_t end = page.find('>', i);
                return {lt, end == std::string_view::npos ? page.size() : end + 1};
            }
        } else if (sameNameAt(page, i + 1, name)) {
            ++depth;
        }
    }
    return {lt, page.size()};
}

// The regions of the elements whose start tags hold the marker. A marker outside a start tag (in a
// script or a style sheet) names no element.
std::vector<ByteRange> elementRegions(std::string_view page, std::string_view marker)
{
    std::vector<ByteRange> out;
    std::size_t scanned = 0;
    std::size_t lastOpen = std::string_view::npos;
    std::size_t lastClose = std::string_view::npos;
    for (std::size_t at : occurrences(page, marker)) {
        // An element already taken holds this occurrence too.
        if (!out.empty() && at < out.back().end)
            continue;
        // One forward pass finds the last "<" and ">" before each occurrence.
        for (; scanned < at; ++scanned) {
            if (page[scanned] == '<')
                lastOpen = scanned;
            else if (page[scanned] == '>')
                lastClose = scanned;
        }
        if (lastOpen == std::string_view::npos ||
            (lastClose != std::string_view::npos && lastClose > lastOpen))
            continue;
        if (lastOpen + 1 >= page.size() ||
            !std::isalpha(static_cast<unsigned char>(page[lastOpen + 1])))
            continue;
        out.push_back(elementAt(page, lastOpen));
    }
    return out;
}

// From an opening "[" or "{" at open to its matching bracket, quoted strings stepped over.
ByteRange bracketedAt(std::string_view page, std::size_t open, std::size_t regionBegin)
{
    std::vector<char> expected;
    char quote = 0;
    for (std::size_t i = open; i < page.size(); i += characterLength(page, i)) {
        const char c = page[i];
        if (quote != 0) {
            // The loop's step then passes over the escaped character, whatever its length.
            if (c == '\\' && i + 1 < page.size())
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '{') {
            expected.push_back(c == '[' ? ']' : '}');
        } else if (c == ']' || c == '}') {
            // A stray closing bracket of the other kind is skipped, not trusted to end the value.
            if (c != expected.back())
                continue;
            expected.pop_back();
            if (expected.empty())
                return {regionBegin, i + 1};
        }
    }
    return {regionBegin, page.size()};
}

// The regions of the script values the marker names: the marker, an optional closing quote, ":"
// or "=", then an array or object.
std::vector<ByteRange> scriptValueRegions(std::string_view page, std::string_view marker)
{
    std::vector<ByteRange> out;
    for (std::size_t at : occurrences(page, marker)) {
        if (!out.empty() && at < out.back().end)
            continue;
        std::size_t i = at + marker.size();
        if (i < page.size() && (page[i] == '"' || page[i] == '\''))
            ++i;
        while (i < page.size() && isSpace(page[i]))
            ++i;
        if (i >= page.size() || (page[i] != ':' && page[i] != '='))
            continue;
        ++i;
        while (i < page.size() && isSpace(page[i]))
            ++i;
        if (i >= page.size() || (page[i] != '[' && page[i] != '{'))
            continue;
        out.push_back(bracketedAt(page, i, at));
    }
    return out;
}

bool recognises(const PageGeneration& generation, std::string_view page)
{
    return std::all_of(
        generation.recognisedBy.begin(), generation.recognisedBy.end(),
        [&](std::string_view marker) { return marker.empty() || TxtFind(page, marker) >= 1; });
}

// Sorted by their beginning, overlapping and touching ranges joined.
std::vector<ByteRange> merged(std::vector<ByteRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> out;
    for (const ByteRange& range : ranges) {
        if (!out.empty() && range.begin <= out.back().end)
            out.back().end = std::max(out.back().end, range.end);
        else
            out.push_back(range);
    }
    return out;
}

bool namesAPicture(const TextList& matches)
{
    for (const GbkText& match : matches)
        for (const GbkText& piece : addressesOfMatch(match)) {
            const GbkText address = fullSizePictureAddress(piece);
            if (!isSiteAsset(address) && !mainPictureExtensions(address).empty())
                return true;
        }
    return false;
}

} // namespace

std::optional<ItemRegions> itemRegionsOf(std::string_view page)
{
    for (const sites::TaggedPageGeneration& tagged : sites::pageGenerations()) {
        const PageGeneration& generation = *tagged.generation;
        if (!recognises(generation, page))
            continue;
        ItemRegions found{generation.name, {}};
        for (const RegionRule& rule : generation.regions) {
            if (rule.marker.empty())
                continue;
            std::vector<ByteRange> ranges = rule.form == RegionForm::Element
                                                ? elementRegions(page, rule.marker)
                                                : scriptValueRegions(page, rule.marker);
            found.ranges.insert(found.ranges.end(), ranges.begin(), ranges.end());
        }
        std::sort(found.ranges.begin(), found.ranges.end(),
                  [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
        return found;
    }
    return std::nullopt;
}

TextList matchesWithin(const TextList& matches, const std::vector<std::size_t>& offsets,
                       const std::vector<ByteRange>& ranges)
{
    const std::vector<ByteRange> kept = merged(ranges);
    TextList out;
    auto range = kept.begin();
    for (std::size_t i = 0; i < matches.size() && i < offsets.size(); ++i) {
        // Offsets come in page order, so one walk through the ranges serves them all.
        while (range != kept.end() && range->end <= offsets[i])
            ++range;
        if (range == kept.end())
            break;
        if (offsets[i] >= range->begin)
            out.push_back(matches[i]);
    }
    return out;
}

std::optional<TextList> itemOwnMatches(std::string_view pageBytes, const TextList& matches,
                                       const std::vector<std::size_t>& offsets)
{
    if (offsets.size() != matches.size())
        return std::nullopt;
    std::optional<ItemRegions> regions = itemRegionsOf(pageBytes);
    if (!regions)
        return std::nullopt;
    TextList own = matchesWithin(matches, offsets, regions->ranges);
    if (!namesAPicture(own))
        return std::nullopt;
    return own;
}

std::optional<TextList> itemOwnMatches(std::string_view pageBytes, std::string_view pageText)
{
    if (pageBytes.size() != pageText.size())
        return std::nullopt;
    TextList matches;
    std::vector<std::size_t> offsets;
    for (const RegexMatch& match : harvestAddressMatches(pageText)) {
        matches.push_back(RegexMatchText(match, pageText));
        offsets.push_back(match.offset);
    }
    return itemOwnMatches(pageBytes, matches, offsets);
}

} // namespace taotu::item
