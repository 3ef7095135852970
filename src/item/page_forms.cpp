#include "item/page_forms.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "item/item_parsers.h"
#include "runtime/regex.h"
#include "sites/sites.h"

namespace taotu::item
{

using namespace runtime;

namespace
{

// Longer than any picture address of the marketplaces; a longer "match" spans a script.
constexpr std::size_t kLongestAddress = 2000;

// Takes an unsigned char because std::isalnum is undefined for the negative values a GBK byte can
// have as a plain char.
bool isHostByte(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
}

// The host after "//" at pos: letters, digits, "-", "_" and at least one inner dot, ended by "/",
// ":", "?" or the text's end. Its length, or 0 when what follows is no host.
std::size_t hostLength(std::string_view t, std::size_t pos)
{
    std::size_t end = pos;
    bool dot = false;
    while (end < t.size() && isHostByte(static_cast<unsigned char>(t[end]))) {
        // A dot in first place does not count, so "//.com/" is no host while "//a.com/" is.
        dot = dot || (t[end] == '.' && end > pos);
        ++end;
    }
    if (end == pos || !dot || t[end - 1] == '.')
        return 0;
    // A host that runs straight into a closing quote, as in "//a.com" between quotes, gives 0 and
    // its address is left alone.
    if (end < t.size() && t[end] != '/' && t[end] != ':' && t[end] != '?')
        return 0;
    return end - pos;
}

bool opensAddress(std::string_view t, std::size_t slashes)
{
    if (slashes == 0)
        return false;
    const char before = t[slashes - 1];
    if (before == '"' || before == '\'' || before == '(' || before == '=')
        return true;
    // A srcset list: "a.jpg 1x, //b.jpg 2x".
    return before == ' ' && slashes >= 2 && t[slashes - 2] == ',';
}

bool asciiIEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Compares at every start position, which is affordable because looksLikeAddress limits the
// candidate's length before calling it.
bool containsIgnoringCase(std::string_view t, std::string_view sought)
{
    if (sought.size() > t.size())
        return false;
    for (std::size_t i = 0; i + sought.size() <= t.size(); ++i)
        if (asciiIEquals(t.substr(i, sought.size()), sought))
            return true;
    return false;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the caller's bytes and lives no longer than they do.
std::string_view trimmed(std::string_view t)
{
    while (!t.empty() && isSpace(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back()))
        t.remove_suffix(1);
    return t;
}

// A srcset piece is an address, optionally followed by white space and a width or density mark
// ("2x", "640w").
bool isSrcsetMark(std::string_view mark)
{
    // Two bytes is the least a mark can have, so "x" alone fails while "2x", "1.5x" and "640w"
    // pass.
    if (mark.size() < 2 || (mark.back() != 'x' && mark.back() != 'w'))
        return false;
    for (char c : mark.substr(0, mark.size() - 1))
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.')
            return false;
    return true;
}

std::optional<TextList> srcsetAddresses(std::string_view match)
{
    // The harvest match still carries its closing double quote.
    std::string_view list = match;
    while (!list.empty() && (list.back() == '"' || list.back() == '\'' || list.back() == ')'))
        list.remove_suffix(1);
    TextList out;
    bool marked = false;
    for (GbkText& rawPiece : TxtSplit(list, ",")) {
        // piece and address are views into rawPiece, which lasts as long as this loop; what is
        // kept must be copied into out.
        std::string_view piece = trimmed(rawPiece);
        const auto gap = piece.find_first_of(" \t\r\n");
        // Without a gap the count is npos, and substr then takes the whole piece.
        std::string_view address = piece.substr(0, gap);
        if (gap != std::string_view::npos) {
            if (!isSrcsetMark(trimmed(piece.substr(gap))))
                return std::nullopt;
            marked = true;
        }
        if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0)
            return std::nullopt;
        out.emplace_back(address);
    }
    // At least one piece must carry a mark; commas alone do not make a text a srcset list.
    if (!marked || out.empty())
        return std::nullopt;
    return out;
}

// A whole-match replacement by its first group, over every non-overlapping match.
GbkText keepFirstGroup(const RegexPattern& pattern, std::string_view t)
{
    // For "abc.jpg_430x430.jpg" the match starts at 3 and is 16 bytes long with ".jpg" as its
    // group, so "abc" and ".jpg" are written and copied moves to the end: "abc.jpg". A group that
    // took no part in the match has the offset npos, and the match is then removed entirely.
    GbkText out;
    std::size_t copied = 0;
    for (const RegexMatch& m : RegexSearchAll(pattern, t)) {
        out.append(t.substr(copied, m.offset - copied));
        if (!m.groups.empty() && m.groups[0].first != std::string_view::npos)
            out.append(t.substr(m.groups[0].first, m.groups[0].second));
        copied = m.offset + m.length;
    }
    out.append(t.substr(copied));
    return out;
}

struct SizeForm {
    std::string_view example; // for the reader: what the row removes
    std::string_view pattern; // group 1 is what stays
};

// Each row keeps the picture's own extension and drops the size mark after or before it.
constexpr std::array<SizeForm, 5> kSizeForms = {{
    {"abc.jpg_430x430.jpg", R"((\.(?:jpg|png|gif))_\d+x\d+\.(?:jpg|png|gif|webp))"},
    {"abc.jpg_430x430q90.jpg", R"((\.(?:jpg|png|gif))_\d+x\d+q\d+\.(?:jpg|png|gif|webp))"},
    {"abc.jpg_q30.jpg", R"((\.(?:jpg|png|gif))_q\d+\.(?:jpg|png|gif|webp))"},
    {"abc.jpg_b.jpg", R"((\.(?:jpg|png|gif))_b\.(?:jpg|png|gif|webp))"},
    {"abc.60x60.jpg", R"(\.\d+x\d+(\.(?:jpg|png|gif))(?![A-Za-z0-9]))"},
}};

std::string_view schemeAndHost(std::string_view address)
{
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos)
        return {};
    const auto pathStart = address.find_first_of("/?#", scheme + 3);
    return address.substr(0, pathStart);
}

} // namespace

// Each rewrite adds six bytes, so offsets measured in the text before this call do not fit the
// result.
GbkText withAbsoluteAddresses(std::string_view text)
{
    // "/", the quotes, "(" and "=" are all below 0x40, so none of them is ever the second byte of
    // a GBK character: a byte-wise scan cannot split one.
    GbkText out;
    // The extra sixteenth leaves room for the added schemes and is no limit; append grows the text
    // when it is not enough.
    out.reserve(text.size() + text.size() / 16);
    std::size_t copied = 0;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '/' || text[i + 1] != '/' || !opensAddress(text, i))
            continue;
        if (hostLength(text, i + 2) == 0)
            continue;
        out.append(text.substr(copied, i - copied));
        out.append("https:");
        // copied stays at the slashes, not after them, so "//h.com/a.jpg" itself goes out with the
        // next stretch, right behind "https:".
        copied = i;
        // Together with the loop's own step this passes both slashes, so the second is not tested
        // as the start of another pair.
        i += 1;
    }
    out.append(text.substr(copied));
    return out;
}

GbkText withRootRelativeAddresses(std::string_view text, std::string_view pageAddress)
{
    const std::string_view origin = schemeAndHost(pageAddress);
    if (origin.empty())
        return GbkText(text);
    GbkText out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // Starts at 1 because the byte before the slash is read, and stops one short of the end
    // because the byte after it is read.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char before = text[i - 1];
        // "//" belongs to withAbsoluteAddresses, and a slash before ">" closes a tag, as in a
        // quoted value followed directly by "/>". An address after a bare "=" is not touched here.
        if (text[i] != '/' || text[i + 1] == '/' ||
            std::isspace(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '>' ||
            (before != '"' && before != '\'' && before != '('))
            continue;
        out.append(text.substr(copied, i - copied));
        out.append(origin);
        copied = i;
    }
    out.append(text.substr(copied));
    return out;
}

// Only rules candidates out: it asks for no scheme or host, and an empty text passes.
bool looksLikeAddress(std::string_view candidate)
{
    if (candidate.size() > kLongestAddress)
        return false;
    for (char c : candidate)
        if (isSpace(c) || c == '<' || c == '>' || c == '{')
            return false;
    // This is "://" percent-encoded. Case is ignored because the hex digits may be written as
    // "%3a%2f%2f" as well.
    return !containsIgnoringCase(candidate, "%3A%2F%2F");
}

TextList addressesOfMatch(std::string_view match)
{
    // The limit holds for the whole match, so a srcset list longer than this gives nothing even
    // when its pieces are short.
    if (match.size() > kLongestAddress)
        return {};
    // A plain address is tried first. The white space before a srcset mark makes this test fail,
    // and that is what sends a list on to srcsetAddresses.
    if (looksLikeAddress(match))
        return {GbkText(match)};
    TextList out;
    if (std::optional<TextList> pieces = srcsetAddresses(match))
        for (GbkText& piece : *pieces)
            if (looksLikeAddress(piece))
                out.push_back(std::move(piece));
    return out;
}

GbkText withoutSizeForms(std::string_view address)
{
    // Compiled once, on the first call, and then shared by later calls.
    static const auto patterns = [] {
        std::array<RegexPattern, kSizeForms.size()> compiled;
        for (std::size_t i = 0; i < kSizeForms.size(); ++i)
            compiled[i] = RegexCompile(kSizeForms[i].pattern);
        return compiled;
    }();
    GbkText out(address);
    // Each row works on the result of the rows before it, so different marks can come off one
    // address: "abc.60x60.jpg_b.jpg" becomes "abc.60x60.jpg" by the fourth row and "abc.jpg" by
    // the fifth.
    for (const RegexPattern& pattern : patterns)
        out = keepFirstGroup(pattern, out);
    return out;
}

bool isSiteAsset(std::string_view address)
{
    // The marketplaces' own images: page furniture, placeholders, script and style hosts.
    static const std::vector<std::string_view> marks = sites::assetMarks();
    // TxtFind counts positions from 1, so a mark at the very start gives 1 and anything lower
    // means not found.
    for (std::string_view mark : marks)
        if (TxtFind(address, mark) >= 1)
            return true;
    // A placeholder counts as a site asset too, so a caller that has asked this function need not
    // ask isPlaceholder as well.
    return isPlaceholder(address);
}

bool isPlaceholder(std::string_view address)
{
    static const std::vector<std::string_view> marks = sites::placeholderMarks();
    for (std::string_view mark : marks)
        if (TxtFind(address, mark) >= 1)
            return true;
    return false;
}

bool isSiteStyleSheet(std::string_view address)
{
    static const std::vector<std::string_view> marks = sites::styleSheetMarks();
    for (std::string_view mark : marks)
        if (TxtFind(address, mark) >= 1)
            return true;
    return false;
}

namespace
{

// One attribute of a start tag: where it begins (its name) and ends, and where its value stands
// (without quotes).
struct TagAttribute {
    // The positions count from the start of the whole text, not of the tag, so callers can cut the
    // text with them directly.
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
    // An attribute without a value has valueBegin equal to valueEnd.
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

// Only the first name is lowered, so the second must already be lower case: "SRC" against "src"
// matches, the reverse does not.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

// The attributes of the start tag text[open] == '<' up to its '>'; end receives the position of
// that '>' (npos for a tag that never closes). Quotes, "=", "<" and ">" are below 0x40, so they are
// never the second byte of a GBK character.
std::vector<TagAttribute> tagAttributes(std::string_view text, std::size_t open, std::size_t& end)
{
    std::vector<TagAttribute> out;
    std::size_t i = open + 1;
    // Steps over the tag's name. An end tag or a "<!" construct is read the same way, its first
    // word taken as the name.
    while (i < text.size() && !isSpace(text[i]) && text[i] != '>')
        ++i;
    for (;;) {
        while (i < text.size() && (isSpace(text[i]) || text[i] == '/'))
            ++i;
        if (i >= text.size()) {
            end = std::string_view::npos;
            return out;
        }
        if (text[i] == '>') {
            end = i;
            return out;
        }
        TagAttribute a;
        a.begin = i;
        // An attribute starting with a stray "=" gets an empty name, but the "=" is consumed
        // below, so the loop still moves forward.
        while (i < text.size() && !isSpace(text[i]) && text[i] != '=' && text[i] != '>')
            ++i;
        a.name = text.substr(a.begin, i - a.begin);
        // j looks past white space for an "=" while i stays behind the name. In "disabled src=..."
        // the first attribute therefore ends at its own name and does not swallow the space after
        // it.
        std::size_t j = i;
        while (j < text.size() && isSpace(text[j]))
            ++j;
        if (j < text.size() && text[j] == '=') {
            ++j;
            while (j < text.size() && isSpace(text[j]))
                ++j;
            if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
                const char quote = text[j];
                const std::size_t close = text.find(quote, j + 1);
                // A quote that never closes leaves the tag without a known end; npos tells the
                // caller to stop there.
                if (close == std::string_view::npos) {
                    end = std::string_view::npos;
                    return out;
                }
                a.valueBegin = j + 1;
                a.valueEnd = close;
                i = close + 1;
            } else {
                a.valueBegin = j;
                // An unquoted value ends only at white space or ">", so a slash before ">" belongs
                // to the value.
                while (j < text.size() && !isSpace(text[j]) && text[j] != '>')
                    ++j;
                a.valueEnd = j;
                i = j;
            }
        } else {
            a.valueBegin = a.valueEnd = i;
        }
        // Behind the closing quote for a quoted value, so cutting from begin to end removes the
        // attribute whole.
        a.end = i;
        out.push_back(a);
    }
}

// Names must be in lower case for sameName. Their order here gives no precedence: the first
// attribute in the tag that matches a name and holds a picture wins.
constexpr std::array<std::string_view, 6> kLazyLoadAttributes = {
    "data-ks-lazyload", "data-lazyload", "data-src", "data-original", "original", "data-lazy-src"};

} // namespace

// Turns <img src="p.gif" data-src="a.jpg"> into <img src="a.jpg">. Tags without a usable lazy-load
// attribute are not copied one by one but go out with the next unchanged stretch.
GbkText withLazyLoadedPictures(std::string_view text)
{
    GbkText out;
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        std::size_t end = 0;
        const std::vector<TagAttribute> attributes = tagAttributes(text, at, end);
        // Nothing after an unclosed tag can be read reliably, so rewriting ends and the rest is
        // appended unchanged below.
        if (end == std::string_view::npos)
            break;
        const TagAttribute* lazy = nullptr;
        const TagAttribute* src = nullptr;
        for (const TagAttribute& a : attributes) {
            // Of several src attributes the first one is used. Both pointers point into attributes
            // and hold for this tag only.
            if (sameName(a.name, "src"))
                src = src != nullptr ? src : &a;
            for (std::string_view name : kLazyLoadAttributes)
                if (lazy == nullptr && sameName(a.name, name) &&
                    pictureExtension(text.substr(a.valueBegin, a.valueEnd - a.valueBegin)))
                    lazy = &a;
        }
        if (lazy != nullptr) {
            const std::string_view value =
                text.substr(lazy->valueBegin, lazy->valueEnd - lazy->valueBegin);
            out.append(text.substr(copied, at - copied));
            // The tag again with the attributes in place, the lazy one dropped and src showing
            // the picture.
            std::size_t from = at;
            // Attributes come in the order they stand in the tag, so from only moves forward and
            // it does not matter whether src or the lazy-load attribute comes first.
            for (const TagAttribute& a : attributes) {
                if (&a == lazy) {
                    std::size_t cut = a.begin;
                    // Takes the white space before the dropped attribute along with it, but does
                    // not go back beyond from, whose earlier bytes are already written.
                    while (cut > from && isSpace(text[cut - 1]))
                        --cut;
                    out.append(text.substr(from, cut - from));
                    // Without a src the new one takes the dropped attribute's place, with a space
                    // of its own since the old one was cut.
                    if (src == nullptr)
                        out.append(TxtJoin(" src=\"", value, "\""));
                    from = a.end;
                } else if (&a == src) {
                    out.append(text.substr(from, a.valueBegin - from));
                    out.append(value);
                    from = a.valueEnd;
                }
            }
            out.append(text.substr(from, end - from));
            // The ">" is left for the next stretch, and the search goes on from it, so a "<"
            // inside a quoted value does not start a tag.
            copied = end;
        }
        at = end;
    }
    out.append(text.substr(copied));
    return out;
}

GbkText pictureIdentity(std::string_view address)
{
    const std::string_view origin = schemeAndHost(address);
    bool uniqueNames = false;
    // These hosts store each picture under a unique name and serve it from several hosts and
    // paths (gd1…gd4, img, bao/uploaded, imgextra).
    static const std::vector<std::string_view> hosts = sites::pictureHosts();
    for (std::string_view host : hosts)
        uniqueNames = uniqueNames || (origin.size() > host.size() &&
                                      origin.substr(origin.size() - host.size()) == host);
    if (!uniqueNames)
        return GbkText(address);
    std::string_view path = address.substr(origin.size());
    // The query goes before the last slash is sought; otherwise "/x/a.jpg?u=b/c" would give "c"
    // instead of "a.jpg".
    path = path.substr(0, path.find_first_of("?#"));
    const auto lastSlash = path.rfind('/');
    return GbkText(lastSlash == std::string_view::npos ? path : path.substr(lastSlash + 1));
}

GbkText pictureKey(std::string_view address)
{
    // The thumbnail table has to run first, because withoutSizeForms expects an address that has
    // been through it.
    GbkText key = withoutSizeForms(fullSizePictureAddress(address));
    // The same address over http and https is one transfer's worth of bytes.
    if (key.rfind("http://", 0) == 0)
        key.replace(0, 7, "https://");
    return key;
}

std::optional<GbkText> resolveAddress(std::string_view address, std::string_view pageAddress)
{
    address = trimmed(address);
    if (address.empty())
        return std::nullopt;
    if (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0)
        return GbkText(address);
    if (address.rfind("//", 0) == 0)
        return hostLength(address, 2) > 0 ? std::optional<GbkText>(TxtJoin("https:", address))
                                          : std::nullopt;
    // Another scheme ("javascript:", "data:", "file:") is never followed from a page.
    const auto colon = address.find(':');
    // A colon marks a scheme only when it stands before the first "/", "?" or "#". "data:x" has
    // none of these, the search gives npos, which is greater than any position, and the address is
    // refused; "a/b:c" stays a relative address.
    if (colon != std::string_view::npos && address.find_first_of("/?#") > colon)
        return std::nullopt;
    std::string_view origin = schemeAndHost(pageAddress);
    if (origin.empty() || (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0))
        return std::nullopt;
    if (address.front() == '/')
        return TxtJoin(origin, address);
    std::string_view rest = pageAddress.substr(origin.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto lastSlash = rest.rfind('/');
    std::string_view folder =
        lastSlash == std::string_view::npos ? "/" : rest.substr(0, lastSlash + 1);
    return TxtJoin(origin, folder, address);
}

std::optional<GbkText> canonicalAddress(std::string_view pageText)
{
    // Two patterns are needed because rel and href may come in either order; "[^>]*" keeps a match
    // inside one tag.
    static const RegexPattern link =
        RegexCompile(R"(<link[^>]*rel=["']canonical["'][^>]*href=["']([^"'\s<>]+)["'])");
    static const RegexPattern linkHrefFirst =
        RegexCompile(R"(<link[^>]*href=["']([^"'\s<>]+)["'][^>]*rel=["']canonical["'])");
    // The mark a browser leaves in a page it saved: "<!-- saved from url=(0047)https://… -->".
    static const RegexPattern savedFrom =
        RegexCompile(R"(saved from url=\(\d+\)(https?://[^\s<>"']+))");
    static const RegexPattern ogUrl =
        RegexCompile(R"(<meta[^>]*property=["']og:url["'][^>]*content=["']([^"'\s<>]+)["'])");
    // The order is the order of preference. Only the first match of each pattern is tried, and one
    // that does not resolve passes the turn to the next pattern.
    for (const RegexPattern* pattern : {&link, &linkHrefFirst, &ogUrl, &savedFrom}) {
        std::vector<RegexMatch> found = RegexSearchAll(*pattern, pageText);
        if (found.empty() || found.front().groups.empty() ||
            found.front().groups[0].first == std::string_view::npos)
            continue;
        const auto [offset, length] = found.front().groups[0];
        // The page's address is what is being sought, so an empty one is passed: a relative link
        // gives nothing here.
        if (std::optional<GbkText> address = resolveAddress(pageText.substr(offset, length), ""))
            return address;
    }
    return std::nullopt;
}

bool isItemNumber(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

std::string queryItemNumber(std::string_view address, std::size_t maxDigits)
{
    std::string_view query = address.substr(0, address.find('#'));
    const std::size_t question = query.find('?');
    if (question == std::string_view::npos)
        return {};
    query.remove_prefix(question + 1);
    while (!query.empty()) {
        const std::string_view pair = query.substr(0, query.find('&'));
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        if (!pair.starts_with("id="))
            continue;
        const std::string_view number = pair.substr(3);
        if (number.size() <= maxDigits && isItemNumber(number))
            return std::string(number);
    }
    return {};
}

// Returns the digits as text, or an empty text when the page names no number.
GbkText itemIdOfPage(std::string_view pageText)
{
    // The "?" or "&" in front keeps a longer parameter name ending in "id" from matching:
    // "?id=123" gives "123", "?uid=5" nothing.
    static const RegexPattern idInAddress = RegexCompile(R"([?&]id=(\d+))");
    static const RegexPattern itemId = RegexCompile(R"(["']?itemId["']?\s*[:=]\s*["']?(\d+))");
    static const RegexPattern offer = RegexCompile(R"(offer/(\d+)\.html)");
    auto firstGroup = [](const RegexPattern& pattern, std::string_view t) -> GbkText {
        std::vector<RegexMatch> found = RegexSearchAll(pattern, t);
        if (found.empty() || found.front().groups.empty() ||
            found.front().groups[0].first == std::string_view::npos)
            return {};
        return GbkText(t.substr(found.front().groups[0].first, found.front().groups[0].second));
    };
    // The page's own address comes first because it names this item, while the text can also hold
    // the numbers of others.
    if (std::optional<GbkText> canonical = canonicalAddress(pageText)) {
        for (const RegexPattern* pattern : {&idInAddress, &offer})
            if (GbkText id = firstGroup(*pattern, *canonical); !id.empty())
                return id;
    }
    // The "id=" pattern is left out here, since any link in the page's text may carry one for
    // something else.
    for (const RegexPattern* pattern : {&itemId, &offer})
        if (GbkText id = firstGroup(*pattern, pageText); !id.empty())
            return id;
    return {};
}

} // namespace taotu::item
