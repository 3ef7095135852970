#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "fixture/test_paths.h"

namespace taotu::testing
{
namespace
{

using app::Control;
using app::MainWindowModel;
using app::Option;

TEST(MainWindowModel, StartsInTheDesignedState)
{
    MainWindowModel m;
    EXPECT_EQ(m.text(Control::UrlListBox),
              gbk("复制淘宝、天猫、阿里的商品连接地址粘贴到此文本框里，每行一个。"));
    EXPECT_EQ(m.text(Control::StatusLabel),
              gbk("欢迎使用《岚舟淘宝图片搬家工具》，快速打造您的网络商城！"));
    EXPECT_EQ(m.text(Control::DownloadButton), gbk("立即下载"));
    EXPECT_EQ(m.text(Control::CounterLabel), app::texts().counterIdle);
    for (Control c : {Control::LogBox, Control::StyleSheetBox, Control::ScratchBox})
        EXPECT_TRUE(m.text(c).empty());
    EXPECT_EQ(m.progress(), 0);
    EXPECT_EQ(m.timerPeriod(), 0);
    EXPECT_TRUE(m.enabled(Control::UrlListBox));
    EXPECT_TRUE(m.enabled(Control::DownloadButton));
    const std::pair<Option, bool> start[] = {
        {Option::DownloadMainImages, true},  {Option::DownloadDetailImages, true},
        {Option::DownloadOtherImages, true}, {Option::SmartFolders, true},
        {Option::ShowItemTitle, false},      {Option::ExportCsvPackage, true},
        {Option::SeparatePackages, false},   {Option::CombinedPackage, true},
        {Option::StripHyperlinks, true},     {Option::AllPictures, false},
        {Option::DownloadVideo, true}};
    for (auto [option, on] : start) {
        // The option's number is printed on failure, since the loop would otherwise not tell which
        // row was wrong.
        EXPECT_EQ(m.checked(option), on) << static_cast<int>(option);
        EXPECT_TRUE(m.optionEnabled(option));
    }
}

TEST(MainWindowModel, OptionInterplayIsOneWay)
{
    {
        MainWindowModel m;
        // ShowItemTitle starts unchecked, so it is switched on first; otherwise the check that
        // SmartFolders takes it down would pass on the starting value alone.
        m.clickOption(Option::ShowItemTitle);
        m.clickOption(Option::SmartFolders); // off
        EXPECT_FALSE(m.checked(Option::SmartFolders));
        EXPECT_FALSE(m.checked(Option::ExportCsvPackage));
        EXPECT_FALSE(m.checked(Option::ShowItemTitle));
        EXPECT_FALSE(m.optionEnabled(Option::SeparatePackages));
        EXPECT_FALSE(m.optionEnabled(Option::CombinedPackage));
        m.clickOption(Option::ShowItemTitle); // on again: SmartFolders back, package stays off
        EXPECT_TRUE(m.checked(Option::SmartFolders));
        EXPECT_FALSE(m.checked(Option::ExportCsvPackage));
        EXPECT_TRUE(m.checked(Option::CombinedPackage)); // radios keep their selection
    }
    {
        MainWindowModel m;
        // ExportCsvPackage and StripHyperlinks start checked, so this one click has to switch both
        // off along with the detail images.
        m.clickOption(Option::DownloadDetailImages); // off
        EXPECT_FALSE(m.checked(Option::ExportCsvPackage));
        EXPECT_FALSE(m.checked(Option::StripHyperlinks));
        EXPECT_FALSE(m.optionEnabled(Option::CombinedPackage));
        m.clickOption(Option::StripHyperlinks); // on: does not bring description pictures back
        EXPECT_FALSE(m.checked(Option::DownloadDetailImages));
        m.clickOption(Option::ExportCsvPackage); // on: brings them back and enables the radios
        EXPECT_TRUE(m.checked(Option::DownloadDetailImages));
        EXPECT_TRUE(m.optionEnabled(Option::SeparatePackages));
        EXPECT_TRUE(m.checked(Option::StripHyperlinks));
    }
    {
        MainWindowModel m;
        // The two package options behave as radio buttons: checking one unchecks the other.
        m.clickOption(Option::SeparatePackages);
        EXPECT_TRUE(m.checked(Option::SeparatePackages));
        EXPECT_FALSE(m.checked(Option::CombinedPackage));
        // In the first block a click that switched SmartFolders off took ExportCsvPackage with it;
        // setChecked changes the option without that effect.
        m.setChecked(Option::SmartFolders, false); // from code: no handler runs
        EXPECT_TRUE(m.checked(Option::ExportCsvPackage));
    }
}

TEST(MainWindowModel, ListPlaceholderAndBlankLineTidying)
{
    const std::string placeholder = app::texts().urlListPlaceholder;
    // focusIn picks the handler: true runs urlListFocusIn, false urlListFocusOut. The placeholder
    // is recognised only as the exact whole text, so one byte more makes it a list to keep. On
    // focus out a run of CR LF shrinks to one but does not vanish: the five between A and B become
    // one, and two at the start leave one, so the first line can stay blank.
    struct Case {
        const char* what;
        std::string before;
        bool focusIn;
        std::string after;
    } cases[] = {
        {"focus in empties the placeholder", placeholder, true, ""},
        {"focus in keeps a list one byte off", placeholder + "x", true, placeholder + "x"},
        {"focus out of an empty list restores it", "", false, placeholder},
        {"runs of breaks collapse", "A\r\n\r\n\r\n\r\n\r\nB", false, "A\r\nB"},
        {"a single leading break stays", "\r\nA", false, "\r\nA"},
        {"two leading breaks leave one", "\r\n\r\nA\r\n\r\n", false, "\r\nA\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindowModel m;
        m.setText(Control::UrlListBox, c.before);
        c.focusIn ? m.urlListFocusIn() : m.urlListFocusOut();
        EXPECT_EQ(m.text(Control::UrlListBox), c.after);
    }
    // A double click empties even a list of the user's own, which focus in would keep.
    MainWindowModel m;
    m.setText(Control::UrlListBox, "A");
    m.urlListDoubleClick();
    EXPECT_TRUE(m.text(Control::UrlListBox).empty());
}

TEST(MainWindowModel, DroppedFiles)
{
    TempFolder dir;
    const std::string txt = (dir.path() / "list.txt").string();
    // Binary mode keeps the line ends as written, one LF and one CR LF, on every platform. The
    // temporary stream closes at the end of the statement, so the file is complete before it is
    // dropped.
    std::ofstream(txt, std::ios::binary) << "http://a/1.jpg\nhttp://b/2.jpg\r\n";
    const std::string placeholder = app::texts().urlListPlaceholder;
    // A text file is read and its lines replace the list, while a .csv path is itself put into the
    // list, so goods.csv need not exist. The ending is matched by case: neither L.TXT nor gone.txt
    // exists, yet the first leaves the list alone and the second empties it. Several dropped paths
    // arrive as lines ending in CR LF.
    struct Case {
        const char* what;
        std::string before;
        std::string drop;
        std::string after;
    } cases[] = {
        {"a text file replaces the list, LF becoming CR LF", "old", txt,
         "http://a/1.jpg\r\nhttp://b/2.jpg\r\n"},
        {"a package onto the placeholder", placeholder, "/x/goods.csv", "/x/goods.csv"},
        {"a package onto a list", "A", "/x/goods.csv", "A\r\n/x/goods.csv"},
        {"capital TXT changes nothing", "A", (dir.path() / "L.TXT").string(), "A"},
        {"a folder changes nothing", "A", dir.str(), "A"},
        {"two files change nothing", "A", txt + "\r\n" + txt + "\r\n", "A"},
        {"an unreadable text file empties the list", "A", (dir.path() / "gone.txt").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindowModel m;
        m.setText(Control::UrlListBox, c.before);
        m.dropFiles(c.drop);
        EXPECT_EQ(m.text(Control::UrlListBox), c.after);
    }
}

TEST(MainWindowModel, StyleSheetBoxAlwaysReadsEmptyAndObserverSeesEveryChange)
{
    MainWindowModel m;
    std::vector<Control> seen;
    m.setObserver([&](Control c) { seen.push_back(c); });
    m.appendText(Control::StyleSheetBox, "http://x/a.css\r\n\r\n");
    m.setText(Control::StyleSheetBox, "typed");
    EXPECT_TRUE(m.text(Control::StyleSheetBox).empty());
    m.appendText(Control::LogBox, "one\r\n");
    m.appendText(Control::LogBox, "two");
    // The argument is a byte offset: "one" with its CR LF takes 5 bytes, so 5 is where "two"
    // begins. An offset beyond the end gives empty text.
    EXPECT_EQ(m.logFrom(5), "two");
    EXPECT_EQ(m.logFrom(99), "");
    m.logDoubleClick();
    EXPECT_TRUE(m.text(Control::LogBox).empty());
    // Both writes to StyleSheetBox are reported although the box still reads empty. The last
    // LogBox entry comes from the double click that cleared the log, and reading adds none.
    EXPECT_EQ(seen, (std::vector<Control>{Control::StyleSheetBox, Control::StyleSheetBox,
                                          Control::LogBox, Control::LogBox, Control::LogBox}));
}

TEST(MainWindowModel, ConcurrentWritersAndReadersStayConsistent)
{
    MainWindowModel m;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            m.appendText(Control::LogBox, "0123456789\r\n");
            // The remainder runs from 0 to 100, the bound the reading loop checks.
            m.setProgress(i % 101);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const auto log = m.text(Control::LogBox);
        // Each append is 12 bytes, ten digits and CR LF, so any other remainder would mean that a
        // reader saw an append half done.
        ASSERT_EQ(log.size() % 12, 0u);
        ASSERT_LE(m.progress(), 100);
    }
    // The final size is certain only after the join: 2000 appends of 12 bytes are 24000, and a
    // smaller size would mean a lost append.
    writer.join();
    EXPECT_EQ(m.text(Control::LogBox).size(), 2000u * 12);
}

} // namespace
} // namespace taotu::testing

namespace taotu::testing
{
namespace
{

TEST(MainWindowModelPace, TheSignInSettingsLineTellsThePaceOfItemPages)
{
    using std::chrono::milliseconds;
    app::MainWindowModel m;
    EXPECT_EQ(m.paceLine(), gbk("商品页间隔：不等待"));
    const struct {
        runtime::PaceSettings pace;
        const char* line;
    } cases[] = {
        {runtime::kPersonsPace, "商品页间隔：1～3 秒"},
        {{milliseconds(2000), milliseconds(2000)}, "商品页间隔：2 秒"},
        {{milliseconds(500), milliseconds(1250)}, "商品页间隔：0.5～1.25 秒"},
        {{milliseconds(0), milliseconds(0)}, "商品页间隔：不等待"},
    };
    for (const auto& c : cases) {
        m.setPace(c.pace);
        EXPECT_EQ(m.pace(), c.pace);
        EXPECT_EQ(m.paceLine(), gbk(c.line)) << c.line;
    }
}

} // namespace
} // namespace taotu::testing
