#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/text_catalogue.h"
#include "export/price_rule.h"
#include "export/writers.h"
#include "package/package_harness.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;
using exports::PriceRule;
using nlohmann::json;

const fs::path kTestDir = TAOTU_EXPORT_TEST_DIR;
const fs::path kSchema = fs::path(TAOTU_SOURCE_DIR) / "docs" / "item-record.schema.json";

std::string python(const std::vector<std::string>& args)
{
    std::string command = "python3 '" + (kTestDir / "check_exports.py").string() + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    return command;
}

// The JSON records validated against the schema in docs/.
void expectValidRecords(const std::vector<fs::path>& records)
{
    std::vector<std::string> args = {"schema", kSchema.string()};
    for (const fs::path& r : records)
        args.push_back(r.string());
    const std::string command = python(args);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// A CSV read back with Python's csv module: its rows as objects keyed by the header.
json csvRows(const fs::path& file, const fs::path& scratch)
{
    const fs::path out = scratch / (file.filename().string() + ".rows.json");
    const std::string command = python({"csv", file.string(), out.string()});
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return json::parse(readFile(out), nullptr, false);
}

json record(const fs::path& file)
{
    return json::parse(readFile(file), nullptr, false);
}

// ---- the price rule

TEST(PriceRule, StepsApplyInOrderAfterTheRateAndTheEndingLast)
{
    const struct {
        const char* rule;
        const char* price;
        const char* expected;
    } cases[] = {
        {"x1.8", "10", "18.00"},
        {"x1.8+5", "12.50", "27.50"},
        {"x1.8+5,end=.99", "12.50", "27.99"},
        {"+5x2", "1", "12.00"},
        {"*2,-0.5", "3.00", "5.50"},
        {"end=.99", "23.99", "23.99"},
        {"end=.99", "24.00", "24.99"},
        {"end=.00", "24.01", "25.00"},
        {"end=9.99", "23.50", "29.99"},
        {"end=9.99", "30.00", "39.99"},
        {"currency=USD@0.14", "100", "14.00"},
        // 12.5 yuan is 1.75 dollars; doubled 3.50, plus 1 makes 4.50, ending in .99 gives 4.99.
        {"x2+1,end=.99,currency=USD@0.14", "12.5", "4.99"},
        {"-100", "5", "0.00"},
    };
    for (const auto& c : cases) {
        const PriceRule::Parsed parsed = PriceRule::parse(c.rule);
        ASSERT_TRUE(parsed.rule.has_value()) << c.rule << ": " << parsed.error;
        EXPECT_EQ(parsed.rule->apply(c.price), c.expected) << c.rule << " on " << c.price;
    }
    const PriceRule usd = *PriceRule::parse("x2,currency=EUR@0.13").rule;
    EXPECT_EQ(usd.currency(), "EUR");
    EXPECT_EQ(usd.cost("100"), "13.00");
    EXPECT_EQ(usd.apply("not a price"), "");
    EXPECT_EQ(usd.apply(""), "");
    // A rule whose steps make a price beyond any shop's gives no price, and so does a price that
    // large; neither overflows into a wrong one.
    const PriceRule huge = *PriceRule::parse("x555555555555,end=55").rule;
    EXPECT_EQ(huge.apply("5500"), "");
    EXPECT_EQ(huge.apply("1"), "555555555555.00");
    EXPECT_EQ(usd.cost("99999999999999999999"), "");
    // No rule: the price as the marketplace writes it.
    EXPECT_EQ(PriceRule().apply("12.5"), "12.5");
    EXPECT_EQ(PriceRule().currency(), "CNY");
}

TEST(PriceRule, ABadRuleSaysWhatIsWrong)
{
    const struct {
        const char* rule;
        const char* says;
    } cases[] = {
        {"", "empty"},
        {"x", "wants a number"},
        {"x1.8,,+5", "empty step"},
        {"x0", "above 0"},
        {"x1.8+five", "wants a number"},
        {"y2", "unknown step"},
        {"end=99", ""},
        {"end=.999", "price ending"},
        {"end=abc", "price ending"},
        {"currency=USD", "rate"},
        {"currency=usd@0.14", "three-letter code"},
        {"currency=USD@0", "positive"},
        {"currency=USD@-1", "positive"},
        {"x1e3", "unknown step"},
    };
    for (const auto& c : cases) {
        const PriceRule::Parsed parsed = PriceRule::parse(c.rule);
        if (std::string_view(c.says).empty()) {
            EXPECT_TRUE(parsed.rule.has_value()) << c.rule; // end=99: a two-digit ending
            continue;
        }
        EXPECT_FALSE(parsed.rule.has_value()) << c.rule;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.rule << ": " << parsed.error;
    }
}

TEST(ExportCsv, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    EXPECT_EQ(exports::csvField("plain"), "plain");
    EXPECT_EQ(exports::csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(exports::csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(exports::csvField("two\r\nlines"), "\"two\r\nlines\"");
    EXPECT_EQ(exports::csvField(" padded"), "\" padded\"");
    EXPECT_EQ(exports::csvRow({"a", "", "b"}), "a,,b\r\n");
}

// ---- items through the batch

const std::string kImg = "http://img01.taobaocdn.com/bao/uploaded/i1/";
const std::string kTmallItem = "http://detail.tmall.com/item.htm?id=101";

std::string iceContextPage(const std::string& object)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>淘宝</title></head><body>"
           "<script>var b = {\"appData\":null,\"loaderData\":{\"home\":{\"data\":{\"res\":" +
           object + "}}}};window.__ICE_APP_CONTEXT__=b;</script></body></html>";
}

class ExportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        h.model.setChecked(Option::DownloadOtherImages, false);
        serveTmallPage();
        serveObjectWithoutSkus();
    }

    void choose(const std::string& formats, const std::string& imageBase = "",
                const std::string& rule = "")
    {
        app::ExportChoice choice;
        choice.json = formats.find("json") != std::string::npos;
        choice.shopify = formats.find("shopify") != std::string::npos;
        choice.wooCommerce = formats.find("woocommerce") != std::string::npos;
        choice.imageBase = imageBase;
        choice.priceRule = rule;
        h.model.setExportChoice(choice);
    }

    void picture(const std::string& address)
    {
        h.server.serve(address, "JPEG:" + address, 200, "image/jpeg");
    }

    // A Tmall page of the "descUrl" generation (2015 on): two sale properties (colour with a
    // swatch, size), a skuMap of two variants, a description with quotes, commas and line breaks.
    void serveTmallPage()
    {
        h.server.serve(
            kTmallItem,
            gbk("<html><head><title>春季新款 连衣裙-tmall.com天猫</title></head><body>\n"
                "<div data-nick=\"%E8%8A%B1%E5%BA%97\"></div>\n"
                "<script>var g_config={shopId=57300326;};</script>\n"
                "<input type=\"hidden\" name=\"region\" value=\"浙江杭州\" />\n"
                "<span class=\"tb-price\">&yen;128.00 - 168.00</span>\n"
                "<ul id=\"J_UlThumb\"><li class=\"tb-selected\"><img src=\"") +
                kImg + "T1main1.jpg_60x60q90.jpg\" /></li><li><img src=\"" + kImg +
                gbk("T1main2.jpg_60x60q90.jpg\" /></li></ul>\n"
                    "<dl><dt>颜色分类</dt><dd><ul class=\"J_TSaleProp\">\n"
                    "<li data-value=\"1627207:28341\" title=\"黑色\"><a href=\"#\" "
                    "style=\"background:url(") +
                kImg +
                gbk("T1black.jpg_30x30.jpg) center no-repeat;\"><span>黑色</span></a></li>\n"
                    "<li data-value=\"1627207:28320\" title=\"白色\"><a "
                    "href=\"#\"><span>白色</span></a></li>\n"
                    "</ul></dd></dl><dl><dt>尺码</dt><dd><ul class=\"J_TSaleProp\">\n"
                    "<li data-value=\"20509:28314\"><a href=\"#\"><span>S</span></a></li>\n"
                    "<li data-value=\"20509:28315\"><a href=\"#\"><span>M</span></a></li>\n"
                    "</ul></dd></dl>\n"
                    "<ul class=\"attributes-list\"><li title=\"ABC\">品牌:&nbsp;ABC</li>"
                    "<li>型号:&#65;&#49;&#50;</li></ul>\n"
                    "<script>\"descUrl\":\"http://dsc.taobaocdn.com/i1/101/desc.js\"</script>\n"
                    "<script>Hub.config.set('sku', {valItemInfo: {skuMap: "
                    "{\";1627207:28341;20509:28314;\":{\"price\":\"128.00\",\"stock\":\"7\","
                    "\"skuId\":\"3001\"},"
                    "\";1627207:28320;20509:28315;\":{\"price\":\"138.00\",\"stock\":0,"
                    "\"skuId\":\"3002\"}},"
                    "apiItemInfo: \"http://tbskip.taobao.com/json/item.htm?id=101\"}});</script>\n"
                    "</body></html>\n"),
            200, "text/html");
        h.server.serve("http://dsc.taobaocdn.com/i1/101/desc.js",
                       gbk("var desc='<p>显瘦, \"百搭\"\r\n连衣裙</p><p><img "
                           "src=\"http://img04.taobaocdn.com/imgextra/i4/D1.jpg\"></p>';"),
                       200, "text/plain");
        for (const char* name : {"T1main1.jpg", "T1main2.jpg", "T1black.jpg"})
            picture(kImg + name);
        picture("http://img04.taobaocdn.com/imgextra/i4/D1.jpg");
    }

    // A Taobao item of 2021 on, read from its data object: no sale properties, a title that
    // holds a double quote, a comma and a line break.
    const std::string kObjectItem = "http://item.taobao.com/item.htm?id=77";
    void serveObjectWithoutSkus()
    {
        const std::string object =
            R"({"item":{"itemId":"77","title":"Mug \"Classic\", 350ml\nwhite","images":[")" + kImg +
            R"(g1.jpg",")" + kImg +
            R"(g2.png"]},"seller":{"sellerNick":"cup shop","shopName":"Cups","shopId":"9"},)"
            R"("skuBase":{"props":[],"skus":[]},)"
            R"("skuCore":{"sku2info":{"0":{"quantity":42,"price":{"priceText":"19.90"}}}},)"
            R"("componentsVO":{"deliveryVO":{"deliveryFromAddr":"浙江金华"}}})";
        h.server.serve(kObjectItem, iceContextPage(object), 200, "text/html; charset=utf-8");
        picture(kImg + "g1.jpg");
        picture(kImg + "g2.png");
    }

    fs::path itemFolder(const std::string& name) { return h.batchFolder() / name; }

    PackageHarness h;
    TempFolder scratch;
};

TEST_F(ExportTest, ATmallPageWithTwoSalePropertiesInEveryFormat)
{
    choose("json,shopify,woocommerce");
    ASSERT_TRUE(h.run(kTmallItem));
    const fs::path folder = itemFolder("101_岚舟淘图");
    const fs::path file = folder / "宝贝数据.json";
    expectValidRecords({file});
    const json r = record(file);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["marketplace"], "Tmall");
    EXPECT_EQ(r["itemId"], "101");
    EXPECT_EQ(r["title"], "春季新款 连衣裙");
    EXPECT_EQ(r["price"]["marketplace"]["amount"], "128.00");
    EXPECT_EQ(r["price"]["marketplace"]["high"], "138.00");
    EXPECT_EQ(r["stock"], 7);
    EXPECT_EQ(r["seller"]["nick"], "花店");
    EXPECT_EQ(r["seller"]["shopId"], "57300326");
    EXPECT_EQ(r["location"], "浙江杭州");
    ASSERT_EQ(r["saleProperties"].size(), 2u);
    EXPECT_EQ(r["saleProperties"][0]["name"], "颜色分类");
    EXPECT_EQ(r["saleProperties"][0]["values"][0]["name"], "黑色");
    EXPECT_EQ(r["saleProperties"][0]["values"][0]["picture"]["source"], kImg + "T1black.jpg");
    EXPECT_EQ(r["saleProperties"][1]["name"], "尺码");
    ASSERT_EQ(r["skus"].size(), 2u);
    EXPECT_EQ(r["skus"][0]["values"], json({"黑色", "S"}));
    EXPECT_EQ(r["skus"][0]["id"], "3001");
    EXPECT_EQ(r["skus"][1]["values"], json({"白色", "M"}));
    EXPECT_EQ(r["skus"][1]["stock"], 0);
    EXPECT_EQ(r["parameters"], json::parse(R"([{"name":"品牌","value":"ABC"},)"
                                           R"({"name":"型号","value":"A12"}])"));
    // Every picture both as its address and as a file of the item folder that exists.
    ASSERT_EQ(r["gallery"].size(), 2u);
    std::vector<json> pictures(r["gallery"].begin(), r["gallery"].end());
    pictures.push_back(r["saleProperties"][0]["values"][0]["picture"]);
    pictures.push_back(r["skus"][0]["picture"]);
    for (const json& p : r["description"]["pictures"])
        pictures.push_back(p);
    EXPECT_EQ(pictures.size(), 5u);
    for (const json& p : pictures) {
        ASSERT_TRUE(p["file"].is_string()) << p.dump();
        EXPECT_TRUE(fs::is_regular_file(folder / fs::path(p["file"].get<std::string>())))
            << p.dump();
        EXPECT_EQ(readFile(folder / fs::path(p["file"].get<std::string>())),
                  "JPEG:" + p["source"].get<std::string>());
    }
    // The description links to its saved picture relative to the item folder.
    const std::string html = r["description"]["html"];
    EXPECT_EQ(r["description"]["pictures"][0]["file"], "宝贝描述/A0.jpg");
    EXPECT_NE(html.find("<img src=\"%E5%AE%9D%E8%B4%9D%E6%8F%8F%E8%BF%B0/A0.jpg\">"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("file://"), std::string::npos) << html;

    const json shopify = csvRows(h.batchFolder() / "shopify_products.csv", scratch.path());
    ASSERT_EQ(shopify.size(), 2u);
    for (const json& row : shopify)
        EXPECT_EQ(row["URL handle"], "tmall-101");
    EXPECT_EQ(shopify[0]["Title"], "春季新款 连衣裙");
    EXPECT_EQ(shopify[1]["Title"], "");
    EXPECT_EQ(shopify[0]["Option1 name"], "颜色分类");
    EXPECT_EQ(shopify[0]["Option2 name"], "尺码");
    EXPECT_EQ(shopify[0]["Option1 value"], "黑色");
    EXPECT_EQ(shopify[1]["Option2 value"], "M");
    EXPECT_EQ(shopify[0]["Price"], "128.00");
    EXPECT_EQ(shopify[1]["Price"], "138.00");
    EXPECT_EQ(shopify[0]["Inventory quantity"], "7");
    EXPECT_EQ(shopify[0]["Variant image URL"], kImg + "T1black.jpg");
    EXPECT_EQ(shopify[0]["Product image URL"], kImg + "T1main1.jpg");
    EXPECT_EQ(shopify[1]["Product image URL"], kImg + "T1main2.jpg");
    EXPECT_EQ(shopify[1]["Image position"], "2");
    // The description's quotes, comma and line break come back as they were, its picture at
    // the marketplace's address.
    const std::string body = shopify[0]["Description"];
    EXPECT_NE(body.find("显瘦, \"百搭\"\r\n连衣裙"), std::string::npos) << body;
    EXPECT_NE(body.find("src=\"http://img04.taobaocdn.com/imgextra/i4/D1.jpg\""), std::string::npos)
        << body;

    const json woo = csvRows(h.batchFolder() / "woocommerce_products.csv", scratch.path());
    ASSERT_EQ(woo.size(), 3u);
    EXPECT_EQ(woo[0]["Type"], "variable");
    EXPECT_EQ(woo[0]["SKU"], "tmall-101");
    EXPECT_EQ(woo[0]["Name"], "春季新款 连衣裙");
    EXPECT_EQ(woo[0]["Attribute 1 name"], "颜色分类");
    EXPECT_EQ(woo[0]["Attribute 1 value(s)"], "黑色, 白色");
    EXPECT_EQ(woo[0]["Attribute 2 value(s)"], "S, M");
    EXPECT_EQ(woo[0]["Images"], kImg + "T1main1.jpg, " + kImg + "T1main2.jpg");
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(woo[i]["Type"], "variation");
        EXPECT_EQ(woo[i]["Parent"], "tmall-101");
    }
    EXPECT_EQ(woo[1]["Regular price"], "128.00");
    EXPECT_EQ(woo[2]["Attribute 2 value(s)"], "M");
    EXPECT_EQ(woo[2]["In stock?"], "0");
}

TEST_F(ExportTest, AnItemWithoutSkusIsOneProductAndItsTitleSurvivesQuotesCommasAndLineBreaks)
{
    choose("json,shopify,woocommerce");
    ASSERT_TRUE(h.run(kObjectItem + "\r\n" + kTmallItem));
    const fs::path file = itemFolder("77_岚舟淘图") / "宝贝数据.json";
    expectValidRecords({file, itemFolder("101_岚舟淘图") / "宝贝数据.json"});
    const json r = record(file);
    const std::string title = "Mug \"Classic\", 350ml\nwhite";
    EXPECT_EQ(r["title"], title);
    EXPECT_TRUE(r["skus"].empty());
    EXPECT_EQ(r["stock"], 42);
    EXPECT_EQ(r["price"]["marketplace"]["amount"], "19.90");
    EXPECT_EQ(r["price"]["marketplace"]["high"], nullptr);
    EXPECT_EQ(r["seller"]["shopName"], "Cups");
    // The object names no description: missing, and said once in the log.
    EXPECT_NE(std::find(r["missing"].begin(), r["missing"].end(), "来源中没有宝贝详情"),
              r["missing"].end());
    const std::string log = runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));
    const std::string note = "导出：来源中没有宝贝详情";
    ASSERT_NE(log.find(note), std::string::npos) << log;
    EXPECT_EQ(log.find(note, log.find(note) + 1), std::string::npos) << log;
    // Every export note is the catalogue's: no line of them holds two English words side by side.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("导出：");
        if (at != std::string::npos) {
            EXPECT_FALSE(holdsEnglishWords(line.substr(at))) << line;
        }
    }

    // Both items in list order, each with its own rows, written once.
    const json shopify = csvRows(h.batchFolder() / "shopify_products.csv", scratch.path());
    ASSERT_EQ(shopify.size(), 4u);
    EXPECT_EQ(shopify[0]["URL handle"], "taobao-77");
    EXPECT_EQ(shopify[0]["Title"], title);
    EXPECT_EQ(shopify[0]["Option1 name"], "Title");
    EXPECT_EQ(shopify[0]["Option1 value"], "Default Title");
    EXPECT_EQ(shopify[0]["Price"], "19.90");
    EXPECT_EQ(shopify[0]["Inventory quantity"], "42");
    EXPECT_EQ(shopify[0]["Vendor"], "Cups");
    EXPECT_EQ(shopify[1]["URL handle"], "taobao-77");
    EXPECT_EQ(shopify[1]["Option1 value"], "");
    EXPECT_EQ(shopify[1]["Product image URL"], kImg + "g2.png");
    EXPECT_EQ(shopify[2]["URL handle"], "tmall-101");
    const std::string csv = readFile(h.batchFolder() / "shopify_products.csv");
    EXPECT_EQ(csv.find("Title,URL handle"), 0u);
    EXPECT_EQ(csv.find("Title,URL handle", 1), std::string::npos);

    const json woo = csvRows(h.batchFolder() / "woocommerce_products.csv", scratch.path());
    ASSERT_EQ(woo.size(), 4u);
    EXPECT_EQ(woo[0]["Type"], "simple");
    EXPECT_EQ(woo[0]["Name"], title);
    EXPECT_EQ(woo[0]["Regular price"], "19.90");
    EXPECT_EQ(woo[0]["Stock"], "42");
    EXPECT_EQ(woo[1]["Type"], "variable");
}

TEST_F(ExportTest, APriceRuleWithRoundingAndARateAndAnImageBase)
{
    choose("json,shopify,woocommerce", "https://cdn.example.com/shop",
           "x1.8+5,end=.99,currency=USD@0.14");
    ASSERT_TRUE(h.run(kTmallItem));
    const json r = record(itemFolder("101_岚舟淘图") / "宝贝数据.json");
    // 128 yuan is 17.92 dollars; x1.8 makes 32.256, +5 37.256, rounded to 37.26, ending 37.99.
    EXPECT_EQ(r["price"]["marketplace"]["amount"], "128.00");
    EXPECT_EQ(r["price"]["marketplace"]["currency"], "CNY");
    EXPECT_EQ(r["price"]["rule"]["amount"], "37.99");
    EXPECT_EQ(r["price"]["rule"]["currency"], "USD");
    EXPECT_EQ(r["price"]["rule"]["rule"], "x1.8+5,end=.99,currency=USD@0.14");
    // 138 yuan: 19.32, 34.776, 39.776, 39.78, 39.99.
    EXPECT_EQ(r["skus"][1]["price"]["rule"]["amount"], "39.99");
    EXPECT_EQ(r["skus"][1]["price"]["marketplace"]["amount"], "138.00");

    const json shopify = csvRows(h.batchFolder() / "shopify_products.csv", scratch.path());
    ASSERT_EQ(shopify.size(), 2u);
    EXPECT_EQ(shopify[0]["Price"], "37.99");
    EXPECT_EQ(shopify[0]["Cost per item"], "17.92");
    EXPECT_EQ(shopify[1]["Price"], "39.99");
    // The pictures by their saved files under the base, the folder's name percent-encoded.
    const std::string folder = "101_%E5%B2%9A%E8%88%9F%E6%B7%98%E5%9B%BE/";
    const std::string image = shopify[0]["Product image URL"];
    EXPECT_EQ(image.rfind("https://cdn.example.com/shop/" + folder, 0), 0u) << image;
    EXPECT_TRUE(image.ends_with("/1.jpg")) << image;
    const std::string body = shopify[0]["Description"];
    EXPECT_NE(body.find("src=\"https://cdn.example.com/shop/" + folder), std::string::npos) << body;
    const json woo = csvRows(h.batchFolder() / "woocommerce_products.csv", scratch.path());
    EXPECT_EQ(woo[1]["Regular price"], "37.99");
    EXPECT_EQ(
        woo[0]["Images"].get<std::string>().rfind("https://cdn.example.com/shop/" + folder, 0), 0u);
}

TEST_F(ExportTest, WithoutAChoiceNothingBesideThePackageIsWritten)
{
    ASSERT_TRUE(h.run(kTmallItem));
    EXPECT_FALSE(fs::exists(itemFolder("101_岚舟淘图") / "宝贝数据.json"));
    EXPECT_FALSE(fs::exists(h.batchFolder() / "shopify_products.csv"));
    EXPECT_FALSE(fs::exists(h.batchFolder() / "woocommerce_products.csv"));
    EXPECT_TRUE(fs::exists(h.batchFolder() / "岚舟淘图CSV复合数据包.csv"));
}

// The shared 2024 1688 offer: 15 gallery pictures, 10 SKUs, checked against the object itself.
TEST_F(ExportTest, TheReal1688OfferInEveryFormat)
{
    if (auto why = realDataMissing("modern/1688-2024-init-data.json"); !why.empty())
        GTEST_SKIP() << why;
    std::string object = readFile(realDataFolder() / "modern" / "1688-2024-init-data.json");
    // The fixture answers http only.
    for (std::size_t at = object.find("https://"); at != std::string::npos;
         at = object.find("https://", at))
        object.replace(at, 8, "http://");
    const json o = json::parse(object);
    const json& model = o["globalData"];
    for (const json& image : model["images"])
        picture(image["fullPathImageURI"]);
    const std::string address = "http://detail.1688.com/offer/597090034012.html";
    h.server.serve(address, "<script>window.__INIT_DATA=" + object + "\n</script>", 200,
                   "text/html; charset=utf-8");
    // Its description and video, as the offer's page names them.
    h.server.serve("http://itemcdn.tmall.com/1688offer/icoss4165340769b90795afecc86a4b",
                   "var offer_details={\"content\":\"<p><img src=\\\"http://cbu01.alicdn.com/"
                   "img/ibank/d1.jpg\\\"></p>\"};",
                   200, "application/javascript");
    picture("http://cbu01.alicdn.com/img/ibank/d1.jpg");
    h.server.serve("http://cloud.video.taobao.com/play/u/2926666289/p/2/e/6/t/1/343279347174.mp4",
                   "video bytes", 200, "video/mp4");
    choose("json,shopify,woocommerce");
    ASSERT_TRUE(h.run(address));

    // An offer address names no "id=": its folder is named after the clock.
    fs::path folder;
    for (const auto& e : fs::directory_iterator(h.batchFolder()))
        if (e.is_directory() && e.path().filename().string().ends_with("_岚舟淘图"))
            folder = e.path();
    ASSERT_FALSE(folder.empty()) << runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));
    const fs::path file = folder / "宝贝数据.json";
    expectValidRecords({file});
    const json r = record(file);
    EXPECT_EQ(r["marketplace"], "1688");
    EXPECT_EQ(r["title"], model["tempModel"]["offerTitle"]);
    EXPECT_EQ(r["itemId"], "597090034012");
    EXPECT_EQ(r["seller"]["nick"], model["tempModel"]["sellerLoginId"]);
    EXPECT_EQ(r["location"], "广东省肇庆市");
    EXPECT_EQ(r["missing"], json::array()) << r["missing"].dump();
    EXPECT_EQ(r["video"]["file"], "主图视频.mp4");
    ASSERT_EQ(r["description"]["pictures"].size(), 1u);
    EXPECT_TRUE(
        fs::is_regular_file(folder / r["description"]["pictures"][0]["file"].get<std::string>()));
    ASSERT_EQ(r["gallery"].size(), 15u);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(r["gallery"][i]["source"], model["images"][i]["fullPathImageURI"]);
        ASSERT_TRUE(r["gallery"][i]["file"].is_string());
        EXPECT_TRUE(fs::is_regular_file(folder / r["gallery"][i]["file"].get<std::string>()));
    }
    const json& skuMap = model["skuModel"]["skuInfoMap"];
    ASSERT_EQ(skuMap.size(), 10u);
    ASSERT_EQ(r["skus"].size(), 10u);
    std::map<std::string, std::string> prices;
    for (const auto& [name, sku] : skuMap.items())
        prices[sku["specAttrs"]] = sku["price"];
    for (const json& sku : r["skus"]) {
        ASSERT_EQ(sku["values"].size(), 1u);
        const std::string value = sku["values"][0];
        ASSERT_TRUE(prices.count(value)) << value;
        EXPECT_EQ(sku["price"]["marketplace"]["amount"], prices[value]);
        ASSERT_TRUE(sku["picture"]["file"].is_string()) << value;
        EXPECT_TRUE(fs::is_regular_file(folder / sku["picture"]["file"].get<std::string>()));
    }

    const json shopify = csvRows(h.batchFolder() / "shopify_products.csv", scratch.path());
    ASSERT_EQ(shopify.size(), 15u); // ten variants, the gallery's 15 pictures
    std::set<std::string> handles;
    int variants = 0;
    for (const json& row : shopify) {
        handles.insert(row["URL handle"]);
        if (!row["Option1 value"].get<std::string>().empty()) {
            ++variants;
            EXPECT_EQ(row["Price"], prices[row["Option1 value"]]) << row.dump();
        }
    }
    EXPECT_EQ(handles, (std::set<std::string>{"1688-597090034012"}));
    EXPECT_EQ(variants, 10);
    EXPECT_EQ(shopify[0]["Title"], model["tempModel"]["offerTitle"]);
    EXPECT_EQ(shopify[0]["Option1 name"], model["skuModel"]["skuProps"][0]["prop"]);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(shopify[i]["Product image URL"], model["images"][i]["fullPathImageURI"]);

    const json woo = csvRows(h.batchFolder() / "woocommerce_products.csv", scratch.path());
    ASSERT_EQ(woo.size(), 11u);
    EXPECT_EQ(woo[0]["Type"], "variable");
    for (std::size_t i = 1; i < woo.size(); ++i) {
        EXPECT_EQ(woo[i]["Type"], "variation");
        EXPECT_EQ(woo[i]["Parent"], woo[0]["SKU"]);
        EXPECT_EQ(woo[i]["Regular price"], prices[woo[i]["Attribute 1 value(s)"]]);
    }
}

} // namespace
} // namespace taotu::testing
