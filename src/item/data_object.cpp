#include "item/data_object.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "item/item_parsers.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "sites/sites.h"

namespace taotu::item
{

using nlohmann::json;
using namespace runtime;

namespace
{

// Where each field of an item sits in the data object: one row per page generation, in the sites
// table. When a marketplace changes its pages again, the new page is one more row there.
using GenerationRow = sites::DataObjectRow;

enum class Embedding {
    Assignment,   // marker = {…}, or marker = name after var name = {…}
    CallArgument, // marker = (function…)(…, {…})
};

struct EmbeddedForm {
    std::string_view marker;
    Embedding how;
    std::string_view root; // where the item's data object sits inside what is embedded
};

constexpr EmbeddedForm kEmbeddedForms[] = {
    {"window.__ICE_APP_CONTEXT__", Embedding::Assignment, "loaderData.home.data.res"},
    {"window.__INIT_DATA", Embedding::Assignment, ""},
    {"window.context", Embedding::CallArgument, ""},
};

// Inside a saved file the object may be the item's data itself, the API's envelope around it,
// or a page context that holds it deeper down.
constexpr std::string_view kSavedRoots[] = {"", "data", "loaderData.home.data.res"};

// Description answers: an offer page's offer_details, the description API's data.
constexpr std::string_view kDescriptionPaths[] = {"content", "data.pcDescContent", "pcDescContent"};

// ---- paths

std::vector<const json*> valuesAt(const json& root, std::string_view path)
{
    return sites::objectValuesAt(root, path);
}

std::vector<std::string> textsAt(const json& root, std::string_view path)
{
    std::vector<std::string> texts;
    for (const json* value : valuesAt(root, path))
        if (value->is_string() && !value->get_ref<const std::string&>().empty())
            texts.push_back(value->get<std::string>());
    return texts;
}

// Item numbers come as texts or as whole numbers, depending on the page generation.
std::optional<std::string> numberAt(const json& root, std::string_view path)
{
    for (const json* value : valuesAt(root, path)) {
        if (value->is_number_unsigned())
            return std::to_string(value->get<std::uint64_t>());
        if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
            return std::to_string(value->get<std::int64_t>());
        if (value->is_string() && !value->get_ref<const std::string&>().empty())
            return value->get<std::string>();
    }
    return std::nullopt;
}

const json* objectAt(const json& root, std::string_view path)
{
    std::vector<const json*> found = valuesAt(root, path);
    return found.empty() || !found.front()->is_object() ? nullptr : found.front();
}

// ---- texts

// An address as a data object gives it (see sites::objectAddress), in GBK: a character GBK lacks
// stays in the address as its percent-encoded UTF-8.
std::optional<GbkText> objectAddress(std::string_view text)
{
    const std::optional<std::string> address = sites::objectAddress(text);
    if (!address)
        return std::nullopt;
    return PageBytesToGbk(*address, "text/plain; charset=utf-8");
}

// The first address at any of paths, in their order, that accept takes; empty when there is none.
template <typename Accept>
GbkText firstAddressAt(const json& object, const std::vector<std::string_view>& paths,
                       Accept accept)
{
    for (std::string_view path : paths)
        for (const std::string& text : textsAt(object, path))
            if (std::optional<GbkText> address = objectAddress(text); address && accept(*address))
                return *address;
    return {};
}

void appendNew(TextList& list, const GbkText& address, const TextList& already)
{
    auto seenIn = [&](const TextList& l) {
        return std::find(l.begin(), l.end(), address) != l.end();
    };
    if (!seenIn(already) && !seenIn(list))
        list.push_back(address);
}

TextList picturesAt(const json& root, const std::vector<std::string_view>& paths,
                    const TextList& already)
{
    TextList pictures;
    for (std::string_view path : paths)
        for (const std::string& text : textsAt(root, path))
            if (std::optional<GbkText> address = objectAddress(text))
                appendNew(pictures, fullSizePictureAddress(*address), already);
    return pictures;
}

std::optional<DataObjectItem> readByRow(const json& object, const GenerationRow& row)
{
    DataObjectItem item;
    item.generation = GbkText(row.name);
    item.gallery = picturesAt(object, row.gallery, {});
    item.skuPictures = picturesAt(object, row.skuPictures, item.gallery);
    if (item.gallery.empty() && item.skuPictures.empty())
        return std::nullopt;
    for (std::string_view path : row.title) {
        std::vector<std::string> titles = textsAt(object, path);
        if (!titles.empty()) {
            item.title = Utf8ToGbkReplacing(titles.front()).text;
            break;
        }
    }
    for (std::string_view path : row.itemId) {
        if (std::optional<std::string> id = numberAt(object, path)) {
            item.itemId = SafePathComponent(Utf8ToGbkReplacing(*id).text);
            break;
        }
    }
    item.descriptionAddress =
        firstAddressAt(object, row.descriptionAddress, [](std::string_view) { return true; });
    item.videoAddress = firstAddressAt(object, row.video, isVideoAddress);
    return item;
}

std::optional<DataObjectItem> readByTable(const json& object)
{
    for (const sites::TaggedDataObjectRow& tagged : sites::dataObjectRows())
        if (std::optional<DataObjectItem> item = readByRow(object, *tagged.row)) {
            item->site = &sites::site(tagged.site);
            return item;
        }
    return std::nullopt;
}

// ---- finding and parsing the object

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// Brackets of every kind counted together, quoted texts of every kind skipped: enough to find
// the end of a JSON value and of the short function expression an offer page wraps its object in.
std::size_t balancedLength(std::string_view text, std::size_t start)
{
    if (start >= text.size())
        return 0;
    int depth = 0;
    char quote = 0;
    for (std::size_t at = start; at < text.size(); ++at) {
        char c = text[at];
        if (quote != 0) {
            if (c == '\\')
                ++at;
            else if (c == quote)
                quote = 0;
            continue;
        }
        switch (c) {
        case '"':
        case '\'':
        case '`':
            quote = c;
            break;
        case '{':
        case '[':
        case '(':
            ++depth;
            break;
        case '}':
        case ']':
        case ')':
            if (--depth == 0)
                return at - start + 1;
            if (depth < 0)
                return 0;
            break;
        default:
            break;
        }
    }
    return 0;
}

// The parser's own words on a failure are not kept: the log says why in the catalogue's.
struct Parsed {
    std::optional<json> value;
};

// Modern pages and answers are UTF-8; older pages and some offer answers are GBK or GB18030,
// which the JSON parser refuses, so those are converted and tried once more.
Parsed parseJson(std::string_view text)
{
    Parsed parsed;
    try {
        parsed.value = json::parse(text);
        return parsed;
    } catch (const json::exception&) {
        // Tried once more below, as GBK.
    }
    std::optional<std::string> utf8 = GbkToUtf8(text);
    if (!utf8)
        utf8 = GbkToUtf8Lossy(text);
    if (*utf8 == text)
        return parsed;
    try {
        parsed.value = json::parse(*utf8);
    } catch (const json::exception&) {
        // Neither reading parses: the object is unreadable.
    }
    return parsed;
}

// The identifier that ends just before position end (a variable name), or empty.
std::string_view identifierAt(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '_' || text[end] == '$'))
        ++end;
    return text.substr(at, end - at);
}

// For "var b = {…}; … marker=b": the position of that object, searched before the marker.
std::optional<std::size_t> variableObject(std::string_view text, std::string_view name,
                                          std::size_t before)
{
    std::string declaration = "var " + std::string(name);
    std::size_t at = text.rfind(declaration, before);
    while (at != std::string_view::npos) {
        std::size_t next = skipSpace(text, at + declaration.size());
        if (next < text.size() && text[next] == '=') {
            next = skipSpace(text, next + 1);
            if (next < text.size() && text[next] == '{')
                return next;
        }
        if (at == 0)
            break;
        at = text.rfind(declaration, at - 1);
    }
    return std::nullopt;
}

// The position of the embedded object's "{" after one occurrence of the marker at position at.
std::optional<std::size_t> embeddedObjectStart(std::string_view text, std::size_t at,
                                               const EmbeddedForm& form)
{
    std::size_t next = skipSpace(text, at + form.marker.size());
    if (next >= text.size() || text[next] != '=' ||
        (next + 1 < text.size() && text[next + 1] == '='))
        return std::nullopt;
    next = skipSpace(text, next + 1);
    if (next >= text.size())
        return std::nullopt;
    if (form.how == Embedding::Assignment) {
        if (text[next] == '{')
            return next;
        std::string_view name = identifierAt(text, next);
        if (name.empty())
            return std::nullopt;
        return variableObject(text, name, at);
    }
    // (function…){…}) then (arguments…): the object is the first one among the arguments.
    if (text[next] != '(')
        return std::nullopt;
    std::size_t function = balancedLength(text, next);
    if (function == 0)
        return std::nullopt;
    next = skipSpace(text, next + function);
    if (next >= text.size() || text[next] != '(')
        return std::nullopt;
    std::size_t call = balancedLength(text, next);
    if (call == 0)
        return std::nullopt;
    std::string_view arguments = text.substr(next, call);
    char quote = 0;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        char c = arguments[i];
        if (quote != 0) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == '{') {
            return next + i;
        }
    }
    return std::nullopt;
}

// Whether no value lies deeper than limit levels inside value, found without recursion: a
// hostile page may nest arrays far deeper than a stack of calls goes.
bool nestedAtMost(const json& value, std::size_t limit)
{
    std::vector<std::pair<const json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (!at->is_structured())
            continue;
        if (depth >= limit)
            return false;
        for (const json& member : *at)
            pending.emplace_back(&member, depth + 1);
    }
    return true;
}

// Deeper than any item object the marketplaces write; an object nested deeper keeps its
// pictures but not its text, whose writing would recurse as deep.
constexpr std::size_t kMaxKeptDepth = 200;

DataObjectReading readObject(const json& embedded, std::initializer_list<std::string_view> roots)
{
    DataObjectReading reading;
    for (std::string_view root : roots) {
        const json* object = root.empty() ? &embedded : objectAt(embedded, root);
        if (object == nullptr)
            continue;
        if (std::optional<DataObjectItem> item = readByTable(*object)) {
            reading.status = DataObjectStatus::Found;
            reading.item = std::move(*item);
            if (nestedAtMost(*object, kMaxKeptDepth))
                reading.item.objectJson = object->dump();
            return reading;
        }
    }
    reading.status = DataObjectStatus::NoFields;
    return reading;
}

// The API's ret is a list like ["SUCCESS::调用成功"] or ["FAIL_SYS_TOKEN_EMPTY::令牌为空"];
// absent when the object carries none.
std::optional<GbkText> failedRet(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    auto ret = object.find("ret");
    if (ret == object.end() || !ret->is_array())
        return std::nullopt;
    std::string text;
    for (const json& piece : *ret) {
        if (!piece.is_string())
            continue;
        if (!text.empty())
            text += "; ";
        text += piece.get<std::string>();
    }
    if (text.starts_with("SUCCESS"))
        return std::nullopt;
    // An empty ret is a failure that gives no words of its own.
    return Utf8ToGbkReplacing(text).text;
}

// The first JSON object in a saved file: after a BOM, an mtopjsonp…( wrapper or a var … =.
std::optional<std::string_view> firstObject(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::size_t start = bytes.find('{');
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t length = balancedLength(bytes, start);
    if (length == 0)
        return bytes.substr(start); // lets the parser say what is wrong with it
    return bytes.substr(start, length);
}

} // namespace

TextList DataObjectItem::pictures() const
{
    TextList all = gallery;
    all.insert(all.end(), skuPictures.begin(), skuPictures.end());
    return all;
}

GbkText objectPictureExtension(std::string_view address)
{
    TextList found = mainPictureExtensions(address);
    return found.empty() ? GbkText(".jpg") : found.front();
}

std::size_t jsonValueLength(std::string_view text, std::size_t start)
{
    if (start >= text.size() || (text[start] != '{' && text[start] != '['))
        return 0;
    return balancedLength(text, start);
}

namespace
{

// The member names that a data object of some row must hold: the last key of each gallery path
// of the sites table ("images" of item.images[], "offerImgList" of …offerImgList[]).
const std::vector<std::string>& galleryKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const sites::TaggedDataObjectRow& tagged : sites::dataObjectRows())
            for (std::string_view path : tagged.row->gallery) {
                std::string_view key = path.substr(0, path.find("[]"));
                key = key.substr(key.rfind('.') == std::string_view::npos ? 0 : key.rfind('.') + 1);
                std::string quoted = "\"" + std::string(key) + "\"";
                if (!key.empty() && std::find(out.begin(), out.end(), quoted) == out.end())
                    out.push_back(std::move(quoted));
            }
        return out;
    }();
    return keys;
}

// A script object of a page assigned to any name ("var b = {…}", "x.y={…}"), whatever the
// variable: taken when it has the shape of a row of the sites table. The objects tried are
// bounded, so that a page of many small objects costs little.
constexpr int kShapeCandidates = 64;

std::optional<DataObjectReading> objectByShape(std::string_view pageBytes)
{
    int tried = 0;
    for (std::size_t at = pageBytes.find('=');
         at != std::string_view::npos && tried < kShapeCandidates;
         at = pageBytes.find('=', at + 1)) {
        if (at > 0 &&
            std::string_view("=!<>+-*/%&|^").find(pageBytes[at - 1]) != std::string_view::npos)
            continue;
        const std::size_t start = skipSpace(pageBytes, at + 1);
        if (start >= pageBytes.size() || pageBytes[start] != '{')
            continue;
        const std::size_t length = jsonValueLength(pageBytes, start);
        if (length == 0)
            continue;
        const std::string_view text = pageBytes.substr(start, length);
        bool shaped = false;
        for (const std::string& key : galleryKeys())
            shaped = shaped || text.find(key) != std::string_view::npos;
        if (!shaped)
            continue;
        ++tried;
        Parsed parsed = parseJson(text);
        if (!parsed.value)
            continue;
        DataObjectReading reading =
            readObject(*parsed.value, {"", "data", "loaderData.home.data.res"});
        if (reading.status == DataObjectStatus::Found)
            return reading;
        // An object holding the data object further in is read by the roots above; one that
        // is not is passed over whole.
        at = start + length - 1;
    }
    return std::nullopt;
}

} // namespace

DataObjectReading readPageDataObject(std::string_view pageBytes)
{
    DataObjectReading unreadable;
    for (const EmbeddedForm& form : kEmbeddedForms) {
        for (std::size_t at = pageBytes.find(form.marker); at != std::string_view::npos;
             at = pageBytes.find(form.marker, at + 1)) {
            std::optional<std::size_t> start = embeddedObjectStart(pageBytes, at, form);
            if (!start)
                continue;
            std::size_t length = jsonValueLength(pageBytes, *start);
            if (length == 0) {
                unreadable.status = DataObjectStatus::Unreadable;
                unreadable.cause = {batch::ParseReason::NotClosed, GbkText(form.marker), {}};
                continue;
            }
            Parsed parsed = parseJson(pageBytes.substr(*start, length));
            if (!parsed.value) {
                unreadable.status = DataObjectStatus::Unreadable;
                unreadable.cause = {batch::ParseReason::NotJson, GbkText(form.marker), {}};
                continue;
            }
            DataObjectReading reading = readObject(*parsed.value, {form.root});
            if (reading.status == DataObjectStatus::Found)
                return reading;
            if (unreadable.status == DataObjectStatus::Absent) {
                unreadable.status = DataObjectStatus::NoFields;
                unreadable.cause = {batch::ParseReason::NoPictures, GbkText(form.marker), {}};
            }
        }
    }
    // A page that assigns its data object to a name of its own (a minified page's "var b").
    if (std::optional<DataObjectReading> shaped = objectByShape(pageBytes))
        return *shaped;
    return unreadable;
}

DataObjectReading readSavedDataObject(std::string_view fileBytes)
{
    DataObjectReading reading;
    std::optional<std::string_view> object = firstObject(fileBytes);
    if (!object) {
        reading.cause.reason = batch::ParseReason::NoObject;
        return reading;
    }
    Parsed parsed = parseJson(*object);
    if (!parsed.value) {
        reading.status = DataObjectStatus::Unreadable;
        reading.cause.reason = batch::ParseReason::NotJson;
        return reading;
    }
    if (std::optional<GbkText> ret = failedRet(*parsed.value)) {
        reading.status = DataObjectStatus::FailedAnswer;
        reading.cause = {batch::ParseReason::AnswerFailed, {}, *ret};
        return reading;
    }
    reading = readObject(*parsed.value, {kSavedRoots[0], kSavedRoots[1], kSavedRoots[2]});
    if (reading.status == DataObjectStatus::NoFields)
        reading.cause.reason = batch::ParseReason::NoPictures;
    return reading;
}

DescriptionReading readDescriptionAnswer(std::string_view answerBytes)
{
    DescriptionReading reading;
    std::optional<std::string_view> object = firstObject(answerBytes);
    if (!object) {
        reading.cause.reason = batch::ParseReason::NoObject;
        return reading;
    }
    Parsed parsed = parseJson(*object);
    if (!parsed.value) {
        reading.cause.reason = batch::ParseReason::NotJson;
        return reading;
    }
    if (std::optional<GbkText> ret = failedRet(*parsed.value)) {
        reading.cause = {batch::ParseReason::AnswerFailed, {}, *ret};
        return reading;
    }
    for (std::string_view path : kDescriptionPaths) {
        std::vector<const json*> found = valuesAt(*parsed.value, path);
        if (!found.empty() && found.front()->is_string()) {
            reading.found = true;
            reading.html = Utf8ToGbkReplacing(found.front()->get_ref<const std::string&>()).text;
            return reading;
        }
    }
    reading.cause.reason = batch::ParseReason::NoDescription;
    return reading;
}

} // namespace taotu::item
