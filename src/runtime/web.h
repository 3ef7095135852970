#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"

// One blocking HTTP GET per call.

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
