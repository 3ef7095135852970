#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "export/item_data.h"
#include "export/item_exports.h"
#include "export/writers.h"
#include "fixture/test_paths.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace taotu::testing
{
namespace
{

using namespace exports;
namespace fs = std::filesystem;

// A Taobao page of 2018 as its server sent it: two sale properties under their <dt> names, a
// skuMap of every combination, the price in the dynamic-script layout's place.
TEST(ItemData, ARealPageOf2018)
{
    if (auto why = realDataMissing("pages/taobao-2018-src.html"); !why.empty())
        GTEST_SKIP() << why;
    const std::string page = runtime::TxtReplace(
        readFile(realDataFolder() / "pages" / "taobao-2018-src.html"), ")", "\"");
    ItemData item = itemDataFromPage(page, "https://item.taobao.com/item.htm?id=561495525977");
    finishItemData(item);
    const std::string record = jsonRecord(item, {});
    EXPECT_TRUE(item.title.starts_with("FFAN")) << record;
    ASSERT_EQ(item.saleProperties.size(), 2u) << record;
    EXPECT_EQ(item.saleProperties[0].name, "尺码");
    EXPECT_EQ(item.saleProperties[0].values.size(), 3u);
    EXPECT_EQ(item.saleProperties[1].name, "颜色分类");
    EXPECT_EQ(item.saleProperties[1].values.size(), 8u);
    ASSERT_EQ(item.skus.size(), 24u) << record;
    for (const Sku& sku : item.skus) {
        ASSERT_EQ(sku.values.size(), 2u);
        EXPECT_FALSE(sku.values[0].empty()) << record;
        EXPECT_FALSE(sku.values[1].empty()) << record;
        EXPECT_EQ(sku.price, "899.00");
        EXPECT_FALSE(sku.id.empty());
    }
    EXPECT_EQ(item.price, "899.00");
    EXPECT_TRUE(item.stock.has_value());
}

// A list's name is its own <dt>, or its data-property; never the title of a list before it.
TEST(ItemData, SalePropertiesOfAPageAreNamedByTheirOwnList)
{
    const std::string page =
        "<dl><dt>Colour</dt><dd><ul>"
        "<li data-value=\"1:1\" title=\"red\"></li>"
        "<li data-value=\"1:2\"><span>blue</span></li></ul></dd></dl>"
        "<ul data-property=\"Size\"><li data-value=\"2:1\"><span>S</span></li></ul>"
        "<ul><li data-value=\"3:1\"><span>x</span></li></ul>"
        "<ul><li data-value=\"50008899\"><span>no value</span></li></ul>";
    const ItemData item = itemDataFromPage(page, "http://item.taobao.com/item.htm?id=1");
    ASSERT_EQ(item.saleProperties.size(), 3u);
    EXPECT_EQ(item.saleProperties[0].name, "Colour");
    EXPECT_EQ(item.saleProperties[0].values[0].name, "red");
    EXPECT_EQ(item.saleProperties[0].values[1].name, "blue");
    EXPECT_EQ(item.saleProperties[1].name, "Size");
    EXPECT_EQ(item.saleProperties[2].name, "");
}

std::string itemObject(const std::string& props, const std::string& skus, const std::string& info)
{
    return R"({"item":{"itemId":"9","title":"T","images":["//img.alicdn.com/a.jpg"]},)"
           R"("skuBase":{"props":[)" +
           props + R"(],"skus":[)" + skus + R"(]},"skuCore":{"sku2info":{)" + info + "}}}";
}

// A Tmall item read from its data object: two sale properties, variants by their property paths,
// each with its price, stock and the swatch of its colour.
TEST(ItemData, AnObjectWithTwoSaleProperties)
{
    const std::string object = itemObject(
        R"({"pid":"1627207","name":"颜色","values":[{"vid":"1","name":"红","image":"//img.alicdn.com/r.jpg"},)"
        R"({"vid":"2","name":"蓝"}]},{"pid":"20509","name":"尺码","values":[{"vid":"5","name":"S"},)"
        R"({"vid":"6","name":"M"}]})",
        R"({"skuId":"11","propPath":"1627207:1;20509:5"},{"skuId":"12","propPath":"20509:6;1627207:2"})",
        R"("11":{"quantity":3,"price":{"priceText":"9.90"}},"12":{"quantity":"4","price":{"priceText":"19.90"}})");
    ItemData item = itemDataFromObject(object, "", "");
    ASSERT_EQ(item.skus.size(), 2u);
    EXPECT_EQ(item.skus[0].values, (std::vector<std::string>{"红", "S"}));
    EXPECT_EQ(item.skus[1].values, (std::vector<std::string>{"蓝", "M"}));
    EXPECT_EQ(item.skus[0].picture.source, "https://img.alicdn.com/r.jpg");
    EXPECT_TRUE(item.skus[1].picture.source.empty());
    EXPECT_EQ(item.price, "9.90");
    EXPECT_EQ(item.priceHigh, "19.90");
    EXPECT_EQ(item.stock, 7);
    EXPECT_EQ(item.gallery.front().source, "https://img.alicdn.com/a.jpg");
}

// Shops take three options: a fourth sale property is noted, and variants that differ only in it
// become one.
TEST(ItemData, SalePropertiesBeyondThreeAreNotedAndTheirVariantsMerged)
{
    std::string props;
    for (int p = 1; p <= 4; ++p)
        props += std::string(p > 1 ? "," : "") + R"({"pid":")" + std::to_string(p) +
                 R"(","name":"P)" + std::to_string(p) +
                 R"(","values":[{"vid":"1","name":"a"},{"vid":"2","name":"b"}]})";
    const std::string object = itemObject(
        props,
        R"({"skuId":"1","propPath":"1:1;2:1;3:1;4:1"},{"skuId":"2","propPath":"1:1;2:1;3:1;4:2"},)"
        R"({"skuId":"3","propPath":"1:2;2:1;3:1;4:1"})",
        R"("1":{"quantity":1,"price":{"priceText":"1"}},"2":{"quantity":1,"price":{"priceText":"2"}},)"
        R"("3":{"quantity":1,"price":{"priceText":"3"}})");
    ItemData item = itemDataFromObject(object, "", "");
    noteShopLimits(item);
    ASSERT_EQ(item.notes.size(), 1u);
    EXPECT_EQ(item.notes[0], "店铺只收三个销售属性，CSV中略去：P4");
    const std::string rows = shopifyRows(item, {});
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
    EXPECT_EQ(rows.find("P4"), std::string::npos) << rows;
    // A property the source leaves unnamed is named by its number where a shop needs a name.
    ItemData unnamed = item;
    unnamed.saleProperties[1].name.clear();
    EXPECT_NE(shopifyRows(unnamed, {}).find(",P1,a,Option 2,a,P3,a,"), std::string::npos)
        << shopifyRows(unnamed, {});
    const std::string woo = wooCommerceRows(item, {});
    EXPECT_EQ(std::count(woo.begin(), woo.end(), '\n'), 3) << woo; // the product, two variations
}

// The batch files grow by each item's rows; a batch that goes on from a line drops the rows of
// the lines it does again, and a new batch starts the files anew.
TEST(ItemExports, BatchFilesGrowByEachItemAndAContinuedBatchDropsItsLines)
{
    TempFolder folder;
    const std::string batch = runtime::FolderPrefix(gbk(folder.str()));
    ItemExports exports;
    app::ExportChoice choice;
    choice.shopify = true;
    choice.wooCommerce = true;
    exports.startBatch(choice);
    std::vector<std::string> written;
    auto files = [&](int line) {
        ItemFiles f;
        f.line = line;
        f.batchPath = batch;
        f.writeFile = [&](std::string_view path, std::string_view bytes) {
            written.emplace_back(path);
            return runtime::FileWriteAll(path, {bytes});
        };
        f.appendFile = [&](std::string_view path, std::string_view bytes) {
            return runtime::FileAppend(path, bytes);
        };
        return f;
    };
    auto item = [](const std::string& id) {
        ItemData d;
        d.marketplace = "Taobao";
        d.itemId = id;
        d.title = "Item " + id;
        d.price = "1.00";
        return d;
    };
    const ItemFiles one = files(1), two = files(2), three = files(3);
    exports.exportItem(item("1"), one);
    exports.exportItem(item("2"), two);
    exports.exportItem(item("3"), three);
    const fs::path shopify = folder.path() / "shopify_products.csv";
    auto handles = [&] {
        std::string found;
        const std::string text = readFile(shopify);
        for (const char* id : {"taobao-1", "taobao-2", "taobao-3"})
            if (text.find(std::string(",") + id + ",") != std::string::npos)
                found += id[7];
        return found;
    };
    EXPECT_EQ(handles(), "123");
    // The header was written once per file; every later item appended.
    EXPECT_EQ(written.size(), 2u);

    exports.continueBatch(2);
    EXPECT_EQ(handles(), "1");
    EXPECT_EQ(readFile(shopify), shopifyHeader() + shopifyRows(item("1"), {}));
    EXPECT_EQ(readFile(folder.path() / "woocommerce_products.csv"),
              wooCommerceHeader() + wooCommerceRows(item("1"), {}));
    exports.exportItem(item("2"), two);
    EXPECT_EQ(handles(), "12");

    exports.startBatch(choice);
    exports.exportItem(item("3"), three);
    EXPECT_EQ(handles(), "3");
}

TEST(ItemData, ABrokenObjectGivesAnEmptyItemThatSaysSo)
{
    for (const char* broken : {"", "{", "[1,2]", R"({"item":5,"skuBase":{"props":7}})"}) {
        ItemData item = itemDataFromObject(broken, "", "");
        finishItemData(item);
        EXPECT_TRUE(item.title.empty()) << broken;
        EXPECT_FALSE(item.missing.empty()) << broken;
        EXPECT_FALSE(jsonRecord(item, {}).empty());
        EXPECT_FALSE(shopifyRows(item, {}).empty());
    }
}

} // namespace
} // namespace taotu::testing
