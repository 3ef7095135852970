#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <regex>
#include <set>
#include <thread>

#include "app/text_catalogue.h"
#include "batch/batch_harness.h"
#include "batch/picture_fetch.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;

std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The one batch folder made under a save root.
fs::path onlyBatchFolder(const fs::path& root)
{
    auto all = entries(root);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? fs::path{} : all.front();
}

// A file of the line that could not be written, with the system's error number.
batch::Outcome writeFailed(int error)
{
    batch::Outcome o;
    o.kind = batch::OutcomeKind::WriteFailed;
    o.subject = "/nowhere/x.jpg";
    o.error = error;
    return o;
}

std::string u8(const std::string& gbkText)
{
    return runtime::GbkToUtf8Lossy(gbkText);
}

class BatchDriverTest : public ::testing::Test
{
  protected:
    FixtureServer server;
    TempFolder save;
    BatchHarness h;
};

TEST(LineList, SplitsLikeTxtSplitAtEveryLineBreak)
{
    for (const std::string text : {"", "a", "a\r\n", "a\r\nb", "\r\na\r\n\r\nb\r\n", "\r\n",
                                   "\r\n\r\n", "a\rb\nc\r\n\r", "x.jpg\r\n\r\ny.jpg"}) {
        SCOPED_TRACE(text);
        const runtime::TextList expected = runtime::TxtSplit(text, "\r\n");
        const batch::LineList lines{text};
        ASSERT_EQ(lines.size(), expected.size());
        EXPECT_EQ(lines.empty(), expected.empty());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(lines[i], expected[i]) << i;
    }
}

TEST_F(BatchDriverTest, ThreePicturesLandInOneBatchFolderWithTheirBytes)
{
    server.serve("/p/a.jpg", "JPEG-A");
    server.serve("/p/b.gif", std::string("GIF\0B", 5));
    server.serve("/p/c.png", "PNG-C");
    const std::string list = server.url("/p/a.jpg") + "\r\n" + server.url("/p/b.gif") + "\r\n" +
                             server.url("/p/c.png") + "\r\n";
    ASSERT_TRUE(h.run(list, save.str()));

    const fs::path folder = onlyBatchFolder(save.path());
    EXPECT_TRUE(
        std::regex_match(folder.filename().string(), std::regex("[0-9]{8,14}共淘图3个地址")))
        << folder.filename();
    EXPECT_EQ(readFile(folder / "a.jpg"), "JPEG-A");
    EXPECT_EQ(readFile(folder / "b.gif"), std::string("GIF\0B", 5));
    EXPECT_EQ(readFile(folder / "c.png"), "PNG-C");
    EXPECT_EQ(entries(folder).size(), 3u);

    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)), "（3/3）全部下载完毕！");
    // Picture lines are logged run together, without line breaks.
    EXPECT_EQ(h.model.text(Control::LogBox),
              server.url("/p/a.jpg") + server.url("/p/b.gif") + server.url("/p/c.png"));
    EXPECT_EQ(h.model.text(Control::CounterLabel), app::texts().counterIdle);
    EXPECT_EQ(u8(h.model.text(Control::DownloadButton)), "立即下载");
    EXPECT_TRUE(h.model.enabled(Control::UrlListBox));
    EXPECT_TRUE(h.model.enabled(Control::DownloadButton));
    EXPECT_EQ(h.model.timerPeriod(), 0);
    EXPECT_EQ(h.driver.filesWritten(), 3);
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
    EXPECT_EQ(h.driver.state().progressText, "3/3");
    EXPECT_TRUE(h.driver.state().batchFolderName.empty());

    // The first batch since start shows nothing between the brackets until the first line runs;
    // every picture line shows its own count.
    const auto statuses = h.statusLog();
    ASSERT_GE(statuses.size(), 3u);
    const std::string name = folder.filename().string();
    EXPECT_EQ(u8(statuses[0]), "（）正在创建文件夹名为：" + name);
    EXPECT_EQ(u8(statuses[1]), "（）文件夹：《" + name + "》已创建成功！");
    EXPECT_EQ(u8(statuses[2]), "（1/3）正在下载，请稍等……");
    // Every picture line runs 50, then the hand-back's 100 and 0.
    const std::vector<int> perLine{50, 100, 100, 0};
    std::vector<int> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), perLine.begin(), perLine.end());
    EXPECT_EQ(h.progressLog(), expected);
}

TEST_F(BatchDriverTest, ALaterBatchShowsThePreviousCountWhileItsFolderIsMade)
{
    server.serve("/one.jpg", "1");
    ASSERT_TRUE(h.run(server.url("/one.jpg"), save.str()));
    TempFolder second;
    ASSERT_TRUE(h.run(server.url("/one.jpg"), second.str()));
    const auto statuses = h.statusLog();
    const std::string name = onlyBatchFolder(second.path()).filename().string();
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), gbk("（1/1）正在创建文件夹名为：" + name)),
        statuses.end());
}

TEST_F(BatchDriverTest, StartChecksRefuseWithTheirMessageAndTouchNothing)
{
    struct Case {
        const char* what;
        std::vector<Option> untick;
        bool placeholder;
        std::string message;
    } cases[] = {
        {"no picture option, package alone",
         {Option::DownloadMainImages, Option::DownloadDetailImages, Option::DownloadOtherImages},
         false,
         "您还未选择要下载的是主图或细节图或其他图片呢！？"},
        {"list holds only its placeholder", {}, true, "宝贝链接还未输入！"},
        {"list without a full stop", {}, false, "宝贝链接还未输入！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BatchHarness local;
        for (Option o : c.untick)
            local.model.setChecked(o, false);
        if (c.placeholder) {
            local.model.setText(Control::SaveFolderBox, save.str());
            ASSERT_TRUE(local.press());
        } else {
            ASSERT_TRUE(local.run(c.untick.empty() ? "no-dot-here" : "http://x/a.jpg", save.str()));
        }
        const auto messages = local.model.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(u8(messages[0].text), c.message);
        EXPECT_EQ(u8(messages[0].caption), "信息：");
        EXPECT_TRUE(entries(save.path()).empty());
        EXPECT_TRUE(local.model.enabled(Control::UrlListBox));
        EXPECT_EQ(local.model.timerPeriod(), 0);
        EXPECT_TRUE(local.statusLog().empty());
    }
}

TEST_F(BatchDriverTest, LinesGoToTheWorkerTheirEndingNames)
{
    std::mutex m;
    std::vector<std::string> itemLines, csvLines;
    h.driver.setItemWorker([&](const batch::BatchContext&, batch::LineRun& run) {
        std::lock_guard lock(m);
        itemLines.push_back(run.text());
        h.driver.HandBack();
    });
    h.driver.setCsvPackageWorker([&](const batch::BatchContext&, batch::LineRun& run) {
        std::lock_guard lock(m);
        csvLines.push_back(run.text());
        h.driver.HandBack();
    });
    server.serve("/w/x.jpg", "WEBP-ORIGINAL");
    const std::string list = "\r\n" + server.url("/w/x.jpg_.webp") + "\r\n" +
                             server.url("/w/Y.JPG") + "\r\n" + server.url("/w/z.jpg?size=1") +
                             "\r\n\r\n" + "C:/exports/goods.csv" + "\r\n" + "_.webp" + "\r\n" +
                             "http://item.taobao.com/item.htm?id=1" + "\r\n";
    ASSERT_TRUE(h.run(list, save.str()));
    const fs::path folder = onlyBatchFolder(save.path());
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[0-9]+共淘图8个地址")));
    // x.jpg_.webp is saved as x.jpg, fetched from the address without "_.webp".
    EXPECT_EQ(readFile(folder / "x.jpg"), "WEBP-ORIGINAL");
    EXPECT_EQ(entries(folder).size(), 1u);
    EXPECT_EQ(itemLines,
              (std::vector<std::string>{server.url("/w/Y.JPG"), server.url("/w/z.jpg?size=1"),
                                        "http://item.taobao.com/item.htm?id=1"}));
    EXPECT_EQ(csvLines, std::vector<std::string>{"C:/exports/goods.csv"});
    EXPECT_EQ(h.model.text(Control::LogBox), server.url("/w/x.jpg"));
    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)), "（8/8）全部下载完毕！");
}

TEST_F(BatchDriverTest, ListenersHearEveryPressAndTheEndOfEveryBatchThatRan)
{
    struct Counting : batch::BatchListener {
        std::vector<std::string> heard;
        void batchStarted() override { heard.push_back("started"); }
        void batchEnded() override { heard.push_back("ended"); }
    } listener;
    h.driver.addBatchListener(&listener);
    h.driver.setItemWorker([&](const batch::BatchContext&, batch::LineRun&) {
        // A worker runs between the two.
        listener.heard.push_back("item");
        h.driver.HandBack();
    });
    ASSERT_TRUE(h.run("http://item.taobao.com/item.htm?id=1", save.str()));
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"started", "item", "ended"}));

    // A press the start checks refuse still starts afresh (the combined package is emptied), but
    // no batch ran, so none ends.
    listener.heard.clear();
    ASSERT_TRUE(h.run("no-dot-here", save.str()));
    EXPECT_EQ(listener.heard, std::vector<std::string>{"started"});
}

TEST_F(BatchDriverTest, APictureAlreadyInTheFolderIsLoggedButNotFetchedOrCounted)
{
    server.serve("/same.jpg", "NEW");
    // Two lines naming the same file: the second finds the first one's file.
    const std::string list = server.url("/same.jpg") + "\r\n" + server.url("/same.jpg");
    ASSERT_TRUE(h.run(list, save.str()));
    EXPECT_EQ(server.hits("/same.jpg"), 1);
    EXPECT_EQ(h.driver.filesWritten(), 1);
    EXPECT_EQ(h.model.text(Control::LogBox), server.url("/same.jpg") + server.url("/same.jpg"));
}

TEST_F(BatchDriverTest, FailedFetchesWriteNothingAndAreLoggedAndCounted)
{
    runtime::WebLimits quick = h.driver.webSession().limits();
    // Long enough that only the silent picture stalls, on a loaded machine and under sanitizers.
    quick.stallTimeout = std::chrono::milliseconds(3000);
    quick.maxBodyBytes = 256 * 1024;
    h.driver.webSession().setLimits(quick);

    server.serve("/missing.jpg", "<html>not found</html>", 404, "text/html");
    server.serve("/empty.jpg", "");
    server.redirect("/passwd.jpg", "file:///etc/passwd");
    server.endless("/endless.jpg");
    server.silent("/silent.jpg");
    server.serve("/good.jpg", "GOOD");
    const std::vector<std::string> paths{"/missing.jpg", "/empty.jpg",  "/passwd.jpg",
                                         "/endless.jpg", "/silent.jpg", "/good.jpg"};
    std::string list;
    for (const auto& p : paths)
        list += server.url(p) + "\r\n";
    ASSERT_TRUE(h.run(list, save.str()));

    const fs::path folder = onlyBatchFolder(save.path());
    EXPECT_EQ(entries(folder), std::vector<fs::path>{folder / "good.jpg"});
    EXPECT_EQ(h.driver.fetchesFailed(), 5);
    EXPECT_EQ(h.driver.filesWritten(), 1);
    // Each failure says why right after its address.
    const std::string log = u8(h.model.text(Control::LogBox));
    const std::map<std::string, std::string> reasons{
        {"/missing.jpg", "（下载失败：HTTP 404）"},
        {"/empty.jpg", "（下载失败：内容为空）"},
        {"/passwd.jpg", "（下载失败：地址无效）"},
        {"/endless.jpg", "（下载失败：超过大小上限）"},
        {"/silent.jpg", "（下载失败：传输停滞超时，限时3秒）"},
        {"/good.jpg", ""}};
    for (const auto& p : paths) {
        const std::string expected = server.url(p) + reasons.at(p);
        EXPECT_NE(log.find(expected), std::string::npos) << p << "\n" << log;
    }
    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)), "（6/6）全部下载完毕！");

    // Nothing stands in the failed picture's place, so a later batch fetches it again.
    server.serve("/missing.jpg", "FOUND");
    BatchHarness again;
    TempFolder other;
    ASSERT_TRUE(again.run(server.url("/missing.jpg"), other.str()));
    EXPECT_EQ(readFile(onlyBatchFolder(other.path()) / "missing.jpg"), "FOUND");
}

TEST_F(BatchDriverTest, EverySavedPictureReachesThePicturePanelInOrderAndNoFailedOne)
{
    server.serve("/p/first.jpg", "FIRST");
    server.serve("/p/gone.png", "<html>not found</html>", 404, "text/html");
    server.serve("/p/last.png", "LAST");
    // The panel's picture as the model holds it at each of its changes.
    std::mutex mutex;
    std::vector<app::SavedPicture> shown;
    h.model.setObserver([&](Control control) {
        if (control != Control::PicturePanel)
            return;
        const app::SavedPicture saved = h.model.lastSavedPicture();
        std::lock_guard lock(mutex);
        shown.push_back(saved);
    });
    EXPECT_TRUE(h.model.lastSavedPicture().path.empty());
    const std::string list = server.url("/p/first.jpg") + "\r\n" + server.url("/p/gone.png") +
                             "\r\n" + server.url("/p/last.png") + "\r\n" +
                             server.url("/p/first.jpg");
    ASSERT_TRUE(h.run(list, save.str()));

    h.model.setObserver({});
    const fs::path folder = onlyBatchFolder(save.path());
    // The failed picture and the one already in the folder never reach the panel.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(u8(shown[0].path), (folder / "first.jpg").string());
    EXPECT_EQ(shown[0].address, server.url("/p/first.jpg"));
    EXPECT_EQ(u8(shown[1].path), (folder / "last.png").string());
    EXPECT_EQ(shown[1].address, server.url("/p/last.png"));
    EXPECT_EQ(u8(h.model.lastSavedPicture().path), (folder / "last.png").string());
}

TEST(LineOutput, APictureSavedByALineRunAheadReachesThePanelInItsTurn)
{
    app::MainWindowModel model;
    batch::LineOutput output(model, /*heldBack=*/true);
    auto picture = [](batch::OutcomeKind kind, const std::string& name) {
        batch::Outcome o;
        o.kind = kind;
        o.subject = "http://img.alicdn.com/" + name;
        o.path = "/batch/item/" + name;
        return o;
    };
    output.show(picture(batch::OutcomeKind::Saved, "1.jpg"));
    output.show(picture(batch::OutcomeKind::Saved, "2.jpg"));
    output.show(picture(batch::OutcomeKind::FetchFailed, "3.jpg"));
    output.show(picture(batch::OutcomeKind::Skipped, "4.jpg"));
    EXPECT_TRUE(model.lastSavedPicture().path.empty());

    std::vector<std::string> shown;
    model.setObserver([&](Control control) {
        if (control == Control::PicturePanel)
            shown.push_back(model.lastSavedPicture().path);
    });
    output.release();
    EXPECT_EQ(shown, (std::vector<std::string>{"/batch/item/1.jpg", "/batch/item/2.jpg"}));
    EXPECT_EQ(model.lastSavedPicture().address, "http://img.alicdn.com/2.jpg");

    // From its turn on, a saved picture goes straight to the model.
    output.show(picture(batch::OutcomeKind::Saved, "5.jpg"));
    EXPECT_EQ(model.lastSavedPicture().path, "/batch/item/5.jpg");
    output.show(picture(batch::OutcomeKind::WriteFailed, "6.jpg"));
    EXPECT_EQ(model.lastSavedPicture().path, "/batch/item/5.jpg");
    model.setObserver({});
}

TEST_F(BatchDriverTest, AnUnusableSaveFolderStopsTheBatchBeforeItStarts)
{
    const fs::path file = save.path() / "not-a-folder";
    std::ofstream(file) << "x";
    // The message says why the folder could not be made.
    const std::pair<std::string, std::string> roots[] = {
        {(save.path() / "missing" / "deeper").string(), "（文件夹不存在）"},
        {file.string(), "（文件夹不存在）"},
        {"", "（文件夹不存在）"}};
    for (const auto& [root, reason] : roots) {
        SCOPED_TRACE(root);
        BatchHarness local;
        ASSERT_TRUE(local.run("http://127.0.0.1:9/a.jpg", root));
        const auto messages = local.model.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(u8(messages[0].text), "保存位置无法创建文件夹，请重新选择保存位置！" + reason);
        EXPECT_TRUE(local.model.enabled(Control::UrlListBox));
        EXPECT_FALSE(local.driver.running());
        EXPECT_EQ(local.model.timerPeriod(), 0);
    }
    EXPECT_FALSE(fs::exists(save.path() / "missing"));
}

TEST_F(BatchDriverTest, SaveRootWithOrWithoutTrailingSeparatorGivesOneFolder)
{
    server.serve("/s.jpg", "S");
    ASSERT_TRUE(h.run(server.url("/s.jpg"), save.str() + "/"));
    const fs::path folder = onlyBatchFolder(save.path());
    EXPECT_EQ(readFile(folder / "s.jpg"), "S");
}

TEST_F(BatchDriverTest, ASecondPressWhileABatchRunsIsIgnored)
{
    std::mutex m;
    std::condition_variable cv;
    int itemRuns = 0;
    h.driver.setItemWorker([&](const batch::BatchContext&, batch::LineRun&) {
        // The worker presses the button again, as a user would while picture lines leave it
        // enabled, and waits until the window thread has handled that press.
        bool handled = false;
        h.loop.post([&] {
            h.model.setEnabled(Control::DownloadButton, true);
            h.model.clickDownload();
            std::lock_guard lock(m);
            handled = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return handled; });
        ++itemRuns;
        lock.unlock();
        h.driver.HandBack();
    });
    ASSERT_TRUE(h.run("item.htm?id=1\r\nitem.htm?id=2", save.str()));
    EXPECT_EQ(itemRuns, 2);
    EXPECT_EQ(h.driver.state().lineCount, 2);
    EXPECT_EQ(entries(save.path()).size(), 1u);
    EXPECT_TRUE(h.model.messages().empty());
    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)), "（2/2）全部下载完毕！");
}

TEST_F(BatchDriverTest, WorkersThatThrowOrForgetToHandBackDoNotStopTheBatch)
{
    int runs = 0;
    h.driver.setItemWorker([&](const batch::BatchContext&, batch::LineRun&) {
        switch (++runs) {
        case 1:
        case 3:
            throw std::runtime_error("broken page");
        case 4:
            throw std::bad_alloc();
        case 5:
            throw 42;
        default:
            break;
        }
    });
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm\r\nd.htm\r\ne.htm", save.str()));
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)), "（5/5）全部下载完毕！");
    // Each fault is logged with its line and what it says, and counted; what has no message of
    // its own is worded from the catalogue.
    EXPECT_EQ(
        u8(h.model.text(Control::LogBox)),
        "出错：a.htm（broken page）\r\n出错：c.htm（broken page）\r\n出错：d.htm（内存不足）\r\n"
        "出错：e.htm（未知的错误）\r\n");
    EXPECT_EQ(h.driver.linesFailed(), 4);
}

TEST_F(BatchDriverTest, AThrowingObserverNeverLeavesTheBatchWaiting)
{
    std::atomic<int> items{0};
    h.driver.setItemWorker([&](const batch::BatchContext&, batch::LineRun&) {
        ++items;
        h.driver.HandBack();
    });
    // An observer that fails on the hand-back's full progress bar.
    h.model.setObserver([&](Control control) {
        if (control == Control::ProgressBar && h.model.progress() == 100)
            throw std::runtime_error("view gone");
    });
    h.model.setText(Control::SaveFolderBox, save.str());
    h.model.setText(Control::UrlListBox, "a.htm\r\nb.htm");
    ASSERT_TRUE(h.press(std::chrono::seconds(20)));
    EXPECT_EQ(items, 2);
    EXPECT_EQ(h.driver.state().cursor, 3);
}

TEST_F(BatchDriverTest, ATickWhileAWorkerRunsStartsNoSecondWorker)
{
    std::atomic<int> running{0}, most{0}, runs{0};
    h.driver.setItemWorker([&](const batch::BatchContext&, batch::LineRun&) {
        most = std::max(most.load(), ++running);
        ++runs;
        // A stray tick (a second timer, a view calling the handler) arrives mid-line.
        std::promise<void> ticked;
        h.loop.post([&] {
            h.driver.DispatchTick();
            ticked.set_value();
        });
        ticked.get_future().wait();
        --running;
        h.driver.HandBack();
    });
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm", save.str(), std::chrono::seconds(20)));
    EXPECT_EQ(most, 1);
    EXPECT_EQ(runs, 3);
}

// ---- the next item line started while the current one runs

// Lines a.htm ... of a list whose item worker logs its start and end and sets the status; a line
// may hold its end until a signal.
struct AheadLines {
    std::mutex mutex;
    std::map<std::string, std::shared_future<void>> holdUntil;
    std::map<std::string, std::promise<void>> ended;
    // Holds that ran out: a line waited in vain for the one after it.
    std::atomic<int> timedOut{0};

    batch::LineRoutine routine()
    {
        return [this](const batch::BatchContext&, batch::LineRun& run) {
            const std::string line = run.text();
            run.output().send(batch::StepBegan{batch::Step::Analysing, "status " + line});
            run.output().note(batch::NoteKind::PictureListed, "start " + line);
            std::shared_future<void> hold;
            {
                std::lock_guard lock(mutex);
                if (auto it = holdUntil.find(line); it != holdUntil.end())
                    hold = it->second;
            }
            // A bounded wait: without a line running ahead the signal never comes, and the
            // test then fails on the count of holds that ran out instead of hanging.
            if (hold.valid() &&
                hold.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                ++timedOut;
            if (line != "boom.htm")
                run.output().note(batch::NoteKind::PictureListed, "end " + line);
            {
                std::lock_guard lock(mutex);
                if (auto it = ended.find(line); it != ended.end())
                    it->second.set_value();
            }
            if (line == "boom.htm")
                throw std::runtime_error("broken page");
        };
    }
    // The line waits until the other has ended.
    void holdAfter(const std::string& line, const std::string& other)
    {
        std::lock_guard lock(mutex);
        holdUntil[line] = ended[other].get_future().share();
    }
};

TEST_F(BatchDriverTest, TheNextItemRunsAheadAndItsOutputFollowsInListOrder)
{
    AheadLines lines;
    // The first line ends only after the second has ended: only a line run ahead gets there.
    lines.holdAfter("a.htm", "b.htm");
    std::vector<std::string> asked;
    h.driver.setItemWorker(lines.routine(), [&](std::string_view line) {
        asked.emplace_back(line);
        return line != "c.htm";
    });
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm\r\n\r\nd.htm", save.str()));
    EXPECT_EQ(lines.timedOut, 0);
    // The log and the status line read as if each line ran in its turn.
    EXPECT_EQ(u8(h.model.text(Control::LogBox)),
              "start a.htm\r\nend a.htm\r\nstart b.htm\r\nend b.htm\r\nstart c.htm\r\n"
              "end c.htm\r\nstart d.htm\r\nend d.htm\r\n");
    const std::vector<std::string> statuses = h.statusLog();
    std::vector<std::string> lineStatuses;
    for (const std::string& s : statuses)
        if (s.rfind("status ", 0) == 0)
            lineStatuses.push_back(s);
    EXPECT_EQ(lineStatuses, (std::vector<std::string>{"status a.htm", "status b.htm",
                                                      "status c.htm", "status d.htm"}));
    // Asked for item lines that follow an item line only; the empty line is never run ahead.
    EXPECT_EQ(asked, (std::vector<std::string>{"b.htm", "c.htm"}));
    EXPECT_EQ(h.driver.state().cursor, 6);
}

TEST_F(BatchDriverTest, AnItemRunAheadThatFailsOrMeetsAStopIsReportedInItsTurn)
{
    AheadLines lines;
    lines.holdAfter("a.htm", "boom.htm");
    h.driver.setItemWorker(lines.routine(), [](std::string_view) { return true; });
    // The second line ahead fails while the first still runs; its fault shows after the first.
    ASSERT_TRUE(h.run("a.htm\r\nboom.htm\r\nb.htm\r\nc.htm", save.str()));
    EXPECT_EQ(u8(h.model.text(Control::LogBox)),
              "start a.htm\r\nend a.htm\r\nstart boom.htm\r\n"
              "出错：boom.htm（broken page）\r\n"
              "start b.htm\r\nend b.htm\r\nstart c.htm\r\nend c.htm\r\n");
    EXPECT_EQ(h.driver.linesFailed(), 1);
    EXPECT_EQ(lines.timedOut, 0);

    // A stop while a line runs ahead: the line ahead still shows what it did, nothing after it
    // starts, and the batch ends.
    AheadLines stopping;
    stopping.holdAfter("a.htm", "b.htm");
    h.driver.setItemWorker(
        [&](const batch::BatchContext& context, batch::LineRun& run) {
            if (run.text() == "b.htm")
                context.requestStop(batch::StopReason::Interrupted);
            stopping.routine()(context, run);
        },
        [](std::string_view) { return true; });
    h.model.setText(Control::LogBox, "");
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm", save.str()));
    EXPECT_EQ(stopping.timedOut, 0);
    // The stop line goes out when the stop is asked for; the lines' own output keeps its order.
    std::string log = u8(h.model.text(Control::LogBox));
    const std::string stopLine = "已中断，批次停止下载。\r\n";
    const std::size_t at = log.find(stopLine);
    ASSERT_NE(at, std::string::npos) << log;
    log.erase(at, stopLine.size());
    EXPECT_EQ(log, "start a.htm\r\nend a.htm\r\nstart b.htm\r\nend b.htm\r\n");
    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)), "（2/3）批次已停止！");
}

TEST_F(BatchDriverTest, AMarketplaceStopGoesOnFromTheFirstLineThatHadNotEnded)
{
    // c.htm meets the marketplace's check the first time it runs.
    std::atomic<int> checks{0};
    AheadLines lines;
    auto worker = [&](const batch::BatchContext& context, batch::LineRun& run) {
        if (run.text() == "c.htm" && checks++ == 0)
            context.requestStopAt(batch::StopReason::CheckRequired, run.text());
        lines.routine()(context, run);
    };
    h.driver.setItemWorker(worker, [](std::string_view) { return false; });
    const std::string list = "a.htm\r\nb.htm\r\nc.htm\r\nd.htm";
    ASSERT_TRUE(h.run(list, save.str()));
    EXPECT_EQ(h.driver.continuableFrom(), 3);
    const std::string folder = h.driver.lastBatchPath();

    // 继续: c and d run in the same folder; a and b are not run again.
    h.model.setText(Control::LogBox, "");
    ASSERT_TRUE(h.continueBatch());
    EXPECT_EQ(u8(h.model.text(Control::LogBox)),
              "start c.htm\r\nend c.htm\r\nstart d.htm\r\nend d.htm\r\n");
    EXPECT_EQ(h.driver.lastBatchPath(), folder);
    EXPECT_EQ(h.driver.stopReason(), batch::StopReason::None);
    EXPECT_EQ(h.driver.continuableFrom(), 0);

    // A line ahead meets the check while the line before it still runs: that line goes again
    // too, since the stop may have cut its transfers.
    AheadLines ahead;
    ahead.holdAfter("a.htm", "b.htm");
    std::atomic<int> aheadChecks{0};
    h.driver.setItemWorker(
        [&](const batch::BatchContext& context, batch::LineRun& run) {
            if (run.text() == "b.htm" && aheadChecks++ == 0)
                context.requestStopAt(batch::StopReason::SignInRequired, run.text());
            ahead.routine()(context, run);
        },
        [](std::string_view) { return true; });
    ASSERT_TRUE(h.run(list, save.str()));
    EXPECT_EQ(h.driver.continuableFrom(), 1);

    // Nothing to go on from: a stop of another kind, a list changed since, or another save
    // folder.
    TempFolder otherSave;
    struct Case {
        batch::StopReason reason;
        std::string list;
        std::string saveRoot;
    };
    for (const Case& c :
         std::vector<Case>{{batch::StopReason::Interrupted, list, save.str()},
                           {batch::StopReason::CheckRequired, list + "\r\ne.htm", save.str()},
                           {batch::StopReason::CheckRequired, list, otherSave.str()}}) {
        std::atomic<int> once{0};
        h.driver.setItemWorker(
            [&](const batch::BatchContext& context, batch::LineRun& run) {
                if (run.text() == "c.htm" && once++ == 0)
                    context.requestStopAt(c.reason, run.text());
                lines.routine()(context, run);
            },
            [](std::string_view) { return false; });
        ASSERT_TRUE(h.run(list, save.str()));
        const std::string stoppedIn = h.driver.lastBatchPath();
        h.model.setText(Control::UrlListBox, c.list);
        h.model.setText(Control::SaveFolderBox, c.saveRoot);
        EXPECT_EQ(h.driver.continuableFrom(), 0);
        // 继续 then runs the list again whole, into a folder of the stopped batch's name.
        h.model.setText(Control::LogBox, "");
        ASSERT_TRUE(h.continueBatch());
        EXPECT_EQ(u8(h.model.text(Control::LogBox)).rfind("start a.htm\r\n", 0), 0u);
        EXPECT_EQ(h.driver.lastBatchPath(),
                  runtime::PathJoin(c.saveRoot, stoppedIn.substr(stoppedIn.rfind('/') + 1)));
    }
}

TEST_F(BatchDriverTest, AWindowOfLinesRunsAheadWhileTheFirstWaits)
{
    AheadLines lines;
    // Three at once ahead: b, c and d start with a; e takes b's place when b ends, and a waits
    // for e.
    lines.holdAfter("a.htm", "e.htm");
    h.driver.setItemWorker(lines.routine(), [](std::string_view) { return true; });
    h.driver.setLinesAhead(3);
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm\r\nd.htm\r\ne.htm\r\nf.htm", save.str()));
    EXPECT_EQ(lines.timedOut, 0);
    std::string expected;
    for (const char* line : {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm", "f.htm"})
        expected += std::string("start ") + line + "\r\nend " + line + "\r\n";
    EXPECT_EQ(u8(h.model.text(Control::LogBox)), expected);
    EXPECT_EQ(h.driver.state().cursor, 7);
    h.driver.setLinesAhead(0);
}

TEST_F(BatchDriverTest, FinishedLinesWaitingForTheirTurnAreBoundedToo)
{
    std::mutex mutex;
    std::set<std::string> started;
    std::set<std::string> startedBeforeTheFirstEnded;
    std::promise<void> secondEnded;
    std::shared_future<void> second = secondEnded.get_future().share();
    h.driver.setItemWorker(
        [&](const batch::BatchContext&, batch::LineRun& run) {
            const std::string line = run.text();
            {
                std::lock_guard lock(mutex);
                started.insert(line);
            }
            if (line == "a.htm") {
                // The window's two places are taken by b and c, finished or not: d waits for a.
                // Once b's and c's workers have returned, each has had its say on what starts
                // next (a line ahead that ends starts the next one before its worker returns), so
                // a d started wrongly would be among those started by then.
                second.wait_for(std::chrono::seconds(10));
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (h.driver.runningWorkers() > 1 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                EXPECT_EQ(h.driver.runningWorkers(), 1);
                std::lock_guard lock(mutex);
                startedBeforeTheFirstEnded = started;
            }
            if (line == "c.htm")
                secondEnded.set_value();
        },
        [](std::string_view) { return true; });
    h.driver.setLinesAhead(1, 2);
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm\r\nd.htm", save.str()));
    EXPECT_EQ(startedBeforeTheFirstEnded, (std::set<std::string>{"a.htm", "b.htm", "c.htm"}));
    EXPECT_EQ(started.size(), 4u);
    h.driver.setLinesAhead(0);
}

TEST_F(BatchDriverTest, ALineAheadThatOnlyWaitsForItsPicturesGivesItsPlaceToTheNext)
{
    // One line may run ahead. b, ahead of its turn, waits for its pictures (a retry, say) until c
    // has started: c may start only because b's waiting holds no place among the running lines.
    std::promise<void> cStarted;
    std::shared_future<void> started = cStarted.get_future().share();
    std::atomic<bool> bWaitedInVain{false};
    h.driver.setItemWorker(
        [&](const batch::BatchContext&, batch::LineRun& run) {
            const std::string line = run.text();
            if (line == "a.htm") {
                started.wait_for(std::chrono::seconds(10));
            } else if (line == "b.htm") {
                const batch::LineRun::PicturesInFlight waiting(run);
                bWaitedInVain =
                    started.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
            } else if (line == "c.htm") {
                cStarted.set_value();
            }
        },
        [](std::string_view) { return true; });
    h.driver.setLinesAhead(1);
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm", save.str()));
    EXPECT_FALSE(bWaitedInVain);
    h.driver.setLinesAhead(0);
}

TEST_F(BatchDriverTest, ALineAheadWhoseOtherStepStillFetchesKeepsItsPlaceUntilThatEnds)
{
    // b's pictures are in flight while another step of b fetches something of its own (an item's
    // description beside its main pictures): b still holds its place, and c starts only once
    // that fetch is over. The first wait is meant to run out.
    std::promise<void> cStarted;
    std::shared_future<void> started = cStarted.get_future().share();
    std::atomic<bool> cStartedDuringTheFetch{false};
    std::atomic<bool> bWaitedInVain{false};
    h.driver.setItemWorker(
        [&](const batch::BatchContext&, batch::LineRun& run) {
            const std::string line = run.text();
            if (line == "a.htm") {
                started.wait_for(std::chrono::seconds(20));
            } else if (line == "b.htm") {
                run.beginOwnFetch();
                const batch::LineRun::PicturesInFlight waiting(run);
                cStartedDuringTheFetch =
                    started.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
                run.endOwnFetch();
                bWaitedInVain =
                    started.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
            } else if (line == "c.htm") {
                cStarted.set_value();
            }
        },
        [](std::string_view) { return true; });
    h.driver.setLinesAhead(1);
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm", save.str()));
    EXPECT_FALSE(cStartedDuringTheFetch);
    EXPECT_FALSE(bWaitedInVain);
    h.driver.setLinesAhead(0);
}

TEST_F(BatchDriverTest, ALineAheadWaitsForItsTurnWhenAnyEarlierRunningLineSharesItsFolder)
{
    // x1 and x2 write into one folder, y into another between them. x1 holds on until x2 is
    // past its claim, which x2 may only be in its turn: x1's bounded wait then runs out.
    std::promise<void> x2Claimed;
    std::shared_future<void> claimed = x2Claimed.get_future().share();
    std::atomic<bool> x2HeldBackAfterClaim{true};
    std::atomic<bool> x1WaitedInVain{false};
    h.driver.setItemWorker(
        [&](const batch::BatchContext&, batch::LineRun& run) {
            const std::string line = run.text();
            run.output().note(batch::NoteKind::PictureListed, "claim " + line);
            if (line == "x1.htm") {
                run.claimFolder("F/");
                x1WaitedInVain =
                    claimed.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
            } else if (line == "y.htm") {
                run.claimFolder("G/");
            } else {
                run.claimFolder("F/");
                x2HeldBackAfterClaim = run.output().heldBack();
                x2Claimed.set_value();
            }
        },
        [](std::string_view) { return true; });
    h.driver.setLinesAhead(2);
    ASSERT_TRUE(h.run("x1.htm\r\ny.htm\r\nx2.htm", save.str()));
    // x2 went on only in its turn, after x1 had written all it would.
    EXPECT_TRUE(x1WaitedInVain);
    EXPECT_FALSE(x2HeldBackAfterClaim);
    EXPECT_EQ(u8(h.model.text(Control::LogBox)), "claim x1.htm\r\nclaim y.htm\r\nclaim x2.htm\r\n");
    h.driver.setLinesAhead(0);
}

TEST_F(BatchDriverTest, ALineKindNoWorkerHandlesIsLoggedAndCountedAsFailed)
{
    // No package worker is registered: a package line must not pass for a downloaded one.
    server.serve("/ok.jpg", "OK");
    ASSERT_TRUE(h.run("C:/exports/goods.csv\r\n" + server.url("/ok.jpg"), save.str()));
    EXPECT_EQ(u8(h.model.text(Control::LogBox)),
              "未处理（暂不支持此类地址）：C:/exports/goods.csv\r\n" + server.url("/ok.jpg"));
    EXPECT_EQ(h.driver.linesFailed(), 1);
    EXPECT_EQ(h.driver.filesWritten(), 1);
}

TEST_F(BatchDriverTest, AFullDiskStopsTheBatchAndSaysSo)
{
    std::atomic<int> runs{0};
    h.driver.setItemWorker([&](const batch::BatchContext& context, batch::LineRun& run) {
        ++runs;
        context.report(run, writeFailed(ENOSPC));
        h.driver.HandBack();
    });
    ASSERT_TRUE(h.run("a.htm\r\nb.htm\r\nc.htm", save.str()));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(h.driver.writesFailed(), 1);
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
    EXPECT_EQ(h.driver.stopReason(), batch::BatchDriver::StopReason::NoSpace);
    // The failed write is logged with its cause, then the stop.
    EXPECT_EQ(u8(h.model.text(Control::LogBox)),
              u8(batch::renderOutcome(writeFailed(ENOSPC))) + "磁盘空间已满，批次停止下载。\r\n");
    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)), "（1/3）批次已停止！");
    EXPECT_TRUE(h.model.enabled(Control::DownloadButton));

    // Another failed write (a name too long, say) does not stop the next batch.
    h.driver.setItemWorker([&](const batch::BatchContext& context, batch::LineRun& run) {
        ++runs;
        context.report(run, writeFailed(ENAMETOOLONG));
        h.driver.HandBack();
    });
    TempFolder other;
    ASSERT_TRUE(h.run("a.htm\r\nb.htm", other.str()));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(h.driver.writesFailed(), 2);
}

TEST_F(BatchDriverTest, AStopEndsTheRunningTransferAndStartsNoOther)
{
    server.silent("/silent.jpg");
    server.serve("/next.jpg", "NEXT");
    // Stop as soon as the first transfer is under way, from another thread as a signal would.
    std::thread stopper([&] {
        while (server.hits("/silent.jpg") == 0)
            std::this_thread::yield();
        h.driver.requestStop(batch::BatchDriver::StopReason::Interrupted);
    });
    const bool ended =
        h.run(server.url("/silent.jpg") + "\r\n" + server.url("/next.jpg"), save.str());
    stopper.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(server.hits("/next.jpg"), 0);
    EXPECT_TRUE(entries(onlyBatchFolder(save.path())).empty());
    // Stopped, not failed: the stall limit would have failed it, and counted it.
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
    const std::string log = u8(h.model.text(Control::LogBox));
    EXPECT_NE(log.find("已中断，批次停止下载。"), std::string::npos) << log;
    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)), "（1/2）批次已停止！");
}

TEST_F(BatchDriverTest, AWorkerStillReturningAfterItsHandBackNeverMovesTheNextLine)
{
    std::mutex m;
    std::condition_variable cv;
    bool firstReturned = false;
    std::vector<std::string> seen;
    int cursorAtSecondEnd = 0;
    h.driver.setItemWorker([&](const batch::BatchContext&, batch::LineRun& run) {
        const std::string line = run.text();
        {
            std::lock_guard lock(m);
            seen.push_back(line);
        }
        cv.notify_all();
        if (line == "one.htm") {
            // Hand back, then return only once the next line's worker runs.
            h.driver.HandBack();
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return seen.size() >= 2; });
            firstReturned = true;
            cv.notify_all();
            return;
        }
        if (line == "two.htm") {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return firstReturned; });
            lock.unlock();
            // The first worker's thread is gone once only this one runs.
            while (h.driver.runningWorkers() > 1)
                std::this_thread::yield();
            cursorAtSecondEnd = h.driver.state().cursor;
        }
        h.driver.HandBack();
    });
    ASSERT_TRUE(h.run("one.htm\r\ntwo.htm\r\nthree.htm", save.str()));
    EXPECT_EQ(seen, (std::vector<std::string>{"one.htm", "two.htm", "three.htm"}));
    EXPECT_EQ(cursorAtSecondEnd, 2);
}

TEST_F(BatchDriverTest, AStopEndsTheFetchInFlightAndTakesNoFurtherLine)
{
    // Without the stop this body never ends before the size cap.
    server.endless("/p/endless.jpg");
    server.serve("/p/next.jpg", "NEXT");
    std::thread stopper([&] {
        while (server.hits("/p/endless.jpg") == 0)
            std::this_thread::yield();
        h.driver.requestStop(batch::BatchDriver::StopReason::Interrupted);
    });
    const bool ended =
        h.run(server.url("/p/endless.jpg") + "\r\n" + server.url("/p/next.jpg"), save.str());
    stopper.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(server.hits("/p/next.jpg"), 0);
    // Nothing half-written is left, under the final name or any other.
    EXPECT_TRUE(entries(onlyBatchFolder(save.path())).empty());
    EXPECT_EQ(h.driver.runningWorkers(), 0);
    // Stopped mid-body is not a failed picture.
    EXPECT_EQ(h.driver.fetchesFailed(), 0);

    // The next batch runs normally.
    TempFolder again;
    ASSERT_TRUE(h.run(server.url("/p/next.jpg"), again.str()));
    EXPECT_EQ(readFile(onlyBatchFolder(again.path()) / "next.jpg"), "NEXT");
}

TEST_F(BatchDriverTest, ThousandsOfLinesOfAnyBytesReachTheEnd)
{
    std::string list;
    int lines = 0;
    for (int i = 0; i < 3000; ++i, ++lines) {
        std::string line;
        for (int b = 0; b < 1 + i % 23; ++b)
            line.push_back(static_cast<char>(1 + (i * 37 + b * 11) % 255));
        // Ending in ASCII keeps the line break on a character boundary; a lead byte at the end
        // would take the CR as its second byte and join two lines.
        list += line + "x\r\n";
    }
    // Picture lines among them that point nowhere, with separators and dot names.
    for (const char* junk : {"../../../etc/x.jpg", "/..jpg", "..\\..\\evil.png", "\x81/\x5c.gif",
                             "http:///.jpg", "ftp://127.0.0.1/a.jpg", ".", "_.webp"}) {
        list += std::string(junk) + "\r\n";
        ++lines;
    }
    list += "."; // the check wants at least one full stop somewhere
    ++lines;
    int items = 0;
    h.driver.setItemWorker([&](const batch::BatchContext&, batch::LineRun&) {
        ++items;
        h.driver.HandBack();
    });
    ASSERT_TRUE(h.run(list, save.str()));
    EXPECT_EQ(h.driver.state().lineCount, lines);
    EXPECT_GT(items, 2000);
    const fs::path folder = onlyBatchFolder(save.path());
    // Nothing was written anywhere: every picture line failed to fetch.
    EXPECT_TRUE(entries(folder).empty());
    EXPECT_EQ(entries(save.path()).size(), 1u);
    EXPECT_EQ(u8(h.model.text(Control::StatusLabel)),
              "（" + std::to_string(lines) + "/" + std::to_string(lines) + "）全部下载完毕！");
}

TEST_F(BatchDriverTest, EveryLineEndsWithItsOutcomesInListOrder)
{
    // What a line came to, gathered from its events up to its end.
    struct Record {
        int line = 0;
        batch::LineKind kind = batch::LineKind::Empty;
        std::string title;
        std::vector<batch::Outcome> outcomes;
    };
    struct Collecting : batch::LineListener {
        std::mutex m;
        std::map<int, Record> open;
        std::vector<Record> records;
        void lineEvent(const batch::LineEvent& event) override
        {
            std::lock_guard lock(m);
            if (event.line < 1)
                return;
            Record& r = open[event.line];
            if (const auto* o = std::get_if<batch::OutcomeEvent>(&event.body))
                r.outcomes.push_back(o->outcome);
            if (const auto* item = std::get_if<batch::ItemFinished>(&event.body))
                r.title = item->title;
            if (const auto* ended = std::get_if<batch::LineEnded>(&event.body)) {
                r.line = event.line;
                r.kind = batch::classifyLine(ended->text);
                records.push_back(std::move(r));
                open.erase(event.line);
            }
        }
    } listener;
    h.driver.addLineListener(&listener);
    h.driver.setItemWorker([&](const batch::BatchContext& context, batch::LineRun& run) {
        context.report(run, writeFailed(ENAMETOOLONG));
        batch::ItemFinished finished;
        finished.title = "Coat";
        run.output().send(finished);
    });
    server.serve("/ok.jpg", "OK");
    const std::string list = server.url("/ok.jpg") + "\r\n" + server.url("/gone.jpg") +
                             "\r\nitem.htm?id=1\r\n\r\nC:/exports/goods.csv";
    ASSERT_TRUE(h.run(list, save.str()));

    ASSERT_EQ(listener.records.size(), 4u);
    const auto& r = listener.records;
    EXPECT_EQ(r[0].line, 1);
    EXPECT_EQ(r[0].kind, batch::LineKind::Picture);
    ASSERT_EQ(r[0].outcomes.size(), 1u);
    EXPECT_EQ(r[0].outcomes[0].kind, batch::OutcomeKind::Saved);
    EXPECT_EQ(r[0].outcomes[0].path, gbk((onlyBatchFolder(save.path()) / "ok.jpg").string()));
    ASSERT_EQ(r[1].outcomes.size(), 1u);
    EXPECT_EQ(r[1].outcomes[0].kind, batch::OutcomeKind::FetchFailed);
    EXPECT_EQ(r[1].outcomes[0].failure, runtime::WebFailure::HttpStatus);
    EXPECT_EQ(r[1].outcomes[0].status, 404);
    EXPECT_EQ(r[2].kind, batch::LineKind::Item);
    EXPECT_EQ(r[2].title, "Coat");
    ASSERT_EQ(r[2].outcomes.size(), 1u);
    EXPECT_EQ(r[2].outcomes[0].error, ENAMETOOLONG);
    EXPECT_TRUE(listener.open.empty());
    // The empty line ends nothing; the package line no worker takes ends as not handled.
    EXPECT_EQ(r[3].line, 5);
    EXPECT_EQ(r[3].kind, batch::LineKind::Package);
    ASSERT_EQ(r[3].outcomes.size(), 1u);
    EXPECT_EQ(r[3].outcomes[0].kind, batch::OutcomeKind::LineNotHandled);
    // The figures are the outcomes' own.
    EXPECT_EQ(h.driver.filesWritten(), 1);
    EXPECT_EQ(h.driver.fetchesFailed(), 1);
    EXPECT_EQ(h.driver.writesFailed(), 1);
    EXPECT_EQ(h.driver.linesFailed(), 1);
}

TEST_F(BatchDriverTest, AnEventAListenerLostIsTheBatchsFailureAtItsEnd)
{
    // A listener that runs out of memory on a line's end (the report's entry of it, say) loses
    // that line: the others still hear it, and the batch's end tells and counts the loss.
    struct Failing : batch::LineListener {
        void lineEvent(const batch::LineEvent& event) override
        {
            if (event.line == 2 && std::holds_alternative<batch::LineEnded>(event.body))
                throw std::bad_alloc();
        }
    } failing;
    struct Ends : batch::LineListener {
        std::mutex m;
        std::vector<int> lines;
        void lineEvent(const batch::LineEvent& event) override
        {
            std::lock_guard lock(m);
            if (std::holds_alternative<batch::LineEnded>(event.body))
                lines.push_back(event.line);
        }
    } ends;
    h.driver.addLineListener(&failing);
    h.driver.addLineListener(&ends);
    server.serve("/a.jpg", "A");
    server.serve("/b.jpg", "B");
    ASSERT_TRUE(h.run(server.url("/a.jpg") + "\r\n" + server.url("/b.jpg"), save.str()));
    EXPECT_EQ(ends.lines, (std::vector<int>{1, 2}));
    const std::string log = u8(h.model.text(Control::LogBox));
    EXPECT_NE(log.find("出错：" + server.url("/b.jpg") + "（内存不足）"), std::string::npos) << log;
    EXPECT_EQ(h.driver.filesWritten(), 2);
    EXPECT_EQ(h.driver.linesFailed(), 1);

    // The next batch starts with nothing lost.
    ASSERT_TRUE(h.run(server.url("/a.jpg"), save.str()));
    EXPECT_EQ(h.driver.linesFailed(), 0);
}

TEST_F(BatchDriverTest, ALineIsClassifiedByItsEndingAlone)
{
    const std::vector<std::pair<std::string, batch::LineKind>> cases{
        {"", batch::LineKind::Empty},
        {"_.webp", batch::LineKind::Empty},
        {"http://x/a.jpg", batch::LineKind::Picture},
        {"http://x/a.jpg_.webp", batch::LineKind::Picture},
        {"http://x/a.gif", batch::LineKind::Picture},
        {"http://x/a.png", batch::LineKind::Picture},
        {"http://x/a.JPG", batch::LineKind::Item},
        {"C:/exports/goods.csv", batch::LineKind::Package},
        {"http://item.taobao.com/item.htm?id=1", batch::LineKind::Item},
        {"/home/me/saved.html", batch::LineKind::Item},
        {"/home/me/item.json", batch::LineKind::Item},
    };
    for (const auto& [line, kind] : cases)
        EXPECT_EQ(batch::classifyLine(line), kind) << line;
}

} // namespace
} // namespace taotu::testing
