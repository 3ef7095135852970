#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/text_catalogue.h"
#include "fixture/mtop_fixture.h"
#include "item/item_harness.h"
#include "lines/marketplace_api.h"
#include "runtime/digest.h"
#include "runtime/web.h"

#include <nlohmann/json.hpp>

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;
using item::MarketplaceApi;
using item::MtopVerdict;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// ---- the pure parts

TEST(ApiItemId, OnlyTaobaoAndTmallItemNumbersAreTaken)
{
    struct Case {
        const char* address;
        const char* id;
    };
    // An empty id means the address is not one for the API. The accepted rows show what may vary:
    // http or https, the case of the host, the subdomain, parameters on either side of id, and a
    // fragment after it. The 21-digit number is refused whole; cutting it to a shorter one would
    // name some other item.
    const Case cases[] = {
        {"https://item.taobao.com/item.htm?id=77", "77"},
        {"http://item.taobao.com/item.htm?spm=a.b&id=652&ns=1", "652"},
        {"https://detail.tmall.com/item.htm?id=9&skuId=3#detail", "9"},
        {"https://detail.tmall.hk/hk/item.htm?id=31", "31"},
        {"https://DETAIL.TMALL.COM/item.htm?id=8", "8"},
        {"https://taobao.com/item.htm?id=5", "5"},
        // Not the item number: another parameter ending in id, a number with other text, none.
        {"https://item.taobao.com/item.htm?userid=5", ""},
        {"https://item.taobao.com/item.htm?id=5a", ""},
        {"https://item.taobao.com/item.htm?id=", ""},
        {"https://item.taobao.com/item.htm#id=5", ""},
        {"https://item.taobao.com/item.htm?id=123456789012345678901", ""},
        // Not the marketplace's host, nor its API's business.
        {"https://detail.1688.com/offer/5.html?id=5", ""},
        {"https://item.taobao.com.example.org/item.htm?id=5", ""},
        {"https://eviltaobao.com/item.htm?id=5", ""},
        {"https://example.org/?u=https://item.taobao.com/item.htm&id=5", ""},
        {"ftp://item.taobao.com/item.htm?id=5", ""},
        {"item.taobao.com/item.htm?id=5", ""},
    };
    // One loop covers the whole table, so the address is printed with a mismatch to tell which row
    // it was.
    for (const Case& c : cases)
        EXPECT_EQ(item::apiItemId(c.address), c.id) << c.address;
}

TEST(MtopToken, IsTheCookieUpToItsUnderscore)
{
    // What follows the underscore is a time in milliseconds and takes no part in signing; a value
    // without an underscore is a token as a whole.
    EXPECT_EQ(item::mtopToken("3f1a9c_1712345678901"), "3f1a9c");
    EXPECT_EQ(item::mtopToken("3f1a9c"), "3f1a9c");
    // With nothing before the underscore the token is empty, just as for an empty cookie, so
    // callers have one case to handle and not two.
    EXPECT_EQ(item::mtopToken("_1712345678901"), "");
    EXPECT_EQ(item::mtopToken(""), "");
}

TEST(MtopAddress, CarriesTheSignedCallWithItsDataEncoded)
{
    const item::MtopCall call = item::itemDataCall("77");
    // Token and time are arguments and not read from cookies or a clock, which makes the sign
    // reproducible: here it is the MD5 of "tok&1712345678901&12574478&" followed by the data.
    const std::string address = item::mtopAddress(call, "tok", 1712345678901);
    EXPECT_TRUE(address.starts_with("https://h5api.m.taobao.com/h5/mtop.taobao.pcdetail.data.get/"
                                    "1.0/?"))
        << address;
    // Each part is looked for with its leading "&", so a parameter whose name merely ends the same
    // way cannot match, and the order among the parts stays free. The sign covers the raw data
    // while the address carries it percent-encoded; signing the encoded text would give a
    // different digest.
    for (const std::string& part :
         {std::string("appKey=12574478"), std::string("t=1712345678901"),
          std::string("api=mtop.taobao.pcdetail.data.get"),
          "sign=" + runtime::Md5Hex("tok&1712345678901&12574478&" + call.data),
          "data=" + runtime::QueryComponent(call.data)})
        EXPECT_NE(address.find("&" + part), std::string::npos) << part << " in " << address;
    // The data is compact JSON naming the item; nothing of it stays unencoded in the address.
    EXPECT_TRUE(call.data.starts_with(R"({"id":"77","detail_v":"3.3.2")")) << call.data;
    EXPECT_EQ(call.data.find(' '), std::string::npos);
    EXPECT_EQ(address.find('{'), std::string::npos);
    EXPECT_EQ(address.find('"'), std::string::npos);
}

TEST(ClassifyMtopAnswer, EachRetCodeAndCheckAddressHasItsVerdict)
{
    struct Case {
        std::string body;
        std::string finalAddress;
        MtopVerdict verdict;
        std::string ret;
    };
    const std::string api = "https://h5api.m.taobao.com/h5/x/1.0/?t=1";
    const Case cases[] = {
        {R"({"ret":["SUCCESS::调用成功"],"data":{}})", api, MtopVerdict::Success,
         "SUCCESS::调用成功"},
        {R"(mtopjsonp3({"ret":["SUCCESS::调用成功"],"data":{}}))", api, MtopVerdict::Success,
         "SUCCESS::调用成功"},
        {R"({"ret":["FAIL_SYS_TOKEN_EMPTY::令牌为空"]})", api, MtopVerdict::TokenRefresh,
         "FAIL_SYS_TOKEN_EMPTY::令牌为空"},
        {R"({"ret":["FAIL_SYS_TOKEN_EXOIRED::令牌过期"]})", api, MtopVerdict::TokenRefresh,
         "FAIL_SYS_TOKEN_EXOIRED::令牌过期"},
        {R"({"ret":["RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试"],"data":{"url":"https://h5api.m.taobao.com:443/h5/x/_____tmd_____/punish?x5secdata=1"}})",
         api, MtopVerdict::Blocked, "RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试"},
        {R"({"ret":["FAIL_SYS_USER_VALIDATE","RGV587_ERROR::SM"]})", api, MtopVerdict::Blocked,
         "FAIL_SYS_USER_VALIDATE; RGV587_ERROR::SM"},
        {R"({"ret":["FAIL_SYS_SESSION_EXPIRED::Session过期"]})", api, MtopVerdict::Blocked,
         "FAIL_SYS_SESSION_EXPIRED::Session过期"},
        // A code of its own with a check page in its data.
        {R"({"ret":["FAIL_SYS_SOMETHING::x"],"data":{"url":"https://login.taobao.com/member/login.jhtml"}})",
         api, MtopVerdict::Blocked, "FAIL_SYS_SOMETHING::x"},
        {"<html>login</html>", "https://login.taobao.com/member/login.jhtml?redirect=1",
         MtopVerdict::Blocked, "被转到 login.taobao.com 进行验证"},
        // Anything else is a failed item with what the answer said.
        {R"({"ret":["FAIL_BIZ_ITEM_NOT_FOUND::宝贝不存在"],"data":{}})", api, MtopVerdict::Failed,
         "FAIL_BIZ_ITEM_NOT_FOUND::宝贝不存在"},
        {R"({"ret":"SUCCESS","data":{}})", api, MtopVerdict::Failed, "答复中没有 ret"},
        {R"({"ret":[42,"SUCCESS::ok"]})", api, MtopVerdict::Success, "SUCCESS::ok"},
        {"<html>busy</html>", api, MtopVerdict::Failed, "答复不是接口数据"},
        {R"({"ret":["SUCCESS::调用成功"],)", api, MtopVerdict::Failed, "答复不是接口数据"},
        {"", "", MtopVerdict::Failed, "答复不是接口数据"},
    };
    for (const Case& c : cases) {
        const item::MtopAnswer answer = item::classifyMtopAnswer(c.body, c.finalAddress);
        EXPECT_EQ(answer.verdict, c.verdict) << c.body;
        EXPECT_EQ(answer.ret, c.ret) << c.body;
    }
}

TEST(ClassifyMtopAnswer, ALongRetIsCutForTheLogAtACharacterBoundary)
{
    // The text comes to 608 bytes: 8 for the prefix and 200 characters of three bytes each in
    // UTF-8.
    std::string ret = "FAIL_X::";
    for (int i = 0; i < 200; ++i)
        ret += "长";
    const item::MtopAnswer answer =
        item::classifyMtopAnswer("{\"ret\":[\"" + ret + "\"]}", "https://h5api.m.taobao.com/");
    EXPECT_EQ(answer.verdict, MtopVerdict::Failed);
    // A bound and not an exact size, because where the cut falls depends on the characters around
    // it.
    EXPECT_LT(answer.ret.size(), 310u);
    // A cut inside a three-byte character would leave broken bytes before the dots, and this
    // comparison would fail.
    EXPECT_TRUE(answer.ret.ends_with("长...")) << answer.ret;
}

TEST(SetCookieValue, TakesTheLatestHeaderOfTheName)
{
    // The name _m_h5_tk is also the beginning of _m_h5_tk_enc, so names must be compared whole.
    // The third header has blanks around its name and value, which must be trimmed before
    // comparing and returning.
    const Strings headers{"_m_h5_tk=old_1; Domain=taobao.com; Path=/", "_m_h5_tk_enc=e1; Path=/",
                          " _m_h5_tk = new_2 ; Path=/", "other=x"};
    // Both old_1 and new_2 carry the name; the later header wins, as a later cookie replaces an
    // earlier one in a browser.
    EXPECT_EQ(item::setCookieValue(headers, "_m_h5_tk"), "new_2");
    EXPECT_EQ(item::setCookieValue(headers, "_m_h5_tk_enc"), "e1");
    // A missing cookie is nullopt and not an empty string, so it can be told from a cookie set to
    // nothing.
    EXPECT_EQ(item::setCookieValue(headers, "cookie2"), std::nullopt);
}

TEST(SystemPacer, AStoppedBatchDoesNotWaitOutThePause)
{
    const std::atomic<bool> stopped{true};
    // An hour's pause returns at once for a batch that is stopping: well within a bound that
    // leaves a loaded machine and a sanitizer room, and far below the hour.
    const auto began = std::chrono::steady_clock::now();
    MarketplaceApi::systemPacer().sleep(std::chrono::hours(1), &stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

// ---- against the fixture server

const std::string kImg = "http://img.alicdn.com/imgextra/i1/";

// Builds an item object with two gallery pictures, a jpg and a png, one sale-property picture and
// a shop icon. The id is part of the first three names, so a picture saved for the wrong item
// would show. In the order they are saved the three become 1.jpg, 2.png and 3.jpg.
std::string itemObject(const std::string& id)
{
    return R"({"item":{"title":"接口 标题","itemId":")" + id + R"(","images":[")" + kImg + id +
           R"(-g1.jpg",")" + kImg + id + R"(-g2.png"]},"skuBase":{"props":[{"values":[{"image":")" +
           kImg + id + R"(-s1.jpg"}]}]},"seller":{"shopIcon":")" + kImg + R"(shop.jpg"}})";
}

// The HTML sits inside a JSON string, so its quotes keep their backslashes here and lose them when
// the answer is parsed. Its one picture is the A0.jpg expected in the description folder.
std::string descriptionData(const std::string& id)
{
    return R"({"pcDescContent":"<p>说明</p><img src=\"http://img.alicdn.com/imgextra/i1/)" + id +
           R"(-d1.jpg\">"})";
}

// One line of the Netscape cookie file format, separated by tabs: domain, subdomain flag, path,
// secure flag, expiry, name, value. Expiry 0 marks a session cookie, so the tests do not depend on
// today's date.
std::string cookieLine(const std::string& name, const std::string& value)
{
    return ".taobao.com\tTRUE\t/\tFALSE\t0\t" + name + "\t" + value;
}

// Shared by the tests of this file: a certificate authority and a certificate for the API's and
// the login page's hosts.
struct Certificates {
    // Must stay declared before the certificates: members are initialised in this order, and
    // making them needs the folder's path.
    TempFolder folder;
    TestCertificates made =
        makeTestCertificates(folder.str(), {MtopFixture::kHost, "login.taobao.com"});
};
// The local static is built on the first call and kept until the program ends, so the openssl
// command runs once and not for each test.
Certificates& certificates()
{
    static Certificates shared;
    return shared;
}

class ApiTest : public ::testing::Test
{
  protected:
    // Declared first because mtop is built from its server, and so destroyed last, after the
    // objects that refer to it.
    ItemHarness h;
    MtopFixture mtop{h.server, "tok1"};
    std::unique_ptr<HttpsEnvironment> https;
    // Replaced by each useCookies call. The driver is given just the bare pointer, so this member
    // is what keeps the object alive during a batch.
    std::unique_ptr<MarketplaceApi> api;

    // The fake clock: it moves only when the pacer is asked to wait, or when a test moves it.
    std::mutex clockMutex;
    // Starts at the clock's epoch; the tests depend on differences alone, so the starting point
    // does not matter.
    std::chrono::steady_clock::time_point fakeNow{};
    // Guarded by clockMutex, like fakeNow, since the callbacks of the server and of the pacer both
    // write to it.
    Strings timeline; // API events and pauses, in the order they happened

    void SetUp() override
    {
        const TestCertificates& made = certificates().made;
        ASSERT_TRUE(made.ok) << "the openssl command could not make test certificates";
        ASSERT_TRUE(h.server.enableTls(made.certFile, made.keyFile));
        https = std::make_unique<HttpsEnvironment>(h.server, made.caFile);
        h.server.servePicturesForAnyAddress();
        mtop.onEvent([this](const std::string& event) {
            std::lock_guard lock(clockMutex);
            timeline.push_back(event);
        });
        for (const std::string id : {"77", "78", "79"}) {
            mtop.answer(MtopFixture::kDataApi, id,
                        MtopFixture::envelope(MtopFixture::kDataApi, itemObject(id)));
            mtop.answer(MtopFixture::kDescriptionApi, id,
                        MtopFixture::envelope(MtopFixture::kDescriptionApi, descriptionData(id)));
        }
        h.model.setChecked(Option::DownloadOtherImages, false);
        useCookies({cookieLine("_m_h5_tk", "tok1_1712345678901"),
                    cookieLine("_m_h5_tk_enc", "enc1"), cookieLine("cookie2", "session-secret")});
    }

    void useCookies(const Strings& lines, milliseconds pause = milliseconds(5000))
    {
        h.driver.webSession().setCookies(lines);
        MarketplaceApi::Pacer pacer;
        pacer.now = [this] {
            std::lock_guard lock(clockMutex);
            return fakeNow;
        };
        pacer.sleep = [this](milliseconds wait, const std::atomic<bool>*) {
            std::lock_guard lock(clockMutex);
            fakeNow += wait;
            timeline.push_back("pause " + std::to_string(wait.count()));
        };
        api = std::make_unique<MarketplaceApi>(lines, pause, pacer);
        item::setItemWorker(h.driver, {nullptr, api.get()});
    }
    Strings events()
    {
        std::lock_guard lock(clockMutex);
        return timeline;
    }
    void advanceClock(milliseconds by)
    {
        std::lock_guard lock(clockMutex);
        fakeNow += by;
    }
    std::string log() { return h.model.text(Control::LogBox); }
    static std::string itemAddress(const std::string& id)
    {
        return "http://item.taobao.com/item.htm?id=" + id;
    }
    static std::string dataRoute() { return MtopFixture::route(MtopFixture::kDataApi, "1.0"); }
    static std::string descriptionRoute()
    {
        return MtopFixture::route(MtopFixture::kDescriptionApi, "6.0");
    }
};

TEST_F(ApiTest, ASignedCallFetchesTheItemAndItsDescriptionInsteadOfThePage)
{
    ASSERT_TRUE(h.run(itemAddress("77")));

    // The server recomputed every sign from the token cookie, t, the app key and the data.
    EXPECT_EQ(events(), (Strings{"data 77", "desc 77"}));
    const fs::path folder = h.batchFolder() / "77_岚舟淘图";
    EXPECT_EQ(filesIn(folder / "主图及属性图"), (Strings{"1.jpg", "2.png", "3.jpg"}));
    EXPECT_EQ(readFile(folder / "主图及属性图" / "1.jpg"), "picture " + kImg + "77-g1.jpg");
    EXPECT_EQ(readFile(folder / "主图及属性图" / "3.jpg"), "picture " + kImg + "77-s1.jpg");
    EXPECT_EQ(readFile(folder / "淘图记录.txt"), gbk("接口 标题") + "\r\n" + itemAddress("77"));
    const fs::path description = folder / "宝贝描述";
    EXPECT_EQ(filesIn(description), (Strings{"A0.jpg", "详情.html"}));
    EXPECT_EQ(readFile(description / "A0.jpg"), "picture " + kImg + "77-d1.jpg");
    EXPECT_NE(readFile(description / "详情.html").find(gbk("<p>说明</p>")), std::string::npos);

    // The page itself is never asked for, nor the shop's pictures the object also names.
    EXPECT_EQ(h.server.hits(itemAddress("77")), 0);
    EXPECT_EQ(h.server.hits(kImg + "shop.jpg"), 0);
    EXPECT_EQ(h.server.lastHeader(dataRoute(), "User-Agent"), runtime::kDefaultUserAgent);
    EXPECT_EQ(h.server.lastHeader(dataRoute(), "Referer"), "https://item.taobao.com/");
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
}

TEST_F(ApiTest, AllPicturesTakesTheObjectsPicturesForThereIsNoPageToHarvest)
{
    h.model.setChecked(Option::AllPictures, true);
    // With detail pictures off the description is not needed, which is why the timeline below has
    // no "desc 77".
    h.model.setChecked(Option::DownloadDetailImages, false);
    ASSERT_TRUE(h.run(itemAddress("77")));
    EXPECT_EQ(filesIn(h.batchFolder() / "77_岚舟淘图" / "主图及属性图"),
              (Strings{"1.jpg", "2.png", "3.jpg"}));
    EXPECT_EQ(events(), Strings{"data 77"});
}

TEST_F(ApiTest, AStaleTokenIsRefreshedOnceAndKeptForTheCallsThatFollow)
{
    // The token "stale" is not the one the fixture accepts, so the first call is refused and the
    // refusal hands out a new token.
    useCookies({cookieLine("_m_h5_tk", "stale_1712345678901"), cookieLine("_m_h5_tk_enc", "e0"),
                cookieLine("cookie2", "session-secret")});
    ASSERT_TRUE(h.run(itemAddress("77") + "\r\n" + itemAddress("78")));

    // The second item shows no further "token": the refreshed one was kept. Its pause is the full
    // 5000 ms because the fake clock stands still while the first item is fetched.
    EXPECT_EQ(events(),
              (Strings{"token", "data 77", "desc 77", "pause 5000", "data 78", "desc 78"}));
    // Three requests: the refused call for 77, the same call signed again, and the one for 78.
    EXPECT_EQ(h.server.hits(dataRoute()), 3);
    EXPECT_EQ(h.server.hits(descriptionRoute()), 2);
    // After the refresh only the new token goes out, in the place of the stale one, with the
    // session's other cookies.
    const Strings cookies = mtop.cookieHeaders();
    // Three data calls and two description calls. ASSERT, because the next line reads the first
    // element.
    ASSERT_EQ(cookies.size(), 5u);
    EXPECT_NE(cookies[0].find("_m_h5_tk=stale_"), std::string::npos) << cookies[0];
    for (std::size_t i = 1; i < cookies.size(); ++i) {
        EXPECT_EQ(cookies[i].find("stale"), std::string::npos) << cookies[i];
        EXPECT_NE(cookies[i].find("_m_h5_tk=tok1_"), std::string::npos) << cookies[i];
        EXPECT_NE(cookies[i].find("_m_h5_tk_enc=enctok1"), std::string::npos) << cookies[i];
        EXPECT_NE(cookies[i].find("cookie2=session-secret"), std::string::npos) << cookies[i];
    }
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
    EXPECT_EQ(filesIn(h.batchFolder() / "78_岚舟淘图" / "主图及属性图"),
              (Strings{"1.jpg", "2.png", "3.jpg"}));
}

TEST_F(ApiTest, WithoutATokenCookieTheFirstAnswerHandsOneOut)
{
    // An empty token does not keep the call from being sent: the refusal is how a session without
    // a token gets its first one, at the cost of one extra request.
    useCookies({cookieLine("cookie2", "session-secret")});
    ASSERT_TRUE(h.run(itemAddress("77")));
    EXPECT_EQ(events(), (Strings{"token", "data 77", "desc 77"}));
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
}

TEST_F(ApiTest, ATokenRefusedAfterItsRefreshFailsTheItemWithoutAThirdTry)
{
    mtop.refuseEveryToken();
    ASSERT_TRUE(h.run(itemAddress("77") + "\r\n" + itemAddress("78")));
    // Each item: the call, one refresh, the call signed once more; then the item has failed and
    // the next one is tried.
    EXPECT_EQ(events(), (Strings{"token", "token", "pause 5000", "token", "token"}));
    // One failure per item, although four calls were refused.
    EXPECT_EQ(h.driver.fetchesFailed(), 2);
    // The log line is made of the catalogue text, the address, and the API's name with its ret in
    // full-width brackets. The Chinese part goes through gbk() because the log is compared as GBK
    // bytes; the address is plain ASCII.
    const std::string failed =
        app::texts().apiAnswerFailed + itemAddress("77") +
        gbk("（mtop.taobao.pcdetail.data.get: FAIL_SYS_TOKEN_EXOIRED::令牌过期）") + "\r\n";
    EXPECT_NE(log().find(failed), std::string::npos) << log();
    // A failed item leaves no folder behind, so an empty one cannot pass for a finished item.
    EXPECT_FALSE(fs::exists(h.batchFolder() / "77_岚舟淘图"));
}

TEST_F(ApiTest, ARetFailureIsAFailedItemWithItsRetInTheLogAndTheBatchGoesOn)
{
    mtop.answer(
        MtopFixture::kDataApi, "77",
        MtopFixture::envelope(MtopFixture::kDataApi, "{}", "FAIL_BIZ_ITEM_NOT_FOUND::宝贝不存在"));
    // An answer that says SUCCESS but holds no item is no better.
    mtop.answer(MtopFixture::kDataApi, "78",
                MtopFixture::envelope(MtopFixture::kDataApi, R"({"item":{"title":"x"}})"));
    ASSERT_TRUE(h.run(itemAddress("77") + "\r\n" + itemAddress("78") + "\r\n" + itemAddress("79")));

    EXPECT_EQ(events(),
              (Strings{"data 77", "pause 5000", "data 78", "pause 5000", "data 79", "desc 79"}));
    const std::string prefix = app::texts().apiAnswerFailed;
    EXPECT_NE(
        log().find(prefix + itemAddress("77") +
                   gbk("（mtop.taobao.pcdetail.data.get: FAIL_BIZ_ITEM_NOT_FOUND::宝贝不存在）") +
                   "\r\n"),
        std::string::npos)
        << log();
    EXPECT_NE(log().find(prefix + itemAddress("78") + gbk("（mtop.taobao.pcdetail.data.get: ") +
                         app::texts().parseNoPictures + gbk("）") + "\r\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(h.driver.fetchesFailed(), 2);
    EXPECT_EQ(filesIn(h.batchFolder() / "79_岚舟淘图" / "主图及属性图"),
              (Strings{"1.jpg", "2.png", "3.jpg"}));
}

TEST_F(ApiTest, ADescriptionAnswerWithoutDescriptionKeepsTheMainPictures)
{
    mtop.answer(MtopFixture::kDescriptionApi, "77",
                MtopFixture::envelope(MtopFixture::kDescriptionApi, "{}"));
    ASSERT_TRUE(h.run(itemAddress("77")));
    EXPECT_EQ(filesIn(h.batchFolder() / "77_岚舟淘图" / "主图及属性图"),
              (Strings{"1.jpg", "2.png", "3.jpg"}));
    EXPECT_NE(log().find(app::texts().descriptionUnreadable + "mtop.taobao.detail.getdesc (" +
                         app::texts().parseNoDescription + ")\r\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(h.driver.fetchesFailed(), 1);
}

TEST_F(ApiTest, ACheckOrLoginAnswerStopsTheBatchWithAdviceAndNoAttemptToPassIt)
{
    struct Case {
        const char* what;
        FixtureServer::Reply reply;
        std::string ret;
    };
    FixtureServer::Reply slider;
    slider.body =
        R"({"api":"mtop.taobao.pcdetail.data.get","data":{"url":"https://h5api.m.taobao.com:443//h5/mtop.taobao.pcdetail.data.get/1.0/_____tmd_____/punish?x5secdata=abc&x5step=1"},"ret":["RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试"],"v":"1.0"})";
    FixtureServer::Reply validate;
    validate.body = R"({"ret":["FAIL_SYS_USER_VALIDATE::请验证"]})";
    FixtureServer::Reply expired;
    expired.body = R"({"ret":["FAIL_SYS_SESSION_EXPIRED::Session过期"]})";
    FixtureServer::Reply login;
    login.status = 302;
    login.headers = {{"Location", "https://login.taobao.com/member/login.jhtml?f=top"}};
    h.server.serve("https://login.taobao.com/member/login.jhtml?f=top", "<html>登录</html>", 200,
                   "text/html");
    const Case cases[] = {
        {"slider", slider, "RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试"},
        {"validate", validate, "FAIL_SYS_USER_VALIDATE::请验证"},
        {"session", expired, "FAIL_SYS_SESSION_EXPIRED::Session过期"},
        {"login", login, "被转到 login.taobao.com 进行验证"},
    };
    for (const Case& c : cases) {
        mtop.answerEverything(c.reply);
        const std::size_t seen = mtop.events().size();
        useCookies({cookieLine("_m_h5_tk", "tok1_1"), cookieLine("cookie2", "session-secret")});
        h.model.setText(Control::LogBox, "");
        const int dataHits = h.server.hits(dataRoute());
        ASSERT_TRUE(
            h.run(itemAddress("77") + "\r\n" + itemAddress("78") + "\r\n" + itemAddress("79")))
            << c.what;

        // One request, no second try, no other item, no picture, no check page beyond the
        // redirect itself.
        EXPECT_EQ(h.server.hits(dataRoute()) - dataHits, 1) << c.what;
        const Strings after = mtop.events();
        EXPECT_EQ(Strings(after.begin() + static_cast<std::ptrdiff_t>(seen), after.end()),
                  Strings{"refused"})
            << c.what;
        EXPECT_FALSE(fs::exists(h.batchFolder() / "77_岚舟淘图")) << c.what;
        const std::string stop = app::texts().apiCheckLine + itemAddress("77") +
                                 gbk("（mtop.taobao.pcdetail.data.get: " + c.ret + "）") + "\r\n" +
                                 app::texts().stoppedForCheck + "\r\n";
        EXPECT_EQ(log(), stop) << c.what;
        EXPECT_EQ(h.driver.stopReason(), batch::BatchDriver::StopReason::CheckRequired);
        EXPECT_GE(h.driver.fetchesFailed(), 1) << c.what;
    }
    EXPECT_EQ(h.server.hits("https://login.taobao.com/member/login.jhtml?f=top"), 1);
}

TEST_F(ApiTest, ApiCallsComeAtThePaceOfTheMarketplacesPagesBesideTheApisPause)
{
    std::mutex waitsMutex;
    std::vector<long long> waits;
    runtime::WebSession& session = h.driver.webSession();
    // The clock stands: every call waits from the same moment, so the turns show as they are.
    session.setPaceClock({[] { return std::chrono::steady_clock::time_point{}; },
                          [&](milliseconds wait, const std::atomic<bool>*) {
                              std::lock_guard lock(waitsMutex);
                              waits.push_back(wait.count());
                              return true;
                          }});
    session.setPace({milliseconds(1000), milliseconds(1000)});
    ASSERT_TRUE(h.run(itemAddress("77") + "\r\n" + itemAddress("78")));
    EXPECT_EQ(events(), (Strings{"data 77", "desc 77", "pause 5000", "data 78", "desc 78"}));
    std::sort(waits.begin(), waits.end());
    // Four calls, one turn each; the pictures never waited.
    EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 3000}));
}

TEST_F(ApiTest, ThePauseIsWaitedBetweenItemsOnly)
{
    ASSERT_TRUE(h.run(itemAddress("77") + "\r\n" + itemAddress("78") + "\r\n" + itemAddress("79")));
    // Three items give two pauses: none before the first, none after the last, and none between an
    // item's object and its description.
    EXPECT_EQ(events(), (Strings{"data 77", "desc 77", "pause 5000", "data 78", "desc 78",
                                 "pause 5000", "data 79", "desc 79"}));
}

TEST_F(ApiTest, ThePauseCountsFromThePreviousItemsLastAnswer)
{
    const runtime::WebRequestOptions options = h.driver.fetchRequest();
    api->beginItem(nullptr);
    EXPECT_EQ(api->call(item::itemDataCall("77"), options).verdict, MtopVerdict::Success);
    advanceClock(milliseconds(2000));
    api->beginItem(nullptr);
    EXPECT_EQ(api->call(item::itemDataCall("78"), options).verdict, MtopVerdict::Success);
    advanceClock(milliseconds(6000));
    api->beginItem(nullptr);
    EXPECT_EQ(events(), (Strings{"data 77", "pause 3000", "data 78"}));
}

TEST_F(ApiTest, NoCookieValueReachesTheLog)
{
    // A stale token makes the batch go through a refresh, so both the old and the new values have
    // had their chance to be logged; the failure set up for 78 adds an error line as well.
    useCookies({cookieLine("_m_h5_tk", "stale_1712345678901"), cookieLine("_m_h5_tk_enc", "e0"),
                cookieLine("cookie2", "session-secret")});
    mtop.answer(MtopFixture::kDataApi, "78",
                MtopFixture::envelope(MtopFixture::kDataApi, "{}", "FAIL_BIZ_X::失败"));
    ASSERT_TRUE(h.run(itemAddress("77") + "\r\n" + itemAddress("78")));
    const std::string all = log();
    // An empty log would pass the search below without proving anything.
    EXPECT_FALSE(all.empty());
    for (const char* secret : {"stale", "tok1", "enctok1", "e0", "session-secret"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
}

TEST_F(ApiTest, TheRealTaobaoObjectArrivesThroughTheApiWithEveryGalleryPictureAndNoOther)
{
    const std::string name = "modern/taobao-2025-pcdetail-data-nosku.json";
    // The real page data may be absent on a machine; the test is then skipped with the reason and
    // does not fail.
    if (std::string why = realDataMissing(name); !why.empty())
        GTEST_SKIP() << why;
    // The fixture serves pictures over http; the object's own addresses are https.
    std::string object = readFile(realDataFolder() / name);
    for (std::size_t at = object.find("https://"); at != std::string::npos;
         at = object.find("https://", at))
        object.replace(at, 8, "http://");
    // Parsed after the replacement, so the expected addresses have the same scheme as those the
    // batch will log.
    const nlohmann::json parsed = nlohmann::json::parse(object);
    const std::string id = parsed.at("item").at("itemId").get<std::string>();
    Strings gallery;
    for (const auto& image : parsed.at("item").at("images"))
        gallery.push_back(image.get<std::string>());
    // With an empty gallery the comparisons below would expect nothing and pass for nothing.
    ASSERT_FALSE(gallery.empty());
    mtop.answer(MtopFixture::kDataApi, id, MtopFixture::envelope(MtopFixture::kDataApi, object));
    h.model.setChecked(Option::DownloadDetailImages, false);

    ASSERT_TRUE(h.run(itemAddress(id)));
    std::string expectedLog;
    for (const std::string& address : gallery)
        expectedLog += address + "\r\n";
    // Exact equality means each gallery picture is logged once, in the gallery's order, with no
    // other picture and no error line.
    EXPECT_EQ(log(), expectedLog);
    EXPECT_EQ(filesIn(h.batchFolder() / (id + "_岚舟淘图") / "主图及属性图").size(),
              gallery.size());
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
}

TEST_F(ApiTest, OtherLinesAreReadAsWithoutTheApi)
{
    const std::string offer = "http://detail.1688.com/offer/5.html";
    h.server.serve(offer, "<img src=\"http://cbu01.alicdn.com/img/ibank/o1.jpg\">", 200,
                   "text/html");
    ASSERT_TRUE(h.run(offer));
    EXPECT_EQ(h.server.hits(offer), 1);
    // No API call is made for an address without a marketplace item number; the page is read and
    // its picture taken from the markup.
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(h.server.hits("http://cbu01.alicdn.com/img/ibank/o1.jpg"), 1);
}

} // namespace
} // namespace taotu::testing
