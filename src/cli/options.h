#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_driver.h"
#include "runtime/web.h"

// The command line's words: every command's options and how they are read.

namespace taotu::cli
{

enum class Verbosity {
    Quiet,  // the summary and errors only
    Normal, // also the log, the status line and the progress bar
    Verbose // also every request and its outcome
};

// Who the requests go out as, and at what pace: the words download and shop share.
struct IdentityWords {
    std::string userAgent;
    std::string proxy;
    std::string cookies;            // a Netscape cookies file; TAOTU_COOKIES when not given
    std::string cookiesFromBrowser; // BROWSER[:PROFILE]; TAOTU_COOKIES_FROM_BROWSER when not given
    // The pause between two pages or API calls of one marketplace (--sleep-requests).
    runtime::PaceSettings pace = runtime::kPersonsPace;
};

struct DownloadRequest : IdentityWords {
    std::string save;
    std::string batch;
    std::vector<std::string> inputFiles;
    Verbosity verbosity = Verbosity::Normal;
    std::optional<double> connectTimeout;
    std::optional<double> timeout;
    int jobs = batch::kDefaultJobs;
    int retries = batch::kDefaultRetries;
    int perHost = runtime::FetchSettings{}.perHost;
    bool noHedge = false;
    bool noMain = false;
    bool noDetail = false;
    bool noOther = false;
    bool noVideo = false;
    bool flat = false;
    bool title = false;
    std::string csv = "combined";
    bool keepLinks = false;
    bool csvGiven = false;
    bool jobsGiven = false;
    bool allPictures = false;
    bool noReport = false;
    // The exports beside the CSV package: "json", "shopify", "woocommerce", as given.
    std::vector<std::string> exportFormats;
    std::string imageBase; // the CSVs' picture addresses under this base; empty: the marketplace's
    std::string priceRule; // applied to every exported price; empty: none
    std::string fit;       // "--fit": taobao, shopify or WxH; empty for none
    std::string format;    // "--format": jpg, or empty
    int jpegQuality = 90;  // "--jpeg-quality"
    bool api = false;      // items of the sites with an API read through it
    double apiPause = 3;   // seconds between two items' API calls
    std::string downloadArchive; // the download archive file; empty: none
    std::vector<std::string> sources;
};

// A pause longer than an hour between two items is a typing error, not a plan.
constexpr double kMaxApiPauseSeconds = 3600;

// The pace "SECONDS" or "SECONDS-MAX" names: a pause drawn between the two (SECONDS alone: that
// pause), in seconds with a fraction allowed; 0 is no pace. None for any other text, a MAX below
// SECONDS, or a pause above kMaxApiPauseSeconds.
std::optional<runtime::PaceSettings> ParsePace(std::string_view text);

// The words of one run, read.
struct CommandLine {
    enum class Command { Download, Gui, Shop };
    Command command = Command::Download;
    DownloadRequest download;
    std::vector<std::string> guiArguments; // handed on to the desktop window
    // taotu shop: the shops, and who their listing pages are asked for as.
    std::vector<std::string> shopAddresses;
    IdentityWords shopIdentity;
};

// Reads the arguments (argv[0] included) into line. When the words themselves end the run (help,
// the version, a usage error), what they ask is printed and the exit status returned.
std::optional<int> ParseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                    std::ostream& err, CommandLine& line);

} // namespace taotu::cli
