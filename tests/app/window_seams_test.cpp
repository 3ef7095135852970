#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/desktop.h"
#include "app/event_loop.h"
#include "app/help.h"
#include "app/main_window_model.h"
#include "app/queued_observer.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/text_catalogue.h"
#include "app/update_check.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::MainWindowModel;

// A shell that records what it was asked and picks what the test says.
class RecordingShell : public app::Shell
{
  public:
    // Handed back unchanged by ShellPickFolder; an empty string plays a cancelled dialog.
    std::string picked;
    std::vector<std::string> titles;
    std::vector<std::string> opened;
    // Held while a call records; the tests read the lists without it, after the calls that fill
    // them.
    std::mutex mutex;

    app::GbkText ShellPickFolder(std::string_view title) override
    {
        std::lock_guard lock(mutex);
        titles.emplace_back(title);
        return picked;
    }
    bool ShellOpen(std::string_view target) override
    {
        std::lock_guard lock(mutex);
        opened.emplace_back(target);
        return true;
    }
};

// Sets an environment variable for the scope; restores the old value afterwards.
class EnvScope
{
  public:
    // An empty optional removes the variable, which differs from setting it to "". The name is
    // kept as a pointer, so it must outlive the scope; the tests pass string literals.
    EnvScope(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // Copied before the change below, because setenv may invalidate the pointer getenv
        // returned. A variable that was not set leaves m_old empty, and the destructor then unsets
        // it again.
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    ~EnvScope() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(QueuedObserver, ChangesFromAWorkerReachTheViewOnTheLoopThreadWithTheirProgress)
{
    MainWindowModel model;
    app::LocalEventLoop loop;
    const auto loopThread = std::this_thread::get_id();
    std::vector<std::pair<Control, int>> seen;
    bool offThread = false;
    app::QueuedObserver observer(model, loop, [&](const app::ModelChange& change) {
        // Accumulated with |= so that one call on the wrong thread is not hidden by later calls on
        // the right one.
        offThread |= std::this_thread::get_id() != loopThread;
        seen.emplace_back(change.control, change.progress);
    });

    std::thread worker([&] {
        // By the time the loop runs, the bar is back at 0, so a view asking the model then would
        // read 0 twice. The 100 can reach it only inside the change itself.
        model.setProgress(100);
        model.setProgress(0);
        model.appendText(Control::LogBox, "a\r\n");
    });
    worker.join();
    // Nothing reached the view while the worker ran: every change waits for the loop.
    EXPECT_TRUE(seen.empty());
    loop.run([&] { return seen.size() == 3; });

    EXPECT_FALSE(offThread);
    const std::vector<std::pair<Control, int>> expected{
        {Control::ProgressBar, 100}, {Control::ProgressBar, 0}, {Control::LogBox, 0}};
    EXPECT_EQ(seen, expected);
}

TEST(QueuedObserver, TasksQueuedBeforeItsRemovalDoNothing)
{
    MainWindowModel model;
    app::LocalEventLoop loop;
    int calls = 0;
    {
        app::QueuedObserver observer(model, loop, [&](const app::ModelChange&) { ++calls; });
        // Queues a task for the observer, which the end of this block destroys before the loop has
        // run at all.
        model.setText(Control::StatusLabel, "x");
    }
    model.setText(Control::StatusLabel, "y");
    bool drained = false;
    // Posted behind the task that "x" left queued, so once this one has run, that one has had its
    // turn and would have shown in calls.
    loop.post([&] { drained = true; });
    loop.run([&] { return drained; });
    EXPECT_EQ(calls, 0);
}

TEST(MainWindowModel, RemovingTheObserverWaitsForACallInFlight)
{
    MainWindowModel model;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    std::atomic<bool> callEnded{false};
    // Holds the worker inside setProgress until release is set. Waiting on cv gives up m, which
    // lets the main thread read inside and later set release.
    model.setObserver([&](Control) {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        // Set as the call's last act, so a removal that returned too early could still find it
        // false.
        callEnded = true;
    });
    std::thread worker([&] { model.setProgress(5); });
    {
        std::unique_lock lock(m);
        // Without this wait the remover could clear the observer before the call began; callEnded
        // would then stay false.
        cv.wait(lock, [&] { return inside; });
    }
    // The removal needs its own thread: it blocks until the call ends, and the main thread has to
    // be free to set release.
    std::thread remover([&] {
        model.setObserver({});
        // Only after the call in flight has ended may what it uses go.
        EXPECT_TRUE(callEnded.load());
    });
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    remover.join();
    worker.join();
}

TEST(MainWindowModel, AnObserverMayRemoveItselfWithoutWaitingForItself)
{
    MainWindowModel model;
    int calls = 0;
    model.setObserver([&](Control) {
        ++calls;
        // This runs inside the observer's own call, so waiting for calls in flight, as a removal
        // from another thread does, would never end.
        model.setObserver({});
    });
    model.setProgress(1);
    model.setProgress(2);
    EXPECT_EQ(calls, 1);
}

TEST(MainWindowModel, LogPiecesSurviveTheLogBoxDoubleClick)
{
    MainWindowModel model;
    app::LogCursor cursor;
    model.appendText(Control::LogBox, "one\r\n");
    model.appendText(Control::LogBox, "two");
    // logSince returns what was added after the cursor and moves the cursor on: both pieces come
    // in the first read, nothing in the second.
    auto piece = model.logSince(cursor);
    EXPECT_FALSE(piece.replaced);
    EXPECT_EQ(piece.text, "one\r\ntwo");
    EXPECT_TRUE(model.logSince(cursor).text.empty());

    // Emptied, then a shorter append: the reader must not wait for the log to outgrow its old
    // length, nor miss the new piece.
    model.logDoubleClick();
    model.appendText(Control::LogBox, "3");
    piece = model.logSince(cursor);
    // The flag tells the reader to drop what it has shown and start from this text. It is raised
    // once per emptying: the next read, after "4", is a plain addition again.
    EXPECT_TRUE(piece.replaced);
    EXPECT_EQ(piece.text, "3");
    model.appendText(Control::LogBox, "4");
    piece = model.logSince(cursor);
    EXPECT_FALSE(piece.replaced);
    EXPECT_EQ(piece.text, "4");
}

TEST(MainWindowModel, FolderButtonsGoThroughTheShell)
{
    MainWindowModel model;
    // Without a shell the buttons do nothing.
    model.clickBrowse();
    model.clickOpenFolder();
    EXPECT_TRUE(model.text(Control::SaveFolderBox).empty());

    RecordingShell shell;
    model.setShell(&shell);
    model.setText(Control::SaveFolderBox, "/old");
    shell.picked = ""; // cancelled
    model.clickBrowse();
    EXPECT_EQ(model.text(Control::SaveFolderBox), "/old");
    // The root is nothing but a separator; cutting a trailing separator would leave an empty path.
    shell.picked = "/";
    model.clickBrowse();
    EXPECT_EQ(model.text(Control::SaveFolderBox), "/");
    shell.picked = "/home/u/pictures";
    model.clickBrowse();
    EXPECT_EQ(model.text(Control::SaveFolderBox), "/home/u/pictures");
    // Three titles for three clicks: the cancelled one asked too, while the click made before
    // setShell asked nobody.
    EXPECT_EQ(shell.titles, std::vector<std::string>(3, gbk("选择要下载的位置")));

    model.clickOpenFolder();
    EXPECT_EQ(shell.opened, std::vector<std::string>{"/home/u/pictures"});
    // The shell is declared after the model and so is destroyed first; the model's pointer is
    // taken back before that.
    model.setShell(nullptr);
}

TEST(DesktopShell, OpensThroughXdgOpenWithTheTargetAsOneArgument)
{
    // A stand-in xdg-open first on the PATH records the arguments it was started with.
    TempFolder bin;
    const fs::path record = bin.path() / "args";
    {
        std::ofstream script(bin.path() / "xdg-open");
        // Writes one argument per line, so a split target would show as several lines. The record
        // is written under another name and then renamed, because the loop below checks only that
        // it exists and could otherwise read half of it.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << record.string() << ".tmp\nmv "
               << record.string() << ".tmp " << record.string() << "\n";
    }
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The old PATH stays behind the new folder because the script itself needs mv.
    EnvScope pathScope("PATH", bin.str() + ":" + (path ? path : ""));

    // Passed through a command shell, the first target would be split at its spaces and cut at the
    // semicolon. The last one goes in as GBK and must arrive as UTF-8.
    const struct {
        std::string target;
        std::string received;
    } cases[] = {
        {"/home/u/a b;rm -rf x", "/home/u/a b;rm -rf x\n"},
        {"http://www.example/content.asp?id=2", "http://www.example/content.asp?id=2\n"},
        // Never read as an option of xdg-open.
        {"-v", "./-v\n"},
        {gbk("/home/u/图片"), "/home/u/图片\n"},
    };
    app::DesktopShell shell;
    for (const auto& c : cases) {
        // Removes the previous case's record, which would otherwise end the wait below at once
        // with old contents.
        fs::remove(record);
        ASSERT_TRUE(shell.ShellOpen(c.target)) << c.target;
        // The opener runs on its own; wait until it has written what it got.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline keeps an opener that never writes from hanging the test; the comparison
        // below then decides.
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(readFile(record), c.received);
    }
    EXPECT_FALSE(shell.ShellOpen(""));
    // Empty is also the answer of a cancelled dialog, which clickBrowse takes as leaving the save
    // folder alone.
    EXPECT_TRUE(shell.ShellPickFolder("title").empty());
}

TEST(OpenHelp, WritesTheStoredPageOnceAndOpensItEveryTime)
{
    TempFolder folder;
    RecordingShell shell;
    const std::string path = (folder.path() / "lzqp7_help.html").string();

    app::OpenHelp(folder.str(), shell);
    EXPECT_EQ(readFile(path), std::string(app::HelpPageText()));
    EXPECT_NE(readFile(path).find("CSV"), std::string::npos);

    // An existing file is opened as it is, whatever it holds.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "mine";
    // The temporary stream above closed at the end of its statement, so "mine" is already on disk
    // here.
    app::OpenHelp(folder.str(), shell);
    EXPECT_EQ(readFile(path), "mine");
    EXPECT_EQ(shell.opened, (std::vector<std::string>{path, path}));
}

TEST(OpenHelp, AFolderThatCannotBeWrittenStillOpensAndReportsNothing)
{
    RecordingShell shell;
    // A missing folder stops even a root user, whom missing write permission would not.
    const std::string missing = "/nonexistent-taotu-folder/deeper";
    app::OpenHelp(missing, shell);
    EXPECT_FALSE(fs::exists(missing + "/lzqp7_help.html"));
    EXPECT_EQ(shell.opened, std::vector<std::string>{missing + "/lzqp7_help.html"});
}

TEST(DefaultSaveFolder, IsTheWorkingFolderUnlessAnArchiveToolsTemporaryFolder)
{
    // In the second case the archive tool's folder is the parent of the working folder, so looking
    // at the last name alone would miss it. The home folder passed as second argument is then the
    // result.
    const struct {
        const char* working;
        const char* expected;
    } cases[] = {
        {"/home/u/tools", "/home/u/tools"},
        {"/tmp/Rar$EXa0.123/taotu", "/home/u"},
        {"/tmp/rar$lower", "/tmp/rar$lower"}, // the rule is case-sensitive
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::DefaultSaveFolder(c.working, "/home/u"), c.expected) << c.working;
}

TEST(SystemFolder, IsMadeUnderTheDataHomeOrTheHomeFolder)
{
    TempFolder base;
    {
        // The trailing separator must not be doubled in the result, and neither "data" nor "taotu"
        // exists yet, so both levels have to be made.
        EnvScope data("XDG_DATA_HOME", base.str() + "/data/");
        EXPECT_EQ(app::SystemFolder(), base.str() + "/data/taotu");
        EXPECT_TRUE(fs::is_directory(base.path() / "data" / "taotu"));
    }
    {
        // A relative data home is passed over, and the folder goes under HOME instead.
        EnvScope data("XDG_DATA_HOME", std::string("relative/path"));
        EnvScope home("HOME", base.str());
        EXPECT_EQ(app::SystemFolder(), base.str() + "/.local/share/taotu");
        EXPECT_TRUE(fs::is_directory(base.path() / ".local" / "share" / "taotu"));
        EXPECT_EQ(app::HomeFolder(), base.str());
    }
    {
        EnvScope data("XDG_DATA_HOME", std::nullopt);
        EnvScope home("HOME", std::nullopt);
        // With neither variable there is no place to make the folder; the caller gets an empty
        // string.
        EXPECT_TRUE(app::SystemFolder().empty());
    }
}

TEST(Settings, HostsComeFromTheEnvironmentOnly)
{
    {
        // Both are unset first, since the machine running the tests may define them.
        EnvScope update("TAOTU_UPDATE_HOST", std::nullopt);
        EnvScope site("TAOTU_WEBSITE_HOST", std::nullopt);
        EXPECT_TRUE(app::UpdateHost().empty());
        EXPECT_TRUE(app::WebSiteHost().empty());
    }
    EnvScope update("TAOTU_UPDATE_HOST", std::string("updates.example"));
    EnvScope site("TAOTU_WEBSITE_HOST", std::string("www.example"));
    EXPECT_EQ(app::UpdateHost(), "updates.example");
    EXPECT_EQ(app::WebSiteHost(), "www.example");
}

// Runs every task posted to the loop so far.
void drain(app::LocalEventLoop& loop)
{
    bool drained = false;
    // Goes behind what is already queued; a task which those tasks post in turn lands after it and
    // need not have run when this returns.
    loop.post([&] { drained = true; });
    loop.run([&] { return drained; });
}

TEST(UpdateCheck, OnlyAHigherPublishedVersionShowsTheNoticeAndOpensTheSite)
{
    // 8.0 itself gives no notice and 8.1 does. 8.00000000001 is larger by a hair yet does not
    // count as higher, a line break after the number does no harm, and a 404 rules out even a
    // higher number in its body.
    const struct {
        std::string published;
        int status;
        bool notice;
    } cases[] = {
        {"8.1", 200, true},
        {"9\r\n", 200, true},
        {"8.0", 200, false},
        {"7.9", 200, false},
        {"", 200, false},
        {"abc", 200, false},
        {"8.00000000001", 200, false},
        {"8.1", 404, false},
    };
    FixtureServer server;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    for (const auto& c : cases) {
        server.serve("/lzqp/var.txt", c.published, c.status, "text/plain");
        MainWindowModel model;
        app::LocalEventLoop loop;
        RecordingShell shell;
        app::UpdateCheck check(model, shell, loop);
        check.start(host, "www.example");
        check.wait();
        // The answer has arrived; the notice, if any, waits for the window thread.
        EXPECT_TRUE(model.messages().empty());
        drain(loop);
        const auto messages = model.messages();
        // An assertion that ends the test on a mismatch, because messages[0] is read below.
        ASSERT_EQ(messages.size(), c.notice ? 1u : 0u) << c.published;
        if (c.notice) {
            EXPECT_EQ(messages[0].text, gbk("请下载最新版本"));
            EXPECT_EQ(messages[0].caption, gbk("信息："));
            // start was given the bare host; the scheme is put in front before the shell is asked.
            EXPECT_EQ(shell.opened, std::vector<std::string>{"http://www.example"});
        } else {
            EXPECT_TRUE(shell.opened.empty()) << c.published;
        }
    }
}

TEST(UpdateCheck, NoUpdateHostFetchesNothingAndNoSiteOpensNothing)
{
    FixtureServer server;
    server.serve("/lzqp/var.txt", "9.0", 200, "text/plain");
    MainWindowModel model;
    app::LocalEventLoop loop;
    RecordingShell shell;
    {
        app::UpdateCheck check(model, shell, loop);
        check.start("", "www.example");
        check.wait();
    }
    EXPECT_EQ(server.hits("/lzqp/var.txt"), 0);

    app::UpdateCheck check(model, shell, loop);
    check.start("127.0.0.1:" + std::to_string(server.port()), "");
    check.wait();
    drain(loop);
    // The notice does not depend on the site: without a site host it still shows, and only the
    // opening is left out.
    EXPECT_EQ(model.messages().size(), 1u);
    EXPECT_TRUE(shell.opened.empty());
}

TEST(UpdateCheck, AnAnswerArrivingAfterTheWindowHasGoneShowsNothing)
{
    FixtureServer server;
    server.serve("/lzqp/var.txt", "9.0", 200, "text/plain");
    MainWindowModel model;
    app::LocalEventLoop loop;
    RecordingShell shell;
    {
        app::UpdateCheck check(model, shell, loop);
        check.start("127.0.0.1:" + std::to_string(server.port()), "www.example");
        // The answer is in, but its notice still waits in the loop when the block destroys the
        // check; the drain below runs what is left of it.
        check.wait();
    }
    drain(loop);
    EXPECT_TRUE(model.messages().empty());
    EXPECT_TRUE(shell.opened.empty());
}

TEST(UpdateCheck, AHostThatNeverAnswersIsCutOffByTheTimeOut)
{
    FixtureServer server;
    server.silent("/lzqp/var.txt");
    MainWindowModel model;
    app::LocalEventLoop loop;
    RecordingShell shell;
    app::UpdateCheck check(model, shell, loop);
    // The short limit ends the fetch, so wait returns; a timed-out check ends without a message,
    // like one that found nothing newer.
    check.start("127.0.0.1:" + std::to_string(server.port()), "www.example",
                std::chrono::milliseconds(200));
    check.wait();
    drain(loop);
    EXPECT_TRUE(model.messages().empty());
}

} // namespace
} // namespace taotu::testing
