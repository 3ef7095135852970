#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/text_catalogue.h"
#include "fixture/mtop_fixture.h"
#include "lines/item_worker.h"
#include "lines/marketplace_api.h"
#include "package/package_harness.h"
#include "runtime/digest.h"
#include "runtime/text.h"
#include "runtime/web.h"

// The packages of the real data objects in the shared folder, read back with Python's csv module
// and checked against what each object itself says, read here on its own.

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;
using nlohmann::json;
using runtime::Md5Hex;
using runtime::TxtUpper;

const fs::path kTestDir = TAOTU_PACKAGE_TEST_DIR;
// SetUp serves a short script under this address, and alibabaExpected looks for that script's text
// in the description column.
const std::string k1688Description =
    "https://itemcdn.tmall.com/1688offer/icoss4165340769b90795afecc86a4b";

// Has check_package.py turn the CSV into JSON in a temporary folder and returns its single record.
// No output file, or a record count other than one, gives an empty row, which the callers' check
// for 58 columns then reports.
std::vector<std::string> readRecord(const fs::path& file)
{
    TempFolder folder;
    const fs::path records = fs::path(folder.str()) / "records.json";
    const std::string command = "python3 " + (kTestDir / "check_package.py").string() + " '" +
                                file.string() + "' 1 '" + records.string() + "'";
    // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function returning
    // void; the command is shown on failure.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    if (!fs::exists(records))
        return {};
    const json read = json::parse(readFile(records));
    return read.size() == 1 ? read[0].get<std::vector<std::string>>() : std::vector<std::string>();
}

// Follows the keys down nested objects. A missing key, or a step into something that is no object,
// gives an empty string instead of throwing. A number comes back as its JSON text, so an id stored
// as 77 or "77" reads the same.
std::string textAt(const json& root, const std::vector<std::string>& keys)
{
    const json* at = &root;
    for (const std::string& key : keys) {
        if (!at->is_object() || !at->contains(key))
            return {};
        at = &(*at)[key];
    }
    if (at->is_string())
        return at->get<std::string>();
    return at->is_number() ? at->dump() : std::string();
}

std::string lastPart(const std::string& address)
{
    return address.substr(address.rfind('/') + 1);
}

// Each search resumes one character after the last hit, so overlapping hits count too: "::" is
// found twice in ":::".
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// What the object says, read without the code under test.
struct Expected {
    std::string file;
    std::string id;
    std::string title;
    // Kept as text, since the CSV column is compared character for character.
    std::string price;
    std::string quantity;
    std::vector<std::string> gallery;
    std::vector<std::string> swatches;
    // Counts each sale-property value, with or without a picture, so it can be larger than the
    // number of swatches.
    std::size_t values = 0;
    std::string location;
    std::string nick;
    std::string descriptionPart; // a text the description column must hold
};

// The [] lookups on this const object need their keys to exist, as nlohmann::json does not define
// a missing one there. Parts an item may lack, such as skuBase, are read with value() and a
// default.
Expected taobaoExpected(const fs::path& file)
{
    const json o = json::parse(readFile(file));
    Expected e;
    e.file = file.string();
    e.id = textAt(o, {"item", "itemId"});
    e.title = textAt(o, {"item", "title"});
    e.price = textAt(o, {"componentsVO", "priceVO", "price", "priceText"});
    for (const json& image : o["item"]["images"])
        if (std::find(e.gallery.begin(), e.gallery.end(), image.get<std::string>()) ==
            e.gallery.end())
            e.gallery.push_back(image.get<std::string>());
    // Sums the quantity of each SKU. Only an item without SKUs takes the entry "0", because adding
    // it to the others would count stock twice.
    long long stock = 0;
    // value() returns a copy, and binding it to this reference keeps it alive to the end of the
    // function.
    const json& skus = o.value("skuBase", json::object()).value("skus", json::array());
    for (const json& sku : skus)
        stock +=
            o["skuCore"]["sku2info"][sku["skuId"].get<std::string>()]["quantity"].get<long long>();
    if (skus.empty())
        stock = o["skuCore"]["sku2info"]["0"]["quantity"].get<long long>();
    e.quantity = std::to_string(stock);
    for (const json& prop : o.value("skuBase", json::object()).value("props", json::array()))
        for (const json& value : prop["values"]) {
            ++e.values;
            // A value without a picture adds to the count above but gives no swatch.
            if (!value.value("image", "").empty())
                e.swatches.push_back(value["image"].get<std::string>());
        }
    e.location = textAt(o, {"componentsVO", "deliveryVO", "deliveryFromAddr"});
    e.nick = textAt(o, {"seller", "sellerNick"});
    std::string address = textAt(o, {"item", "pcADescUrl"});
    e.descriptionPart = "https:" + address.substr(0, address.find('&'));
    return e;
}

// Reads ids, pictures and stock from globalData, but price and location from the page components
// under data. If no component has the matching type, those two stay empty.
Expected alibabaExpected(const fs::path& file)
{
    const json o = json::parse(readFile(file));
    const json& g = o["globalData"];
    Expected e;
    e.file = file.string();
    e.id = textAt(g, {"tempModel", "offerId"});
    e.title = textAt(g, {"tempModel", "offerTitle"});
    // Repeats are kept here, unlike in taobaoExpected, so the gallery count expects one entry for
    // each image listed.
    for (const json& image : g["images"])
        e.gallery.push_back(image["fullPathImageURI"].get<std::string>());
    long long stock = 0;
    for (const auto& [name, sku] : g["skuModel"]["skuInfoMap"].items())
        stock += sku["canBookCount"].get<long long>();
    e.quantity = std::to_string(stock);
    for (const json& prop : g["skuModel"]["skuProps"])
        for (const json& value : prop["value"]) {
            ++e.values;
            if (!value.value("imageUrl", "").empty())
                e.swatches.push_back(value["imageUrl"].get<std::string>());
        }
    // Components are picked by their componentType and not by their key.
    for (const auto& [key, component] : o["data"].items()) {
        const std::string type = component.value("componentType", "");
        if (type == "@ali/tdmod-od-pc-offer-price")
            for (const json& step : component["data"]["priceModel"]["currentPrices"])
                if (step["beginAmount"] == 1)
                    e.price = step["price"].get<std::string>();
        if (type == "@ali/tdmod-od-pc-offer-logistics")
            e.location = component["data"]["location"].get<std::string>();
    }
    e.nick = textAt(g, {"tempModel", "sellerLoginId"});
    // The words of the script SetUp serves at k1688Description. Finding them in the column shows
    // that the description was fetched and unpacked, not just linked.
    e.descriptionPart = "梵贞 说明";
    return e;
}

class DataObjectPackageTest : public ::testing::Test
{
  protected:
    // A skip or failed ASSERT in here keeps the test body from running. TLS has to be on before
    // HttpsEnvironment is made, since that takes the running server and the authority file.
    void SetUp() override
    {
        modern = realDataFolder() / "modern";
        if (!fs::exists(modern))
            GTEST_SKIP() << "shared/realdata/modern is not there (a clone of the project alone): "
                            "the data-object packages need it";
        certificates = makeTestCertificates(
            certFolder.str(), {"img.alicdn.com", "cbu01.alicdn.com", "itemcdn.tmall.com"});
        ASSERT_TRUE(certificates.ok) << "the openssl command could not make a test certificate";
        ASSERT_TRUE(h.server.enableTls(certificates.certFile, certificates.keyFile));
        https = std::make_unique<HttpsEnvironment>(h.server, certificates.caFile);
        h.server.servePicturesForAnyAddress();
        // The description arrives as a script assigning an object, with the HTML in its content
        // field.
        h.server.serve(k1688Description, "var offer_details={\"content\":\"<p>梵贞 说明</p>\"};",
                       200, "application/javascript");
        h.model.setChecked(Option::DownloadOtherImages, false);
        h.model.clickOption(Option::SeparatePackages);
    }

    fs::path modern;
    // Members are destroyed in reverse order: https goes first, while the server it was given and
    // the certificate files are still there.
    TempFolder certFolder;
    TestCertificates certificates;
    PackageHarness h;
    std::unique_ptr<HttpsEnvironment> https;
};

TEST_F(DataObjectPackageTest, EachRealObjectGivesAFullRecord)
{
    const std::vector<Expected> items = {
        taobaoExpected(modern / "taobao-2025-pcdetail-data-nosku.json"),
        alibabaExpected(modern / "1688-2024-init-data.json"),
    };
    // The batch list holds file paths here, one to a line, so the objects are read from disk.
    std::string list;
    for (const Expected& e : items)
        list += e.file + "\r\n";
    ASSERT_TRUE(h.run(list));
    const std::string log = runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));

    for (const Expected& e : items) {
        SCOPED_TRACE(e.file);
        const fs::path folder = h.batchFolder() / (e.id + "_岚舟淘图");
        const std::vector<std::string> row = readRecord(folder / "岚舟淘图CSV独立数据包.csv");
        // Stops before any column is read, because a shorter row would be indexed past its end.
        // The log is printed to show why the package is missing or short.
        ASSERT_EQ(row.size(), 58u) << log;
        // Column numbers start at 1, so column(1) is row[0] and column(58) is the last.
        auto column = [&row](int n) { return row[static_cast<std::size_t>(n) - 1]; };

        EXPECT_EQ(column(1), e.title);
        EXPECT_EQ(column(8), e.price);
        EXPECT_EQ(column(10), e.quantity);
        EXPECT_EQ(column(37), e.id);
        EXPECT_EQ(column(40), e.nick);
        // Province and city both come out of the object's location text.
        EXPECT_FALSE(column(5).empty());
        EXPECT_FALSE(column(6).empty());
        // The object gives one location text, so each part only has to occur somewhere in it.
        EXPECT_NE(e.location.find(column(5)), std::string::npos) << column(5);
        EXPECT_NE(e.location.find(column(6)), std::string::npos) << column(6);
        EXPECT_NE(column(21).find(e.descriptionPart), std::string::npos) << column(21);

        // Every gallery picture and swatch named, each with its .tbi in the package folder.
        const std::string pictures = column(29);
        // A gallery entry ends in ":|;" and a swatch entry carries ":2:0:", which lets the two
        // kinds be counted apart in one column.
        EXPECT_EQ(count(pictures, ":|;"), e.gallery.size()) << pictures;
        EXPECT_EQ(count(pictures, ":2:0:"), e.swatches.size()) << pictures;
        EXPECT_EQ(count(column(27), ";"), e.gallery.size() + e.swatches.size());
        const fs::path packageFolder = folder / "岚舟淘图CSV独立数据包";
        // The index is part of the entry, so order is checked too: the first picture must appear
        // as its name followed by ":1:0:|;".
        for (std::size_t i = 0; i < e.gallery.size(); ++i) {
            const std::string name = Md5Hex(lastPart(e.gallery[i]));
            EXPECT_NE(pictures.find(name + ":1:" + std::to_string(i) + ":|;"), std::string::npos);
            // The server answers a picture request with "picture " and the address, so the file's
            // content proves which address it came from.
            EXPECT_EQ(readFile(packageFolder / (name + ".tbi")), "picture " + e.gallery[i]);
        }
        // Swatch files use the upper-case form of the MD5 name, gallery files the form Md5Hex
        // returns.
        for (const std::string& swatch : e.swatches)
            EXPECT_EQ(readFile(packageFolder / (TxtUpper(Md5Hex(lastPart(swatch))) + ".tbi")),
                      "picture " + swatch);
        // One value per sale-property value; neither object gives a SKU table the package may
        // carry (no variants; a 1688 offer).
        EXPECT_EQ(count(column(22), ";"), e.values) << column(22);
        EXPECT_EQ(column(31), "");

        // Prints what the object says beside what the package holds, for reading by eye. Swatches
        // are shown as the "|;" count less the ":|;" count.
        std::cout << "object " << fs::path(e.file).filename().string() << "\n"
                  << "  title    " << e.title << "\n  package  " << column(1) << "\n"
                  << "  price    " << e.price << " | " << column(8) << "\n"
                  << "  stock    " << e.quantity << " | " << column(10) << "\n"
                  << "  pictures " << e.gallery.size() << "+" << e.swatches.size() << " | "
                  << count(pictures, ":|;") << "+" << count(pictures, "|;") - count(pictures, ":|;")
                  << "\n  location " << e.location << " | " << column(5) << "/" << column(6)
                  << "\n  nick     " << e.nick << " | " << column(40) << "\n  values   " << e.values
                  << " | " << column(22) << "\n  alias    " << column(35) << "\n  description "
                  << column(21).substr(0, 300) << "\n";
    }
}

// An item with variants read through the marketplace's API: its package has the object's SKU
// table and the description the description API answered.
const std::string kApiObject = R"({
  "item": {"title": "接口 连衣裙", "itemId": "77",
           "images": ["https://img.alicdn.com/imgextra/i1/77-g1.jpg"],
           "pcADescUrl": "//market.m.taobao.com/desc?id=77"},
  "seller": {"sellerNick": "接口店", "shopId": "99"},
  "componentsVO": {"priceVO": {"price": {"priceText": "59.00-79.00"}},
                   "deliveryVO": {"deliveryFromAddr": "浙江杭州"}},
  "skuBase": {
    "props": [{"pid": "1627207", "name": "颜色", "values": [
      {"vid": "28341", "name": "黑色", "image": "https://img.alicdn.com/imgextra/i1/77-s1.jpg"},
      {"vid": "-1001", "name": "雾霾蓝"}]}],
    "skus": [{"skuId": "501", "propPath": "1627207:28341"},
             {"skuId": "502", "propPath": "1627207:-1001"}]},
  "skuCore": {"sku2info": {"0": {"quantity": 40, "price": {"priceText": "59.00-79.00"}},
                           "501": {"quantity": 12, "price": {"priceText": "79.00"}},
                           "502": {"quantity": 28, "price": {"priceText": "59.00"}}}}
})";

TEST(DataObjectPackageApi, AnItemReadThroughTheApiExportsItsObjectsRecord)
{
    PackageHarness h;
    TempFolder certFolder;
    const TestCertificates certificates =
        makeTestCertificates(certFolder.str(), {MtopFixture::kHost, "img.alicdn.com"});
    ASSERT_TRUE(certificates.ok) << "the openssl command could not make a test certificate";
    ASSERT_TRUE(h.server.enableTls(certificates.certFile, certificates.keyFile));
    const HttpsEnvironment https(h.server, certificates.caFile);
    h.server.servePicturesForAnyAddress();
    MtopFixture mtop{h.server, "tok1"};
    mtop.answer(MtopFixture::kDataApi, "77",
                MtopFixture::envelope(MtopFixture::kDataApi, kApiObject));
    mtop.answer(MtopFixture::kDescriptionApi, "77",
                MtopFixture::envelope(MtopFixture::kDescriptionApi,
                                      R"({"pcDescContent":"<p>接口说明</p>"})"));
    const std::vector<std::string> cookies = {
        ".taobao.com\tTRUE\t/\tFALSE\t0\t_m_h5_tk\ttok1_1712345678901",
        ".taobao.com\tTRUE\t/\tFALSE\t0\t_m_h5_tk_enc\tenc1"};
    h.driver.webSession().setCookies(cookies);
    item::MarketplaceApi api(cookies, std::chrono::milliseconds(0));
    item::setItemWorker(h.driver, {&h.packageExport, &api});
    h.model.setChecked(Option::DownloadOtherImages, false);
    h.model.clickOption(Option::SeparatePackages);
    const bool ran = h.run("http://item.taobao.com/item.htm?id=77");
    ASSERT_TRUE(ran);

    const std::vector<std::string> row =
        readRecord(h.batchFolder() / "77_岚舟淘图" / "岚舟淘图CSV独立数据包.csv");
    ASSERT_EQ(row.size(), 58u) << runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));
    auto column = [&row](int n) { return row[static_cast<std::size_t>(n) - 1]; };

    // What the object says, read here on its own.
    const json o = json::parse(kApiObject);
    const json& info = o["skuCore"]["sku2info"];
    long long stock = 0;
    std::string lowest;
    std::vector<std::string> entries;
    for (const json& sku : o["skuBase"]["skus"]) {
        const json& entry = info[sku["skuId"].get<std::string>()];
        stock += entry["quantity"].get<long long>();
        const std::string price = entry["price"]["priceText"].get<std::string>();
        if (lowest.empty() || std::stod(price) < std::stod(lowest))
            lowest = price;
        entries.push_back(price + ":" + std::to_string(entry["quantity"].get<long long>()) +
                          "::" + sku["propPath"].get<std::string>() + ";");
    }
    EXPECT_EQ(column(1), o["item"]["title"].get<std::string>());
    EXPECT_EQ(column(8), lowest);
    EXPECT_EQ(column(10), std::to_string(stock));
    EXPECT_EQ(count(column(31), "::"), entries.size()) << column(31);
    EXPECT_NE(column(31).find(entries[0]), std::string::npos) << column(31);
    EXPECT_EQ(column(37), "77");
    EXPECT_EQ(column(40), o["seller"]["sellerNick"].get<std::string>());
    EXPECT_NE(column(21).find("<p>接口说明</p>"), std::string::npos) << column(21);
    EXPECT_EQ(column(21).find("market.m.taobao.com"), std::string::npos) << column(21);
    const fs::path packageFolder = h.batchFolder() / "77_岚舟淘图" / "岚舟淘图CSV独立数据包";
    EXPECT_TRUE(fs::exists(packageFolder / (Md5Hex("77-g1.jpg") + ".tbi")));
    EXPECT_TRUE(fs::exists(packageFolder / (TxtUpper(Md5Hex("77-s1.jpg")) + ".tbi")));
}

} // namespace
} // namespace taotu::testing
