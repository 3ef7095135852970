#include "runtime/web.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace taotu::runtime
{

namespace
{

// The marketplace answers a browser differently from an unknown client; this is the browser the
// pages were written for.
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// Well above any real redirect chain of a picture host, low enough to end a redirect loop.
constexpr long kMaxRedirects = 20;
// Only the web: a redirect to file:, ftp:, dict: and the like must never read local files or
// talk to other services on the user's behalf.
constexpr const char* kAllowedProtocols = "http,https";

std::mutex g_limitsMutex;
WebLimits g_limits;
WebClientOptions g_clientOptions;
WebObserver g_observer;
std::vector<std::string> g_cookieLines; // guarded by g_limitsMutex

std::once_flag g_curlInit;
CURLcode g_curlInitResult = CURLE_FAILED_INIT;

// curl_global_init is not safe to race with other threads, so the one client context of the
// process is opened by whichever call comes first and kept until exit.
bool ensureCurl()
{
    std::call_once(g_curlInit, [] { g_curlInitResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return g_curlInitResult == CURLE_OK;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
    ByteBlock body;
    std::uint64_t cap = 0;
    bool overCap = false;
    bool outOfMemory = false;
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* cancel = nullptr;
    bool pastDeadline = false;
    bool cancelled = false;
    std::vector<std::string> setCookies;
};

// Called by libcurl at least once a second while a transfer runs, also when nothing arrives;
// returning non-zero ends the transfer.
int progress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(userData);
    if (transfer->cancel && transfer->cancel->load()) {
        transfer->cancelled = true;
        return 1;
    }
    if (std::chrono::steady_clock::now() >= transfer->deadline) {
        transfer->pastDeadline = true;
        return 1;
    }
    return 0;
}

WebFailure failureOf(CURLcode code, bool connected)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return WebFailure::Resolve;
    case CURLE_COULDNT_CONNECT:
        return WebFailure::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return connected ? WebFailure::StallTimeout : WebFailure::ConnectTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return WebFailure::Tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return WebFailure::BadAddress;
    default:
        return WebFailure::Other;
    }
}

// Returning less than was offered makes libcurl end the transfer with CURLE_WRITE_ERROR; the bytes
// kept so far stay in the result.
size_t receive(char* data, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<Transfer*>(userData);
    const size_t offered = size * count;
    const std::uint64_t room =
        transfer->cap > transfer->body.size() ? transfer->cap - transfer->body.size() : 0;
    const size_t taken = static_cast<size_t>(std::min<std::uint64_t>(offered, room));
    try {
        transfer->body.append(data, taken);
    } catch (...) {
        transfer->outOfMemory = true;
        return 0;
    }
    if (taken < offered) {
        transfer->overCap = true;
        return 0;
    }
    return offered;
}

// libcurl hands over one header line at a time, its line end included; only Set-Cookie is kept.
size_t receiveHeader(char* data, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<Transfer*>(userData);
    const size_t offered = size * count;
    constexpr std::string_view kName = "set-cookie:";
    std::string_view line(data, offered);
    if (line.size() <= kName.size())
        return offered;
    for (std::size_t i = 0; i < kName.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i])
            return offered;
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    try {
        transfer->setCookies.emplace_back(line);
    } catch (...) {
        transfer->outOfMemory = true;
        return 0;
    }
    return offered;
}

long stallSeconds(std::chrono::milliseconds stall)
{
    // libcurl measures the stall in whole seconds; rounding down would cut transfers early.
    const auto seconds = (stall.count() + 999) / 1000;
    return static_cast<long>(std::max<long long>(seconds, 1));
}

// libcurl never sends the fragment either, but it is cut here so that what goes out does not
// depend on how a given libcurl version parses a '#' in an unusual place.
std::string_view withoutFragment(std::string_view address)
{
    const auto hash = address.find('#');
    return hash == std::string_view::npos ? address : address.substr(0, hash);
}

std::string overCapMessage(std::uint64_t cap)
{
    return "the body is larger than the cap of " + std::to_string(cap) + " bytes";
}

WebResult fetch(std::string_view address, const WebRequestOptions& options)
{
    WebResult result;
    result.failure = WebFailure::Other;
    const std::string url(withoutFragment(address));
    if (url.empty()) {
        result.error = "empty address";
        result.failure = WebFailure::BadAddress;
        return result;
    }
    if (url.find('\0') != std::string::npos) {
        result.error = "the address contains a zero byte";
        result.failure = WebFailure::BadAddress;
        return result;
    }
    if (options.cancel != nullptr && options.cancel->load()) {
        result.error = "the transfer was stopped";
        result.failure = WebFailure::Cancelled;
        return result;
    }
    if (!ensureCurl()) {
        result.error = "the HTTP client could not be initialised";
        return result;
    }

    const WebLimits limits = CurrentWebLimits();
    const WebClientOptions client = CurrentWebClientOptions();
    std::vector<std::string> cookieLines;
    {
        std::lock_guard lock(g_limitsMutex);
        cookieLines = g_cookieLines;
    }
    const char* caBundle = std::getenv(kCaBundleVariable);
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        result.error = "the HTTP client could not open a request";
        return result;
    }
    curl_slist* rawHeaders = curl_slist_append(nullptr, "Accept: */*");
    std::unique_ptr<curl_slist, SlistDeleter> headers(rawHeaders);
    if (!headers) {
        result.error = "out of memory";
        return result;
    }

    Transfer transfer;
    transfer.cap = limits.maxBodyBytes;
    const std::chrono::milliseconds deadline =
        options.totalTimeout.count() > 0   ? options.totalTimeout
        : options.kind == WebKind::Picture ? limits.pictureDeadline
                                           : limits.pageDeadline;
    transfer.deadline = std::chrono::steady_clock::now() + deadline;
    transfer.cancel = options.cancel;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();

    // Every option below is one the linked libcurl knows; a failure here means it was built
    // without a protocol or feature the fetch relies on, which must not pass silently.
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK)
            setup = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_URL, url.c_str());
    // The path goes out as written: "/a/../b.jpg" is not folded into "/b.jpg".
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    // A request's own user agent first, then the one the user chose, then the default.
    const std::string& userAgent =
        !options.userAgent.empty() ? options.userAgent : client.userAgent;
    set(CURLOPT_USERAGENT, userAgent.empty() ? kUserAgent : userAgent.c_str());
    if (!options.referer.empty())
        set(CURLOPT_REFERER, options.referer.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // An empty cookie file switches on the in-memory cookie engine of this handle: cookies a
    // server sets on a redirect are sent on to the next hop, as a browser does.
    set(CURLOPT_COOKIEFILE, "");
    // Fetches run on worker threads; a SIGALRM for a look-up time-out would land on any of them.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, stallSeconds(limits.stallTimeout));
    // A declared length above the cap fails before the body is read.
    set(CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(
            std::min<std::uint64_t>(limits.maxBodyBytes, std::numeric_limits<curl_off_t>::max())));
    // Each line goes into this handle's cookie engine, which sends it only where it matches.
    for (const std::string& line : cookieLines)
        set(CURLOPT_COOKIELIST, line.c_str());
    for (const std::string& line : options.cookies)
        set(CURLOPT_COOKIELIST, line.c_str());
    if (caBundle != nullptr && caBundle[0] != '\0')
        set(CURLOPT_CAINFO, caBundle);
    set(CURLOPT_WRITEFUNCTION, &receive);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, &receiveHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_XFERINFOFUNCTION, &progress);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    // Without a proxy of our own libcurl takes http_proxy, https_proxy and no_proxy from the
    // environment, which is what the user has configured for every other program.
    if (!client.proxy.empty())
        set(CURLOPT_PROXY, client.proxy.c_str());
    if (setup != CURLE_OK) {
        result.error =
            std::string("the HTTP client refused an option: ") + curl_easy_strerror(setup);
        return result;
    }

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        result.status = status;
    result.body = std::move(transfer.body);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        result.contentType = contentType;
    result.setCookies = std::move(transfer.setCookies);
    const char* finalAddress = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalAddress) == CURLE_OK && finalAddress)
        result.finalAddress = finalAddress;

    if (transfer.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = overCapMessage(limits.maxBodyBytes);
        result.failure = WebFailure::TooLarge;
    } else if (transfer.outOfMemory) {
        result.error = "out of memory while reading the body";
    } else if (transfer.cancelled) {
        result.error = "the transfer was stopped";
        result.failure = WebFailure::Cancelled;
    } else if (transfer.pastDeadline) {
        result.error = "the transfer took longer than its deadline";
        result.failure = WebFailure::DeadlineTimeout;
        result.limit = deadline;
    } else if (code != CURLE_OK) {
        result.error = errorBuffer[0] != '\0' ? std::string(errorBuffer)
                                              : std::string(curl_easy_strerror(code));
        curl_off_t connectedAt = 0;
        const bool connected =
            curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectedAt) == CURLE_OK &&
            connectedAt > 0;
        result.failure = failureOf(code, connected);
        if (result.failure == WebFailure::StallTimeout)
            result.limit = std::chrono::seconds(stallSeconds(limits.stallTimeout));
        else if (result.failure == WebFailure::ConnectTimeout)
            result.limit = limits.connectTimeout;
    } else if (result.status < 200 || result.status > 299) {
        result.error = "HTTP status " + std::to_string(result.status);
        result.failure = WebFailure::HttpStatus;
    } else {
        result.ok = true;
        result.failure = WebFailure::None;
    }
    return result;
}

} // namespace

void SetWebLimits(const WebLimits& limits)
{
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

void SetWebCookies(std::vector<std::string> netscapeLines)
{
    std::lock_guard lock(g_limitsMutex);
    g_cookieLines = std::move(netscapeLines);
}

WebLimits CurrentWebLimits()
{
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

void SetWebClientOptions(const WebClientOptions& options)
{
    std::lock_guard lock(g_limitsMutex);
    g_clientOptions = options;
}

WebClientOptions CurrentWebClientOptions()
{
    std::lock_guard lock(g_limitsMutex);
    return g_clientOptions;
}

void SetWebObserver(WebObserver observer)
{
    std::lock_guard lock(g_limitsMutex);
    g_observer = std::move(observer);
}

namespace
{

WebResult fetchGuarded(std::string_view address, const WebRequestOptions& options)
{
    try {
        return fetch(address, options);
    } catch (const std::bad_alloc&) {
        WebResult failed;
        failed.error = "out of memory";
        failed.failure = WebFailure::Other;
        return failed;
    } catch (...) {
        // Workers call this without a handler of their own; a failed fetch is an ordinary result.
        WebResult failed;
        failed.error = "unexpected failure in the HTTP client";
        failed.failure = WebFailure::Other;
        return failed;
    }
}

} // namespace

WebResult WebGet(std::string_view address, const WebRequestOptions& options)
{
    WebResult result = fetchGuarded(address, options);
    WebObserver observer;
    {
        std::lock_guard lock(g_limitsMutex);
        observer = g_observer;
    }
    if (observer) {
        try {
            observer(address, result);
        } catch (...) {
            // Reporting a request must never cost its result.
        }
    }
    return result;
}

std::string QueryComponent(std::string_view text)
{
    if (text.empty())
        return {};
    if (!ensureCurl())
        throw std::runtime_error("the HTTP client could not be initialised");
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("a query component larger than 2 GiB");
    // libcurl keeps exactly the unreserved characters of RFC 3986, whatever the locale.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    char* escaped = curl_easy_escape(easy.get(), text.data(), static_cast<int>(text.size()));
    if (escaped == nullptr)
        throw std::bad_alloc();
    std::string encoded(escaped);
    curl_free(escaped);
    return encoded;
}

} // namespace taotu::runtime
