#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "app/main_window_model.h"
#include "fixture/fetch_scope.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "item/item_harness.h"
#include "item/page_forms.h"
#include "pages_2020.h"

// Real item pages (shared/realdata/pages) run through the item worker, every address reaching the
// fixture server: http through its proxy, https through its CONNECT proxy and TLS side with a
// certificate authority made by the test. Each page is checked against the pictures a person
// reading it expects, listed here by hand from the page.

namespace taotu::item
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;
using testing::ItemHarness;
using testing::readFile;

struct RealPage {
    std::string name;              // for messages
    std::string file;              // under realdata
    std::string address;           // where the page is served
    std::string contentType;       // as the server sends it
    std::string description;       // the page's description address, resolved as a browser would
    std::string descriptionFile;   // what is served there ("" for an empty description)
    bool wrapDescription = false;  // the file is a bare description body, served as var desc='…';
    std::vector<std::string> main; // gallery and sale-property pictures, full size
    std::vector<std::string> descriptionPictures; // pictures of the description, in any order
};

const std::vector<std::string> kCertificateHosts = {
    "*.alicdn.com", "*.taobao.com", "*.tmall.com", "*.1688.com", "*.taobaocdn.com", "*.tbcdn.cn"};

const std::vector<std::string> kTaobao2017Description = {
    "https://img.alicdn.com/imgextra/i4/"
    "T2s4moXH8XXXXXXXXX-350475995.png?p=superboss_discount_1703101035397792300_start_top_1",
    "https://img.alicdn.com/imgextra/i4/"
    "T2s4moXH8XXXXXXXXX-350475995.png?p=superboss_discount_1703101035397792300_end_top_1",
    "https://img.alicdn.com/imgextra/i4/"
    "T2s4moXH8XXXXXXXXX-350475995.png?p=recommend_v2_6202509_start_top_1",
    "https://img.alicdn.com/imgextra/i3/TB2tlJaeFXXXXb8XXXXXXXXXXXX-350475995.jpg",
    "https://img.alicdn.com/bao/uploaded/i3/2300470837/"
    "TB2JI57aOlnpuFjSZFgXXbi7FXa_!!2300470837.jpg_b.jpg",
    "https://img.alicdn.com/bao/uploaded/i1/2300470837/"
    "TB2PqttXbBmpuFjSZFuXXaG_XXa_!!2300470837.jpg_b.jpg",
    "https://img.alicdn.com/bao/uploaded/i1/2300470837/"
    "TB22L1OXl0kpuFjy1XaXXaFkVXa_!!2300470837.jpg_b.jpg",
    "https://img.alicdn.com/bao/uploaded/i3/TB1.i35HpXXXXaWXVXXXXXXXXXX_!!0-item_pic.jpg_b.jpg",
    "https://img.alicdn.com/bao/uploaded/i2/2300470837/"
    "TB2aLwcXpYC11BjSspfXXXcPFXa_!!2300470837.jpg_b.jpg",
    "https://img.alicdn.com/bao/uploaded/i3/2300470837/"
    "TB2By0EaR8lpuFjSspaXXXJKpXa_!!2300470837.jpg_b.jpg",
    "https://img.alicdn.com/imgextra/i4/"
    "T2s4moXH8XXXXXXXXX-350475995.png?p=recommend_v2_6202509_end_top_1",
    "https://img.alicdn.com/imgextra/i4/"
    "T2s4moXH8XXXXXXXXX-350475995.png?p=superbossMeal_v2_4062134_start_top_3",
    // Behind the description's lazy-load placeholders.
    "https://img.alicdn.com/imgextra/i4/2300470837/TB2lwDsoVXXXXctXXXXXXXXXXXX_!!2300470837.jpg",
    "https://img.alicdn.com/imgextra/i4/2300470837/TB2dzW9aFPcZ1BjSZFlXXb3PVXa_!!2300470837.jpg",
    "https://img.alicdn.com/imgextra/i1/2300470837/TB2ml_ebVHzQeBjSZFOXXcM9FXa_!!2300470837.jpg",
    "https://img.alicdn.com/imgextra/i1/2300470837/TB2E1ftb8LzQeBjSZFoXXc5gFXa_!!2300470837.jpg",
};

std::vector<std::string> desc2015Pictures()
{
    const char* const names[] = {
        "i1/263817957/T2f3PmXdJXXXXXXXXX_!!263817957.gif",
        "i2/263817957/TB2AplLfpXXXXXXXpXXXXXXXXXX-263817957.jpg",
        "i4/263817957/T2ZhzlXbFbXXXXXXXX_!!263817957.gif",
        "i4/263817957/TB24g_adVXXXXajXpXXXXXXXXXX-263817957.jpg",
        "i2/263817957/T2ElYdXwRXXXXXXXXX-263817957.gif",
        "i3/263817957/T2nry8XcpbXXXXXXXX_!!263817957.gif",
        "i2/263817957/TB2v9j.XVXXXXbuXXXXXXXXXXXX-263817957.gif",
        "i3/263817957/T259_sXnJaXXXXXXXX_!!263817957.gif",
        "i4/263817957/T2IJltXb4aXXXXXXXX_!!263817957.gif",
        "i3/263817957/TB2UdVxfpXXXXbyXpXXXXXXXXXX-263817957.jpg",
        "i4/263817957/TB2KsRRfpXXXXbQXXXXXXXXXXXX-263817957.jpg",
        "i2/263817957/TB2DZ8ZfpXXXXXWXXXXXXXXXXXX-263817957.jpg",
        "i4/263817957/TB2RspLfpXXXXcdXXXXXXXXXXXX-263817957.jpg",
        "i1/263817957/TB2JjNNfpXXXXcAXXXXXXXXXXXX-263817957.jpg",
        "i4/263817957/TB28v4GfpXXXXX8XpXXXXXXXXXX-263817957.jpg",
        "i2/263817957/TB2irlDfpXXXXaAXpXXXXXXXXXX-263817957.jpg",
        "i1/263817957/TB2Ch81fpXXXXXuXXXXXXXXXXXX-263817957.jpg",
        "i3/263817957/T2ql_kXnJaXXXXXXXX_!!263817957.gif",
        "i4/263817957/TB2TQ8BfpXXXXa_XpXXXXXXXXXX-263817957.jpg",
        "i3/263817957/T2xbaPXilaXXXXXXXX_!!263817957.gif",
        "i2/263817957/TB2_nXFfpXXXXX5XpXXXXXXXXXX-263817957.jpg",
        "i3/263817957/TB2eTdCfpXXXXakXpXXXXXXXXXX-263817957.gif",
        "i3/263817957/TB26GRZfpXXXXX5XXXXXXXXXXXX-263817957.jpg",
        "i4/263817957/TB2AvBQfpXXXXbUXXXXXXXXXXXX-263817957.jpg",
        "i4/263817957/T2osTXXBtXXXXXXXXX-263817957.gif",
        "i3/263817957/TB285lPfpXXXXb4XXXXXXXXXXXX-263817957.jpg",
        "i2/263817957/TB2DhB2dVXXXXbnXXXXXXXXXXXX-263817957.jpg",
        "i4/263817957/TB2eJWvepXXXXapXXXXXXXXXXXX-263817957.jpg",
        "i3/263817957/TB25zNMdVXXXXa3XpXXXXXXXXXX-263817957.jpg",
        "i3/263817957/TB2i.R9eFXXXXaeXpXXXXXXXXXX-263817957.jpg",
        "i4/263817957/TB2iZRTdVXXXXXiXpXXXXXXXXXX-263817957.jpg",
        "i3/263817957/TB2gC49dVXXXXXyXXXXXXXXXXXX-263817957.jpg",
        "i4/263817957/TB2azX.dVXXXXXqXXXXXXXXXXXX-263817957.jpg",
        "i4/263817957/TB2B4uXdVXXXXXfXXXXXXXXXXXX-263817957.jpg",
        "i1/263817957/TB2P_tOdVXXXXatXpXXXXXXXXXX-263817957.jpg",
    };
    std::vector<std::string> out;
    for (const char* name : names)
        out.push_back(std::string("https://img.alicdn.com/imgextra/") + name);
    return out;
}

std::vector<RealPage> realPages()
{
    return {
        {"Taobao 2018, source",
         "pages/taobao-2018-src.html",
         "https://item.taobao.com/item.htm?id=561495525977",
         "text/html",
         "https://desc.alicdn.com/i2/560/490/561495525977/"
         "TB1_Du5eAfb_uJkHFNR8qw3vpla.desc%7Cvar%5Edesc%3Bsign%5Ed4b25aadf1b0b48de565d34b3a0d3f95%"
         "3Blang%5Egbk%3Bt%5E1516958426",
         // The page's own description is not in the sample; a real description response of
         // another item stands in for it.
         "pages/desc-2016-payload.js",
         false,
         {
             "https://gd2.alicdn.com/imgextra/i2/108727117/"
             "TB2DcRIgMnH8KJjSspcXXb3QFXa_!!108727117.jpg",
             "https://gd4.alicdn.com/imgextra/i4/108727117/"
             "TB2_pwLfMvD8KJjy0FlXXagBFXa_!!108727117.jpg",
             "https://gd3.alicdn.com/imgextra/i3/108727117/"
             "TB2OBA2fTnI8KJjy0FfXXcdoVXa_!!108727117.jpg",
             "https://gd1.alicdn.com/imgextra/i1/108727117/"
             "TB20MggfRfH8KJjy1XbXXbLdXXa_!!108727117.jpg",
             "https://gd3.alicdn.com/imgextra/i3/108727117/"
             "TB27pJUf3nH8KJjSspcXXb3QFXa_!!108727117.jpg",
             "https://gd3.alicdn.com/imgextra/i3/108727117/"
             "TB12zUnfTTI8KJjSsphXXcFppXa_!!0-item_pic.jpg",
         },
         {"https://img.alicdn.com/imgextra/i3/1706550192/"
          "TB29m7NeXXXXXb3XXXXXXXXXXXX-1706550192.jpg"}},
        {"Taobao 2017, browser snapshot",
         "pages/taobao-2017-dom.gbk.html",
         "https://item.taobao.com/item.htm?id=45383717461",
         "text/html; charset=GBK",
         "https://desc.alicdn.com/i2/450/830/45383717461/"
         "TB1LlFFRpXXXXc8XFXX8qtpFXlX.desc%7Cvar%5Edesc%3Bsign%5Ee4872e325efb714501d3ad0ef9b2d42c%"
         "3Blang%5Egbk%3Bt%5E1495512189",
         "pages/taobao-2017-dom.desc.gbk.js",
         false,
         {
             "https://gd2.alicdn.com/imgextra/i3/0/TB1DiXbHVXXXXa2XFXXXXXXXXXX_!!0-item_pic.jpg",
             "https://gd3.alicdn.com/imgextra/i3/2300470837/"
             "TB25gflbV_AQeBjSZFvXXbnKXXa_!!2300470837.jpg",
             "https://gd4.alicdn.com/imgextra/i4/2300470837/"
             "TB2cOrqb4vzQeBjSZFgXXcvfVXa_!!2300470837.jpg",
             "https://gd3.alicdn.com/imgextra/i3/2300470837/"
             "TB2vx_nb4vzQeBjSZFxXXXLBpXa_!!2300470837.jpg",
             "https://gd3.alicdn.com/imgextra/i3/2300470837/"
             "TB2VJyYoVXXXXXnXFXXXXXXXXXX_!!2300470837.jpg",
             "https://gd2.alicdn.com/imgextra/i2/2300470837/"
             "TB2OE_obV_AQeBjSZFtXXbFBVXa_!!2300470837.jpg",
             "https://gd4.alicdn.com/imgextra/i2/2300470837/"
             "TB2rzvqbVHzQeBjSZFuXXanUpXa_!!2300470837.jpg",
             "https://gd3.alicdn.com/imgextra/i1/2300470837/"
             "TB2NpvpbV_AQeBjSZFtXXbFBVXa_!!2300470837.jpg",
             "https://gd2.alicdn.com/imgextra/i2/2300470837/"
             "TB2jhrnbV6AQeBjSZFIXXctXpXa_!!2300470837.jpg",
             "https://gd3.alicdn.com/imgextra/i4/2300470837/"
             "TB2xh_ebVHzQeBjSZFOXXcM9FXa_!!2300470837.jpg",
             "https://gd1.alicdn.com/imgextra/i4/2300470837/"
             "TB2bgcwcmKI.eBjy1zcXXXIOpXa_!!2300470837.jpg",
         },
         kTaobao2017Description},
        {"Tmall 2015, source saved as UTF-8",
         "tmall-item-2015.utf8.html",
         "https://detail.tmall.com/item.htm?id=18959526273",
         // The bytes are UTF-8 although the page's <meta> still says gbk; the server's header
         // says what they are.
         "text/html;charset=UTF-8",
         "https://dsc.taobaocdn.com/i6/181/590/18959526273/"
         "TB1bvC3JpXXXXbYXVXX8qtpFXlX.desc%7Cvar%5Edesc%3Bsign%5Eaf055589a064f96a05b54fc46f9dcb9c%"
         "3Blang%5Egbk%3Bt%5E1441938027",
         // A Tmall description body of the same years stands in for the page's own.
         "pages/desc-2015-fragment.gbk.html",
         true,
         {
             "https://img.alicdn.com/bao/uploaded/i4/TB1aKBSIFXXXXXjXXXXXXXXXXXX_!!0-item_pic.jpg",
             "https://img.alicdn.com/imgextra/i2/849727411/"
             "TB2eBfadFXXXXcWXXXXXXXXXXXX_!!849727411.jpg",
             "https://img.alicdn.com/imgextra/i2/849727411/"
             "TB2pR6seVXXXXXuXpXXXXXXXXXX_!!849727411.jpg",
             "https://img.alicdn.com/imgextra/i1/849727411/"
             "TB2oWK7dFXXXXa0XpXXXXXXXXXX_!!849727411.jpg",
             "https://img.alicdn.com/imgextra/i1/849727411/"
             "TB2S39_dFXXXXalXpXXXXXXXXXX_!!849727411.jpg",
             "https://img.alicdn.com/bao/uploaded/i4/849727411/"
             "TB2btBIdFXXXXaKXXXXXXXXXXXX_!!849727411.jpg",
             "https://img.alicdn.com/bao/uploaded/i1/849727411/"
             "TB2pviRepXXXXXKXpXXXXXXXXXX_!!849727411.jpg",
         },
         desc2015Pictures()},
        {"1688 2020, source",
         "pages/1688-2020-a.html",
         "https://detail.1688.com/offer/590449991333.html",
         "text/html",
         "https://img.alicdn.com/tfscom/TB1tnlnwuL2gK0jSZPhXXahvXXa",
         // The offer's description is not in the sample: an empty one is served.
         "",
         false,
         {
             "https://cbu01.alicdn.com/img/ibank/2020/918/704/13423407819_528675010.jpg",
             "https://cbu01.alicdn.com/img/ibank/2019/591/627/10693726195_528675010.jpg",
             "https://cbu01.alicdn.com/img/ibank/2019/629/226/10664622926_528675010.jpg",
         },
         {}},
    };
}

// Marks of the marketplaces' own images, read off the pages by hand: sprites and icons under
// /tps/ and /tfs/, script and style hosts, shop decoration, 1688's site uploads and placeholders.
bool looksLikeSiteImage(const std::string& address)
{
    for (const char* mark :
         {"/tps/", "/tfs/", "assets.alicdn.com", "//g.alicdn.com/", "/assets/images/",
          "/shop-logo/", "/cms/upload/", "loading.gif", "spaceball", "/mt/"})
        if (address.find(mark) != std::string::npos)
            return true;
    return false;
}

// The addresses the files of a folder were fetched from ("picture " + address).
std::multiset<std::string> sources(const fs::path& folder)
{
    std::multiset<std::string> out;
    if (!fs::exists(folder))
        return out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".html")
            continue;
        std::string body = readFile(entry.path());
        if (body.rfind("picture ", 0) == 0)
            out.insert(body.substr(8));
    }
    return out;
}

// Pages served over http and https as the marketplaces serve them: every host through the
// fixture server, with a certificate authority made by the test.
class ServedPagesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        certificates = testing::makeTestCertificates(certFolder.str(), kCertificateHosts);
        ASSERT_TRUE(certificates.ok) << "the openssl command could not make a test certificate";
        ASSERT_TRUE(h.server.enableTls(certificates.certFile, certificates.keyFile));
        https = std::make_unique<testing::HttpsEnvironment>(h.server, certificates.caFile);
        h.server.servePicturesForAnyAddress();
        h.model.setChecked(Option::DownloadOtherImages, false);
        h.model.setChecked(Option::ExportCsvPackage, false);
    }

    testing::TempFolder certFolder;
    testing::TestCertificates certificates;
    ItemHarness h;
    std::unique_ptr<testing::HttpsEnvironment> https;
};

class RealPagesTest : public ServedPagesTest
{
  protected:
    // The item folder of an address: named after its "id=", or after the clock for an address
    // without one (1688's offer/N.html), the only such folder of the batch.
    fs::path itemFolderOf(const std::string& address)
    {
        const auto id = address.find("id=");
        if (id != std::string::npos)
            return h.batchFolder() / (address.substr(id + 3) + "_岚舟淘图");
        std::set<std::string> named;
        for (const RealPage& page : realPages())
            if (const auto at = page.address.find("id="); at != std::string::npos)
                named.insert(page.address.substr(at + 3) + "_岚舟淘图");
        for (const auto& entry : fs::directory_iterator(h.batchFolder()))
            if (entry.is_directory() && !named.count(entry.path().filename().string()))
                return entry.path();
        return {};
    }

    void SetUp() override
    {
        if (!fs::exists(testing::realDataFolder() / "pages"))
            GTEST_SKIP() << "shared/realdata/pages is not there (a clone of the project alone): "
                            "the real-page runs need it";
        ServedPagesTest::SetUp();
    }

    // The page as served; with the strings of 2020 (see pages_2020.h), as a browser of that
    // year saved it: its mini-login frame, login hosts in scripts and links and a background
    // request's punish address, put in before the end of its body.
    void serve(const RealPage& page, bool with2020Strings = false)
    {
        const fs::path data = testing::realDataFolder();
        std::string body = readFile(data / page.file);
        if (with2020Strings) {
            const std::string added = testing::pages2020::loginStrings(
                page.address.find("tmall") != std::string::npos ? "login.tmall.com"
                                                                : "login.taobao.com");
            const std::size_t end = body.rfind("</body>");
            body.insert(end == std::string::npos ? body.size() : end, added);
        }
        h.server.serve(page.address, body, 200, page.contentType);
        std::string description = page.descriptionFile.empty()
                                      ? std::string("var desc='';")
                                      : readFile(data / page.descriptionFile);
        if (page.wrapDescription)
            description = "var desc='" + description + "';";
        h.server.serve(page.description, description, 200, "application/javascript");
    }

    // Runs the real pages as one batch and prints the page-by-page table; every page must give
    // the pictures a person expects.
    void runEveryPage(bool with2020Strings);
};

void RealPagesTest::runEveryPage(bool with2020Strings)
{
    const std::vector<RealPage> pages = realPages();
    std::string list;
    for (const RealPage& page : pages) {
        serve(page, with2020Strings);
        list += page.address + "\r\n";
    }
    ASSERT_TRUE(h.run(list));
    // No page is taken for a sign-in or check page.
    EXPECT_EQ(h.driver.stopReason(), batch::StopReason::None)
        << runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));

    // A failed fetch here could only come from something that is no address: every picture
    // address is served and every description is.
    EXPECT_EQ(h.driver.fetchesFailed(), 0)
        << runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));

    std::cout << "page | main expected | taken | full size | others left | description "
                 "expected | taken | site images among main | wanted | taken | fetches beyond the "
                 "wanted | wrong\n";
    int allWanted = 0;
    int allTaken = 0;
    int allFetches = 0;
    int allWrong = 0;
    for (const RealPage& page : pages) {
        const fs::path item = itemFolderOf(page.address);
        const std::multiset<std::string> main = sources(item / "主图及属性图");
        const std::multiset<std::string> description = sources(item / "宝贝描述");

        int mainTaken = 0;
        for (const std::string& expected : page.main) {
            EXPECT_EQ(main.count(expected), 1u) << page.name << ": main picture " << expected;
            mainTaken += main.count(expected) > 0;
        }
        int siteImages = 0;
        int thumbnails = 0;
        for (const std::string& taken : main) {
            EXPECT_FALSE(looksLikeSiteImage(taken)) << page.name << ": site image " << taken;
            siteImages += looksLikeSiteImage(taken);
            // Every picture of the main step is saved once, at full size.
            EXPECT_EQ(main.count(taken), 1u) << page.name << ": taken twice " << taken;
            const bool small = taken.find("x60") != std::string::npos ||
                               taken.find("_50x50") != std::string::npos ||
                               taken.find("q90") != std::string::npos ||
                               taken.find("400x400") != std::string::npos;
            EXPECT_FALSE(small) << page.name << ": thumbnail " << taken;
            thumbnails += small;
        }
        // Nothing but the item's own pictures: the shop's logo and banner, other items'
        // thumbnails and the inlined description's pictures stand outside the page's item
        // regions.
        int others = 0;
        for (const std::string& taken : main) {
            const bool expected =
                std::find(page.main.begin(), page.main.end(), taken) != page.main.end();
            EXPECT_TRUE(expected) << page.name << ": not an item picture " << taken;
            others += !expected;
        }
        int descriptionTaken = 0;
        for (const std::string& expected : page.descriptionPictures) {
            EXPECT_GE(description.count(expected), 1u) << page.name << ": description " << expected;
            descriptionTaken += description.count(expected) > 0;
        }
        // Every file of the item, and what its address cost: each picture fetched once, no
        // placeholder among them.
        std::set<std::string> fetchedAddresses;
        int placeholders = 0;
        for (const auto& folder : {item / "主图及属性图", item / "宝贝描述"})
            for (const std::string& address : sources(folder)) {
                EXPECT_FALSE(isPlaceholder(address)) << page.name << ": placeholder " << address;
                placeholders += isPlaceholder(address);
                fetchedAddresses.insert(address);
            }
        int fetches = 0;
        for (const std::string& address : fetchedAddresses) {
            const int hits = h.server.hits(address);
            EXPECT_EQ(hits, 1) << page.name << ": fetched " << hits << " times: " << address;
            fetches += hits;
        }
        const int wanted = static_cast<int>(page.main.size() + page.descriptionPictures.size());
        std::cout << page.name << " | " << page.main.size() << " | " << mainTaken << " | "
                  << (mainTaken - thumbnails) << " | " << others << " | "
                  << page.descriptionPictures.size() << " | " << descriptionTaken << " | "
                  << siteImages << " (of " << main.size() << " main files) | " << wanted << " | "
                  << (mainTaken + descriptionTaken) << " | "
                  << (fetches - mainTaken - descriptionTaken) << " | ";
        // Wrong: what is not the item's (other pictures among the main ones, placeholders, other
        // items' recommendation thumbnails that a description module shows: a gallery picture
        // at a reduced size) and every fetch of a picture beyond its first. Another picture of
        // the description that the hand list leaves out is still the description's, so it counts
        // beyond the wanted but not as wrong.
        int recommendations = 0;
        for (const std::string& address : description)
            recommendations +=
                address.find("item_pic.jpg_") != std::string::npos &&
                std::find(page.descriptionPictures.begin(), page.descriptionPictures.end(),
                          address) == page.descriptionPictures.end();
        const int wrong = others + placeholders + recommendations +
                          (fetches - static_cast<int>(fetchedAddresses.size()));
        std::cout << wrong << "\n";
        allWanted += wanted;
        allTaken += mainTaken + descriptionTaken;
        allFetches += fetches;
        allWrong += wrong;
    }
    std::cout << "all pages | wanted " << allWanted << " | taken " << allTaken << " ("
              << (allWanted > 0 ? 100.0 * allTaken / allWanted : 0.0) << "%) | fetches "
              << allFetches << " | wrong " << allWrong << " ("
              << (allFetches > 0 ? 100.0 * allWrong / allFetches : 0.0) << "%)\n";
}

TEST_F(RealPagesTest, EachPageGivesThePicturesAPersonExpects)
{
    runEveryPage(false);
}

// The same pages with what a browser of 2020 saved into them: still items, never a sign-in.
TEST_F(RealPagesTest, WithTheMiniLoginFrameLoginHostsAndAPunishAddressEachIsStillItsItem)
{
    runEveryPage(true);
}

TEST_F(RealPagesTest, AllPicturesTakesEveryAddressAsBefore)
{
    const RealPage page = realPages().front();
    serve(page);
    h.model.setChecked(Option::AllPictures, true);
    ASSERT_TRUE(h.run(page.address));
    const std::multiset<std::string> main =
        sources(h.batchFolder() / "561495525977_岚舟淘图" / "主图及属性图");
    // The sprites the page uses are taken again, and a picture the page names twice is too.
    EXPECT_GE(main.count("https://img.alicdn.com/tps/TB1uibqKpXXXXXjXXXXXXXXXXXX-80-14.png"), 1u);
    // So is the video's poster, which stands outside the page's item regions.
    EXPECT_GE(main.count("https://img.alicdn.com/bao/uploaded/i2/TB1s9o8fL6H8KJjSspmSuv2WXXa.jpg"),
              1u);
    EXPECT_GT(main.size(), page.main.size() + 3);
}

TEST_F(RealPagesTest, AUtf8PageSavedFromTheBrowserIsReadFromDisk)
{
    // The saved copy: UTF-8 bytes, a <meta> that still says gbk, a browser's mark of the web, and
    // no canonical link of its own.
    const fs::path data = testing::realDataFolder();
    const std::string page =
        "<!-- saved from url=(0048)https://detail.tmall.com/item.htm?id=18959526273 -->\n" +
        readFile(data / "tmall-item-2015.utf8.html");
    const fs::path saved = certFolder.path() / "天猫 宝贝.html";
    std::ofstream(saved, std::ios::binary) << page;
    const RealPage tmall = realPages()[2];
    h.server.serve(tmall.description, "var desc='';", 200, "application/javascript");

    const fs::path missing = certFolder.path() / "gone.htm";
    ASSERT_TRUE(h.run(testing::gbk(saved.string()) + "\r\nfile://" + missing.string()));

    const fs::path item = h.batchFolder() / "18959526273_岚舟淘图";
    const std::multiset<std::string> main = sources(item / "主图及属性图");
    for (const std::string& expected : tmall.main)
        EXPECT_EQ(main.count(expected), 1u) << expected;
    // The title came through the UTF-8 decoding into GBK, and nothing asked the server for the
    // page itself.
    const std::string record = readFile(item / "淘图记录.txt");
    EXPECT_NE(record.find(testing::gbk("AMH男装韩版2015秋装新款")), std::string::npos) << record;
    EXPECT_EQ(h.server.hits(tmall.address), 0);
    EXPECT_EQ(h.server.hits(tmall.description), 1);
    // The missing one: one line in the log, and the batch went on to its end.
    const std::string log = runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));
    EXPECT_NE(log.find("无法读取保存的页面：" + missing.string()), std::string::npos) << log;
}

} // namespace
} // namespace taotu::item

namespace taotu::item
{
namespace
{

// Item pages of 2020 as a browser saved them (see pages_2020.h): each is taken as the item it is.
// And the check pages of those years still stop the batch before anything of theirs is fetched.
class Pages2020Test : public ServedPagesTest
{
  protected:
    std::multiset<std::string> mainOf(const std::string& id)
    {
        return sources(h.batchFolder() / (id + "_岚舟淘图") / "主图及属性图");
    }
    std::multiset<std::string> descriptionOf(const std::string& id)
    {
        return sources(h.batchFolder() / (id + "_岚舟淘图") / "宝贝描述");
    }
};

TEST_F(Pages2020Test, EachItemPageIsTakenAsItsItemWhateverItsScriptsFramesAndLinksName)
{
    using namespace testing::pages2020;
    h.server.serve(kTaobaoAddress, testing::gbk(taobaoItemPage()), 200, "text/html; charset=GBK");
    h.server.serve(kTmallAddress, testing::gbk(tmallItemPage()), 200, "text/html; charset=GBK");
    h.server.serve(kTaobaoDescription, description("2206123456", "TbDesc1", "TbDesc2"), 200,
                   "application/javascript");
    h.server.serve(kTmallDescription, description("3012345678", "TmDesc1", "TmDesc2"), 200,
                   "application/javascript");
    ASSERT_TRUE(h.run(std::string(kTaobaoAddress) + "\r\n" + kTmallAddress));

    const std::string log = runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));
    EXPECT_EQ(h.driver.stopReason(), batch::StopReason::None) << log;
    EXPECT_EQ(h.driver.fetchesFailed(), 0) << log;
    struct Item {
        std::string id;
        std::vector<std::string> main;
        std::string seller;
        std::string descriptionPrefix;
    };
    for (const Item& item : {Item{"612345678901", taobaoExpected(), "2206123456", "TbDesc"},
                             Item{"623456789012", tmallExpected(), "3012345678", "TmDesc"}}) {
        const std::multiset<std::string> main = mainOf(item.id);
        EXPECT_EQ(main, std::multiset<std::string>(item.main.begin(), item.main.end())) << item.id;
        const std::multiset<std::string> description = descriptionOf(item.id);
        for (const char* n : {"1", "2"})
            EXPECT_EQ(description.count("https://img.alicdn.com/imgextra/i4/" + item.seller + "/" +
                                        item.descriptionPrefix + n + ".jpg"),
                      1u)
                << item.id;
    }
    // Nothing was asked of the login host or the punish address.
    EXPECT_EQ(h.server.hits("https://login.taobao.com/member/login.jhtml"), 0);
    EXPECT_EQ(h.server.hits("https://h5api.m.taobao.com/h5/mtop.taobao.detail.getdynamic/1.0/"
                            "_____tmd_____/punish?x5secdata=xd5a7c1e9&x5step=1"),
              0);
}

TEST_F(Pages2020Test, ARealCheckPageStillStopsTheBatchBeforeAnythingOfItsOwn)
{
    using namespace testing::pages2020;
    struct Case {
        const char* name;
        std::function<void(testing::FixtureServer&, const std::string&)> serve;
    };
    const std::string login = "https://login.taobao.com/member/login.jhtml?redirectURL=x";
    const std::string punish = "https://item.taobao.com/item.htm/_____tmd_____/punish?x5secdata=9";
    const Case cases[] = {
        {"a redirect to the login host",
         [&](testing::FixtureServer& server, const std::string& item) {
             server.redirect(item, login);
             server.serve(login, testing::gbk(loginPage()), 200, "text/html; charset=GBK");
         }},
        {"the slider page in place of the item",
         [&](testing::FixtureServer& server, const std::string& item) {
             server.serve(item, sliderPage(), 200, "text/html; charset=utf-8");
         }},
        {"the punish page at its own address",
         [&](testing::FixtureServer& server, const std::string& item) {
             server.redirect(item, punish);
             server.serve(punish, sliderPage(), 200, "text/html; charset=utf-8");
         }},
    };
    // One item at a time, so that nothing of the item after the check is asked for ahead.
    testing::FetchScope oneAtATime(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemHarness checked;
        checked.server.enableTls(certificates.certFile, certificates.keyFile);
        testing::HttpsEnvironment tls(checked.server, certificates.caFile);
        checked.server.servePicturesForAnyAddress();
        checked.model.setChecked(Option::ExportCsvPackage, false);
        c.serve(checked.server, kTaobaoAddress);
        checked.server.serve(kTmallAddress, testing::gbk(tmallItemPage()), 200,
                             "text/html; charset=GBK");
        ASSERT_TRUE(checked.run(std::string(kTaobaoAddress) + "\r\n" + kTmallAddress));
        EXPECT_EQ(checked.driver.stopReason(), batch::StopReason::SignInRequired);
        EXPECT_EQ(runtime::GbkToUtf8Lossy(checked.driver.stoppedAt()), kTaobaoAddress);
        // Nothing of the check page, and nothing after it.
        EXPECT_EQ(checked.server.hits("https://img.alicdn.com/imgextra/i1/O1CN01LoginBanner.jpg"),
                  0);
        EXPECT_EQ(checked.server.hits("https://img.alicdn.com/tfs/TB1slider-bg.png"), 0);
        EXPECT_EQ(checked.server.hits(kTmallAddress), 0);
    }
}

} // namespace
} // namespace taotu::item
