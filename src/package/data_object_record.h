#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "package/item_record.h"

// The package record of an item read from its data object (the JSON that pages of 2021 on are
// drawn from, a saved answer, or the marketplace's API): every column in the meaning it has for
// pages, read from the object by what its fields mean. Pure functions, no fetching, no files;
// no object, however broken, gives anything but a record with its columns' defaults and a note
// for each field that was missing or unusable.

namespace taotu::package
{

// The title column's length in the seller tool, in GBK bytes.
inline constexpr std::size_t kTitleColumnBytes = 60;

struct ObjectRecordInput {
    std::string_view objectJson; // the item's data object, UTF-8 JSON
    std::string_view generation; // the name of the reader's row that found it
    std::string_view itemId;     // the run's item number; empty: the object's own
    std::string_view address;    // the item's line, for the rules of wholesale offers
    // The description the run fetched (the object's detailUrl answer, the description API's answer
    // or a saved one), GBK; empty when there was none.
    std::string_view description;
    std::string_view listTime;
    std::string_view modifiedTime;
};

struct ObjectRecord {
    RecordFields fields;
    // Every picture the record names, property pictures first, as the page export fetches them.
    std::vector<PackagePicture> pictures;
    runtime::TextList notes; // one line each (without line end) for the log, GBK
};
ObjectRecord objectRecordOf(const ObjectRecordInput& input);

// The values of a data object at a path: keys joined by "."; "name[]" walks every element of an
// array, "*" every member of an object, "*[key=value]" only the members whose key holds that
// text. In document order; none for a path the object lacks.
std::vector<const nlohmann::json*> valuesAt(const nlohmann::json& root, std::string_view path);

// Helpers of the record, open for their tests and for the item exports, which read the same
// objects.

// A text as the object writes it: a non-empty string, or a number (prices and counts come as
// either, depending on the page generation); none for anything else.
std::optional<std::string> textOf(const nlohmann::json* value);
// A price: digits with at most one decimal point, as the seller tool takes it.
bool isPrice(std::string_view text);
// The value of a price that isPrice accepts.
double priceValue(std::string_view price);

// At most maxBytes of GBK text, cut before a character that would not fit whole.
GbkText cutGbk(std::string_view text, std::size_t maxBytes);
// A location as the objects write it, UTF-8 ("广东省肇庆市", "浙江 杭州", "香港九龙"), as GBK
// province and city; absent for an empty text.
std::optional<RecordFields::Location> locationParts(std::string_view utf8Location);
// UTF-8 text as GBK for HTML: a character GBK cannot hold becomes its numeric reference, and
// "<", ">", "&" and the double quote their entities.
GbkText htmlText(std::string_view utf8);

} // namespace taotu::package
