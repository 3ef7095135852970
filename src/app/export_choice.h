#pragma once

#include <string>

namespace taotu::app
{

// The exports beside the CSV package ("导出格式"), read once at each batch's start.
struct ExportChoice {
    bool json = false;        // 宝贝数据.json in each item folder
    bool shopify = false;     // shopify_products.csv in the batch folder
    bool wooCommerce = false; // woocommerce_products.csv in the batch folder
    // Where the CSVs' pictures are fetched from: empty for the marketplace's own addresses,
    // else a base address under which the batch folder is served (UTF-8).
    std::string imageBase;
    // The price rule applied to every exported price (UTF-8); empty for none. Checked by the
    // front end before it is set.
    std::string priceRule;

    bool any() const { return json || shopify || wooCommerce; }
};

} // namespace taotu::app
