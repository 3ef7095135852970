#include "cli/commands.h"
#include "export/price_rule.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "app/event_loop.h"
#include "app/list_reader.h"
#include "app/main_window_model.h"
#include "app/session.h"
#include "app/shell.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/download_archive.h"
#include "cli/cli.h"
#include "cli/platform.h"
#include "cli/reporter.h"
#include "lines/marketplace_api.h"
#include "runtime/cookies.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/web.h"
#include "runtime/workers.h"
#include "store/store_harvest.h"
#include "wiring/batch_wiring.h"

namespace taotu::cli
{

using app::Control;
using app::Option;
using runtime::GbkText;

namespace
{

// Arguments are UTF-8 on every system; a path made from a plain string would read them in the
// system's code page on Windows. The path comes back with "/" separators, as the program's paths
// have them.
std::filesystem::path pathOfUtf8(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.generic_u8string();
    return std::string(utf8.begin(), utf8.end());
}

SourceBytes readStandardInput(std::istream& in)
{
    SourceBytes source;
    try {
        // An exception while reading becomes the reason, and collectList looks at the reason
        // first, so bytes read before the failure are not used as a shortened list.
        source.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {
        source.reason = e.what();
    }
    if (source.reason.empty() && in.bad())
        source.reason = "read error";
    return source;
}

bool endsWith(const std::string& text, std::string_view end)
{
    // The size test has to come first: for "a" against ".txt" the unsigned difference 1 - 4 would
    // wrap to a huge position.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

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
        // The match is exact: "list.txt" is opened as a file, while "LIST.TXT" is taken as a line.
        // Names given with -i skip this test, so a list file there may have any ending.
        if (source == "-" || endsWith(source, ".txt"))
            readListFile(source);
        else
            take(source, SourceBytes{source, {}});
    }
    return allTaken;
}

// The cookies file is read once, checked whole and never written; a malformed one stops the run
// before anything is fetched, so a logged-in run never goes out half logged in.
bool loadCookies(const IdentityWords& request, std::ostream& err, app::Session& session)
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
        return true;
    }
    if (path.empty())
        return true;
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
    if (request.noVideo)
        set(Option::DownloadVideo, false);
    if (request.keepLinks)
        set(Option::StripHyperlinks, false);
    if (request.allPictures)
        set(Option::AllPictures, true);
    app::ExportChoice choice;
    for (const std::string& format : request.exportFormats) {
        choice.json = choice.json || format == "json";
        choice.shopify = choice.shopify || format == "shopify";
        choice.wooCommerce = choice.wooCommerce || format == "woocommerce";
    }
    choice.imageBase = request.imageBase;
    choice.priceRule = request.priceRule;
    model.setExportChoice(choice);
    app::PictureSettings pictures;
    if (const auto fit = app::parseFitSize(request.fit)) {
        pictures.fitWidth = fit->width;
        pictures.fitHeight = fit->height;
    }
    pictures.jpeg = request.format == "jpg";
    pictures.jpegQuality = request.jpegQuality;
    model.setPictureSettings(pictures);
}

} // namespace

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
    if (!request.priceRule.empty()) {
        const exports::PriceRule::Parsed rule = exports::PriceRule::parse(request.priceRule);
        if (!rule.rule) {
            err << "taotu: --price-rule: " << rule.error << std::endl;
            return kBadUsage;
        }
    }
    if (!request.imageBase.empty() && !request.imageBase.starts_with("https://") &&
        !request.imageBase.starts_with("http://")) {
        err << "taotu: --image-base wants the http or https address the batch folder is served "
               "from, not '"
            << request.imageBase << "'" << std::endl;
        return kBadUsage;
    }
    if ((!request.imageBase.empty() || !request.priceRule.empty()) &&
        request.exportFormats.empty()) {
        err << "taotu: --image-base and --price-rule apply to the exports; add --export"
            << std::endl;
        return kBadUsage;
    }
    for (const std::string* text : {&request.userAgent, &request.proxy, &request.imageBase}) {
        if (std::any_of(text->begin(), text->end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            err << "taotu: --user-agent, --proxy and --image-base take one line of text\n"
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
        fs::path batchFolder = fs::absolute(pathOfUtf8(request.batch), ec).lexically_normal();
        if (!batchFolder.has_filename())
            batchFolder = batchFolder.parent_path();
        const auto name = runtime::Utf8ToGbk(utf8Of(batchFolder.filename()));
        if (ec || !name || name->empty() || *name == "..") {
            err << "taotu: cannot use " << request.batch << " as the batch folder" << std::endl;
            return kBadUsage;
        }
        batchFolderName = *name;
        saveRoot = batchFolder.parent_path();
    } else {
        saveRoot = fs::absolute(pathOfUtf8(request.save.empty() ? "." : request.save), ec)
                       .lexically_normal();
    }
    const auto saveGbk = runtime::Utf8ToGbk(utf8Of(saveRoot));
    if (ec || !saveGbk) {
        err << "taotu: the save folder cannot be used: " << request.save << std::endl;
        return kBadUsage;
    }
    fs::create_directories(saveRoot, ec);

    // The one session every request of the batch goes out as.
    auto web = std::make_shared<runtime::WebSession>();
    wiring::UseIdentity(*web, session, request.userAgent, request.proxy);
    wiring::UseBatchFetching(*web,
                             request.jobsGiven ? std::optional<int>(request.jobs) : std::nullopt,
                             request.retries, request.perHost);
    if (request.noHedge) {
        runtime::FetchSettings settings = web->fetchSettings();
        settings.hedgeAfter = std::chrono::milliseconds(0);
        web->setFetchSettings(settings);
    }
    web->setPace(request.pace);
    runtime::WebLimits limits = web->limits();
    // Kept between a millisecond (0 would mean libcurl's own default) and a day.
    auto milliseconds = [](double seconds) {
        return std::chrono::milliseconds(
            static_cast<long long>(std::clamp(seconds * 1000, 1.0, 86400.0 * 1000)));
    };
    if (request.connectTimeout)
        limits.connectTimeout = milliseconds(*request.connectTimeout);
    if (request.timeout)
        limits.stallTimeout = milliseconds(*request.timeout);
    web->setLimits(limits);

    // The archive is checked before anything is fetched: a file that cannot be read or written
    // would let the batch ask for every item again, or record none.
    GbkText archivePath;
    if (!request.downloadArchive.empty()) {
        const std::optional<GbkText> gbk = runtime::Utf8ToGbk(request.downloadArchive);
        batch::DownloadArchive probe;
        int error = 0;
        if (!gbk || !probe.open(pathOfUtf8(request.downloadArchive), &error)) {
            err << "taotu: cannot use the download archive " << request.downloadArchive << ": "
                << (gbk ? std::generic_category().message(error)
                        : std::string("GBK cannot hold its name"))
                << std::endl;
            return kBadUsage;
        }
        archivePath = *gbk;
    }

    app::MainWindowModel model;
    model.setDownloadArchive(archivePath);
    app::DesktopShell shell;
    model.setShell(&shell);
    app::LocalEventLoop loop;
    std::unique_ptr<item::MarketplaceApi> api;
    if (request.api)
        api = std::make_unique<item::MarketplaceApi>(
            session.cookies, std::chrono::milliseconds(static_cast<long long>(
                                 std::clamp(request.apiPause, 0.0, kMaxApiPauseSeconds) * 1000)));
    wiring::BatchWiring wiring(model, loop, api.get(), web);
    batch::BatchDriver& driver = wiring.driver();
    report::BatchReportWriter& reportWriter = wiring.reportWriter();
    reportWriter.setEnabled(!request.noReport);
    driver.setBatchFolderName(batchFolderName);

    model.setText(Control::SaveFolderBox, runtime::WithoutTrailingSeparator(*saveGbk));
    model.urlListFocusIn();
    model.setText(Control::UrlListBox, list);
    list = GbkText(); // the model holds the list now
    applyOptions(request, model);

    Reporter reporter(model, out, err, showProgress, request.verbosity);
    model.setObserver([&reporter](Control control) { reporter.onChange(control); });
    driver.addLineListener(&reporter);
    if (request.verbosity == Verbosity::Verbose)
        web->setObserver([&reporter](std::string_view address, const runtime::WebResult& result) {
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
    web->setObserver({});
    model.setObserver({});
    reporter.finish();

    if (reporter.refused())
        return kBadUsage;

    printSummary(driver, out);
    if (wiring.archive().isOpen())
        out << runtime::GbkToUtf8Lossy(app::texts().summaryArchived) << wiring.archive().skipped()
            << std::endl;
    // Last, so that a script takes the page from the last line.
    if (const GbkText page = reportWriter.lastReport(); !page.empty())
        out << runtime::GbkToUtf8Lossy(app::texts().summaryReport)
            << runtime::GbkToUtf8Lossy(runtime::TxtEscapeControls(page)) << std::endl;
    else if (!request.noReport)
        err << "taotu: the report could not be written ("
            << runtime::GbkToUtf8Lossy(reportWriter.lastFailure()) << ")" << std::endl;
    if (signal != 0)
        return 128 + signal;
    // The user passes the check where the marketplace sees a person; the rerun over the same
    // batch folder fetches exactly what is missing, with the cookies read again.
    if (batch::WaitsForUser(driver.stopReason())) {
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

int runShop(const std::vector<std::string>& addresses, const IdentityWords& identity,
            std::ostream& out, std::ostream& err, bool showProgress)
{
    const auto& t = app::texts();
    for (const std::string* text : {&identity.userAgent, &identity.proxy}) {
        if (std::any_of(text->begin(), text->end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            err << "taotu: --user-agent and --proxy take one line of text\n"
                << "Run 'taotu --help' for usage." << std::endl;
            return kBadUsage;
        }
    }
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

    // The listing pages go out as the user's browser would ask for them, one after another at a
    // person's pace, as the item pages of a batch do.
    app::Session session;
    if (!loadCookies(identity, err, session))
        return kBadUsage;
    auto web = std::make_shared<runtime::WebSession>();
    wiring::UseIdentity(*web, session, identity.userAgent, identity.proxy);
    web->setPace(identity.pace);

    auto model = std::make_shared<store::StoreLinkModel>();
    model->setWebSession(web);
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

} // namespace taotu::cli
