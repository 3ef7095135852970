#include "cli/cli.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "app/event_loop.h"
#include "app/list_reader.h"
#include "app/main_window_model.h"
#include "app/session.h"
#include "app/shell.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "item/item_worker.h"
#include "item/marketplace_api.h"
#include "package/package_wiring.h"
#include "runtime/cookies.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/web.h"
#include "runtime/workers.h"
#include "store/store_harvest.h"
#include "taotu_version.h"

namespace taotu::cli
{

using app::Control;
using app::Option;
using runtime::GbkText;

namespace
{

enum class Verbosity {
    Quiet,  // the summary and errors only
    Normal, // also the log, the status line and the progress bar
    Verbose // also every request and its outcome
};

struct DownloadRequest {
    std::string save;
    std::string batch;
    std::vector<std::string> inputFiles;
    Verbosity verbosity = Verbosity::Normal;
    std::string userAgent;
    std::string proxy;
    std::optional<double> connectTimeout;
    std::optional<double> timeout;
    int jobs = batch::kDefaultJobs;
    int retries = batch::kDefaultRetries;
    int perHost = runtime::FetchSettings{}.perHost;
    bool noMain = false;
    bool noDetail = false;
    bool noOther = false;
    bool flat = false;
    bool title = false;
    std::string csv = "combined";
    bool keepLinks = false;
    bool csvGiven = false;
    bool allPictures = false;
    std::string cookies;            // a Netscape cookies file; TAOTU_COOKIES when not given
    std::string cookiesFromBrowser; // BROWSER[:PROFILE]; TAOTU_COOKIES_FROM_BROWSER when not given
    bool api = false;               // Taobao and Tmall items through the marketplace's API
    double apiPause = 3;            // seconds between two items' API calls
    std::vector<std::string> sources;
};

// A pause longer than an hour between two items is a typing error, not a plan.
constexpr double kMaxApiPauseSeconds = 3600;

// A list larger than this is no list someone wrote; /dev/zero, say, would never end.
constexpr std::size_t kMaxListBytes = std::size_t(1) << 30;

struct SourceBytes {
    std::string bytes;
    std::string reason; // why the source could not be read; empty when it was
};

SourceBytes readStandardInput(std::istream& in)
{
    SourceBytes source;
    try {
        source.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {
        source.reason = e.what();
    }
    if (source.reason.empty() && in.bad())
        source.reason = "read error";
    return source;
}

SourceBytes readFileSource(const std::string& path)
{
    SourceBytes source;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        source.reason = std::strerror(errno);
        return source;
    }
    struct stat info {
    };
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode))
            source.reason = "it is a folder";
        else if (S_ISREG(info.st_mode))
            source.bytes.reserve(
                static_cast<std::size_t>(std::min<off_t>(info.st_size, kMaxListBytes)));
    }
    char buffer[65536];
    while (source.reason.empty()) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            source.reason = std::strerror(errno);
        } else if (source.bytes.size() + static_cast<std::size_t>(got) > kMaxListBytes) {
            source.reason = "larger than 1 GiB";
        } else {
            source.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (!source.reason.empty())
        source.bytes = std::string();
    return source;
}

bool endsWith(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The progress bar on a terminal's standard error: drawn over itself, cleared before a line.
class TerminalBar
{
  public:
    TerminalBar(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}

    bool shown() const { return m_shown; }

    void draw(int position)
    {
        if (!m_enabled)
            return;
        const int shown = std::clamp(position, 0, 100);
        const int width = 40;
        const int filled = shown * width / 100;
        m_err << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] "
              << shown << "%" << std::flush;
        m_shown = true;
    }

    void clear()
    {
        if (m_enabled && m_shown) {
            m_err << "\r" << std::string(50, ' ') << "\r" << std::flush;
            m_shown = false;
        }
    }

  private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_shown = false;
};

// Prints what the model reports: complete log lines, status changes and a progress bar.
class Reporter
{
  public:
    Reporter(const app::MainWindowModel& model, std::ostream& out, std::ostream& err,
             bool showProgress, Verbosity verbosity)
        : m_model(model), m_out(out), m_err(err),
          m_bar(err, showProgress && verbosity != Verbosity::Quiet), m_verbosity(verbosity)
    {
    }

    // One finished request, in verbose mode.
    void onRequest(std::string_view address, const runtime::WebResult& result)
    {
        std::lock_guard lock(m_mutex);
        flushPartial();
        std::string line = "  GET " + runtime::GbkToUtf8Lossy(address) + " -> ";
        line += result.status != 0 ? std::to_string(result.status) : std::string("no response");
        line += ", " + std::to_string(result.body.size()) + " bytes";
        if (!result.ok && !result.error.empty())
            line += " (" + result.error + ")";
        printLine(line);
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
                if (m_verbosity != Verbosity::Quiet)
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
            // Nothing is printed for other controls. A change another thread made just before
            // (the timer armed by a hand-back) may be heard after the next picture line began,
            // so it must not end that line before its failure note arrives.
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
        if (fresh.empty())
            return;
        m_logOffset += fresh.size();
        // A picture address held back in quiet mode shows after all when its failure follows.
        if (m_partial.empty() && startsWithFailureNote(fresh))
            m_partial = std::move(m_heldBack);
        m_heldBack.clear();
        m_partial += fresh;
        std::size_t end;
        while ((end = m_partial.find("\r\n")) != std::string::npos) {
            printLogLine(m_partial.substr(0, end));
            m_partial.erase(0, end + 2);
        }
    }

    // A picture line appended without a line break ends when anything else changes.
    void flushPartial()
    {
        if (m_partial.empty())
            return;
        if (m_verbosity == Verbosity::Quiet && !isFailureLine(m_partial))
            m_heldBack = m_partial;
        else
            printLogLine(m_partial);
        m_partial.clear();
    }

    // Quiet mode keeps the log lines that report a failure.
    void printLogLine(const GbkText& line)
    {
        if (m_verbosity == Verbosity::Quiet && !isFailureLine(line))
            return;
        printLine("  " + runtime::GbkToUtf8Lossy(line));
    }

    // The note a failed picture line gets right after its address: the fetch's or the write's
    // failure with its reason.
    static bool startsWithFailureNote(std::string_view text)
    {
        const auto& t = app::texts();
        return text.starts_with(t.fetchFailedOpen) ||
               text.starts_with(runtime::TxtJoin(t.reasonOpen, t.writeFailedLine));
    }

    static bool isFailureLine(std::string_view line)
    {
        const auto& t = app::texts();
        for (const GbkText* start :
             {&t.fetchFailedLine, &t.savedPageUnreadable, &t.writeFailedLine, &t.folderFailedLine,
              &t.lineNotHandled, &t.lineFault, &t.stoppedNoSpace, &t.stoppedInterrupted,
              &t.stoppedForCheck, &t.apiAnswerFailed, &t.apiCheckLine, &t.stoppedForSignIn,
              &t.signInLine})
            if (line.starts_with(*start))
                return true;
        return line.find(t.fetchFailedOpen) != std::string_view::npos ||
               line.find(runtime::TxtJoin(t.reasonOpen, t.writeFailedLine)) !=
                   std::string_view::npos;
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
        if (m_bar.shown())
            drawBar(m_lastProgress);
    }

    void drawBar(int position)
    {
        m_lastProgress = position;
        m_bar.draw(position);
    }

    void clearBar() { m_bar.clear(); }

    const app::MainWindowModel& m_model;
    std::ostream& m_out;
    std::ostream& m_err;
    TerminalBar m_bar;
    Verbosity m_verbosity;
    std::mutex m_mutex;
    std::size_t m_logOffset = 0;
    GbkText m_partial;
    GbkText m_heldBack; // quiet mode: the last picture line, until its outcome is known
    GbkText m_lastStatus;
    std::size_t m_printedMessages = 0;
    int m_lastProgress = 0;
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

// The list from the sources, in order: the input files (-i), then the positional sources. A
// positional source ending in ".txt" is a list file, "-" standard input, and anything else one
// line. Each source is read by its encoding; a source that cannot be read, or a line GBK cannot
// hold, is reported by itself and the rest still run. False when anything was refused.
bool collectList(const DownloadRequest& request, std::istream& in, std::ostream& err, GbkText& list)
{
    bool allTaken = true;
    auto take = [&](const std::string& name, SourceBytes source) {
        if (!source.reason.empty()) {
            err << "taotu: cannot read the list " << name << ": " << source.reason << std::endl;
            allTaken = false;
            return;
        }
        app::ListReading reading = app::ReadList(source.bytes);
        source.bytes = std::string();
        for (const auto& refused : reading.refused) {
            err << "taotu: " << name << " line " << refused.lineNumber
                << ": GBK cannot hold this line, so it is left out: " << refused.text << std::endl;
            allTaken = false;
        }
        if (list.empty())
            list = std::move(reading.lines);
        else
            list.append(reading.lines);
    };
    auto readListFile = [&](const std::string& path) {
        if (path == "-")
            take("(standard input)", readStandardInput(in));
        else
            take(path, readFileSource(path));
    };
    for (const auto& path : request.inputFiles)
        readListFile(path);
    for (const auto& source : request.sources) {
        if (source == "-" || endsWith(source, ".txt"))
            readListFile(source);
        else
            take(source, SourceBytes{source, {}});
    }
    return allTaken;
}

// The cookies file is read once, checked whole and never written; a malformed one stops the run
// before anything is fetched, so a logged-in run never goes out half logged in.
bool loadCookies(const DownloadRequest& request, std::ostream& err, app::Session& session)
{
    std::string path = request.cookies;
    std::string browser = request.cookiesFromBrowser;
    if (path.empty() && browser.empty()) {
        const char* file = std::getenv("TAOTU_COOKIES");
        const char* store = std::getenv("TAOTU_COOKIES_FROM_BROWSER");
        path = file ? file : "";
        browser = store ? store : "";
    }
    if (!path.empty() && !browser.empty()) {
        err << "taotu: cookies come from a file or from a browser, not both: TAOTU_COOKIES and "
               "TAOTU_COOKIES_FROM_BROWSER are both set"
            << std::endl;
        return false;
    }
    if (!browser.empty()) {
        app::SessionBuild build = app::SessionFromBrowser(browser);
        for (const std::string& note : build.notes)
            err << "taotu: " << browser << ": " << note << std::endl;
        if (!build.error.empty()) {
            err << "taotu: cannot read the cookies of " << browser << ": " << build.error
                << std::endl;
            return false;
        }
        session = build.session;
        runtime::SetWebCookies(session.cookies);
        return true;
    }
    if (path.empty()) {
        runtime::SetWebCookies({});
        return true;
    }
    const SourceBytes file = readFileSource(path);
    if (!file.reason.empty()) {
        err << "taotu: cannot read the cookies file " << path << ": " << file.reason << std::endl;
        return false;
    }
    const runtime::CookieFile cookies = runtime::ParseCookieFile(file.bytes);
    if (cookies.badLine > 0) {
        err << "taotu: " << path << ", line " << cookies.badLine
            << ": not a Netscape cookies file line (" << cookies.reason << ")" << std::endl;
        return false;
    }
    session.cookies = cookies.lines;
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
    for (const std::string* text : {&request.userAgent, &request.proxy}) {
        if (std::any_of(text->begin(), text->end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            err << "taotu: --user-agent and --proxy take one line of text\n"
                << "Run 'taotu --help' for usage." << std::endl;
            return kBadUsage;
        }
    }
    const char* cookiesVariable = std::getenv("TAOTU_COOKIES");
    const char* browserVariable = std::getenv("TAOTU_COOKIES_FROM_BROWSER");
    if (request.api && request.cookies.empty() && request.cookiesFromBrowser.empty() &&
        (cookiesVariable == nullptr || cookiesVariable[0] == '\0') &&
        (browserVariable == nullptr || browserVariable[0] == '\0')) {
        err << "taotu: --api asks the marketplace as your logged-in browser does, so it needs "
               "your cookies: export them from the browser and give --cookies FILE (or set "
               "TAOTU_COOKIES)"
            << std::endl;
        return kBadUsage;
    }
    GbkText list;
    const bool listWhole = collectList(request, in, err, list);
    app::Session session;
    if (!loadCookies(request, err, session))
        return kBadUsage;
    if (request.api && session.cookies.empty()) {
        err << "taotu: --api needs the cookies of a logged-in browser, and the cookies file holds "
               "none"
            << std::endl;
        return kBadUsage;
    }

    // Like wget -P and aria2c -d, a save folder that is not there yet is made, parents included;
    // one that cannot be made is left to the batch's own check, which says so.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path saveRoot;
    GbkText batchFolderName;
    if (!request.batch.empty()) {
        fs::path batchFolder = fs::absolute(fs::path(request.batch), ec).lexically_normal();
        if (!batchFolder.has_filename())
            batchFolder = batchFolder.parent_path();
        const auto name = runtime::Utf8ToGbk(batchFolder.filename().string());
        if (ec || !name || name->empty() || *name == "..") {
            err << "taotu: cannot use " << request.batch << " as the batch folder" << std::endl;
            return kBadUsage;
        }
        batchFolderName = *name;
        saveRoot = batchFolder.parent_path();
    } else {
        saveRoot = fs::absolute(request.save.empty() ? fs::path(".") : fs::path(request.save), ec)
                       .lexically_normal();
    }
    const auto saveGbk = runtime::Utf8ToGbk(saveRoot.string());
    if (ec || !saveGbk) {
        err << "taotu: the save folder cannot be used: " << request.save << std::endl;
        return kBadUsage;
    }
    fs::create_directories(saveRoot, ec);

    runtime::SetWebClientOptions(
        {request.userAgent.empty() ? session.userAgent : request.userAgent, request.proxy});
    runtime::FetchSettings fetchSettings = runtime::CurrentFetchSettings();
    fetchSettings.jobs = request.jobs;
    fetchSettings.retries = request.retries;
    fetchSettings.perHost = request.perHost;
    runtime::SetFetchSettings(fetchSettings);
    runtime::WebLimits limits = runtime::CurrentWebLimits();
    // Kept between a millisecond (0 would mean libcurl's own default) and a day.
    auto milliseconds = [](double seconds) {
        return std::chrono::milliseconds(
            static_cast<long long>(std::clamp(seconds * 1000, 1.0, 86400.0 * 1000)));
    };
    if (request.connectTimeout)
        limits.connectTimeout = milliseconds(*request.connectTimeout);
    if (request.timeout)
        limits.stallTimeout = milliseconds(*request.timeout);
    runtime::SetWebLimits(limits);

    app::MainWindowModel model;
    app::DesktopShell shell;
    model.setShell(&shell);
    app::LocalEventLoop loop;
    package::ItemPackageExport packageExport(model);
    std::unique_ptr<item::MarketplaceApi> api;
    if (request.api)
        api = std::make_unique<item::MarketplaceApi>(
            session.cookies, std::chrono::milliseconds(static_cast<long long>(
                                 std::clamp(request.apiPause, 0.0, kMaxApiPauseSeconds) * 1000)));
    batch::BatchDriver driver(model, loop);
    package::wireBatchWorkers(driver, packageExport, api.get());
    driver.setBatchFolderName(batchFolderName);

    model.setText(Control::SaveFolderBox, runtime::WithoutTrailingSeparator(*saveGbk));
    model.urlListFocusIn();
    model.setText(Control::UrlListBox, list);
    list = GbkText(); // the model holds the list now
    applyOptions(request, model);

    Reporter reporter(model, out, err, showProgress, request.verbosity);
    model.setObserver([&reporter](Control control) { reporter.onChange(control); });
    if (request.verbosity == Verbosity::Verbose)
        runtime::SetWebObserver(
            [&reporter](std::string_view address, const runtime::WebResult& result) {
                reporter.onRequest(address, result);
            });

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
    runtime::SetWebObserver({});
    model.setObserver({});
    reporter.finish();

    if (!model.messages().empty())
        return kBadUsage;

    const auto& t = app::texts();
    out << runtime::GbkToUtf8Lossy(t.summaryBatchFolder)
        << runtime::GbkToUtf8Lossy(runtime::TxtEscapeControls(driver.lastBatchPath())) << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryWritten) << driver.filesWritten() << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryFailed) << driver.fetchesFailed() << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryWriteFailed) << driver.writesFailed() << '\n'
        << runtime::GbkToUtf8Lossy(t.summarySkipped) << driver.skipped() << '\n';
    if (driver.linesFailed() > 0)
        out << runtime::GbkToUtf8Lossy(t.summaryLinesFailed) << driver.linesFailed() << '\n';
    out << std::flush;
    if (signal != 0)
        return 128 + signal;
    // The user passes the check where the marketplace sees a person; the rerun over the same
    // batch folder fetches exactly what is missing, with the cookies read again.
    if (const auto stop = driver.stopReason();
        stop == batch::BatchDriver::StopReason::CheckRequired ||
        stop == batch::BatchDriver::StopReason::SignInRequired) {
        err << "taotu: sign in to the marketplace or pass its check in your browser, then go on "
               "with: taotu download --batch "
            << runtime::GbkToUtf8Lossy(runtime::TxtEscapeControls(driver.lastBatchPath()))
            << " and the same list" << std::endl;
        return kNeedsUser;
    }
    if (!listWhole)
        return kBadUsage;
    const bool allDone =
        driver.fetchesFailed() == 0 && driver.writesFailed() == 0 && driver.linesFailed() == 0;
    return allDone ? kAllFetched : kSomeFailed;
}

// The desktop window is a program of its own beside this one; the rest of the arguments go to it.
int startDesktopWindow(const std::vector<std::string>& extra, std::ostream& err)
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path window = self.parent_path() / "taotu-gui";
    if (ec || !std::filesystem::exists(window)) {
        err << "taotu: the desktop window is not installed next to this program ("
            << window.string() << ")" << std::endl;
        return kBadUsage;
    }
    std::vector<std::string> args{window.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::cout.flush();
    execv(argv[0], argv.data());
    err << "taotu: cannot start " << window.string() << ": " << std::strerror(errno) << std::endl;
    return kBadUsage;
}

// A message for the terminal: UTF-8 with the platform's line ends.
std::string terminalText(std::string_view text)
{
    return runtime::GbkToUtf8Lossy(runtime::TxtReplace(text, "\r\n", "\n"));
}

// Prints the harvested addresses as they arrive, one per line, and draws the progress bar.
class ShopReporter
{
  public:
    ShopReporter(const store::StoreLinkModel& model, std::ostream& out, std::ostream& err,
                 bool showProgress)
        : m_model(model), m_out(out), m_err(err), m_bar(err, showProgress)
    {
    }

    void onChange(store::StoreControl control)
    {
        std::lock_guard lock(m_mutex);
        if (control == store::StoreControl::StoreLinkBox)
            takeLinks();
        else if (control == store::StoreControl::StoreProgressBar)
            drawBar();
        else if (control == store::StoreControl::Message)
            printMessages();
    }

    void finish()
    {
        std::lock_guard lock(m_mutex);
        takeLinks();
        clearBar();
        printMessages();
    }

    // A listing page that could not be fetched, with its reason, as the batch log names one.
    void printFailure(const store::PageFailure& failure)
    {
        std::lock_guard lock(m_mutex);
        clearBar();
        const auto& t = app::texts();
        m_err << runtime::GbkToUtf8Lossy(runtime::TxtJoin(failure.address, t.fetchFailedOpen,
                                                          failure.reason, t.reasonClose))
              << std::endl;
    }

  private:
    // Nothing clears the box on the command line, so what is new is what follows the offset.
    void takeLinks()
    {
        const GbkText links = m_model.text(store::StoreControl::StoreLinkBox);
        std::size_t end;
        while (m_offset < links.size() && (end = links.find("\r\n", m_offset)) != GbkText::npos) {
            clearBar();
            m_out << runtime::GbkToUtf8Lossy(links.substr(m_offset, end - m_offset)) << '\n';
            m_offset = end + 2;
        }
        m_out << std::flush;
        if (m_bar.shown())
            drawBar();
    }

    void printMessages()
    {
        const auto messages = m_model.messages();
        for (; m_printedMessages < messages.size(); ++m_printedMessages) {
            clearBar();
            m_err << terminalText(messages[m_printedMessages].text) << std::endl;
        }
    }

    void drawBar()
    {
        if (!m_model.progressVisible())
            return clearBar();
        m_bar.draw(m_model.progress());
    }

    void clearBar() { m_bar.clear(); }

    const store::StoreLinkModel& m_model;
    std::ostream& m_out;
    std::ostream& m_err;
    TerminalBar m_bar;
    std::mutex m_mutex;
    std::size_t m_offset = 0;
    std::size_t m_printedMessages = 0;
};

// Every shop's item addresses on out, one per line, each address once over all shops; progress,
// messages and the count on err. All addresses are checked before the first fetch.
int runShop(const std::vector<std::string>& addresses, std::ostream& out, std::ostream& err,
            bool showProgress)
{
    const auto& t = app::texts();
    std::vector<GbkText> typed;
    for (const auto& address : addresses) {
        // An address typed in a GBK terminal arrives as GBK bytes; keep them as they are.
        typed.push_back(runtime::Utf8ToGbk(address).value_or(address));
        const store::ShopAddress shop = store::NormaliseShopAddress(typed.back());
        if (shop.verdict == store::ShopAddress::Verdict::Empty) {
            err << terminalText(t.storeNoAddress) << std::endl;
            return kBadUsage;
        }
        if (shop.verdict == store::ShopAddress::Verdict::Refused) {
            err << "taotu: " << address << "\n"
                << terminalText(runtime::TxtJoin(t.storeWrongAddress, t.storeExample)) << std::endl;
            return kBadUsage;
        }
    }

    auto model = std::make_shared<store::StoreLinkModel>();
    ShopReporter reporter(*model, out, err, showProgress);
    model->setObserver([&reporter](store::StoreControl control) { reporter.onChange(control); });
    runtime::WorkerRunner runner;
    bool everyFirstPageRead = true;
    for (const auto& address : typed) {
        model->setText(store::StoreControl::StoreAddressBox, address);
        store::HarvestSummary summary;
        const store::FetchStart start = store::StoreFetchClicked(
            model, runner, [&summary](const store::HarvestSummary& s) { summary = s; });
        runner.waitIdle();
        if (start != store::FetchStart::Started) {
            err << "taotu: the harvest could not be started" << std::endl;
            everyFirstPageRead = false;
            continue;
        }
        for (const auto& failure : summary.failures)
            reporter.printFailure(failure);
        everyFirstPageRead = everyFirstPageRead && summary.firstPageRead;
    }
    model->setObserver({});
    reporter.finish();
    const GbkText count = model->text(store::StoreControl::StoreCountLabel);
    if (!count.empty())
        err << runtime::GbkToUtf8Lossy(count) << std::endl;
    return everyFirstPageRead ? kAllFetched : kSomeFailed;
}

} // namespace

std::string VersionText()
{
    std::string text = "taotu " + std::string(kVersion);
    if (!kGitDescription.empty())
        text += " (" + std::string(kGitDescription) + ")";
    return text;
}

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, bool showProgress, bool handleSignals)
{
    CLI::App app{"taotu: downloads every picture of Taobao, Tmall and 1688 items, and direct "
                 "picture addresses, into tidy folders.",
                 "taotu"};
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", VersionText(), "Print the version and exit");

    DownloadRequest request;
    auto* download = app.add_subcommand(
        "download",
        "Runs one batch over the given addresses. A batch folder named after the clock and the "
        "line count is made under the save folder. Lines ending in .jpg, .gif, .png or _.webp are "
        "saved as pictures; lines ending in .csv are seller-tool packages; any other line is an "
        "item page. Blank lines and lines starting with # are skipped.");
    auto* saveOption = download->add_option(
        "--save", request.save,
        "Save folder, made when missing; the batch folder is made inside it (default: the "
        "current folder)");
    download
        ->add_option("--batch", request.batch,
                     "Run into this batch folder (made when missing) instead of a new "
                     "clock-named one; pictures already there are not fetched again")
        ->excludes(saveOption);
    // One file per -i, so that a source after it stays a source.
    download
        ->add_option("-i,--input-file", request.inputFiles,
                     "Read addresses from this file, whatever its name (- for standard "
                     "input); may be given more than once")
        ->allow_extra_args(false);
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
    auto* quiet = download->add_flag_callback(
        "-q,--quiet", [&request] { request.verbosity = Verbosity::Quiet; },
        "Print only errors and the closing summary");
    download
        ->add_flag_callback(
            "-v,--verbose", [&request] { request.verbosity = Verbosity::Verbose; },
            "Also print every request with its HTTP status")
        ->excludes(quiet);
    download->add_option("--user-agent", request.userAgent,
                         "Send this user agent instead of the default: a current desktop "
                         "Chrome's, or with --cookies-from-browser that browser's own (the old "
                         "\"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\" among others)");
    download
        ->add_option("--connect-timeout", request.connectTimeout,
                     "Give up a connection not made within SECONDS (default 15)")
        ->check(CLI::PositiveNumber)
        ->type_name("SECONDS");
    download
        ->add_option("--timeout", request.timeout,
                     "Give up a transfer that receives nothing for SECONDS (default 30)")
        ->check(CLI::PositiveNumber)
        ->type_name("SECONDS");
    download
        ->add_option("-j,--jobs", request.jobs,
                     "Fetch up to N pictures at once, at most 4 from one host; 1 fetches one "
                     "thing at a time on a new connection each (default 8)")
        ->check(CLI::Range(1, 64))
        ->type_name("N");
    download
        ->add_option("--per-host", request.perHost,
                     "Fetch at most N things at once from one host (default 4)")
        ->check(CLI::Range(1, 64))
        ->type_name("N");
    download
        ->add_option("--retries", request.retries,
                     "Try a transfer that failed for a passing reason (no connection, reset, "
                     "time-out, HTTP 408, 429, 5xx) up to N more times, waiting longer each time "
                     "or as the server asks (default 3)")
        ->check(CLI::Range(0, 10))
        ->type_name("N");
    download->add_option("--proxy", request.proxy,
                         "Fetch through this proxy (http://host:port, socks5://host:port), in "
                         "place of http_proxy and https_proxy");
    download->add_flag("--all-pictures", request.allPictures,
                       "Take every picture address of the page as main pictures, site images "
                       "and repeated pictures included");
    auto* cookiesOption =
        download->add_option("--cookies", request.cookies,
                             "Netscape cookies.txt to send with every request (as exported by "
                             "browsers, curl, wget, yt-dlp); read only, never written. Default: "
                             "the file named by TAOTU_COOKIES. TAOTU_CA_BUNDLE names extra trusted "
                             "certificate authorities (PEM).");
    download
        ->add_option("--cookies-from-browser", request.cookiesFromBrowser,
                     "Send the marketplace cookies of your browser: chromium, chrome, edge, "
                     "brave or firefox, with :PROFILE a profile name or folder (default: the "
                     "default profile). Read from a copy of the browser's store, never written. "
                     "Default: TAOTU_COOKIES_FROM_BROWSER")
        ->type_name("BROWSER[:PROFILE]")
        ->excludes(cookiesOption);
    auto* apiFlag = download->add_flag(
        "--api", request.api,
        "Read Taobao and Tmall items through the marketplace's API with your cookies, as your "
        "logged-in browser does (needs --cookies, --cookies-from-browser or their variables). When "
        "the marketplace asks for "
        "a check, the batch stops: open the item in your browser, pass the check, export the "
        "cookies again");
    download
        ->add_option("--api-pause", request.apiPause,
                     "Wait SECONDS between two items' API requests (default 3); bursts get "
                     "accounts blocked")
        ->check(CLI::Range(0.0, kMaxApiPauseSeconds))
        ->type_name("SECONDS")
        ->needs(apiFlag);
    download->add_option("sources", request.sources,
                         "Addresses, list files ending in .txt (one address per line), or - to "
                         "read lines from standard input");

    auto* gui = app.add_subcommand("gui", "Opens the desktop window (the taotu-gui program)");
    gui->allow_extras();
    std::vector<std::string> shopAddresses;
    auto* shop = app.add_subcommand(
        "shop",
        "Lists the item addresses of whole Taobao, Tmall or 1688 shops, one per line on standard "
        "output, from the shops' listing pages; progress and messages go to standard error. "
        "Exit status 0 when every shop's first listing page was read, 1 when one failed, 2 for "
        "an address that is not a marketplace shop. Chain it into a batch with "
        "'taotu shop ADDRESS | taotu download -'.");
    shop->add_option("addresses", shopAddresses,
                     "Shop addresses, such as shop123.taobao.com, http://xyz.tmall.com or "
                     "abc.1688.com; a path or query is ignored")
        ->required();

    // A first word that is no command is named as such, not taken for a missing command.
    if (args.size() > 1 && !args[1].empty() && args[1].front() != '-') {
        const auto known =
            app.get_subcommands([&args](const CLI::App* sub) { return sub->check_name(args[1]); });
        if (known.empty()) {
            err << "taotu: unknown command '" << args[1] << "'\n"
                << "Run 'taotu --help' for usage." << std::endl;
            return kBadUsage;
        }
    }

    std::vector<const char*> argv;
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << std::endl;
        return kAllFetched;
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
    if (gui->parsed())
        return startDesktopWindow(gui->remaining(), err);
    if (shop->parsed())
        return runShop(shopAddresses, out, err, showProgress);
    request.csvGiven = csvOption->count() > 0;
    return runDownload(request, in, out, err, showProgress, handleSignals);
}

} // namespace taotu::cli
