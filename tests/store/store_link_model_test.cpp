/*
 * Checks the model behind a link-collecting dialog without opening a window. The tests add
 * addresses, press its buttons through plain calls, and read back the texts, the count, the flags
 * and the recorded messages. An observer that appends to a vector or raises a counter shows which
 * controls were announced and in what order. Two tests also pass in a main window model, because
 * confirming hands the collected text to its URL list. After closing, the state can still be read
 * but notifications stop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "fixture/test_paths.h"
#include "store/store_link_model.h"

namespace taotu::store
{
namespace
{

using testing::gbk;

TEST(HasLine, ComparesWholeLines)
{
    struct Case {
        std::string text;
        std::string line;
        bool found;
    };
    // A plain substring search would report the first row as found, because "a?id=10" is the start
    // of "a?id=101". The third row guards the other end, where extra text stands before the match.
    // Both "\r\n" and a lone "\n" end a line, and the last line needs no break. The empty
    // remainder after a final break is not a line, so an empty search finds nothing in "a\r\n".
    const std::vector<Case> cases = {
        {"a?id=101\r\n", "a?id=10", false},
        {"a?id=101\r\na?id=10\r\n", "a?id=10", true},
        {"x a?id=10\r\n", "a?id=10", false},
        {"a?id=10", "a?id=10", true},
        {"b\na?id=10\nc", "a?id=10", true},
        {"", "a", false},
        {"a\r\n", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.line);
        EXPECT_EQ(HasLine(c.text, c.line), c.found);
    }
}

TEST(StoreLinkModel, StartsAsTheWindowIsCreated)
{
    StoreLinkModel model;
    EXPECT_EQ(model.linkCount(), 0);
    EXPECT_TRUE(model.fetchEnabled());
    EXPECT_FALSE(model.progressVisible());
    EXPECT_EQ(model.text(StoreControl::StoreLinkBox), "");
    EXPECT_EQ(model.text(StoreControl::StoreCountLabel), "");
    EXPECT_FALSE(model.closed());
}

TEST(StoreLinkModel, AddsEachAddressOnceAndCountsIt)
{
    StoreLinkModel model;
    std::vector<StoreControl> seen;
    model.setObserver([&](StoreControl c) { seen.push_back(c); });
    const std::string item = "http://item.taobao.com/item.htm?id=";
    EXPECT_TRUE(model.addLink(item + "101"));
    // Item 10 is another item, although its address is the start of item 101's.
    EXPECT_TRUE(model.addLink(item + "10"));
    // A refused duplicate changes neither text nor count and notifies nobody: three calls so far,
    // but only two addresses and four notifications, the label before the box each time.
    EXPECT_FALSE(model.addLink(item + "101"));
    EXPECT_EQ(model.text(StoreControl::StoreLinkBox), item + "101\r\n" + item + "10\r\n");
    EXPECT_EQ(model.linkCount(), 2);
    EXPECT_EQ(model.text(StoreControl::StoreCountLabel), gbk("共获得 2 个宝贝链接！"));
    EXPECT_EQ(seen, (std::vector<StoreControl>{
                        StoreControl::StoreCountLabel, StoreControl::StoreLinkBox,
                        StoreControl::StoreCountLabel, StoreControl::StoreLinkBox}));

    // A box the user edited without a final line break still gets one address per line.
    model.setText(StoreControl::StoreLinkBox, "typed by hand");
    EXPECT_TRUE(model.addLink(item + "7"));
    EXPECT_EQ(model.text(StoreControl::StoreLinkBox), "typed by hand\r\n" + item + "7\r\n");
}

TEST(StoreLinkModel, ClearEmptiesTheBoxesButKeepsTheCount)
{
    StoreLinkModel model;
    model.setText(StoreControl::StoreAddressBox, "http://shop123.taobao.com");
    model.addLink("http://item.taobao.com/item.htm?id=1");
    model.clickClear();
    EXPECT_EQ(model.text(StoreControl::StoreAddressBox), "");
    EXPECT_EQ(model.text(StoreControl::StoreLinkBox), "");
    // The count is kept apart from the box text, so an emptied box still goes with a count of 1.
    EXPECT_EQ(model.linkCount(), 1);
    EXPECT_EQ(model.text(StoreControl::StoreCountLabel), gbk("共获得 1 个宝贝链接！"));
    // The count goes on after a clear; the cleared address is new to the box.
    EXPECT_TRUE(model.addLink("http://item.taobao.com/item.htm?id=1"));
    EXPECT_EQ(model.text(StoreControl::StoreCountLabel), gbk("共获得 2 个宝贝链接！"));
}

TEST(StoreLinkModel, ConfirmWithoutLinksShowsAMessageAndStaysOpen)
{
    StoreLinkModel model;
    app::MainWindowModel mainWindow;
    // Taken from the model instead of assumed empty, so the later comparison proves that a refused
    // confirm leaves the main list alone.
    const std::string before = mainWindow.text(app::Control::UrlListBox);
    EXPECT_FALSE(model.clickConfirm(mainWindow));
    // ASSERT ends the test here if there is no message; the next lines would otherwise index an
    // empty vector.
    ASSERT_EQ(model.messages().size(), 1u);
    EXPECT_EQ(model.messages()[0].text, gbk("您还未获取一个链接呢！"));
    EXPECT_EQ(model.messages()[0].caption, gbk("信息："));
    EXPECT_FALSE(model.closed());
    EXPECT_EQ(mainWindow.text(app::Control::UrlListBox), before);
}

TEST(StoreLinkModel, ConfirmReplacesTheMainListAndCloses)
{
    StoreLinkModel model;
    app::MainWindowModel mainWindow;
    mainWindow.setText(app::Control::UrlListBox, "http://old.example/a.jpg\r\n");
    model.addLink("http://item.taobao.com/item.htm?id=1");
    model.addLink("http://item.taobao.com/item.htm?id=2");
    std::vector<StoreControl> seen;
    // Set only after both links are in, so that the vector records nothing but what confirming
    // announces: a single Window notification.
    model.setObserver([&](StoreControl c) { seen.push_back(c); });
    EXPECT_TRUE(model.clickConfirm(mainWindow));
    EXPECT_EQ(mainWindow.text(app::Control::UrlListBox),
              "http://item.taobao.com/item.htm?id=1\r\nhttp://item.taobao.com/item.htm?id=2\r\n");
    EXPECT_TRUE(model.closed());
    EXPECT_EQ(seen, std::vector<StoreControl>{StoreControl::Window});
}

TEST(StoreLinkModel, AClosedModelNeverCallsTheObserverAgain)
{
    StoreLinkModel model;
    int calls = 0;
    model.setObserver([&](StoreControl) { ++calls; });
    model.close();
    EXPECT_EQ(calls, 1); // the close itself
    model.addLink("http://item.taobao.com/item.htm?id=1");
    model.setProgress(50);
    model.showMessage("x");
    // A new observer set after the close stays silent too, which the next call would reveal by
    // raising the counter to 2.
    model.setObserver([&](StoreControl) { ++calls; });
    model.setFetchEnabled(true);
    EXPECT_EQ(calls, 1);
    // The state itself stays readable for whoever still holds the model.
    EXPECT_EQ(model.linkCount(), 1);
}

TEST(StoreLinkModel, TheFetchButtonIsClaimedOnce)
{
    StoreLinkModel model;
    // Claiming tests and disables the button in one call, so a second claim fails until the button
    // is enabled again.
    EXPECT_TRUE(model.claimFetch());
    EXPECT_FALSE(model.fetchEnabled());
    EXPECT_FALSE(model.claimFetch());
    model.setFetchEnabled(true);
    EXPECT_TRUE(model.claimFetch());
}

} // namespace
} // namespace taotu::store
