#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture/test_paths.h"
#include "package/data_object_record.h"
#include "package/package_format.h"
#include "runtime/digest.h"
#include "runtime/encoding.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using package::ObjectRecord;
using package::ObjectRecordInput;
using package::objectRecordOf;
using runtime::Md5Hex;
using runtime::TxtUpper;

const fs::path kTestDir = TAOTU_PACKAGE_TEST_DIR;

// The record as Python's csv module reads it back from a package file: 58 texts, UTF-8.
std::vector<std::string> readBack(const ObjectRecord& record)
{
    TempFolder folder;
    const fs::path file = fs::path(folder.str()) / "p.csv";
    const fs::path records = fs::path(folder.str()) / "records.json";
    std::ofstream(file, std::ios::binary)
        << package::SerializePackage(package::recordText(record.fields));
    const std::string command = "python3 " + (kTestDir / "check_package.py").string() + " '" +
                                file.string() + "' 1 '" + records.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const nlohmann::json read = nlohmann::json::parse(readFile(records));
    if (read.size() != 1)
        return {};
    return read[0].get<std::vector<std::string>>();
}

ObjectRecord recordOf(const std::string& object, const std::string& generation = "taobao-pcdetail",
                      const std::string& description = "")
{
    ObjectRecordInput in;
    in.objectJson = object;
    in.generation = generation;
    in.description = description;
    in.listTime = "2014-3-5 9:7:2";
    in.modifiedTime = "2014-3-5 9:7:3";
    return objectRecordOf(in);
}

std::string notesOf(const ObjectRecord& record)
{
    std::string all;
    for (const auto& note : record.notes)
        all += runtime::GbkToUtf8Lossy(note) + "\n";
    return all;
}

// Column numbers, counted from 1 as the seller tool's table counts them.
enum Column {
    Title = 1,
    Category = 2,
    Shop = 3,
    State = 5,
    City = 6,
    Price = 8,
    Quantity = 10,
    Description = 21,
    CateProps = 22,
    PictureStatus = 27,
    Picture = 29,
    SkuProps = 31,
    InputValues = 33,
    OuterId = 34,
    PropAlias = 35,
    NumId = 37,
    UserName = 40,
};

std::string at(const std::vector<std::string>& row, Column c)
{
    return row.size() == 58 ? row[static_cast<std::size_t>(c) - 1] : std::string("<no row>");
}

const std::string kWithSkus = R"({
  "item": {"title": "测试 \"连衣裙\"", "itemId": "77",
           "images": ["https://img.alicdn.com/i1/g1.jpg", "//img.alicdn.com/i1/g2.png"],
           "pcADescUrl": "//market.m.taobao.com/desc?id=77&v=1"},
  "seller": {"sellerNick": "花店", "shopId": "5730"},
  "componentsVO": {
    "priceVO": {"price": {"priceText": "128.00-168.00"}},
    "deliveryVO": {"deliveryFromAddr": "浙江杭州"},
    "extensionInfoVO": {"infos": [{"type": "BASE_PROPS", "items": [
        {"title": "品牌", "text": ["ABC"]}, {"title": "型号", "text": ["X1"]},
        {"title": "材质", "text": ["棉 <95%>"]}, {"title": "风格", "text": ["简约"],
         "pid": 20608, "vid": 3267776}]}]}},
  "skuBase": {
    "props": [{"pid": "1627207", "name": "颜色", "values": [
                 {"vid": "28341", "name": "黑色", "image": "https://img.alicdn.com/i1/black.jpg"},
                 {"vid": "-1001", "name": "雾霾蓝"}]},
              {"pid": "20509", "name": "尺码", "values": [{"vid": "28314", "name": "S"}]}],
    "skus": [{"skuId": "501", "propPath": "1627207:28341;20509:28314"},
             {"skuId": "502", "propPath": "1627207:-1001;20509:28314"}]},
  "skuCore": {"sku2info": {
    "0": {"price": {"priceText": "128.00-168.00"}, "quantity": 99},
    "501": {"price": {"priceText": "168.00"}, "quantity": "7"},
    "502": {"price": {"priceText": "128.00"}, "quantity": 3}}}
})";

TEST(ObjectRecord, AnItemWithVariantsFillsEveryColumnItsObjectGives)
{
    const ObjectRecord record = recordOf(kWithSkus);
    const std::vector<std::string> row = readBack(record);
    // The quotes become full-width ones, which the format's quote runs cannot swallow.
    EXPECT_EQ(at(row, Title), "测试 ＂连衣裙＂");
    EXPECT_EQ(at(row, Category), "0");
    EXPECT_EQ(at(row, Shop), "5730");
    EXPECT_EQ(at(row, State), "浙江");
    EXPECT_EQ(at(row, City), "杭州");
    // A range: the lowest variant's price.
    EXPECT_EQ(at(row, Price), "128.00");
    EXPECT_EQ(at(row, Quantity), "10");
    // The values, the last first as the pages give them, and the parameter with its ids.
    EXPECT_EQ(at(row, CateProps), "20509:28314;1627207:-1001;1627207:28341;20608:3267776;");
    EXPECT_EQ(at(row, PropAlias), "20509:28314:S;1627207:-1001:雾霾蓝;1627207:28341:黑色;");
    EXPECT_EQ(at(row, SkuProps),
              "128.00:3::1627207:-1001;20509:28314;168.00:7::1627207:28341;20509:28314;");
    const std::string swatch = TxtUpper(Md5Hex("black.jpg"));
    EXPECT_EQ(at(row, Picture), Md5Hex("g1.jpg") + ":1:0:|;" + Md5Hex("g2.png") + ":1:1:|;" +
                                    swatch + ":2:0:1627207:28341|;");
    EXPECT_EQ(at(row, PictureStatus), "2;2;2;");
    ASSERT_EQ(record.pictures.size(), 3u);
    EXPECT_EQ(record.pictures[0].address, "https://img.alicdn.com/i1/black.jpg");
    EXPECT_EQ(record.pictures[0].fileName, swatch + ".tbi");
    EXPECT_EQ(record.pictures[2].address, "https://img.alicdn.com/i1/g2.png");
    EXPECT_EQ(at(row, InputValues), "ABC;型号;X1;");
    EXPECT_EQ(at(row, OuterId), "X1");
    EXPECT_EQ(at(row, NumId), "77");
    EXPECT_EQ(at(row, UserName), "花店");
    // No description fetched: the parameters without ids as a table, then the address as a link.
    EXPECT_EQ(at(row, Description),
              "<table><tr><th>品牌</th><td>ABC</td></tr><tr><th>型号</th><td>X1</td></tr>"
              "<tr><th>材质</th><td>棉 &lt;95%&gt;</td></tr></table><p><a "
              "href=\"https://market.m.taobao.com/desc?id=77&amp;v=1\">"
              "https://market.m.taobao.com/desc?id=77&amp;v=1</a></p>");
}

TEST(ObjectRecord, AFetchedDescriptionFollowsTheParameterTable)
{
    const ObjectRecord record =
        recordOf(kWithSkus, "taobao-pcdetail", gbk("<p class=\"a\">说明</p>"));
    const std::string description = at(readBack(record), Description);
    EXPECT_TRUE(description.ends_with("</table><p class=\"a\">说明</p>")) << description;
    EXPECT_EQ(description.find("market.m.taobao.com"), std::string::npos);
}

struct MissingCase {
    std::string name;
    std::string object;
    std::string generation;
    std::vector<std::pair<Column, std::string>> columns;
    std::vector<std::string> notes; // parts of the logged reasons
};

TEST(ObjectRecord, MissingOrBrokenFieldsGiveDefaultsAndALoggedReason)
{
    const std::vector<MissingCase> cases = {
        {"a property without pictures",
         R"({"item": {"title": "T", "images": ["https://img.alicdn.com/a.jpg"]},
             "componentsVO": {"priceVO": {"price": {"priceText": "5"}}},
             "skuBase": {"props": [{"pid": "1", "values": [{"vid": "2", "name": "红"},
                                                           {"vid": "3", "image": ""}]}],
                         "skus": [{"skuId": "9", "propPath": "1:2"}]},
             "skuCore": {"sku2info": {"9": {"price": {"priceText": "5.5"}, "quantity": 4}}}})",
         "taobao-pcdetail",
         {{Price, "5"},
          {Quantity, "4"},
          {CateProps, "1:3;1:2;"},
          {PropAlias, "1:2:红;"},
          {Picture, Md5Hex("a.jpg") + ":1:0:|;"},
          {PictureStatus, "1;"},
          {SkuProps, "5.5:4::1:2;"}},
         {"没有所在地", "没有卖家昵称", "宝贝详情"}},
        {"no SKU at all",
         R"({"item": {"title": "T", "images": ["https://img.alicdn.com/a.jpg"]},
             "componentsVO": {"priceVO": {"price": {"priceText": "12.50"}}},
             "skuCore": {"sku2info": {"0": {"quantity": 6}}}})",
         "taobao-pcdetail",
         {{Price, "12.50"}, {Quantity, "6"}, {CateProps, "1:0"}, {SkuProps, ""}, {PropAlias, ""}},
         {}},
        {"a price range without variant prices",
         R"({"item": {"title": "T"},
             "componentsVO": {"priceVO": {"price": {"priceText": "12.00 - 25.00"}}}})",
         "taobao-pcdetail",
         {{Price, "12.00"}, {Quantity, "1000"}, {Picture, ""}, {PictureStatus, ""}},
         {"没有库存", "没有主图"}},
        {"fields missing and of the wrong types",
         R"({"item": {"title": 5, "images": "https://img.alicdn.com/a.jpg", "itemId": [1]},
             "seller": {"sellerNick": {"x": 1}, "shopId": "12,3"},
             "componentsVO": {"priceVO": {"price": {"priceText": "免费"}},
                              "deliveryVO": {"deliveryFromAddr": 7}},
             "skuBase": {"props": [{"pid": "1", "values": [{"vid": "2"}, 3, null]}, "x"],
                         "skus": [{"skuId": 9}, {"propPath": "1:2"}, "y"]},
             "skuCore": {"sku2info": {"9": {"price": "x", "quantity": -4}}}})",
         "taobao-pcdetail",
         {{Title, ""},
          {Shop, "0"},
          {Price, "0"},
          {Quantity, "1000"},
          {CateProps, "1:2;"},
          {SkuProps, ""},
          {NumId, ""},
          {UserName, ""}},
         {"没有标题", "没有价格", "没有库存", "没有所在地", "没有卖家昵称", "未列入SKU表"}},
        {"not JSON at all",
         "{\"item\": ",
         "taobao-pcdetail",
         {{Title, ""}, {Price, "0"}, {Quantity, "1000"}, {CateProps, "1:0"}},
         {"数据对象无法解析（第 "}},
        {"a list, not an object",
         "[1, 2]",
         "1688-init-data",
         {{Title, ""}, {Price, "0"}, {CateProps, "1:0"}},
         {"没有标题", "没有价格", "没有主图"}},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectRecord record = recordOf(c.object, c.generation);
        const std::vector<std::string> row = readBack(record);
        ASSERT_EQ(row.size(), 58u);
        for (const auto& [column, expected] : c.columns)
            EXPECT_EQ(at(row, column), expected) << "column " << column;
        const std::string notes = notesOf(record);
        for (const std::string& part : c.notes)
            EXPECT_NE(notes.find(part), std::string::npos) << part << " in\n" << notes;
        // Each note is the catalogue's: no English (and none of the JSON parser's) reaches the log.
        EXPECT_FALSE(holdsEnglishWords(notes)) << notes;
        if (c.notes.empty()) {
            EXPECT_EQ(notes.find("没有价格"), std::string::npos) << notes;
        }
    }
}

TEST(ObjectRecord, AlibabaOffersKeepTheirSkuTableEmpty)
{
    const std::string offer = R"({
      "data": {"1": {"componentType": "@ali/tdmod-od-pc-offer-price",
                     "data": {"priceModel": {"currentPrices": [
                         {"price": "20.52", "beginAmount": 3}, {"price": "2.30", "beginAmount": 1}]}}},
               "2": {"componentType": "@ali/tdmod-od-pc-offer-logistics",
                     "data": {"location": "广东省肇庆市"}},
               "3": {"componentType": "@ali/tdmod-od-pc-attribute-new",
                     "data": [{"fid": 2176, "name": "品牌", "value": "梵贞"}]}},
      "globalData": {
        "tempModel": {"offerTitle": "套装", "offerId": 597, "sellerLoginId": "一枝春"},
        "images": [{"fullPathImageURI": "https://cbu01.alicdn.com/img/ibank/g1.jpg"}],
        "skuModel": {
          "skuProps": [{"fid": 361, "prop": "规格", "value": [
              {"name": "甲", "imageUrl": "https://cbu01.alicdn.com/img/ibank/s1.jpg"},
              {"name": "乙"}]}],
          "skuInfoMap": {"甲": {"price": "5.38", "canBookCount": 10},
                         "乙": {"price": "7.78", "canBookCount": "5"}}}}
    })";
    const ObjectRecord record = recordOf(offer, "1688-init-data", gbk("<p>详情</p>"));
    const std::vector<std::string> row = readBack(record);
    EXPECT_EQ(at(row, Title), "套装");
    EXPECT_EQ(at(row, Category), "0");
    EXPECT_EQ(at(row, Shop), "0");
    EXPECT_EQ(at(row, State), "广东");
    EXPECT_EQ(at(row, City), "肇庆");
    EXPECT_EQ(at(row, Price), "2.30");
    EXPECT_EQ(at(row, Quantity), "15");
    EXPECT_EQ(at(row, SkuProps), "");
    EXPECT_EQ(at(row, InputValues), "");
    EXPECT_EQ(at(row, CateProps), "-1:-1002;-1:-1001;");
    EXPECT_EQ(at(row, PropAlias), "-1:-1002:乙;-1:-1001:甲;");
    EXPECT_EQ(at(row, Picture),
              Md5Hex("g1.jpg") + ":1:0:|;" + TxtUpper(Md5Hex("s1.jpg")) + ":2:0:-1:-1001|;");
    EXPECT_EQ(at(row, NumId), "597");
    EXPECT_EQ(at(row, UserName), "一枝春");
    EXPECT_EQ(at(row, Description),
              "<table><tr><th>品牌</th><td>梵贞</td></tr></table><p>详情</p>");
}

TEST(ObjectRecord, ALongTitleIsCutAtACharacterAndLogged)
{
    // 29 two-byte characters and "ab": 60 bytes fit, the 31st byte would split 中.
    std::string title = "a";
    for (int i = 0; i < 30; ++i)
        title += "中";
    const ObjectRecord record =
        recordOf(R"({"item": {"title": ")" + title + R"("}})", "taobao-pcdetail");
    const std::string cut = runtime::GbkToUtf8Lossy(record.fields.title);
    EXPECT_EQ(record.fields.title.size(), 59u);
    EXPECT_EQ(cut, title.substr(0, 1 + 29 * 3));
    EXPECT_NE(notesOf(record).find("已截断：" + title), std::string::npos) << notesOf(record);

    // A character GBK cannot hold becomes "?" in the title, and stays itself in the description.
    const ObjectRecord emoji = recordOf(
        R"({"item": {"title": "杯子😀"}, "componentsVO": {"extensionInfoVO": {"infos": [
              {"type": "BASE_PROPS", "items": [{"title": "图案", "text": ["😀"]}]}]}}})");
    EXPECT_EQ(emoji.fields.title, gbk("杯子?"));
    EXPECT_NE(emoji.fields.description.find("&#128512;"), std::string::npos);
}

TEST(ObjectRecordHelpers, CutsLocationsAndHtml)
{
    EXPECT_EQ(package::cutGbk(gbk("中文ab"), 3), gbk("中"));
    EXPECT_EQ(package::cutGbk(gbk("中文ab"), 5), gbk("中文a"));
    EXPECT_EQ(package::cutGbk("abc", 60), "abc");

    const struct {
        std::string location, state, city;
    } locations[] = {
        {"浙江杭州", "浙江", "杭州"},  {"广东省肇庆市", "广东", "肇庆"},
        {"浙江 金华", "浙江", "金华"}, {"香港九龙", "香港", "九龙"},
        {"北京市", "北京", "北京"},    {"广西壮族自治区南宁市", "广西壮族", "南宁"},
        {"上海", "上海", "上海"},
    };
    for (const auto& l : locations) {
        SCOPED_TRACE(l.location);
        const auto parts = package::locationParts(l.location);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->state, gbk(l.state));
        EXPECT_EQ(parts->city, gbk(l.city));
    }
    EXPECT_FALSE(package::locationParts("  "));
    EXPECT_EQ(package::htmlText("a<b>&\"中😀"), "a&lt;b&gt;&amp;&quot;" + gbk("中") + "&#128512;");
}

} // namespace
} // namespace taotu::testing
