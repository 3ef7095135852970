#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/item_data.h"
#include "export/price_rule.h"

// The item as each shop takes it: pure functions from an ItemData to the bytes of a JSON record
// or of CSV rows, UTF-8, RFC 4180 quoting, CR LF line ends.

namespace taotu::exports
{

// How the exports write what the item names.
struct WriteOptions {
    PriceRule rule;
    // Empty: the CSVs name the marketplace's own full-size addresses. Otherwise the saved files'
    // paths (relative to the batch folder, percent-encoded) under this base.
    std::string imageBase;
};

// One field of a CSV row: as it is, or quoted with its double quotes doubled when it holds a
// comma, a double quote, a line break or outer blanks.
std::string csvField(std::string_view text);
// A row of fields, joined by commas and ended by CR LF.
std::string csvRow(const std::vector<std::string>& fields);

// The address a shop fetches the picture from.
std::string pictureAddress(const ItemData& item, const Picture& picture,
                           const WriteOptions& options);
// The description as a shop shows it: its links to saved pictures made addresses the shop can
// fetch (under the image base, or the marketplace's again).
std::string shopDescription(const ItemData& item, const WriteOptions& options);

// The item's JSON record ("宝贝数据.json"), UTF-8, with a line end at its end.
std::string jsonRecord(const ItemData& item, const WriteOptions& options);

// Shopify's product CSV: the header row, and the rows of one item (one product: a row per
// variant, the gallery's further pictures on the rows after the first).
std::string shopifyHeader();
std::string shopifyRows(const ItemData& item, const WriteOptions& options);

// WooCommerce's product CSV importer: the header row, and the rows of one item (a variable
// product and a variation per SKU naming it as its parent; a simple product without SKUs).
std::string wooCommerceHeader();
std::string wooCommerceRows(const ItemData& item, const WriteOptions& options);

// The sale properties a shop's variants can carry: Shopify and these rows take three; those
// beyond are noted in the item (notes) and their variants merged.
inline constexpr std::size_t kShopOptions = 3;
// Notes what the shops leave out of the item (sale properties beyond three).
void noteShopLimits(ItemData& item);

} // namespace taotu::exports
