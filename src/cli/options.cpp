#include "cli/options.h"

#include "app/main_window_model.h"
#include <algorithm>
#include <chrono>

#include <functional>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "sites/sites.h"
#include "taotu_version.h"

namespace taotu::cli
{

std::string VersionText()
{
    std::string text = "taotu " + std::string(kVersion);
    if (!kGitDescription.empty())
        text += " (" + std::string(kGitDescription) + ")";
    return text;
}

namespace
{

// Items as a sentence lists them: "A, B and C".
std::string sentenceList(const std::vector<std::string>& items, std::string_view lastJoin)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With A, B, C and " and ": i = 1 gets ", " because 2 is not 3, and i = 2 gets " and ". A
        // single item has no join, and an empty list gives an empty text.
        if (i > 0)
            text += i + 1 == items.size() ? lastJoin : std::string_view(", ");
        text += items[i];
    }
    return text;
}

// The names of the sites the rule picks, in table order.
std::string siteNames(const std::function<bool(const sites::Site&)>& picks,
                      std::string_view lastJoin)
{
    std::vector<std::string> names;
    for (const sites::Site& site : sites::table())
        if (picks(site))
            names.emplace_back(site.name);
    return sentenceList(names, lastJoin);
}

// Shop addresses as a user may type them, one of each marketplace with shops.
std::string shopExamples()
{
    constexpr std::string_view kForms[] = {"shop123.", "http://xyz.", "abc.", "https://def."};
    std::vector<std::string> examples;
    // The form is picked by the number of examples so far, not by the place in the table, so sites
    // without shops use none up; a fifth shop site starts over with "shop123.".
    for (const sites::Site& site : sites::table())
        if (site.shop)
            examples.push_back(std::string(kForms[examples.size() % std::size(kForms)]) +
                               std::string(site.shop->domain));
    return sentenceList(examples, " or ");
}

} // namespace

std::optional<runtime::PaceSettings> ParsePace(std::string_view text)
{
    // Plain decimal digits with at most one point: no sign, exponent, "inf" or "nan".
    auto seconds = [](std::string_view part) -> std::optional<std::chrono::milliseconds> {
        if (part.empty() || part.size() > 12 || part.front() == '.' || part.back() == '.' ||
            std::count(part.begin(), part.end(), '.') > 1 ||
            !std::all_of(part.begin(), part.end(),
                         [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
            return std::nullopt;
        const double value = std::stod(std::string(part));
        if (value > kMaxApiPauseSeconds)
            return std::nullopt;
        return std::chrono::milliseconds(static_cast<long long>(value * 1000 + 0.5));
    };
    const auto dash = text.find('-');
    const auto shortest = seconds(text.substr(0, dash));
    const auto longest = dash == std::string_view::npos ? shortest : seconds(text.substr(dash + 1));
    if (!shortest || !longest || *longest < *shortest)
        return std::nullopt;
    return runtime::PaceSettings{*shortest, *longest};
}

namespace
{

// Who the requests go out as, and at what pace: the same words for every command that fetches.
void addIdentityOptions(CLI::App* sub, IdentityWords& words)
{
    sub->add_option("--user-agent", words.userAgent,
                    "Send this user agent instead of the default: a current desktop "
                    "Chrome's, or with --cookies-from-browser that browser's own (the old "
                    "\"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\" among others)");
    sub->add_option("--proxy", words.proxy,
                    "Fetch through this proxy (http://host:port, socks5://host:port), in "
                    "place of http_proxy and https_proxy");
    auto* cookiesOption =
        sub->add_option("--cookies", words.cookies,
                        "Netscape cookies.txt to send with every request (as exported by "
                        "browsers, curl, wget, yt-dlp); read only, never written. Default: "
                        "the file named by TAOTU_COOKIES. TAOTU_CA_BUNDLE names extra trusted "
                        "certificate authorities (PEM).");
    sub->add_option("--cookies-from-browser", words.cookiesFromBrowser,
                    "Send the marketplace cookies of your browser: chromium, chrome, edge, "
                    "brave or firefox, with :PROFILE a profile name or folder (default: the "
                    "default profile). Read from a copy of the browser's store, never written. "
                    "Default: TAOTU_COOKIES_FROM_BROWSER")
        ->type_name("BROWSER[:PROFILE]")
        ->excludes(cookiesOption);
    sub->add_option_function<std::string>(
           "--sleep-requests", [&words](const std::string& text) { words.pace = *ParsePace(text); },
           "Wait a pause drawn between SECONDS and MAX (or SECONDS itself) between two pages "
           "(item pages, shop listing pages) or API requests of one marketplace, as a person "
           "opening them one after another; pictures, descriptions and style sheets come in at "
           "full speed meanwhile. 0 turns it off; a 429 answer doubles it for the rest of the "
           "run (default 1-3)")
        ->check(
            [](const std::string& text) {
                return ParsePace(text) ? std::string()
                                       : std::string("expected SECONDS or SECONDS-MAX, MAX not "
                                                     "below SECONDS, at most 3600");
            },
            "SECONDS[-MAX]")
        ->type_name("SECONDS[-MAX]");
}

} // namespace

std::optional<int> ParseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                    std::ostream& err, CommandLine& line)
{
    const auto any = [](const sites::Site&) { return true; };
    const auto withApi = [](const sites::Site& site) { return site.api != nullptr; };
    const auto withShops = [](const sites::Site& site) { return site.shop.has_value(); };
    CLI::App app{"taotu: downloads every picture of " + siteNames(any, " and ") +
                     " items, and direct picture addresses, into tidy folders.",
                 "taotu"};
    // The options are the ones the help names, on Windows too: a source written from the drive's
    // root ("/Users/me/list.txt") is a source, not a Windows-style "/option".
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", VersionText(), "Print the version and exit");

    DownloadRequest& request = line.download;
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
    download->add_flag(
        "--no-video", request.noVideo,
        "Do not download an item's main video (saved as 主图视频.mp4 in its folder)");
    download->add_flag("--flat", request.flat,
                       "No item folders: every picture goes into the batch folder under the last "
                       "part of its address (also turns the CSV package off)");
    download->add_flag("--title", request.title, "Add the item's title to its folder name");
    download
        ->add_option("--fit", request.fit,
                     "Write each main and property picture again into 上架图片/ of its item "
                     "folder, fitted inside WxH on white as a JPEG (taobao = 800x800, shopify = "
                     "2048x2048); the originals stay as they are")
        ->check(CLI::Validator(
            [](std::string& text) {
                return app::parseFitSize(text) ? std::string()
                                               : std::string("expected taobao, shopify or WxH");
            },
            "taobao|shopify|WxH"));
    download
        ->add_option("--format", request.format,
                     "jpg: write every WebP, AVIF and PNG main picture again as a JPEG into "
                     "上架图片/")
        ->check(CLI::IsMember({"jpg"}));
    download
        ->add_option("--jpeg-quality", request.jpegQuality,
                     "The quality of the JPEGs --fit and --format write, 1 to 100")
        ->check(CLI::Range(1, 100))
        ->default_str("90");
    auto* csvOption =
        download
            ->add_option("--csv", request.csv,
                         "CSV data package: one combined package per batch, one per item, or none")
            ->check(CLI::IsMember({"combined", "separate", "off"}))
            ->default_str("combined");
    download
        ->add_option("--export", request.exportFormats,
                     "Also export every item for other shops: json (宝贝数据.json in each item "
                     "folder), shopify (shopify_products.csv) and woocommerce "
                     "(woocommerce_products.csv in the batch folder); several joined by commas")
        ->delimiter(',')
        ->check(CLI::IsMember({"json", "shopify", "woocommerce"}))
        ->type_name("FORMAT[,FORMAT...]");
    download
        ->add_option("--image-base", request.imageBase,
                     "In the Shopify and WooCommerce files, name each picture by its saved file "
                     "under this address (where you upload the batch folder) instead of the "
                     "marketplace's own address")
        ->type_name("URL");
    download
        ->add_option("--price-rule", request.priceRule,
                     "Apply this rule to every exported price: steps joined by commas, such as "
                     "x1.8+5,end=.99,currency=USD@0.14 (multiply, add, round up to an ending, "
                     "the shop's currency and the rate one yuan buys; no rate is fetched)")
        ->type_name("RULE");
    download->add_flag("--keep-links", request.keepLinks,
                       "Keep hyperlinks in the exported description");
    download->add_flag("--no-report", request.noReport,
                       "Do not write the report page into the batch folder");
    auto* quiet = download->add_flag_callback(
        "-q,--quiet", [&request] { request.verbosity = Verbosity::Quiet; },
        "Print only errors and the closing summary");
    download
        ->add_flag_callback(
            "-v,--verbose", [&request] { request.verbosity = Verbosity::Verbose; },
            "Also print every request with its HTTP status")
        ->excludes(quiet);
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
    auto* jobsOption =
        download
            ->add_option("-j,--jobs", request.jobs,
                         "Fetch up to N pictures at once, at most 4 connections to one host; 1 "
                         "fetches one thing at a time on a new connection each (default " +
                             std::to_string(batch::kDefaultJobs) + ", and " +
                             std::to_string(runtime::kHttp2DefaultJobs) +
                             " as streams of HTTP/2 connections where a host offers them)")
            ->check(CLI::Range(1, 64))
            ->type_name("N");
    download
        ->add_option("--per-host", request.perHost,
                     "Open at most N connections to one host, over HTTP/1.1 also N things at "
                     "once (default 4)")
        ->check(CLI::Range(1, 64))
        ->type_name("N");
    download
        ->add_option("--retries", request.retries,
                     "Try a transfer that failed for a passing reason (no connection, reset, "
                     "time-out, HTTP 408, 429, 5xx) up to N more times, waiting longer each time "
                     "or as the server asks (default 3)")
        ->check(CLI::Range(0, 10))
        ->type_name("N");
    download->add_flag("--no-hedge", request.noHedge,
                       "Never ask for a picture a second time while its first request runs (by "
                       "default one that has received nothing for a second is asked for once "
                       "more beside it, and the first whole answer is kept)");
    download->add_flag("--all-pictures", request.allPictures,
                       "Take every picture address of the page as main pictures, site images "
                       "and repeated pictures included");
    auto* apiFlag = download->add_flag(
        "--api", request.api,
        "Read " + siteNames(withApi, " and ") +
            " items through the marketplace's API with your cookies, as your logged-in browser "
            "does (needs --cookies, --cookies-from-browser or their variables). When the "
            "marketplace asks for a check, the batch stops: open the item in your browser, pass "
            "the check, export the cookies again");
    download
        ->add_option("--api-pause", request.apiPause,
                     "Wait SECONDS between two items' API requests (default 3); bursts get "
                     "accounts blocked")
        ->check(CLI::Range(0.0, kMaxApiPauseSeconds))
        ->type_name("SECONDS")
        ->needs(apiFlag);
    download
        ->add_option("--download-archive", request.downloadArchive,
                     "Skip the items recorded in FILE without asking the marketplace for them, and "
                     "record there (marketplace and item number, one line each) every item whose "
                     "pictures all landed; an item with a failure is tried again next time")
        ->type_name("FILE");
    addIdentityOptions(download, request);
    download->add_option("sources", request.sources,
                         "Addresses, list files ending in .txt (one address per line), or - to "
                         "read lines from standard input");

    auto* gui = app.add_subcommand("gui", "Opens the desktop window (the taotu-gui program)");
    gui->allow_extras();
    std::vector<std::string>& shopAddresses = line.shopAddresses;
    auto* shop = app.add_subcommand(
        "shop",
        "Lists the item addresses of whole " + siteNames(withShops, " or ") +
            " shops, one per line on standard output, from the shops' listing pages; progress and "
            "messages go to standard error. "
            "Exit status 0 when every shop's first listing page was read, 1 when one failed, 2 for "
            "an address that is not a marketplace shop. Chain it into a batch with "
            "'taotu shop ADDRESS | taotu download -'.");
    shop->add_option("addresses", shopAddresses,
                     "Shop addresses, such as " + shopExamples() + "; a path or query is ignored")
        ->required();
    addIdentityOptions(shop, line.shopIdentity);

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
    if (gui->parsed()) {
        line.command = CommandLine::Command::Gui;
        line.guiArguments = gui->remaining();
    } else if (shop->parsed()) {
        line.command = CommandLine::Command::Shop;
    } else {
        line.command = CommandLine::Command::Download;
        request.csvGiven = csvOption->count() > 0;
        request.jobsGiven = jobsOption->count() > 0;
    }
    return std::nullopt;
}

} // namespace taotu::cli
