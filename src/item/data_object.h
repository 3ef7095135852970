#pragma once

#include <string>
#include <string_view>

#include "batch/parse_cause.h"
#include "runtime/text.h"
#include "sites/sites.h"

// Item pages of 2021 on are drawn in the browser from one JSON data object that the server embeds
// in the page (or that the marketplace's API returns). These pure functions find that object in
// page bytes or in a saved response, and read the item's own pictures from it by their meaning,
// through a table of JSON paths with one row per page generation.

namespace taotu::item
{

using runtime::GbkText;
using runtime::TextList;

// What a data object says about its item. Texts are GBK; addresses are absolute http(s).
struct DataObjectItem {
    GbkText generation;                // the name of the table row that read it, for the log
    GbkText title;                     // empty when the object names none
    GbkText itemId;                    // the item number, one path component; empty when none
    TextList gallery;                  // the item's gallery, without repeats
    TextList skuPictures;              // sale-property pictures not already in the gallery
    GbkText descriptionAddress;        // where the description is fetched; empty when none
    GbkText videoAddress;              // the item's main video; empty when none
    const sites::Site* site = nullptr; // the marketplace whose row read it
    // The object itself as the row read it, UTF-8 JSON: what else the item is (price, variants,
    // seller) is read from it by those who need it.
    std::string objectJson;

    // The gallery, then the sale-property pictures: what the main step saves, in this order.
    TextList pictures() const;
};

enum class DataObjectStatus {
    Absent,       // no data object in the bytes
    Unreadable,   // a data object is there but does not parse
    NoFields,     // it parses, but no row of the table finds the item's pictures in it
    FailedAnswer, // a saved API answer whose ret says it failed
    Found,
};

struct DataObjectReading {
    DataObjectStatus status = DataObjectStatus::Absent;
    DataObjectItem item;     // filled when status is Found
    batch::ParseCause cause; // why it was not read, for the log to word
};

// The extension a data-object picture is saved under: the first of ".jpg", ".png", ".gif" that
// its address holds, else ".jpg" (the marketplaces serve JPEG for an address without one).
GbkText objectPictureExtension(std::string_view address);

// Looks for an embedded data object in an item page as fetched or saved (UTF-8 or GBK bytes):
// window.__ICE_APP_CONTEXT__, window.__INIT_DATA and window.context=(function…)(…,{…}), read
// through the data-object rows of the sites table.
DataObjectReading readPageDataObject(std::string_view pageBytes);

// Reads a saved .json file: the data object itself, the API's {api, ret, data} envelope, either
// of them inside an mtopjsonp…(…) wrapper, or a whole page context object.
DataObjectReading readSavedDataObject(std::string_view fileBytes);

// The description HTML of a description answer, GBK: an offer page's detailUrl answer
// var offer_details={"content":"…"} (UTF-8 or GB18030/GBK), or a saved answer of the API's
// description call, plain, enveloped or wrapped. cause says why there is none.
struct DescriptionReading {
    bool found = false;
    GbkText html;
    batch::ParseCause cause;
};
DescriptionReading readDescriptionAnswer(std::string_view answerBytes);

// The JSON object text that starts at position start (0-based, at its "{" or "["): the
// length up to and including its closing bracket, strings and escapes respected; 0 when it
// does not close.
std::size_t jsonValueLength(std::string_view text, std::size_t start);

} // namespace taotu::item
