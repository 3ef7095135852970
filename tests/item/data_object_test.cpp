#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture/test_paths.h"
#include "item/data_object.h"

namespace taotu::item
{
namespace
{

using testing::gbk;
using Strings = std::vector<std::string>;

// Holds traps for the picture rules. a.jpg stands twice in item.images and once more as a colour,
// b.png comes first without a scheme and then with https, the size M has an empty image, and the
// shop icon is an alicdn picture that belongs to no picture field. Only distinct gallery and
// colour pictures may come out.
const std::string kTaobaoObject = R"({
  "item": {"title": "测试 宝贝", "itemId": "1",
           "images": ["https://img.alicdn.com/i1/a.jpg", "//img.alicdn.com/i1/b.png",
                      "https://img.alicdn.com/i1/a.jpg"]},
  "componentsVO": {"headImageVO": {"images": ["https://img.alicdn.com/i1/b.png",
                                              "https://img.alicdn.com/i1/c.jpg"]}},
  "skuBase": {"props": [{"name": "颜色", "values": [
      {"name": "红", "image": "https://img.alicdn.com/i1/red.jpg"},
      {"name": "蓝"},
      {"name": "白", "image": "https://img.alicdn.com/i1/a.jpg"}]},
    {"name": "尺码", "values": [{"name": "M", "image": ""}]}]},
  "seller": {"shopIcon": "https://img.alicdn.com/shop/logo.png"}
})";

// The order is part of the expectation: item.images gives a and b, headImageVO adds only c because
// its b.png is known by then, and the colours add only red. The shop logo must not appear.
const Strings kTaobaoPictures = {
    "https://img.alicdn.com/i1/a.jpg",
    "https://img.alicdn.com/i1/b.png",
    "https://img.alicdn.com/i1/c.jpg",
    "https://img.alicdn.com/i1/red.jpg",
};

// Offers a wrong choice beside each right one. The title must come from tempModel.offerTitle and
// not from the title component, and the description address from component 13, whose type ends in
// offer-description, although component 12 has a detailUrl too. The second image has a relative
// imageURI next to its full address, and the value 甲 repeats that image.
const std::string k1688InitData = R"({
  "data": {
    "11": {"componentType": "@ali/tdmod-od-pc-offer-title", "data": {"title": "组件标题"}},
    "12": {"componentType": "@ali/tdmod-pc-od-main-pic",
           "data": {"detailUrl": "https://wrong.example/other"}},
    "13": {"componentType": "@ali/tdmod-od-pc-offer-description",
           "data": {"detailUrl": "https://itemcdn.tmall.com/1688offer/icoss1"}}
  },
  "globalData": {
    "tempModel": {"offerTitle": "梵贞 套装"},
    "images": [{"fullPathImageURI": "https://cbu01.alicdn.com/img/ibank/g1.jpg",
                "size310x310ImageURI": "https://cbu01.alicdn.com/img/ibank/g1.310x310.jpg"},
               {"imageURI": "img/ibank/g2.jpg",
                "fullPathImageURI": "https://cbu01.alicdn.com/img/ibank/g2.jpg"}],
    "skuModel": {"skuProps": [{"prop": "规格", "value": [
        {"name": "甲", "imageUrl": "https://cbu01.alicdn.com/img/ibank/g2.jpg"},
        {"name": "乙", "imageUrl": "https://cbu01.alicdn.com/img/ibank/s1.jpg"}]}]}
  }
})";

// The same kind of data in another layout, with fields under named parts. The title must come from
// productTitle and not from the gallery's subject. The first gallery address is written with \/
// for each slash, which JSON allows, so it has to be unescaped by a parser before it can equal the
// expected address.
const std::string k1688Context = R"({"result": {"data": {
  "productTitle": {"fields": {"title": "收纳盒"}},
  "gallery": {"fields": {"subject": "另一个标题",
    "offerImgList": ["https:\/\/cbu01.alicdn.com\/img\/ibank\/m1.jpg",
                     "https://cbu01.alicdn.com/img/ibank/m2.jpg"]}},
  "description": {"fields": {"detailUrl": "https://itemcdn.tmall.com/1688offer/icoss2"}},
  "Root": {"fields": {"dataJson": {"skuModel": {"skuProps": [
    {"prop": "颜色", "value": [{"name": "红", "imageUrl": "https://cbu01.alicdn.com/r.jpg"},
                              {"name": "蓝"}]}]}}}}
}}})";

// Copies the list into the vector type of the expected values, so that EXPECT_EQ compares length,
// order and each element, and prints both lists when they differ.
Strings texts(const TextList& list)
{
    return Strings(list.begin(), list.end());
}

// One page and the reading it must give. The pictures are the joined list, gallery first and sale
// properties after it.
struct PageCase {
    std::string name;
    std::string page;
    std::string generation;
    Strings pictures;
    std::string title; // UTF-8
    // Empty where the object names no description address, as in the Taobao cases.
    std::string descriptionAddress;
};

TEST(PageDataObject, ReadsEveryEmbeddingAndGeneration)
{
    const std::vector<PageCase> cases = {
        {"ice context assigned directly",
         "<script>window.__ICE_APP_CONTEXT__={\"appData\":null,\"loaderData\":{\"home\":{\"data\":"
         "{\"res\":" +
             kTaobaoObject + "}}}};</script>",
         "taobao-pcdetail", kTaobaoPictures, "测试 宝贝", ""},
        {"ice context through a variable, as the live page writes it",
         "<script>var a = {\"x\":1};var b = {\"loaderData\":{\"home\":{\"data\":{\"res\":" +
             kTaobaoObject +
             "}}}};for (var k in a) {b[k] = a[k]}window.__ICE_APP_CONTEXT__=b;</script>",
         "taobao-pcdetail", kTaobaoPictures, "测试 宝贝", ""},
        {"1688 init data",
         "<script>window.__INIT_DATA=" + k1688InitData + ";\nwindow.x=1;</script>",
         "1688-init-data",
         {"https://cbu01.alicdn.com/img/ibank/g1.jpg", "https://cbu01.alicdn.com/img/ibank/g2.jpg",
          "https://cbu01.alicdn.com/img/ibank/s1.jpg"},
         "梵贞 套装",
         "https://itemcdn.tmall.com/1688offer/icoss1"},
        {"1688 context call",
         "<script>window.contextPath = \"/default\";\nwindow.context=(function(b,d){if(b){d.p=b}"
         "return d})(window.contextPath," +
             k1688Context + ");</script>",
         "1688-context",
         {"https://cbu01.alicdn.com/img/ibank/m1.jpg", "https://cbu01.alicdn.com/img/ibank/m2.jpg",
          "https://cbu01.alicdn.com/r.jpg"},
         "收纳盒",
         "https://itemcdn.tmall.com/1688offer/icoss2"},
        {"1688 context call with a text argument and spaces",
         "window.context = (function(b, d) { return d; })(\"/de{fault\", " + k1688Context + ")",
         "1688-context",
         {"https://cbu01.alicdn.com/img/ibank/m1.jpg", "https://cbu01.alicdn.com/img/ibank/m2.jpg",
          "https://cbu01.alicdn.com/r.jpg"},
         "收纳盒",
         "https://itemcdn.tmall.com/1688offer/icoss2"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataObjectReading reading = readPageDataObject(c.page);
        ASSERT_EQ(reading.status, DataObjectStatus::Found);
        EXPECT_EQ(reading.item.generation, c.generation);
        EXPECT_EQ(texts(reading.item.pictures()), c.pictures);
        EXPECT_EQ(reading.item.title, gbk(c.title));
        EXPECT_EQ(reading.item.descriptionAddress, c.descriptionAddress);
    }
}

// Each generation names the item's main video in its own place; an address that is a page,
// not a file, or no web address at all is no video.
TEST(PageDataObject, TheMainVideoOfEachGeneration)
{
    auto withVideo = [](std::string object, const std::string& from, const std::string& to) {
        const std::size_t at = object.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return object.replace(at, from.size(), to);
    };
    const std::string taobaoHead = R"("headImageVO": {)";
    const std::string offerTitle = R"("data": {"title": "组件标题"})";
    const std::string gallery = R"("gallery": {"fields": {)";
    const struct {
        std::string name;
        std::string page;
        std::string video;
    } cases[] = {
        {"taobao, url",
         "window.__ICE_APP_CONTEXT__={\"loaderData\":{\"home\":{\"data\":{\"res\":" +
             withVideo(kTaobaoObject, taobaoHead,
                       taobaoHead + R"("videos": [{"url": "//cloud.video.taobao.com/v/1.mp4"},
                                                  {"url": "https://v/2.mp4"}],)") +
             "}}}}",
         "https://cloud.video.taobao.com/v/1.mp4"},
        {"taobao, videoUrl",
         "window.__ICE_APP_CONTEXT__={\"loaderData\":{\"home\":{\"data\":{\"res\":" +
             withVideo(kTaobaoObject, taobaoHead,
                       taobaoHead + R"("videos": [{"videoUrl": "https://v/3.mp4"}],)") +
             "}}}}",
         "https://v/3.mp4"},
        {"taobao, none",
         "window.__ICE_APP_CONTEXT__={\"loaderData\":{\"home\":{\"data\":{\"res\":" +
             kTaobaoObject + "}}}}",
         ""},
        {"1688 init data",
         "window.__INIT_DATA=" +
             withVideo(k1688InitData, offerTitle,
                       offerTitle +
                           R"(}, "14": {"data": {"video": {"videoUrl": "https:\/\/v\/4.mp4"}})") +
             ";",
         "https://v/4.mp4"},
        {"1688 init data, a page",
         "window.__INIT_DATA=" +
             withVideo(k1688InitData, offerTitle,
                       offerTitle +
                           R"(}, "14": {"data": {"video": {"videoUrl": "https://v/p.html"}})") +
             ";",
         ""},
        {"1688 context",
         "window.context=(function(b,d){return d})(0," +
             withVideo(k1688Context, gallery,
                       gallery + R"("video": {"videoUrl": "https://v/5.mp4"},)") +
             ")",
         "https://v/5.mp4"},
        {"1688 context, not http",
         "window.context=(function(b,d){return d})(0," +
             withVideo(k1688Context, gallery, gallery + R"("video": {"videoUrl": "rtmp://v/5"},)") +
             ")",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DataObjectReading reading = readPageDataObject(c.page);
        ASSERT_EQ(reading.status, DataObjectStatus::Found);
        EXPECT_EQ(reading.item.videoAddress, c.video);
    }
}

// Checks the two lists separately, which the joined pictures() in the table above cannot do:
// there, a picture put in the wrong list could still stand at the right place.
TEST(PageDataObject, GalleryComesBeforeSalePropertiesWithoutRepeats)
{
    // The page ends right after the closing brace, with no semicolon or script tag, so the end of
    // the object must be found from its brackets.
    DataObjectReading reading = readPageDataObject("window.__INIT_DATA=" + k1688InitData);
    ASSERT_EQ(reading.status, DataObjectStatus::Found);
    EXPECT_EQ(texts(reading.item.gallery), (Strings{"https://cbu01.alicdn.com/img/ibank/g1.jpg",
                                                    "https://cbu01.alicdn.com/img/ibank/g2.jpg"}));
    // g2.jpg is a gallery picture already: the sale property adds only s1.jpg.
    EXPECT_EQ(texts(reading.item.skuPictures),
              (Strings{"https://cbu01.alicdn.com/img/ibank/s1.jpg"}));
}

// A page that yields no item, with the status that tells why. Absent means that no object was
// found, Unreadable that one began but could not be parsed, and NoFields that it was parsed but
// held no usable item.
struct BadCase {
    std::string name;
    std::string page;
    DataObjectStatus status;
};

TEST(PageDataObject, PagesWithoutAUsableObjectFallBack)
{
    const std::vector<BadCase> cases = {
        {"no object", "<html><img src=\"http://img.alicdn.com/a.jpg\"></html>",
         DataObjectStatus::Absent},
        {"marker mentioned, not assigned", "if (window.__INIT_DATA) { go() }",
         DataObjectStatus::Absent},
        {"comparison, not assignment", "window.__INIT_DATA == null", DataObjectStatus::Absent},
        {"the context path alone", "window.contextPath = \"/default\";", DataObjectStatus::Absent},
        {"broken JSON", "window.__INIT_DATA={\"globalData\":{\"images\":[1,]}};",
         DataObjectStatus::Unreadable},
        {"cut off", "window.__INIT_DATA={\"globalData\":{\"images\":[",
         DataObjectStatus::Unreadable},
        {"a client-rendered shell",
         "window.__ICE_APP_CONTEXT__={\"appData\":null,\"loaderData\":{}}",
         DataObjectStatus::NoFields},
        {"pictures that are no addresses",
         "window.__INIT_DATA={\"globalData\":{\"images\":[{\"fullPathImageURI\":\"img/a.jpg\"},"
         "{\"fullPathImageURI\":\"javascript:x()\"},{\"fullPathImageURI\":7}]}}",
         DataObjectStatus::NoFields},
        {"a variable that is never declared", "window.__ICE_APP_CONTEXT__=b;",
         DataObjectStatus::Absent},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataObjectReading reading = readPageDataObject(c.page);
        EXPECT_EQ(reading.status, c.status);
        if (c.status != DataObjectStatus::Absent) {
            EXPECT_NE(reading.cause.reason, batch::ParseReason::None);
            // The object of a page is named by its marker.
            EXPECT_FALSE(reading.cause.where.empty());
        }
    }
}

// Eight addresses go in and four come out. Spaces around a.jpg are trimmed, the size ending
// _60x60.jpg and the _.webp ending are cut, and //img gets https. The addresses with an inner
// space, a quote or angle brackets and the ftp one are dropped whole, not repaired.
TEST(PageDataObject, AddressesAreCleanAbsoluteAndFullSize)
{
    // In the raw string, \" reaches the parser as a JSON escape, so the fourth address really
    // contains a quote after parsing.
    const std::string object =
        R"({"item":{"images":[
          " https://img.alicdn.com/i1/a.jpg ",
          "https://img.alicdn.com/i1/b.jpg_60x60.jpg",
          "https://img.alicdn.com/i1/c d.jpg",
          "https://img.alicdn.com/i1/\"e.jpg",
          "https://img.alicdn.com/i1/<f>.jpg",
          "ftp://img.alicdn.com/g.jpg",
          "//img.alicdn.com/i1/h.jpg_.webp",
          "https://img.alicdn.com/i1/漢.jpg"]}})";
    DataObjectReading reading = readPageDataObject(
        "window.__ICE_APP_CONTEXT__={\"loaderData\":{\"home\":{\"data\":{\"res\":" + object +
        "}}}}");
    ASSERT_EQ(reading.status, DataObjectStatus::Found);
    // The last picture keeps its character outside ASCII, but in GBK bytes like the title, so the
    // expected address is converted as well.
    EXPECT_EQ(
        texts(reading.item.pictures()),
        (Strings{"https://img.alicdn.com/i1/a.jpg", "https://img.alicdn.com/i1/b.jpg",
                 "https://img.alicdn.com/i1/h.jpg", gbk("https://img.alicdn.com/i1/漢.jpg")}));
}

// The number becomes part of a folder name, so it must not be able to name another folder. Slashes
// turn into underscores, which makes ../../x into .._.._x, a single component. A lone .. would
// still mean the parent folder, so its dots are replaced too.
TEST(PageDataObject, TheItemNumberIsOnePathComponent)
{
    struct Case {
        std::string id;
        std::string expected;
    };
    // The ids are pieces of JSON, quotes included, so the table covers both text and number
    // values. 34 without quotes is accepted as a whole number, while -5 and 1.5 give an empty id.
    for (const Case& c : std::vector<Case>{{"\"12\"", "12"},
                                           {"34", "34"},
                                           {"\"../../x\"", ".._.._x"},
                                           {"\"..\"", "__"},
                                           {"-5", ""},
                                           {"1.5", ""}}) {
        SCOPED_TRACE(c.id);
        DataObjectReading reading = readSavedDataObject(
            "{\"item\":{\"itemId\":" + c.id + ",\"images\":[\"https://img.alicdn.com/a.jpg\"]}}");
        // A rejected id does not reject the item: the status stays Found because the picture is
        // still usable.
        ASSERT_EQ(reading.status, DataObjectStatus::Found);
        EXPECT_EQ(reading.item.itemId, c.expected);
    }
}

TEST(PageDataObject, AnOverlongAddressIsDropped)
{
    // 23 characters of prefix, 2100 letters and 4 for the ending make 2127. The address is well
    // formed otherwise, so its length is the only ground for dropping it.
    const std::string longAddress = "https://img.alicdn.com/" + std::string(2100, 'a') + ".jpg";
    DataObjectReading reading = readPageDataObject(
        "window.__INIT_DATA={\"globalData\":{\"images\":[{\"fullPathImageURI\":\"" + longAddress +
        "\"},{\"fullPathImageURI\":\"https://cbu01.alicdn.com/ok.jpg\"}]}}");
    ASSERT_EQ(reading.status, DataObjectStatus::Found);
    // The drop concerns one address only; the picture after it in the same list is kept.
    EXPECT_EQ(texts(reading.item.pictures()), (Strings{"https://cbu01.alicdn.com/ok.jpg"}));
}

TEST(PageDataObject, AGbkPageAndATitleGbkCannotHold)
{
    // An older page served as GBK: the object is converted before it is parsed.
    const std::string gbkPage = gbk("window.__INIT_DATA={\"globalData\":{\"tempModel\":{"
                                    "\"offerTitle\":\"中文标题\"},\"images\":[{"
                                    "\"fullPathImageURI\":\"https://cbu01.alicdn.com/a.jpg\"}]}}");
    DataObjectReading reading = readPageDataObject(gbkPage);
    ASSERT_EQ(reading.status, DataObjectStatus::Found);
    EXPECT_EQ(reading.item.title, gbk("中文标题"));

    // U+1F600 has no GBK form: it becomes "?" in the title.
    reading = readPageDataObject("window.__INIT_DATA={\"globalData\":{\"tempModel\":{"
                                 "\"offerTitle\":\"好\\ud83d\\ude00货\"},\"images\":[{"
                                 "\"fullPathImageURI\":\"https://cbu01.alicdn.com/a.jpg\"}]}}");
    ASSERT_EQ(reading.status, DataObjectStatus::Found);
    EXPECT_EQ(reading.item.title, gbk("好?货"));
}

struct SavedCase {
    std::string name;
    std::string file;
    DataObjectStatus status;
    Strings pictures;
    batch::ParseReason reason; // why, for the failures
    std::string detail;        // a part of the marketplace's words
};

TEST(SavedDataObject, ReadsPlainEnvelopedAndWrappedAnswers)
{
    const std::string envelope = R"({"api":"mtop.taobao.pcdetail.data.get","data":)" +
                                 kTaobaoObject + R"(,"ret":["SUCCESS::调用成功"],"v":"1.0"})";
    const std::vector<SavedCase> cases = {
        {"plain object", kTaobaoObject, DataObjectStatus::Found, kTaobaoPictures,
         batch::ParseReason::None, ""},
        {"with a byte-order mark", "\xEF\xBB\xBF" + kTaobaoObject, DataObjectStatus::Found,
         kTaobaoPictures, batch::ParseReason::None, ""},
        {"API envelope", envelope, DataObjectStatus::Found, kTaobaoPictures,
         batch::ParseReason::None, ""},
        {"jsonp wrapper", " mtopjsonp3(" + envelope + ")\n", DataObjectStatus::Found,
         kTaobaoPictures, batch::ParseReason::None, ""},
        {"page context", R"({"loaderData":{"home":{"data":{"res":)" + kTaobaoObject + "}}}}",
         DataObjectStatus::Found, kTaobaoPictures, batch::ParseReason::None, ""},
        {"1688 init data",
         k1688InitData,
         DataObjectStatus::Found,
         {"https://cbu01.alicdn.com/img/ibank/g1.jpg", "https://cbu01.alicdn.com/img/ibank/g2.jpg",
          "https://cbu01.alicdn.com/img/ibank/s1.jpg"},
         batch::ParseReason::None,
         ""},
        {"failed answer",
         R"(mtopjsonp1({"api":"mtop.taobao.pcdetail.data.get","data":{},"ret":["FAIL_SYS_USER_VALIDATE::哎哟喂,被挤爆啦"]}))",
         DataObjectStatus::FailedAnswer,
         {},
         batch::ParseReason::AnswerFailed,
         "FAIL_SYS_USER_VALIDATE"},
        {"no object at all",
         "hello",
         DataObjectStatus::Absent,
         {},
         batch::ParseReason::NoObject,
         ""},
        {"a list, not an object",
         "[1,2,3]",
         DataObjectStatus::Absent,
         {},
         batch::ParseReason::NoObject,
         ""},
        {"broken", "{\"item\":", DataObjectStatus::Unreadable, {}, batch::ParseReason::NotJson, ""},
        {"some other object",
         R"({"name":"x","list":[1,2]})",
         DataObjectStatus::NoFields,
         {},
         batch::ParseReason::NoPictures,
         ""},
    };
    for (const SavedCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataObjectReading reading = readSavedDataObject(c.file);
        EXPECT_EQ(reading.status, c.status);
        EXPECT_EQ(texts(reading.item.pictures()), c.pictures);
        EXPECT_EQ(reading.cause.reason, c.reason);
        EXPECT_NE(reading.cause.detail.find(c.detail), std::string::npos) << reading.cause.detail;
    }
}

// The object a reading keeps is the item's own, whatever surrounds it in the file or page: the
// package reads its price and variants from there.
TEST(SavedDataObject, KeepsTheItemsOwnObject)
{
    const std::string envelope = R"({"api":"mtop.taobao.pcdetail.data.get","data":)" +
                                 kTaobaoObject + R"(,"ret":["SUCCESS::调用成功"]})";
    const std::string page = "<script>window.__ICE_APP_CONTEXT__={\"loaderData\":{\"home\":"
                             "{\"data\":{\"res\":" +
                             kTaobaoObject + "}}}};</script>";
    for (const DataObjectReading& reading :
         {readSavedDataObject(envelope), readPageDataObject(page)}) {
        ASSERT_EQ(reading.status, DataObjectStatus::Found);
        EXPECT_EQ(nlohmann::json::parse(reading.item.objectJson),
                  nlohmann::json::parse(kTaobaoObject));
    }
    EXPECT_TRUE(readSavedDataObject("{\"item\":").item.objectJson.empty());
}

// The length counts from start through the closing bracket that matches the one at start, and zero
// means that there is no complete value. Zero cannot be mistaken for a result, since the shortest
// value, {}, has length 2.
TEST(JsonValueLength, FindsTheClosingBracket)
{
    struct Case {
        std::string text;
        std::size_t start;
        std::size_t length;
    };
    // Brackets inside strings do not count, so {"a":"}\"{"} is 12 long: the escaped quote does not
    // end the string. In the next case two backslashes form one escaped backslash, the quote after
    // them does end the string, and the length is 10. In [[[]]]] the value ends at 6 and the
    // seventh bracket is left over. A start beyond the text gives zero as well.
    const std::vector<Case> cases = {
        {"{}", 0, 2},
        {"x={\"a\":[1,{\"b\":2}]};", 2, 17},
        {R"({"a":"}\"{"})", 0, 12},
        {R"({"a":"\\"}x)", 0, 10},
        {"[[[]]]]", 0, 6},
        {"{\"a\":1", 0, 0},
        {"{\"a\":\"}", 0, 0},
        {"x", 0, 0},
        {"{}", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jsonValueLength(c.text, c.start), c.length);
    }
}

// One answer and the HTML expected from it; the HTML is empty when nothing is found.
struct DescriptionCase {
    std::string name;
    std::string answer;
    bool found;
    std::string html; // GBK
};

TEST(DescriptionAnswer, ReadsOfferDetailsAndTheDescriptionApi)
{
    const std::vector<DescriptionCase> cases = {
        {"1688 in UTF-8",
         "var offer_details={\"content\":\"<p>中文<img src=\\\"https://cbu01.alicdn.com/d1.jpg\\\">"
         "</p>\"};",
         true, gbk("<p>中文<img src=\"https://cbu01.alicdn.com/d1.jpg\"></p>")},
        {"1688 in GBK", gbk("var offer_details={\"content\":\"<p>中文</p>\"};"), true,
         gbk("<p>中文</p>")},
        {"the description API",
         "mtopjsonp2({\"api\":\"mtop.taobao.detail.getdesc\",\"data\":{\"pcDescContent\":\"<img "
         "src=\\\"//img.alicdn.com/d.jpg\\\">\"},\"ret\":[\"SUCCESS::ok\"]})",
         true, "<img src=\"//img.alicdn.com/d.jpg\">"},
        {"a failed answer", "{\"ret\":[\"FAIL_SYS_TOKEN_EMPTY::empty\"],\"data\":{}}", false, ""},
        {"nothing", "", false, ""},
        {"content of another kind", "var offer_details={\"content\":5};", false, ""},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptionReading reading = readDescriptionAnswer(c.answer);
        EXPECT_EQ(reading.found, c.found);
        EXPECT_EQ(reading.html, c.html);
        EXPECT_EQ(reading.cause.reason == batch::ParseReason::None, c.found);
    }
}

// ---- the real objects, wrapped as the live pages embed them

std::string realObject(const std::string& name)
{
    return testing::readFile(testing::realDataFolder() / "modern" / name);
}

// Written by hand from the file: item.images[] (componentsVO.headImageVO.images[] holds the
// same five); the item has no sale-property pictures.
const Strings kRealTaobaoPictures = {
    "https://img.alicdn.com/imgextra/i3/1731080501/O1CN01rfBHc51FZVWQZrDLA_!!1731080501.jpg",
    "https://img.alicdn.com/imgextra/i2/1731080501/O1CN0115W34X1FZVV7oC3Ll_!!1731080501.png",
    "https://img.alicdn.com/imgextra/i3/1731080501/O1CN01fBlIFR1FZVV6I4xUs_!!1731080501.png",
    "https://img.alicdn.com/imgextra/i3/1731080501/O1CN01vfD6Mv1FZVV6I4l33_!!1731080501.png",
    "https://img.alicdn.com/imgextra/i3/1731080501/O1CN01K8a6qq1FZVV5A7rmw_!!1731080501.png",
};

// Written by hand from the file: globalData.images[].fullPathImageURI. The ten sale-property
// pictures (globalData.skuModel.skuProps[0].value[].imageUrl) are all gallery pictures too.
const Strings kReal1688Pictures = {
    "https://cbu01.alicdn.com/img/ibank/O1CN01az7MZu1wKPcYfQCSE_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01ltSYuz1wKPo5iGRLN_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01XAlU9o1wKPo6yi8Me_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01r1kWqH1wKPcRSFBUo_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01ZSxqfd1wKPo0eMZMr_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01dPNPKd1wKPajTj9Go_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN015iYLha1wKPmlDKzqW_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01cJy4f01wKPlJ6oxh1_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN015KJU2V1wKPlPGukTs_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01RAN16K1wKPnf93IxX_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01ajIPuf1wKPlN0ftVr_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01EzQQoP1wKPmRtCUYx_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01OUs2us1wKPjh7aq6B_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01TT684A1wKPo4vUtmD_!!2926666289-0-cib.jpg",
    "https://cbu01.alicdn.com/img/ibank/O1CN01BSBlAn1wKPmQujINx_!!2926666289-0-cib.jpg",
};

// Guards tests that need files outside the source. The check covers the folder only, not the
// single files in it.
class RealDataObject : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp, and the test body is then not run, so a machine without the
        // data reports skipped tests and not failures.
        if (!std::filesystem::exists(testing::realDataFolder() / "modern"))
            GTEST_SKIP() << "real data folder " << (testing::realDataFolder() / "modern")
                         << " is absent";
    }
};

// A minified server-rendered page assigns the object to a short variable and never to the
// window: it is known by its shape, whatever it is called.
TEST_F(RealDataObject, AnObjectAssignedToAnyNameIsTakenByItsShape)
{
    const std::string taobao = realObject("taobao-2025-pcdetail-data-nosku.json");
    const std::string page = "<script>var a = {\"images\":1};var b = {\"loaderData\":{\"home\":"
                             "{\"data\":{\"res\":" +
                             taobao + "}}}};render(b);</script>";
    DataObjectReading reading = readPageDataObject(page);
    ASSERT_EQ(reading.status, DataObjectStatus::Found);
    EXPECT_EQ(reading.item.pictures(), kRealTaobaoPictures);

    const std::string offer = realObject("1688-2024-init-data.json");
    reading = readPageDataObject("<script>x.d={\"a\":1};window.__X__ = " + offer + ";</script>");
    ASSERT_EQ(reading.status, DataObjectStatus::Found);
    EXPECT_EQ(reading.item.pictures(), kReal1688Pictures);

    // An object of another shape is no data object.
    EXPECT_NE(
        readPageDataObject("<script>var c = {\"images\":[\"https://x/a.jpg\"]};</script>").status,
        DataObjectStatus::Found);
}

// Builds a page around the object in the indirect form: the object sits in b, a loop copies the
// keys of a into it, and only then is b assigned to the window. The name at the marker therefore
// has to be traced back to its declaration.
std::string iceContextPage(const std::string& object)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>x</title></head><body>"
           "<div id=\"ice-container\"></div><script>var a = {\"pageConfig\":{}};var b = "
           "{\"appData\":null,\"loaderData\":{\"home\":{\"data\":{\"res\":" +
           object +
           "}}},\"routePath\":\"/\",\"renderMode\":\"SSR\"};for (var k in a) {b[k] = "
           "a[k]}window.__ICE_APP_CONTEXT__=b;</script></body></html>";
}

// Puts an empty object under another window name before the real one, and ends the assignment with
// a line break in place of a semicolon.
std::string initDataPage(const std::string& object)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>"
           "window.__STORE_DATA={};window.__INIT_DATA=" +
           object + "\n</script></body></html>";
}

TEST_F(RealDataObject, TaobaoPageAndSavedAnswer)
{
    const std::string object = realObject("taobao-2025-pcdetail-data-nosku.json");
    ASSERT_FALSE(object.empty());
    for (const DataObjectReading& reading :
         {readPageDataObject(iceContextPage(object)), readSavedDataObject(object),
          readSavedDataObject("mtopjsonp1({\"api\":\"mtop.taobao.pcdetail.data.get\",\"data\":" +
                              object + ",\"ret\":[\"SUCCESS::调用成功\"],\"v\":\"1.0\"})")}) {
        ASSERT_EQ(reading.status, DataObjectStatus::Found);
        EXPECT_EQ(reading.item.generation, "taobao-pcdetail");
        EXPECT_EQ(texts(reading.item.pictures()), kRealTaobaoPictures);
        EXPECT_EQ(reading.item.title,
                  gbk("奢店 2025 新款 LV/路易威登 VICTORINE 幻彩短款两折钱包 M25649"));
        EXPECT_EQ(reading.item.descriptionAddress, "");
        EXPECT_EQ(reading.item.itemId, "950800064175");
    }
}

TEST_F(RealDataObject, AlibabaPageAndSavedObject)
{
    const std::string object = realObject("1688-2024-init-data.json");
    ASSERT_FALSE(object.empty());
    for (const DataObjectReading& reading :
         {readPageDataObject(initDataPage(object)), readSavedDataObject(object)}) {
        ASSERT_EQ(reading.status, DataObjectStatus::Found);
        EXPECT_EQ(reading.item.generation, "1688-init-data");
        EXPECT_EQ(texts(reading.item.gallery), kReal1688Pictures);
        EXPECT_TRUE(reading.item.skuPictures.empty());
        EXPECT_EQ(reading.item.title,
                  gbk("梵贞男士洗面奶补水护肤品套装面霜洁面乳素颜霜男士护肤套盒批发"));
        EXPECT_EQ(reading.item.descriptionAddress,
                  "https://itemcdn.tmall.com/1688offer/icoss4165340769b90795afecc86a4b");
        // A whole number in this generation.
        EXPECT_EQ(reading.item.itemId, "597090034012");
        EXPECT_EQ(reading.item.videoAddress,
                  "https://cloud.video.taobao.com/play/u/2926666289/p/2/e/6/t/1/343279347174.mp4");
    }
}

} // namespace
} // namespace taotu::item

namespace taotu::item
{
namespace
{

// Nesting depth comes from the page and has no natural limit, so a reader that calls itself once
// per level could exhaust the stack. These inputs would bring that out as a crash of the test
// program.
TEST(PageDataObject, DeepNestingIsReadWithoutExhaustingTheStack)
{
    // 200000 opened and closed lists: valid JSON, and far deeper than an item needs.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // NoFields, not Unreadable: the text is complete and parses, but globalData is a list here and
    // has no images.
    EXPECT_EQ(readPageDataObject("window.__INIT_DATA={\"globalData\":" + deep + "}").status,
              DataObjectStatus::NoFields);
    // The same depth without closing brackets, so the input ends while all levels are still open.
    EXPECT_EQ(readSavedDataObject("{\"a\":" + std::string(200000, '[')).status,
              DataObjectStatus::Unreadable);
    // Beside the item's fields: the pictures are read, the object is not kept as text.
    const DataObjectReading beside = readSavedDataObject(
        R"({"item":{"images":["https://img.alicdn.com/i1/a.jpg"]},"x":)" + deep + "}");
    EXPECT_EQ(beside.status, DataObjectStatus::Found);
    EXPECT_EQ(beside.item.gallery.size(), 1u);
    EXPECT_TRUE(beside.item.objectJson.empty());
}

// Uses the fixture declared above; both unnamed namespaces in this source are the same one. Each
// cut leaves the outer brace open, so both readers must say Unreadable wherever the text stops,
// even inside a string, an escape or a character of several bytes.
TEST_F(RealDataObject, EveryCutOfTheObjectIsUnreadableNeverACrash)
{
    const std::string object = realObject("taobao-2025-pcdetail-data-nosku.json");
    ASSERT_FALSE(object.empty());
    const std::string marker =
        "window.__ICE_APP_CONTEXT__={\"loaderData\":{\"home\":{\"data\":{\"res\":";
    // Starts at 1 because an empty text has no brace and so no object that could be unreadable.
    // The step of 37 keeps the number of parses low while the cuts still fall on varied places.
    for (std::size_t cut = 1; cut < object.size(); cut += 37) {
        SCOPED_TRACE(cut);
        const std::string part = object.substr(0, cut);
        // The marker opens five more objects in front of the part, so this text stays unclosed as
        // well.
        EXPECT_EQ(readPageDataObject(marker + part).status, DataObjectStatus::Unreadable);
        EXPECT_EQ(readSavedDataObject(part).status, DataObjectStatus::Unreadable);
    }
}

} // namespace
} // namespace taotu::item
