/*
 * Drives the shop harvest from the fetch button to the list of item links, with a local fixture
 * server answering for the marketplaces. A test serves listing pages under their full addresses,
 * types a shop address and presses the button; the harvest then runs on the WorkerRunner and
 * writes links, count, messages and progress into the shared model. The fixture's observer turns
 * progress notifications into a list of bar states. The tests compare the summary, the model, that
 * list and the server's hit counts, and must wait for the runner to be idle before reading them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "runtime/workers.h"
#include "store/store_harvest.h"

namespace taotu::store
{
namespace
{

using testing::gbk;

// Shop addresses carry no trailing slash, because the tests append paths to them and expect the
// address box to show this form. The item prefixes use http, the form in which links are listed
// whatever scheme the page used.
const std::string kTaobaoShop = "http://shop123.taobao.com";
const std::string kTmallShop = "http://xyz.tmall.com";
const std::string kAlibabaShop = "http://abc.1688.com";
const std::string kTaobaoItem = "http://item.taobao.com/item.htm?id=";
const std::string kTmallItem = "http://detail.tmall.com/item.htm?id=";
const std::string kAlibabaItem = "http://detail.1688.com/offer/";

// A listing page as the marketplaces write them: a count marker, item links in several forms
// and a GBK title around them.
std::string listingPage(const std::string& countMarkup, const std::string& items)
{
    return gbk("<html><head><title>店铺宝贝</title></head><body>") + countMarkup + items +
           "</body></html>";
}

// Writes two links to the same item, the second with an extra parameter. One call must still add
// one line to the list, so each use also tests the removal of duplicates within a page.
std::string taobaoItem(const std::string& id)
{
    return "<dl class=\"item\"><a href=\"//item.taobao.com/item.htm?id=" + id +
           "\">x</a><a href=\"//item.taobao.com/item.htm?id=" + id + "&on_comment=1\">" +
           gbk("评论") + "</a></dl>\r\n";
}

// Runs the fetch button against the fixture proxy and records what the progress bar shows.
class StoreHarvestTest : public ::testing::Test
{
  protected:
    // The comparison serves both the expected lists in the tests and the observer, which uses it
    // to drop repeated states.
    struct Bar {
        int position;
        bool visible;
        bool operator==(const Bar&) const = default;
    };

    StoreHarvestTest() : proxy(server)
    {
        model->setObserver([this](StoreControl control) {
            if (control != StoreControl::StoreProgressBar)
                return;
            // bars is shared by the observer and takeBars(), which can run on different threads.
            std::lock_guard lock(mutex);
            const Bar bar{model->progress(), model->progressVisible()};
            // What the user sees: every position while visible, and the moment it hides.
            const bool lastVisible = !bars.empty() && bars.back().visible;
            // A hidden state counts only right after a visible one. For example, {5, false}, {5,
            // true}, {5, true}, {5, false}, {0, false} is recorded as {5, true}, {5, false}. With
            // bars empty, a hidden state is dropped as well.
            if ((bar.visible || lastVisible) && (bars.empty() || !(bars.back() == bar)))
                bars.push_back(bar);
        });
    }

    // Presses the fetch button with address typed and waits for the harvest.
    HarvestSummary fetch(const std::string& address, FetchStart expected = FetchStart::Started)
    {
        model->setText(StoreControl::StoreAddressBox, address);
        // The callback writes into this local by reference, so the function must not return before
        // waitIdle() has.
        HarvestSummary summary;
        EXPECT_EQ(
            StoreFetchClicked(model, runner, [&summary](const HarvestSummary& s) { summary = s; }),
            expected);
        runner.waitIdle();
        // Holds for every outcome tested through this helper: finished, failed, refused and
        // cancelled harvests all leave the button enabled.
        EXPECT_TRUE(model->fetchEnabled());
        return summary;
    }

    std::vector<Bar> takeBars()
    {
        std::lock_guard lock(mutex);
        // Empties the record, so the next harvest is compared on its own. A bar that was left
        // visible is then recorded again at its next notification, even if nothing changed.
        return std::exchange(bars, {});
    }

    std::string links() const { return model->text(StoreControl::StoreLinkBox); }

    // Must stay above proxy, which is constructed from it and has to be destroyed first.
    testing::FixtureServer server;
    testing::ProxyEnvironment proxy;
    std::shared_ptr<StoreLinkModel> model = std::make_shared<StoreLinkModel>();
    // bars and mutex are declared later and so are destroyed before the runner. A harvest still
    // running at teardown would reach them through the observer, so a test has to wait for its
    // workers itself.
    runtime::WorkerRunner runner;
    std::mutex mutex;
    std::vector<Bar> bars;
};

TEST_F(StoreHarvestTest, WalksEveryTaobaoPageOnceAndListsEachItemOnce)
{
    server.serve(kTaobaoShop + "/search.htm?search=y",
                 listingPage("<b class=\"page-info\">1/3</b>", taobaoItem("1") + taobaoItem("2")));
    // Page 2: https links, an item of page 1 again, and item 101 before item 10.
    server.serve(kTaobaoShop + "/search.htm?search=y&pageNo=2",
                 listingPage("<b class=\"page-info\">2/3</b>",
                             "<a href=\"https://item.taobao.com/item.htm?id=2\">"
                             "<a href=\"https://item.taobao.com/item.htm?id=3\">" +
                                 taobaoItem("101")));
    // Page 3: links inside script text with escaped quotes.
    server.serve(kTaobaoShop + "/search.htm?search=y&pageNo=3",
                 listingPage("<b class=\"page-info\">3/3</b>",
                             "<script>var h=\"<a href=\\\"//item.taobao.com/item.htm?id=10\\\">"
                             "\";</script>"));

    // Typed without a scheme and with a path and a query; the box must afterwards show just the
    // shop's root address.
    const HarvestSummary summary = fetch("shop123.taobao.com/some/path?x=1");
    EXPECT_EQ(model->text(StoreControl::StoreAddressBox), kTaobaoShop);
    EXPECT_TRUE(summary.firstPageRead);
    EXPECT_EQ(summary.pagesAnnounced, 3);
    EXPECT_EQ(summary.pagesWalked, 3);
    // Page 1 gives items 1 and 2, page 2 adds 3 and 101 while its 2 is a repeat, and page 3 adds
    // 10: five in all.
    EXPECT_EQ(summary.linksAdded, 5);
    // The order is that of discovery, not of the ids. Item 10 comes after 101 on purpose: the text
    // of its link is a prefix of the other, so a plain substring search for duplicates would lose
    // it.
    EXPECT_EQ(links(), kTaobaoItem + "1\r\n" + kTaobaoItem + "2\r\n" + kTaobaoItem + "3\r\n" +
                           kTaobaoItem + "101\r\n" + kTaobaoItem + "10\r\n");
    EXPECT_EQ(model->text(StoreControl::StoreCountLabel), gbk("共获得 5 个宝贝链接！"));
    EXPECT_TRUE(model->messages().empty());
    // The first page serves as page 1; no page is fetched twice.
    EXPECT_EQ(server.hits(kTaobaoShop + "/search.htm?search=y"), 1);
    EXPECT_EQ(server.hits(kTaobaoShop + "/search.htm?search=y&pageNo=1"), 0);
    EXPECT_EQ(server.hits(kTaobaoShop + "/search.htm?search=y&pageNo=2"), 1);
    EXPECT_EQ(server.hits(kTaobaoShop + "/search.htm?search=y&pageNo=3"), 1);
    // The bar shows 5, then 10, and then moves 90 / 3 = 30 for each page: 40, 70, 100, after which
    // it hides.
    EXPECT_EQ(takeBars(),
              (std::vector<Bar>{
                  {5, true}, {10, true}, {40, true}, {70, true}, {100, true}, {100, false}}));

    // The same shop again adds nothing.
    const HarvestSummary again = fetch(kTaobaoShop);
    // The pages are harvested anew, but their items are still in the list, so neither the list nor
    // the count grows.
    EXPECT_EQ(again.linksAdded, 0);
    EXPECT_EQ(model->linkCount(), 5);
    EXPECT_EQ(model->text(StoreControl::StoreCountLabel), gbk("共获得 5 个宝贝链接！"));

    // After a clear the same items are listed again and the count goes on.
    model->clickClear();
    EXPECT_EQ(fetch(kTaobaoShop).linksAdded, 5);
    // The count runs on across a clear, 5 + 5 = 10, while the box holds just the five new lines.
    EXPECT_EQ(model->linkCount(), 10);
    EXPECT_EQ(model->text(StoreControl::StoreCountLabel), gbk("共获得 10 个宝贝链接！"));
    EXPECT_EQ(links(), kTaobaoItem + "1\r\n" + kTaobaoItem + "2\r\n" + kTaobaoItem + "3\r\n" +
                           kTaobaoItem + "101\r\n" + kTaobaoItem + "10\r\n");
}

// The step is a whole number. With 7 pages it is 90 / 7 = 12, so the bar goes from 10 to 10 + 7 *
// 12 = 94 and the end of the walk lifts it to 100. With 95 pages it is 90 / 95 = 0, which leaves
// the bar where it was.
TEST_F(StoreHarvestTest, TheBarMovesByNinetyOverThePageCount)
{
    struct Case {
        const char* what;
        std::string count;
        int pages;
        std::vector<Bar> bars;
    };
    const std::vector<Case> cases = {
        {"seven pages",
         "1/7",
         7,
         {{5, true},
          {10, true},
          {22, true},
          {34, true},
          {46, true},
          {58, true},
          {70, true},
          {82, true},
          {94, true},
          {100, true},
          {100, false}}},
        {"no page", "1/0", 0, {{5, true}, {10, true}, {100, true}, {100, false}}},
        // Under one step per page the bar stays at 10 until the end.
        {"more than ninety pages", "1/95", 95, {{5, true}, {10, true}, {100, true}, {100, false}}},
    };
    // Only the first page exists: the missing pages are failed fetches, which the walk passes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Serves the same address in each case with another count. The link's id ends at the
        // ampersand, so it is listed as item 8 without the rest.
        server.serve(kTmallShop + "/search.htm?search=y",
                     listingPage("<span class=\"ui-page-s-len\">" + c.count + "</span>",
                                 "<a href=\"//detail.tmall.com/item.htm?id=8&abc\">"));
        const HarvestSummary summary = fetch("xyz.tmall.com");
        EXPECT_TRUE(summary.firstPageRead);
        // Counts the pages tried, not those that answered: seven, although only the first is
        // served.
        EXPECT_EQ(summary.pagesWalked, c.pages);
        EXPECT_EQ(takeBars(), c.bars);
        // With a count of 0 the link on the first page is not listed either, because links are
        // gathered in the walk over the pages and there is none to walk.
        EXPECT_EQ(links(), c.pages > 0 ? kTmallItem + "8\r\n" : "");
        // Without the clear, item 8 from the first case would still be in the box when the case
        // without pages expects it empty.
        model->clickClear();
    }
    // Pins the upper end of the walk: the last counted page is requested and the one after it is
    // not.
    EXPECT_EQ(server.hits(kTmallShop + "/search.htm?search=y&pageNo=95"), 1);
    EXPECT_EQ(server.hits(kTmallShop + "/search.htm?search=y&pageNo=96"), 0);
}

// The page served here does hold item links. That none is listed shows that the missing count
// alone ends the harvest before the walk.
TEST_F(StoreHarvestTest, ATmallOrTaobaoPageWithoutCountIsANetworkTimeOut)
{
    for (const std::string& shop : {kTmallShop, kTaobaoShop}) {
        SCOPED_TRACE(shop);
        // Messages pile up in the model over both shops, so the check is for one more than before.
        const std::size_t before = model->messages().size();
        server.serve(shop + "/search.htm?search=y",
                     listingPage("", "<a href=\"//item.taobao.com/item.htm?id=4\">"
                                     "<a href=\"//detail.tmall.com/item.htm?id=4\">"));
        const HarvestSummary summary = fetch(shop);
        EXPECT_FALSE(summary.firstPageRead);
        EXPECT_EQ(summary.pagesWalked, 0);
        ASSERT_EQ(model->messages().size(), before + 1);
        EXPECT_EQ(model->messages().back().text, gbk("网络超时，请重试！"));
        EXPECT_EQ(model->messages().back().caption, gbk("信息："));
        EXPECT_EQ(links(), "");
        // The bar is left visible at 5 (and is there already for the second shop).
        EXPECT_EQ(takeBars(), (std::vector<Bar>{{5, true}}));
        EXPECT_EQ(server.hits(shop + "/search.htm?search=y&pageNo=1"), 0);
    }
    // A shop that does not answer at all: the same message.
    server.serve(kTaobaoShop + "/search.htm?search=y", "", 503);
    // The 503 answer carries no page at all, yet the outcome is the same as for a page without a
    // count.
    EXPECT_FALSE(fetch(kTaobaoShop).firstPageRead);
    EXPECT_EQ(model->messages().back().text, gbk("网络超时，请重试！"));
}

TEST_F(StoreHarvestTest, A1688ShopWithoutCountIsOnePageAndTheBarStays)
{
    server.serve(kAlibabaShop + "/page/offerlist.htm",
                 listingPage("", "<a href=\"//detail.1688.com/offer/523.html?s=1\">"
                                 "<a href=\"https://detail.1688.com/offer/524.html\">"
                                 "<a href=\"http://detail.1688.com/offer/523.html\">"));
    // The three links name two items. Scheme and query are dropped from the comparison, so the
    // second link to 523 adds nothing.
    const HarvestSummary summary = fetch("abc.1688.com/");
    EXPECT_TRUE(summary.firstPageRead);
    EXPECT_EQ(summary.pagesWalked, 1);
    EXPECT_EQ(links(), kAlibabaItem + "523.html\r\n" + kAlibabaItem + "524.html\r\n");
    // Without a count the step to 10 is missing: the bar goes from 5 by 90 for the single page to
    // 95, then to 100. No hidden state follows, unlike on the other sites.
    EXPECT_EQ(takeBars(), (std::vector<Bar>{{5, true}, {95, true}, {100, true}}));
    EXPECT_EQ(server.hits(kAlibabaShop + "/page/offerlist.htm?pageNum=1"), 0);
    EXPECT_TRUE(model->messages().empty());
}

TEST_F(StoreHarvestTest, A1688ShopWalksTheCountedPages)
{
    server.serve(kAlibabaShop + "/page/offerlist.htm",
                 listingPage("<em class=\"page-count\">2</em>",
                             "<a href=\"//detail.1688.com/offer/1.html\">"));
    server.serve(kAlibabaShop + "/page/offerlist.htm?pageNum=2",
                 listingPage("<em class=\"page-count\">2</em>",
                             "<a href=\"//detail.1688.com/offer/2.html\">"));
    const HarvestSummary summary = fetch(kAlibabaShop);
    EXPECT_EQ(summary.pagesWalked, 2);
    EXPECT_EQ(links(), kAlibabaItem + "1.html\r\n" + kAlibabaItem + "2.html\r\n");
    // Two counted pages move the bar by 90 / 2 = 45 each, from 10 to 55 and 100. It stays visible
    // at the end here too.
    EXPECT_EQ(takeBars(), (std::vector<Bar>{{5, true}, {10, true}, {55, true}, {100, true}}));
}

TEST_F(StoreHarvestTest, AFailedFirst1688PageStillWalksItAndReportsTheFailure)
{
    // Nothing is served for this shop, so the fixture answers 404. Where a Taobao or Tmall shop
    // would stop with a message box, the single page is still walked and the failure goes into the
    // summary.
    const HarvestSummary summary = fetch(kAlibabaShop);
    EXPECT_FALSE(summary.firstPageRead);
    EXPECT_EQ(summary.pagesWalked, 1);
    // The page is named with the reason its fetch failed.
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].address, kAlibabaShop + "/page/offerlist.htm");
    EXPECT_EQ(summary.failures[0].reason, "HTTP 404");
    EXPECT_EQ(links(), "");
    EXPECT_TRUE(model->messages().empty());
}

TEST_F(StoreHarvestTest, AddressesAreCheckedBeforeAnyFetch)
{
    const std::string example = gbk("店铺地址输入示例：\r\n天猫店铺：http://xyz.tmall.com\r\n"
                                    "淘宝店铺：http://shop123.taobao.com\r\n"
                                    "1688店铺：http://abc.1688.com");
    struct Case {
        std::string typed;
        std::string message;
        std::string boxAfter;
    };
    const std::vector<Case> cases = {
        {"", gbk("店铺地址不能不输入的！"), ""},
        {"www.example.com/shop", gbk("请输入正确的店铺地址？！\r\n\r\n") + example,
         "http://www.example.com/shop"},
        {"http://", gbk("请输入正确的店铺地址？！\r\n\r\n") + example, "http://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A refused start runs no worker, so the wait inside fetch() has nothing to wait for.
        fetch(c.typed, FetchStart::Refused);
        EXPECT_EQ(model->messages().back().text, c.message);
        EXPECT_EQ(model->text(StoreControl::StoreAddressBox), c.boxAfter);
    }
    // One message for each refused address, and none besides.
    EXPECT_EQ(model->messages().size(), cases.size());
    EXPECT_TRUE(takeBars().empty());
}

TEST_F(StoreHarvestTest, ADisabledFetchButtonStartsNothing)
{
    model->setFetchEnabled(false);
    model->setText(StoreControl::StoreAddressBox, kTaobaoShop);
    // Called directly, since fetch() expects the button to be enabled afterwards. A busy start
    // must leave it disabled, as the harvest that would enable it again is not this one.
    EXPECT_EQ(StoreFetchClicked(model, runner), FetchStart::Busy);
    runner.waitIdle();
    EXPECT_FALSE(model->fetchEnabled());
    EXPECT_EQ(server.hits(kTaobaoShop + "/search.htm?search=y"), 0);
    EXPECT_TRUE(model->messages().empty());
}

TEST_F(StoreHarvestTest, ClosingTheWindowStopsTheWalkBeforeTheNextPage)
{
    server.serve(kTaobaoShop + "/search.htm?search=y",
                 listingPage("<b class=\"page-info\">1/3</b>", taobaoItem("1")));
    server.serve(kTaobaoShop + "/search.htm?search=y&pageNo=2",
                 listingPage("<b class=\"page-info\">2/3</b>", taobaoItem("2")));
    // The window closes as the first link arrives, while the harvest is on page 1.
    int callsAfterClose = 0;
    // Replaces the fixture's observer, so no bar states are recorded in this test. The new one
    // calls back into the model, which has to allow that during a notification.
    model->setObserver([&](StoreControl control) {
        // Tested before the close below, so the link notification that closes the model is not
        // counted itself.
        if (model->closed())
            ++callsAfterClose;
        if (control == StoreControl::StoreLinkBox)
            model->close();
    });
    const HarvestSummary summary = fetch(kTaobaoShop);
    EXPECT_TRUE(summary.cancelled);
    // Page 1 still counts as walked, and its link stays in the box; the cancellation takes effect
    // before page 2 is requested.
    EXPECT_EQ(summary.pagesWalked, 1);
    EXPECT_EQ(server.hits(kTaobaoShop + "/search.htm?search=y&pageNo=2"), 0);
    EXPECT_EQ(links(), kTaobaoItem + "1\r\n");
    // Only the close itself reached the observer once the model was closed.
    EXPECT_EQ(callsAfterClose, 1);
    // A closed window starts no harvest that writes anywhere.
    EXPECT_FALSE(fetch(kTaobaoShop).firstPageRead);
    // The press after the close still returned Started, as fetch() expects by default, but sent no
    // request: the one hit is from the first harvest.
    EXPECT_EQ(server.hits(kTaobaoShop + "/search.htm?search=y"), 1);
}

} // namespace
} // namespace taotu::store
