#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
    // A second try of the last transfer went out beside it (see FetchSettings::hedgeAfter); the
    // result is the one of the two that stood. Not a retry: tries does not count it.
    bool hedged = false;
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

enum class WebKind { Page, Picture };

// The user agent a session's requests name unless the user gives another: a current desktop
// browser's. The marketplaces send an old browser a browser-upgrade or check page. Kept current:
// the version follows the stable Chrome of the day.
inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/156.0.0.0 Safari/537.36";

// Which browser the requests name and which proxy they take. An empty user agent is
// kDefaultUserAgent; an empty proxy leaves the choice to http_proxy, https_proxy and no_proxy.
struct WebClientOptions {
    std::string userAgent = kDefaultUserAgent;
    std::string proxy;
};

// How many transfers run at once and how a failure that may pass is tried again.
struct FetchSettings {
    // Transfers in flight at once over all hosts; one that has received nothing for a second
    // lends its place to the next until bytes come again, up to jobs lent places, so that stalled
    // transfers do not hold the others back. 1 is the plain client of one transfer at a time:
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
    // A picture that has received nothing, not a header nor a byte, this long after it got its
    // slot is asked for a second time beside the first (a hedged request): the first of the two
    // to succeed is the result and the other is ended. A second try that fails waits for the
    // first; a first that fails waits for a second try that has begun to answer, and ends one
    // that has not; when both fail, the retries follow as without it. Only pictures whose body
    // is held in memory, only above one job, at most one second try per transfer, in a lent slot
    // (no host past its limit, no more than twice jobs in flight). The wait grows with the host:
    // see HedgeDelay. 0: never.
    std::chrono::milliseconds hedgeAfter{1000};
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
// The wait before a picture of a host is asked for again (see FetchSettings::hedgeAfter): least,
// or three times the middle of the host's recent waits for a first byte (the latest 32 of them,
// once there are 4) when that is longer, so that a slow host does not get every picture twice. 0
// when least is 0.
std::chrono::milliseconds HedgeDelay(std::chrono::milliseconds least,
                                     std::vector<std::chrono::milliseconds> recentFirstBytes);

// The longest Retry-After honoured; a server asking for longer is tried again after this.
inline constexpr std::chrono::milliseconds kLongestRetryAfter{120000};

// Waits before a retry or a paced request. Returns false when cancel turned true during the
// wait, which then ends at once. The default sleeps; tests put in one that records the wait and
// returns.
using RetryWait =
    std::function<bool(std::chrono::milliseconds wait, const std::atomic<bool>* cancel)>;

// Told of every finished request, on the thread that made it (the command line's verbose mode).
using WebObserver = std::function<void(std::string_view address, const WebResult& result)>;

// How the item pages and API calls of one marketplace are spaced, as someone opening one item
// after another: each waits a pause drawn at random between shortest and longest after the
// previous one of its marketplace began. Pictures, descriptions and style sheets are not paced.
// A longest of 0 turns pacing off.
struct PaceSettings {
    std::chrono::milliseconds shortest{0};
    std::chrono::milliseconds longest{0};
    bool off() const { return longest.count() <= 0; }
    friend bool operator==(const PaceSettings&, const PaceSettings&) = default;
};
// The pace of a batch whose user chose none.
inline constexpr PaceSettings kPersonsPace{std::chrono::milliseconds(1000),
                                           std::chrono::milliseconds(3000)};
// The longest pause a pace grows to after the marketplace answered 429 again and again.
inline constexpr std::chrono::milliseconds kLongestPace{60000};
// The clock a pace is measured by and how its pauses are waited out; tests put in their own.
// Empty members are the steady clock and a sleep that a cancel ends.
struct PaceClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    RetryWait wait;
};

// The certificate authorities a https fetch trusts are the system's, or those of the PEM file
// named by the environment variable TAOTU_CA_BUNDLE when it is set (for a private or test
// authority); verification itself is never switched off.
inline constexpr const char* kCaBundleVariable = "TAOTU_CA_BUNDLE";

// Takes a body as it arrives, for bodies too large to hold whole (a video): the result's body then
// stays empty. Every try of a fetch begins with begin(); a false from either call ends the fetch
// as failed (WebFailure::Other), the sink keeping its own reason.
class WebBodySink
{
  public:
    virtual ~WebBodySink() = default;
    virtual bool begin() = 0;
    virtual bool take(std::string_view bytes) = 0;
};

class WebSession;

// What one caller asks of one fetch beyond what its session says.
struct WebRequestOptions {
    // Who the request goes out as, with which limits: WebGet fails without one.
    const WebSession* session = nullptr;
    std::string referer{};        // empty: no Referer header
    WebKind kind = WebKind::Page; // chooses the deadline
    // While this flag reads true the fetch ends at once as Cancelled, before it connects or in the
    // middle of the body: closing the window or stopping a batch must not wait for a slow host.
    const std::atomic<bool>* cancel = nullptr;
    // When set, the deadline of this one fetch in place of the one its kind takes from the limits.
    std::chrono::milliseconds totalTimeout{0};
    // Netscape cookie lines (see runtime/cookies.h) sent with this fetch beyond the session's;
    // a line with the name, domain and path of a session's cookie goes in its place.
    std::vector<std::string> cookies{};
    // When set, the body goes here instead of into the result, whatever the status; the cap on a
    // body holds all the same.
    WebBodySink* sink = nullptr;
    // The marketplace whose item pages and API calls this one is paced among (see PaceSettings);
    // empty for a request that goes at full speed.
    std::string paceGroup{};
};

// Who the requests go out as and how: the user agent and proxy, the cookies, the limits, how many
// transfers run at once and how failures are retried, the pace of item pages, and who hears of
// every request. The front end builds one and hands it down to every request of a batch; nothing
// of it is process-wide. The settings may change while requests run (signing in anew takes effect
// at the next request); every member is thread-safe. The session outlives every request made
// through it: its transfers in flight end when it goes.
class WebSession
{
  public:
    WebSession();
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    void setLimits(const WebLimits& limits);
    WebLimits limits() const;
    void setClientOptions(const WebClientOptions& options);
    WebClientOptions clientOptions() const;
    void setFetchSettings(const FetchSettings& settings);
    FetchSettings fetchSettings() const;
    // An empty function brings back the default, which sleeps.
    void setRetryWait(RetryWait wait);
    void setObserver(WebObserver observer);
    // Cookies sent with every request whose address they match (domain, path, secure, expiry), as
    // lines of a Netscape cookies file (see runtime/cookies.h); an empty list sends none. Held in
    // memory only and never written anywhere.
    void setCookies(std::vector<std::string> netscapeLines);
    // The pace as set, and as it stands now (doubled for every 429 a paced request got since the
    // pace was set or restarted).
    void setPace(PaceSettings pace);
    PaceSettings pace() const;
    PaceSettings currentPace() const;
    void setPaceClock(PaceClock clock);
    // A new batch: the pace back to the one set, and no earlier request waited for.
    void restartPace();
    // Transfers that wait for a free slot under the fetch settings right now.
    int transfersWaiting() const;

    // GET address with "Accept: */*", the session's user agent and the cookies that match it, no
    // cache, redirects followed, tried again as the fetch settings say, paced when options name a
    // pace group. Only http and https are fetched, the first address and every redirect;
    // certificates are verified; http_proxy, https_proxy and no_proxy are honoured. An empty
    // address gives an empty, failed result without any traffic.
    WebResult get(std::string_view address, WebRequestOptions options = {}) const;

    struct State;

  private:
    std::unique_ptr<State> m_state;
};

// options.session->get(address, options); a failed result (WebFailure::Other) without a session.
WebResult WebGet(std::string_view address, const WebRequestOptions& options);

// text percent-encoded for a query component: every byte but A-Z, a-z, 0-9, "-", ".", "_" and
// "~" as %XX. Throws only when the HTTP client cannot start or memory runs out.
std::string QueryComponent(std::string_view text);

} // namespace taotu::runtime
