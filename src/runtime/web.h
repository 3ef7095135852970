#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"

// One blocking HTTP GET per call. Many threads may call at once: the fetch settings bound how many
// transfers are in flight, in all and per host, and reuse connections between them.

namespace taotu::runtime
{

// Why a fetch failed, as the user needs to tell the cases apart.
enum class WebFailure {
    None,
    BadAddress,      // empty, a zero byte, or a scheme other than http and https
    HttpStatus,      // a response arrived with a status outside 2xx
    Resolve,         // the host name is unknown
    Refused,         // nothing listens at the address
    ConnectTimeout,  // no connection within the connect limit
    StallTimeout,    // the transfer moved nothing for the stall limit
    DeadlineTimeout, // the whole transfer took longer than its deadline
    Tls,             // the TLS handshake or the certificate check failed
    TooLarge,        // the body is larger than the cap
    Reset,           // the connection broke or closed before the response was complete
    Cancelled,       // the caller asked the transfer to stop
    Other,
};

struct WebResult {
    ByteBlock body;    // whatever body arrived, an error page or a cut-off body included
    bool ok = false;   // a response arrived with a 2xx status and the body was read to its end
    long status = 0;   // the HTTP status of the last response, 0 when none arrived
    std::string error; // why the fetch failed, for logs; empty when ok
    WebFailure failure = WebFailure::None;
    // The limit that ended a timed-out transfer, for the log line.
    std::chrono::milliseconds limit{0};
    std::string contentType; // the last response's Content-Type header, empty when none
    int tries = 1;           // transfers made for this result, retries included
    // The wait the last response asked for with Retry-After, when it named one.
    std::optional<std::chrono::milliseconds> retryAfter;
    // The values of every Set-Cookie header that arrived, redirects included, in order. Cookie
    // values are secrets of the user's session: they go nowhere near a log.
    std::vector<std::string> setCookies;
    std::string finalAddress; // the address the last response came from, after redirects
};

struct WebLimits {
    std::chrono::milliseconds connectTimeout{15000};
    // A transfer that moves less than one byte per second for this long is cut off.
    std::chrono::milliseconds stallTimeout{30000};
    // Whatever the pace, a transfer ends at its deadline: a server that drips one byte now and
    // then passes the stall limit but must not hold the batch for as long as it likes.
    std::chrono::milliseconds pageDeadline{60000};
    std::chrono::milliseconds pictureDeadline{300000};
    std::uint64_t maxBodyBytes = 64ull * 1024 * 1024;
};

// The limits every later WebGet uses; the defaults above until set. Thread-safe.
void SetWebLimits(const WebLimits& limits);
WebLimits CurrentWebLimits();

enum class WebKind { Page, Picture };
// Which browser the requests name and which proxy they take. An empty user agent is the default
// below; an empty proxy leaves the choice to http_proxy, https_proxy and no_proxy. Thread-safe.
struct WebClientOptions {
    std::string userAgent;
    std::string proxy;
};
void SetWebClientOptions(const WebClientOptions& options);
WebClientOptions CurrentWebClientOptions();

// How many transfers run at once and how a failure that may pass is tried again. Thread-safe.
struct FetchSettings {
    // Transfers in flight at once over all hosts. 1 is the plain client of one transfer at a time:
    // an HTTP/1.0 request on a connection of its own. Above 1, connections are kept alive and
    // reused between requests to the same host, TLS sessions resumed, HTTP/2 taken where a https
    // server offers it.
    int jobs = 1;
    // Transfers in flight at once to one host (scheme, name and port).
    int perHost = 4;
    // Further tries of a transfer that failed for a reason that may pass (see IsRetryable).
    int retries = 0;
    // Of the jobs, those in flight at once to hosts not known to carry many transfers as streams
    // of one connection: over HTTP/1.1 each is a connection of its own. 0: as many as jobs.
    int unmultiplexedJobs = 0;
};
// The transfers at once of a batch whose user chose no number, where the hosts speak HTTP/2 and
// this libcurl carries it: streams of one connection cost a host little, and nghttpx and the
// picture hosts allow 100 at once per connection. Hosts that speak HTTP/1.1 keep the batch's
// smaller default among them (unmultiplexedJobs).
inline constexpr int kHttp2DefaultJobs = 32;
// settings with the jobs of a batch whose user chose no number: http1Jobs, or where this libcurl
// carries HTTP/2 (WebOffersHttp2), kHttp2DefaultJobs with http1Jobs of them for the hosts that
// speak HTTP/1.1.
FetchSettings WithDefaultJobs(FetchSettings settings, int http1Jobs);
void SetFetchSettings(const FetchSettings& settings);
FetchSettings CurrentFetchSettings();
// Transfers that wait for a free slot under those limits right now. Thread-safe.
int WebTransfersWaiting();
// Whether https transfers of more than one job at once offer HTTP/2 to the server: only when the
// libcurl built against and the one running both carry many streams at once without stalling
// them (8.4 and later). Thread-safe.
bool WebOffersHttp2();

// True for the failures that may pass when tried again: no connection made, a connection reset,
// a stalled transfer, and the statuses 408, 429, 500, 502, 503 and 504. Any other 4xx, a refused
// certificate, a body over the cap or an unknown host is given up at once.
bool IsRetryable(const WebResult& result);
// The wait before the try after failedTries failed ones, when the server named none: doubling
// from one second up to a ceiling, each drawn at random between half and all of it, so that many
// clients failed at once do not come back at once.
std::chrono::milliseconds RetryBackoff(int failedTries);
// The longest Retry-After honoured; a server asking for longer is tried again after this.
inline constexpr std::chrono::milliseconds kLongestRetryAfter{120000};

// Waits before a retry. Returns false when cancel turned true during the wait, which then ends
// at once. The default sleeps; tests put in one that records the wait and returns.
using RetryWait =
    std::function<bool(std::chrono::milliseconds wait, const std::atomic<bool>* cancel)>;
// An empty function brings back the default.
void SetRetryWait(RetryWait wait);

// Told of every finished WebGet, on the thread that made it (the command line's verbose mode).
using WebObserver = std::function<void(std::string_view address, const WebResult& result)>;
void SetWebObserver(WebObserver observer);

// Cookies sent with every later WebGet whose address they match (domain, path, secure, expiry),
// as lines of a Netscape cookies file (see runtime/cookies.h); an empty list sends none. The
// cookies are held in memory only and never written anywhere. Thread-safe.
void SetWebCookies(std::vector<std::string> netscapeLines);

// The certificate authorities a https fetch trusts are the system's, or those of the PEM file
// named by the environment variable TAOTU_CA_BUNDLE when it is set (for a private or test
// authority); verification itself is never switched off.
inline constexpr const char* kCaBundleVariable = "TAOTU_CA_BUNDLE";

// GET address with HTTP/1.0, the user agent "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
// and "Accept: */*", no cache, redirects followed. Only http and https are fetched, the first
// address and every redirect; certificates are verified; http_proxy, https_proxy and no_proxy are
// honoured. An empty address gives an empty, failed result without any traffic.

// What one caller asks of one fetch beyond the shared limits.
struct WebRequestOptions {
    std::string userAgent{};      // empty: the default user agent
    std::string referer{};        // empty: no Referer header
    WebKind kind = WebKind::Page; // chooses the deadline
    // While this flag reads true the fetch ends at once as Cancelled, before it connects or in the
    // middle of the body: closing the window or stopping a batch must not wait for a slow host.
    const std::atomic<bool>* cancel = nullptr;
    // When set, the deadline of this one fetch in place of the one its kind takes from the limits.
    std::chrono::milliseconds totalTimeout{0};
    // Netscape cookie lines (see runtime/cookies.h) sent with this fetch beyond the shared ones;
    // a line with the name, domain and path of a shared cookie goes in its place.
    std::vector<std::string> cookies{};
};
// A current desktop browser, for the hosts that refuse the old default.
inline constexpr const char* kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";
// WebGet with those request settings; everything else as WebGet.
WebResult WebGet(std::string_view address, const WebRequestOptions& options = {});

// text percent-encoded for a query component: every byte but A-Z, a-z, 0-9, "-", ".", "_" and
// "~" as %XX. Throws only when the HTTP client cannot start or memory runs out.
std::string QueryComponent(std::string_view text);

} // namespace taotu::runtime
