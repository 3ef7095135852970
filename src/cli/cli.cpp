#include "cli/cli.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>

#include <CLI/CLI.hpp>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "cli/package_wiring.h"
#include "item/item_worker.h"
#include "runtime/cookies.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/web.h"
#include "runtime/workers.h"
#include "store/store_harvest.h"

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
                std::ostream& err, bool showProgress)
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
    ItemPackageExport packageExport(model);
    batch::BatchDriver driver(model, loop);
    wirePackageExport(driver, packageExport);
    driver.setCsvPackageWorker(batch::CsvPackageWorker);

    model.setText(Control::SaveFolderBox, runtime::WithoutTrailingSeparator(*saveGbk));
    model.urlListFocusIn();
    model.setText(Control::UrlListBox, list);
    applyOptions(request, model);

    Reporter reporter(model, out, err, showProgress);
    model.setObserver([&reporter](Control control) { reporter.onChange(control); });

    bool pressed = false;
    loop.post([&] {
        model.clickDownload();
        pressed = true;
    });
    loop.run([&] { return pressed && !driver.running(); });
    driver.waitForWorker();
    model.setObserver({});
    reporter.finish();

    if (!model.messages().empty())
        return kBadUsage;

    const auto& t = app::texts();
    out << runtime::GbkToUtf8Lossy(t.summaryBatchFolder)
        << runtime::GbkToUtf8Lossy(driver.lastBatchPath()) << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryWritten) << driver.filesWritten() << '\n'
        << runtime::GbkToUtf8Lossy(t.summaryFailed) << driver.fetchesFailed() << std::endl;
    return driver.fetchesFailed() == 0 ? kAllFetched : kSomeFailed;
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
        : m_model(model), m_out(out), m_err(err), m_showProgress(showProgress)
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
        if (m_barShown)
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
        if (!m_showProgress || !m_model.progressVisible())
            return clearBar();
        const int shown = std::clamp(m_model.progress(), 0, 100);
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

    const store::StoreLinkModel& m_model;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_showProgress;
    std::mutex m_mutex;
    std::size_t m_offset = 0;
    std::size_t m_printedMessages = 0;
    bool m_barShown = false;
};

// Every shop's item addresses on out, one per line, each address once over all shops; progress,
// messages and the count on err. All addresses are checked before the first fetch.
int runShop(const std::vector<std::string>& addresses, std::ostream& out, std::ostream& err,
            bool showProgress)
{
    const auto& t = app::texts();
    std::vector<GbkText> typed;
    for (const auto& address : addresses) {
        typed.push_back(toGbkLenient(address));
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

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, bool showProgress)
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
    if (shop->parsed())
        return runShop(shopAddresses, out, err, showProgress);
    request.csvGiven = csvOption->count() > 0;
    return runDownload(request, in, out, err, showProgress);
}

} // namespace taotu::cli
