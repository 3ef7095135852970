#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The item as data, for the exports a seller takes to other shops: what the item line knows of
// one item, read from its page (pages to 2020) or its data object (pages of 2021 on, saved
// objects, the marketplace's API) into one value. Every text is UTF-8; nothing here fetches,
// writes or touches the window.

namespace taotu::exports
{

// A picture: where the marketplace serves it, and where the batch saved it (relative to the
// item folder, "/" between folders; empty when it was not saved).
struct Picture {
    std::string source;
    std::string file;
};

struct SaleValue {
    std::string id;   // the value's key in the SKU table ("1627207:28341"); the name when none
    std::string name; // what the shop shows
    Picture picture;  // the swatch; empty source when none
};

struct SaleProperty {
    std::string id; // "1627207"; empty when the source gives none
    std::string name;
    std::vector<SaleValue> values;
};

struct Sku {
    std::string id;                  // the marketplace's SKU number; empty when none
    std::vector<std::string> values; // one value name per sale property, in their order
    std::string price;               // as the source writes it, "12.50"; empty when none
    std::optional<std::int64_t> stock;
    Picture picture; // the picture of its first value that has one
};

struct Parameter {
    std::string name;
    std::string value;
};

struct ItemData {
    std::string sourceAddress;
    // The item folder relative to the batch folder ("101_岚舟淘图"); empty when the item's files
    // go straight into the batch folder.
    std::string folder;
    std::string marketplace; // the sites table's name: "Taobao", "Tmall", "1688"
    std::string itemId;
    std::string title;
    std::string price;     // the lowest price, "12.50"; empty when none
    std::string priceHigh; // the highest, when the item's prices are a range; else empty
    std::string currency = "CNY";
    std::optional<std::int64_t> stock;
    std::vector<Parameter> parameters;
    std::vector<SaleProperty> saleProperties;
    std::vector<Sku> skus;
    std::vector<Picture> gallery;
    std::string descriptionHtml; // links to saved pictures relative to the item folder
    std::vector<Picture> descriptionPictures;
    Picture video;
    std::string seller;   // the seller's nick
    std::string shopName; // empty when the source gives none
    std::string shopId;
    std::string location;   // "浙江杭州"
    std::string readAt;     // local time the item was read, "2024-05-06T07:08:09"
    std::string generation; // the page generation or data-object row it was read from
    // What the source did not give, one line each in the catalogue's words: logged once.
    std::vector<std::string> missing;
    // What an export had to leave out, one line each: sale properties beyond three, and such.
    std::vector<std::string> notes;
};

// An item read from its data object (UTF-8 JSON). offerModel and offerComponents are the sites
// table's paths for objects of 1688 offers (empty for Taobao and Tmall items).
ItemData itemDataFromObject(std::string_view objectJson, std::string_view offerModel,
                            std::string_view offerComponents);
// An item read from its page (GBK, every ")" turned into a double quote, as the package reads
// it) and its address.
ItemData itemDataFromPage(std::string_view pageText, std::string_view address);

// Fills in what every source has in common and records the fields still missing.
void finishItemData(ItemData& item);

// Turns a description's links to saved pictures (file URLs under itemFolderUrl, the item
// folder's file URL ending in "/") into paths relative to the item folder.
std::string relativeDescription(std::string_view html, std::string_view itemFolderUrl);

} // namespace taotu::exports
