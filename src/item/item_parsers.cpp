#include "item/item_parsers.h"

#include <array>
#include <utility>
#include <vector>

#include "item/page_forms.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/regex.h"
#include "sites/sites.h"

namespace taotu::item
{

using namespace runtime;

namespace
{

struct Rewrite {
    GbkText sought;
    GbkText replacement;
};

GbkText applyAll(std::string_view t, const std::vector<Rewrite>& rules)
{
    GbkText out(t);
    for (const Rewrite& rule : rules)
        out = TxtReplace(out, rule.sought, rule.replacement);
    return out;
}

// A character of a rule, written in UTF-8 here; every one of them is in GBK.
GbkText gbkOf(std::string_view utf8)
{
    return Utf8ToGbk(utf8).value_or(GbkText(utf8));
}

const std::vector<Rewrite>& titleRules()
{
    static const std::vector<Rewrite> rules = [] {
        // The marketplaces' own suffixes go before the dashes do, or their words would stay.
        std::vector<Rewrite> r;
        for (const GbkText& suffix : sites::titleSuffixes())
            r.push_back({suffix, ""});
        r.push_back({"...", ""});
        r.push_back({"-", ""});
        for (std::string_view blanked : {"/", "\\", "|", "*", "&", ".", "@", ">", "<"})
            r.push_back({GbkText(blanked), " "});
        r.push_back({gbkOf("《"), " "});
        r.push_back({gbkOf("》"), " "});
        r.push_back({"\"", ")"});
        return r;
    }();
    return rules;
}

// Thumbnail forms of the marketplaces' picture addresses, removed in this order. The repeated
// "_310x310.jpg" is harmless and kept so the list stays the one the marketplaces were matched
// against.
constexpr std::array<std::string_view, 25> kThumbnailSuffixes = {
    "_60x60.jpg",    "_230x230.jpg",  "_180x180.jpg", "_310x310.jpg",  "_130x130.jpg",
    "_240x240.jpg",  "_270x270.jpg",  "_50x50.jpg",   "_40x40q90.jpg", "_150x150.jpg",
    "_60x60q90.jpg", "_30x30q90.jpg", "_30x30.jpg",   "_40x40.jpg",    "_120x120.jpg",
    "_310x310.jpg",  "_64x64.jpg",    "_400x400.jpg", "64x64.",        "32x32.",
    "310x310.",      ".80x80",        ".400x400",     "summ.",         "_.webp",
};

constexpr std::array<std::string_view, 3> kQuoteCharacters = {")", "'", "\""};

constexpr std::array<std::string_view, 4> kStyleSheetThumbnailSuffixes = {
    "_30x30.jpg", "_160x160.jpg", "_40x40.jpg", "_.webp"};

GbkText removeAll(std::string_view t, auto const& removed)
{
    GbkText out(t);
    for (std::string_view r : removed)
        out = TxtReplace(out, r, "");
    return out;
}

// Where each source's address stands. The first row of each source is the form the rules were
// made for; the rows after it are the forms real pages use: the description address as a script
// value with either quote and any spacing, and the marketplace's choice between an http and an
// https address, of which the https one (the second) is taken.
struct SourceForms {
    std::string_view present;                 // the source counts only when the page holds this
    std::array<std::string_view, 3> patterns; // group 1 is the address; the first match wins
};

SourceForms formsOf(DescriptionSource source)
{
    switch (source) {
    case DescriptionSource::DynamicScript:
        return {"g_config.dynamicScript(\"", {R"(g_config\.dynamicScript\("([^"]+))"}};
    case DescriptionSource::DescUrl:
        return {"descUrl",
                {R"(descUrl":"([^"]+))",
                 R"(descUrl["']?\s*[:=]\s*location\.protocol\s*===?\s*['"]https?:['"]\s*\?\s*)"
                 R"(['"][^'"]*['"]\s*:\s*['"]([^'"]+)['"])",
                 R"(descUrl["']?\s*[:=]\s*["']([^"']+)["'])"}};
    case DescriptionSource::TfsUrl:
        return {"data-tfs-url=", {R"(data-tfs-url=["']([^"']+)["'])"}};
    case DescriptionSource::DataObject:
        break;
    }
    return {};
}

} // namespace

ItemNaming itemFolderName(std::string_view address, const LocalDateTime& now,
                          std::string_view suffix)
{
    if (TxtFind(address, "id=") < 1)
        return {TxtJoin(ClockDigits(now), suffix), GbkText()};
    // The "&" appended first makes an "id=" at the very end yield an empty piece, not none.
    TextList pieces = TxtSplit(TxtJoin(address, "&"), "id=");
    GbkText id;
    if (pieces.size() >= 2) {
        TextList inner = TxtSplit(pieces[1], "&");
        if (!inner.empty())
            id = inner.front();
    }
    id = SafePathComponent(id);
    return {TxtJoin(id, suffix), id};
}

std::optional<GbkText> rawTitle(std::string_view pageText)
{
    return TextBetween(pageText, "<title>", "</title>");
}

GbkText cleanTitle(std::string_view raw)
{
    return applyAll(raw, titleRules());
}

// The two patterns are compiled once and shared; searching a compiled pattern is thread-safe.
namespace
{
const RegexPattern& harvestPattern()
{
    static const RegexPattern pattern = RegexCompile("http(.*?)\"");
    return pattern;
}
} // namespace

TextList harvestAddresses(std::string_view t)
{
    return RegexMatchTexts(harvestPattern(), t);
}

std::vector<RegexMatch> harvestAddressMatches(std::string_view t)
{
    return RegexSearchAll(harvestPattern(), t);
}

TextList harvestStyleSheetPictures(std::string_view t)
{
    // https too: style sheets name their pictures without a scheme, which the normalisation
    // before this rule turns into https.
    static const RegexPattern pattern = RegexCompile("https?:\\/\\/(.*?)\\)");
    return RegexMatchTexts(pattern, t);
}

ItemPaths itemFolderPath(std::string_view saveRoot, std::string_view batchFolderName,
                         std::string_view folderName)
{
    GbkText batchPath = FolderPrefix(PathJoin(saveRoot, batchFolderName));
    GbkText itemPath = FolderPrefix(PathJoin(batchPath, folderName));
    return {std::move(batchPath), std::move(itemPath)};
}

GbkText fullSizePictureAddress(std::string_view match)
{
    return withoutSizeForms(removeAll(stripQuotes(match), kThumbnailSuffixes));
}

TextList mainPictureExtensions(std::string_view address)
{
    TextList found;
    for (std::string_view ext : {".jpg", ".png", ".gif"})
        if (TxtFind(address, ext) >= 1)
            found.emplace_back(ext);
    return found;
}

GbkText stripQuotes(std::string_view candidate)
{
    return removeAll(candidate, kQuoteCharacters);
}

std::optional<GbkText> pictureExtension(std::string_view candidate)
{
    for (std::string_view ext : {".jpg", ".gif", ".png"})
        if (TxtFind(candidate, ext) >= 1)
            return GbkText(ext);
    return std::nullopt;
}

std::optional<GbkText> descriptionAddress(std::string_view pageText, DescriptionSource source)
{
    // The data object's address is not named by the page text.
    if (source == DescriptionSource::DataObject)
        return std::nullopt;
    const SourceForms forms = formsOf(source);
    if (TxtFind(pageText, forms.present) < 1)
        return std::nullopt;
    static const auto compiled = [] {
        std::array<std::array<RegexPattern, 3>, std::size(kDescriptionSources)> all;
        for (std::size_t s = 0; s < all.size(); ++s)
            for (std::size_t row = 0; row < 3; ++row)
                if (std::string_view p = formsOf(kDescriptionSources[s]).patterns[row]; !p.empty())
                    all[s][row] = RegexCompile(p);
        return all;
    }();
    for (const RegexPattern& pattern : compiled[static_cast<std::size_t>(source) - 1]) {
        std::vector<RegexMatch> found = RegexSearchAll(pattern, pageText);
        if (found.empty() || found.front().groups.empty() ||
            found.front().groups[0].first == std::string_view::npos)
            continue;
        const auto [offset, length] = found.front().groups[0];
        return GbkText(pageText.substr(offset, length));
    }
    return std::nullopt;
}

GbkText cleanDescription(std::string_view fetched)
{
    static const std::vector<Rewrite> rules{
        {"var desc='", ""},
        {"';", ""},
        {"</p>\\", "</p>"},
    };
    return applyAll(fetched, rules);
}

GbkText descriptionPictureName(DescriptionSource source, int k, int n, std::string_view extension)
{
    // Past "Z9" the letters run out: the letter after Z would be punctuation, a separator or a
    // dot among it, and names would clash once made safe. From there on the name is "Z" and the
    // picture's own number, which has at least three digits, so it never meets an earlier name.
    if (k > kLetteredDescriptionPictures)
        return TxtJoin("Z", IntToTxt(k), extension);
    GbkText letter = TxtFromCode(64 + (k + 9) / 10);
    GbkText digits;
    if (source == DescriptionSource::TfsUrl) {
        int last = n % 10;
        digits = IntToTxt(last == 0 ? 10 : last);
    } else {
        digits = RealToTxt((k - 1) % 10);
    }
    return SafePathComponent(TxtJoin(letter, digits, extension));
}

GbkText cleanStyleSheetCandidate(std::string_view candidate)
{
    return removeAll(stripQuotes(candidate), kStyleSheetThumbnailSuffixes);
}

namespace
{

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The value that follows position at in text: quoted (either quote) or bare, after any of
// ':', '=' and white space; script escapes of "/" undone.
GbkText valueAfter(std::string_view text, std::size_t at)
{
    while (at < text.size() && (text[at] == ':' || text[at] == '=' || text[at] == ' ' ||
                                text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    if (at >= text.size())
        return {};
    char quote = 0;
    if (text[at] == '"' || text[at] == '\'')
        quote = text[at++];
    // A JSON text inside a script's string: \"…\"
    else if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"') {
        at += 2;
        quote = '\\';
    }
    GbkText value;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote == '\\' ? c == '\\' && at + 1 < text.size() && text[at + 1] == '"'
            : quote != 0  ? c == quote
                          : breaksAddress(static_cast<unsigned char>(c)))
            break;
        value.push_back(c);
        if (value.size() > 4096)
            return {};
    }
    value = TxtReplace(TxtReplace(value, "\\/", "/"), "\\u002F", "/");
    if (value.starts_with("//"))
        value = TxtJoin("https:", value);
    return value;
}

// The src attribute of the tag that starts at position tag of lower (the page in lower case); the
// value is read from the page itself.
GbkText tagSource(std::string_view pageText, std::string_view lower, std::size_t tag)
{
    const std::size_t end = lower.find('>', tag);
    if (end == std::string_view::npos)
        return {};
    for (std::size_t at = lower.find("src", tag); at != std::string_view::npos && at < end;
         at = lower.find("src", at + 3)) {
        // Not data-src or poster-src: the attribute itself.
        const char before = lower[at - 1];
        std::size_t after = at + 3;
        while (after < end && (lower[after] == ' ' || lower[after] == '\t'))
            ++after;
        if ((before == ' ' || before == '\t' || before == '\n' || before == '\r') && after < end &&
            lower[after] == '=')
            return valueAfter(pageText, after);
    }
    return {};
}

} // namespace

bool isVideoAddress(std::string_view address)
{
    if (!address.starts_with("http://") && !address.starts_with("https://"))
        return false;
    for (unsigned char c : address)
        if (breaksAddress(c))
            return false;
    std::string_view rest = address.substr(address.find("//") + 2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return false;
    std::string_view path = rest.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    const std::string last = asciiLower(path.substr(path.rfind('/') + 1));
    if (last.empty())
        return false;
    for (std::string_view page :
         {".htm", ".html", ".shtml", ".xhtml", ".php", ".asp", ".aspx", ".jsp", ".do", ".action"})
        if (last.ends_with(page))
            return false;
    return true;
}

GbkText pageVideoAddress(std::string_view pageText)
{
    const std::string lower = asciiLower(pageText);
    struct Mark {
        std::string_view text;
        bool tag;
    };
    constexpr Mark kMarks[] = {{"videourl", false}, {"<video", true}, {"<source", true}};
    std::size_t from[std::size(kMarks)] = {};
    for (;;) {
        // The earliest of the marks still ahead, so that the page's first video wins.
        std::size_t best = std::string::npos;
        std::size_t which = 0;
        for (std::size_t m = 0; m < std::size(kMarks); ++m) {
            const std::size_t at = lower.find(kMarks[m].text, from[m]);
            if (at < best) {
                best = at;
                which = m;
            }
        }
        if (best == std::string::npos)
            return {};
        from[which] = best + kMarks[which].text.size();
        const Mark& mark = kMarks[which];
        // A <source> counts inside a <video> only: <picture> has them too.
        if (mark.text == "<source") {
            const std::size_t open = lower.rfind("<video", best);
            const std::size_t close = lower.rfind("</video", best);
            if (open == std::string::npos || (close != std::string::npos && close > open))
                continue;
        }
        std::size_t after = best + mark.text.size();
        if (!mark.tag) {
            // "videoUrl" as a key: its closing quote (plain or escaped) may follow.
            if (after < lower.size() && (lower[after] == '"' || lower[after] == '\''))
                ++after;
            else if (lower.compare(after, 2, "\\\"") == 0)
                after += 2;
        }
        GbkText address = mark.tag ? tagSource(pageText, lower, best) : valueAfter(pageText, after);
        if (isVideoAddress(address))
            return address;
    }
}

} // namespace taotu::item
