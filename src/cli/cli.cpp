#include "cli/cli.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "item/item_worker.h"
#include "runtime/cookies.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::cli
{

using app::Control;
using app::Option;
using runtime::GbkText;

namespace
{

struct DownloadRequest {
    std::string save;
    bool noMain = false;
    bool noDetail = false;
    bool noOther = false;
    bool flat = false;
    bool title = false;
    std::string csv = "combined";
    bool keepLinks = false;
    bool csvGiven = false;
    bool allPictures = false;
    std::string cookies; // a Netscape cookies file; TAOTU_COOKIES when not given
    std::vector<std::string> sources;
};

// Text from the terminal or a file: UTF-8 is turned into GBK; bytes that are not UTF-8 (a list
// saved as GBK, say) are taken as they are.
GbkText toGbkLenient(const std::string& text)
{
    if (auto converted = runtime::Utf8ToGbk(text))
        return *converted;
    return runtime::BinToTxt(text);
}

std::string readAll(std::istream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Prints what the model reports: complete log lines, status changes and a progress bar.
class Reporter
{
  public:
    Reporter(const app::MainWindowModel& model, std::ostream& out, std::ostream& err,
             bool showProgress)
        : m_model(model), m_out(out), m_err(err), m_showProgress(showProgress)
    {
    }

    void onChange(Control control)
    {
        std::lock_guard lock(m_mutex);
        switch (control) {
        case Control::LogBox:
            takeLog();
            return;
        case Control::StatusLabel: {
            flushPartial();
            const GbkText status = m_model.text(Control::StatusLabel);
            if (status != m_lastStatus) {
                m_lastStatus = status;
                printLine(runtime::GbkToUtf8Lossy(status));
            }
            return;
        }
        case Control::ProgressBar:
            flushPartial();
            drawBar(m_model.progress());
            return;
        case Control::Message:
            flushPartial();
            clearBar();
            printMessages();
            return;
        default:
            flushPartial();
            return;
        }
    }

    void finish()
    {
        std::lock_guard lock(m_mutex);
        takeLog();
        flushPartial();
        clearBar();
    }

  private:
    void takeLog()
    {
        const GbkText fresh = m_model.logFrom(m_logOffset);
        m_logOffset += fresh.size();
        m_partial += fresh;
        std::size_t end;
        while ((end = m_partial.find("\r\n")) != std::string::npos) {
            printLine("  " + runtime::GbkToUtf8Lossy(m_partial.substr(0, end)));
            m_partial.erase(0, end + 2);
        }
    }

    // A picture line appended without a line break ends when anything else changes.
    void flushPartial()
    {
        if (m_partial.empty())
            return;
        printLine("  " + runtime::GbkToUtf8Lossy(m_partial));
        m_partial.clear();
    }

    void printMessages()
    {
        const auto messages = m_model.messages();
        for (; m_printedMessages < messages.size(); ++m_printedMessages)
            m_err << runtime::GbkToUtf8Lossy(messages[m_printedMessages].text) << std::endl;
    }

    void printLine(const std::string& line)
    {
        clearBar();
        m_out << line << '\n' << std::flush;
        if (m_showProgress && m_barShown)
            drawBar(m_lastProgress);
    }

    void drawBar(int position)
    {
        m_lastProgress = position;
        if (!m_showProgress)
            return;
        const int shown = std::clamp(position, 0, 100);
        const int width = 40;
        const int filled = shown * width / 100;
        m_err << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] "
              << shown << "%" << std::flush;
        m_barShown = true;
    }

    void clearBar()
    {
        if (m_showProgress && m_barShown) {
            m_err << "\r" << std::string(50, ' ') << "\r" << std::flush;
            m_barShown = false;
        }
    }

    const app::MainWindowModel& m_model;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_showProgress;
    std::mutex m_mutex;
    std::size_t m_logOffset = 0;
    GbkText m_partial;
    GbkText m_lastStatus;
    std::size_t m_printedMessages = 0;
    int m_lastProgress = 0;
    bool m_barShown = false;
};

// SIGINT and SIGTERM, taken by a thread of their own while a batch runs: the handler may then do
// ordinary work (stop the batch, write to the log) that a signal handler could not. The signals
// are blocked in the calling thread before any worker starts, so every thread inherits the block
// and only the watcher receives them.
class SignalWatch
{
  public:
    explicit SignalWatch(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGUSR1); // only to wake the watcher when the batch is over
        pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
        m_thread = std::thread([this] { watch(); });
    }
    ~SignalWatch()
    {
        m_done = true;
        pthread_kill(m_thread.native_handle(), SIGUSR1);
        m_thread.join();
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int received() const { return m_received; }

  private:
    void watch()
    {
        while (true) {
            int signal = 0;
            if (sigwait(&m_set, &signal) != 0 || m_done)
                return;
            if (signal == SIGUSR1)
                continue;
            // A second interrupt means the user will not wait for the running transfer.
            if (m_received != 0)
                std::_Exit(128 + signal);
            m_received = signal;
            m_onSignal(signal);
        }
    }

    std::function<void(int)> m_onSignal;
    sigset_t m_set;
    sigset_t m_previous;
    std::atomic<int> m_received{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The list text from the sources: ".txt" files contribute their lines, "-" standard input, any
// other argument one line.
bool collectList(const DownloadRequest& request, std::istream& in, std::ostream& err, GbkText& list)
{
    std::vector<GbkText> parts;
    for (const auto& source : request.sources) {
        if (source == "-") {
            parts.push_back(toGbkLenient(readAll(in)));
        } else if (source.size() >= 4 && source.compare(source.size() - 4, 4, ".txt") == 0) {
            std::ifstream file(source, std::ios::binary);
            if (!file) {
                err << "taotu: cannot read the list file " << source << std::endl;
                return false;
            }
            parts.push_back(toGbkLenient(readAll(file)));
        } else {
            parts.push_back(toGbkLenient(source));
        }
    }
    // Each source starts a line of its own.
    for (const auto& part : parts) {
        if (!list.empty() && runtime::TxtRight(list, 2) != "\r\n")
            list.append("\r\n");
        list.append(app::ToListLineEnds(part));
    }
    return true;
}

// The cookies file is read once, checked whole and never written; a malformed one stops the run
// before anything is fetched, so a logged-in run never goes out half logged in.
bool loadCookies(const DownloadRequest& request, std::ostream& err)
{
    std::string path = request.cookies;
    if (path.empty()) {
        const char* fromEnvironment = std::getenv("TAOTU_COOKIES");
        path = fromEnvironment ? fromEnvironment : "";
    }
    if (path.empty()) {
        runtime::SetWebCookies({});
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        err << "taotu: cannot read the cookies file " << path << std::endl;
        return false;
    }
    const runtime::CookieFile cookies = runtime::ParseCookieFile(readAll(file));
    if (cookies.badLine > 0) {
        err << "taotu: " << path << ", line " << cookies.badLine
            << ": not a Netscape cookies file line (" << cookies.reason << ")" << std::endl;
        return false;
    }
    runtime::SetWebCookies(cookies.lines);
    return true;
}

void applyOptions(const DownloadRequest& request, app::MainWindowModel& model)
{
    // The options go through the option boxes' own click handlers, so the command line keeps the
    // same interplay as the window (no CSV package without description pictures, say).
    auto set = [&model](Option option, bool on) {
        if (model.checked(option) != on)
            model.clickOption(option);
    };
    if (request.csv == "off")
        set(Option::ExportCsvPackage, false);
    else
        model.clickOption(request.csv == "separate" ? Option::SeparatePackages
                                                    : Option::CombinedPackage);
    if (request.title)
        set(Option::ShowItemTitle, true);
    if (request.flat)
        set(Option::SmartFolders, false);
    if (request.noMain)
        set(Option::DownloadMainImages, false);
    if (request.noDetail)
        set(Option::DownloadDetailImages, false);
    if (request.noOther)
        set(Option::DownloadOtherImages, false);
    if (request.keepLinks)
        set(Option::StripHyperlinks, false);
    if (request.allPictures)
        set(Option::AllPictures, true);
}

int runDownload(const DownloadRequest& request, std::istream& in, std::ostream& out,
                std::ostream& err, bool showProgress, bool handleSignals)
{
    if (request.flat && request.title) {
        err << "taotu: --title names item folders, which --flat turns off" << std::endl;
        return kBadUsage;
    }
    if (request.csvGiven && request.csv != "off" && (request.noDetail || request.flat)) {
        err << "taotu: a CSV package needs description pictures and item folders; drop "
               "--no-detail and --flat, or use --csv off"
            << std::endl;
        return kBadUsage;
    }
    GbkText list;
    if (!collectList(request, in, err, list))
        return kBadUsage;
    if (!loadCookies(request, err))
        return kBadUsage;

    std::error_code ec;
    const std::filesystem::path saveRoot =
        std::filesystem::absolute(request.save.empty() ? std::filesystem::path(".")
                                                       : std::filesystem::path(request.save),
                                  ec)
            .lexically_normal();
    const auto saveGbk = runtime::Utf8ToGbk(saveRoot.string());
    if (ec || !saveGbk) {
        err << "taotu: the save folder cannot be used: " << request.save << std::endl;
        return kBadUsage;
    }

    app::MainWindowModel model;
    app::LocalEventLoop loop;
    batch::BatchDriver driver(model, loop);
    driver.setItemWorker(item::ItemWorker);

    model.setText(Control::SaveFolderBox, runtime::WithoutTrailingSeparator(*saveGbk));
    model.urlListFocusIn();
    model.setText(Control::UrlListBox, list);
    applyOptions(request, model);

    Reporter reporter(model, out, err, showProgress);
    model.setObserver([&reporter](Control control) { reporter.onChange(control); });

    std::optional<SignalWatch> signals;
    if (handleSignals)
        signals.emplace(
            [&driver](int) { driver.requestStop(batch::BatchDriver::StopReason::Interrupted); });
    bool pressed = false;
    loop.post([&] {
        model.clickDownload();
        pressed = true;
    });
    loop.run([&] { return pressed && !driver.running(); });
    driver.waitForWorker();
    const int signal = signals ? signals->received() : 0;
    signals.reset();
    model.setObserver({});
    reporter.finish();

    if (!model.messages().empty())
        return kBadUsage;

    const auto& t = app::texts();
    out << runtime::GbkToUtf8Lossy(t.summaryBatchFolder)
        << runtime::GbkToUtf8Lossy(runtime::TxtEscapeControls(driver.lastBatchPath())) << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryWritten) << driver.filesWritten() << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryFailed) << driver.fetchesFailed() << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryWriteFailed) << driver.writesFailed() << '\n';
    if (driver.linesFailed() > 0)
        out << runtime::GbkToUtf8Lossy(t.summaryLinesFailed) << driver.linesFailed() << '\n';
    out << std::flush;
    if (signal != 0)
        return 128 + signal;
    const bool allDone =
        driver.fetchesFailed() == 0 && driver.writesFailed() == 0 && driver.linesFailed() == 0;
    return allDone ? kAllFetched : kSomeFailed;
}

} // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, bool showProgress, bool handleSignals)
{
    CLI::App app{"taotu: downloads every picture of Taobao, Tmall and 1688 items, and direct "
                 "picture addresses, into tidy folders.",
                 "taotu"};
    app.require_subcommand(1);

    DownloadRequest request;
    auto* download = app.add_subcommand(
        "download",
        "Runs one batch over the given addresses. A batch folder named after the clock and the "
        "line count is made under the save folder. Lines ending in .jpg, .gif, .png or _.webp are "
        "saved as pictures; lines ending in .csv are seller-tool packages; any other line is an "
        "item page.");
    download->add_option("--save", request.save,
                         "Save folder; the batch folder is made inside it (default: the current "
                         "folder)");
    download->add_flag("--no-main", request.noMain, "Do not download main and property pictures");
    download->add_flag("--no-detail", request.noDetail,
                       "Do not download description pictures (also turns the CSV package off)");
    download->add_flag("--no-other", request.noOther,
                       "Do not download the pictures named in style sheets");
    download->add_flag("--flat", request.flat,
                       "No item folders: every picture goes into the batch folder under the last "
                       "part of its address (also turns the CSV package off)");
    download->add_flag("--title", request.title, "Add the item's title to its folder name");
    auto* csvOption =
        download
            ->add_option("--csv", request.csv,
                         "CSV data package: one combined package per batch, one per item, or none")
            ->check(CLI::IsMember({"combined", "separate", "off"}))
            ->default_str("combined");
    download->add_flag("--keep-links", request.keepLinks,
                       "Keep hyperlinks in the exported description");
    download->add_flag("--all-pictures", request.allPictures,
                       "Take every picture address of the page as main pictures, site images "
                       "and repeated pictures included");
    download->add_option("--cookies", request.cookies,
                         "Netscape cookies.txt to send with every request (as exported by "
                         "browsers, curl, wget, yt-dlp); read only, never written. Default: "
                         "the file named by TAOTU_COOKIES. TAOTU_CA_BUNDLE names extra trusted "
                         "certificate authorities (PEM).");
    download->add_option("sources", request.sources,
                         "Addresses, list files ending in .txt (one address per line), or - to "
                         "read lines from standard input");

    std::vector<const char*> argv;
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            const auto parsed = app.get_subcommands();
            out << (parsed.empty() ? app.help("", CLI::AppFormatMode::All)
                                   : parsed.front()->help());
            return kAllFetched;
        }
        err << "taotu: " << e.what() << "\n"
            << "Run 'taotu --help' for usage." << std::endl;
        return kBadUsage;
    }
    request.csvGiven = csvOption->count() > 0;
    return runDownload(request, in, out, err, showProgress, handleSignals);
}

} // namespace taotu::cli
