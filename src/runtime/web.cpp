#include "runtime/web.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace taotu::runtime
{

namespace
{

// Well above any real redirect chain of a picture host, low enough to end a redirect loop.
constexpr long kMaxRedirects = 20;
// The libcurl of Debian 12 (7.88.1) leaves streams of a busy HTTP/2 connection hanging mid-body
// until the stall limit ends them: a handful of transfers started at once on one connection, a
// few rounds of that, and one of them stops a few kilobytes short, with nothing left in either
// socket. A plain libcurl program does the same against nghttpd and nghttpx; one transfer at a
// time per connection never does. HTTP/2 is offered from the libcurl generation whose HTTP/2
// layer was rewritten; below it every https transfer speaks HTTP/1.1.
[[maybe_unused]] constexpr unsigned kFirstSteadyHttp2 = 0x080400; // 8.4.0
// Only the web: a redirect to file:, ftp:, dict: and the like must never read local files or
// talk to other services on the user's behalf.
constexpr const char* kAllowedProtocols = "http,https";

std::once_flag g_curlInit;
CURLcode g_curlInitResult = CURLE_FAILED_INIT;

// curl_global_init is not safe to race with other threads, so libcurl's own context of the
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
    WebBodySink* sink = nullptr;
    std::uint64_t received = 0; // bytes handed to the sink
    bool sinkFailed = false;
    std::uint64_t cap = 0;
    bool overCap = false;
    bool outOfMemory = false;
    std::chrono::steady_clock::time_point deadline;
    // When the transfer last received something (a header line or body bytes); its start until
    // then. Written and read by the engine's driver thread once the transfer runs.
    std::chrono::steady_clock::time_point lastMoved;
    // Whether anything arrived at all, and when the first of it did. Driver thread only.
    bool moved = false;
    std::chrono::steady_clock::time_point firstMoved;
    const std::atomic<bool>* cancel = nullptr;
    bool pastDeadline = false;
    bool cancelled = false;
    // The Retry-After value of the latest response; a redirect's does not carry over.
    std::string retryAfter;
    std::vector<std::string> setCookies;
};

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Keeps the Retry-After value of the latest response from one header line.
void noteRetryAfter(Transfer* transfer, std::string_view line)
{
    constexpr std::string_view kName = "retry-after:";
    if (startsWithNoCase(line, "HTTP/")) {
        transfer->retryAfter.clear();
    } else if (startsWithNoCase(line, kName)) {
        std::string_view value = line.substr(kName.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
            value.remove_suffix(1);
        transfer->retryAfter = std::string(value);
    }
}

// Retry-After holds whole seconds or an HTTP date; anything else names no wait.
std::optional<std::chrono::milliseconds> retryAfterWait(const std::string& value)
{
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // Digits past the longest honoured wait all mean "longer than that".
        if (value.size() > 6)
            return kLongestRetryAfter;
        return std::chrono::milliseconds(std::stoll(value) * 1000);
    }
    const time_t when = curl_getdate(value.c_str(), nullptr);
    if (when < 0)
        return std::nullopt;
    const time_t now = std::time(nullptr);
    return std::chrono::milliseconds(when > now ? (static_cast<long long>(when - now)) * 1000 : 0);
}

// The DNS cache and the TLS sessions are shared by every transfer of a session's engine, so a
// host looked up or shaken hands with once is not asked again, also when a connection to it has
// to be made anew. (Live connections are the multi handle's own.)
struct Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    Share();
    ~Share() { curl_share_cleanup(handle); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
};

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user)
{
    static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

Share::Share() : handle(curl_share_init())
{
    if (handle) {
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &lockShare);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &unlockShare);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

// The scheme, host and port an address names, the key of the per-host limit.
std::string hostKey(const std::string& url)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return {};
    std::string key;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
            char* text = nullptr;
            const CURLUcode got =
                curl_url_get(parsed, part, &text, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0);
            if (got == CURLUE_OK && text) {
                key += text;
                key += '|';
            }
            curl_free(text);
        }
    }
    curl_url_cleanup(parsed);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// One transfer handed to the engine: the caller's easy handle, ready to go, and what the engine
// tells the caller when it is over. Lives on the caller's stack while the caller waits.
struct EngineJob {
    CURL* easy = nullptr;
    Transfer* transfer = nullptr;
    std::string host;
    bool secure = false; // a https address
    int jobs = 1;
    int unmultiplexedJobs = 1;
    int perHost = 1;
    std::chrono::milliseconds deadline{0};
    // A picture's try that a second one may back up (see FetchSettings::hedgeAfter): the least
    // wait for anything to arrive before the second goes out; 0 for none.
    std::chrono::milliseconds hedgeAfter{0};
    bool hedge = false;               // the second try of another job, started in a lent slot
    const EngineJob* first = nullptr; // the job a hedge backs up
    // Guarded by the engine's mutex.
    bool admitted = false;      // given its slot, handed to its driver
    bool unmultiplexed = false; // admitted while its host was not known to multiplex
    bool lent = false;          // its slot is lent out while it receives nothing
    bool hedgeDue = false;      // it has received nothing for its hedge delay
    bool heard = false;         // something has arrived for it, as its driver last looked
    bool done = false;
    std::chrono::steady_clock::time_point startedAt; // when it was admitted
    std::chrono::steady_clock::time_point hedgeAt;   // when a second try goes out beside it
    CURLcode code = CURLE_OK;
    // Set when its caller no longer wants it (the other of two tries won): the driver ends it.
    std::atomic<bool> withdrawn{false};
    std::condition_variable finished;
    // Where the caller of two tries waits for either: both tell it; null for a single one.
    std::condition_variable* waker = nullptr;
};

// The transfers of the many-at-once client run in libcurl multi handles: connections live in the
// multi, so a transfer goes out on a kept-alive connection of an earlier one, and a host that
// speaks HTTP/2 carries many transfers as streams of one connection. Callers stay blocking: each
// hands over its easy handle and sleeps until the engine says it is done.
//
// The engine keeps its own gates. At most `jobs` transfers are in flight, and callers are let in
// first come, first served. A host not known to multiplex gets at most `perHost` transfers at
// once, which over HTTP/1.1 is also its number of connections; the rest wait here rather than
// inside libcurl, where they would hold slots that transfers to other hosts could use. Once a
// host has answered over HTTP/2, its transfers may fill every slot: they wait for its one
// connection rather than open more. Together the hosts not known to multiplex get at most
// `unmultiplexedJobs` slots, so that a default of many streams does not become as many
// HTTP/1.1 connections.
//
// A transfer that has received nothing for a while (a stalled stream, a server slow to answer)
// lends its slot to the next caller until bytes come again, so that a few stalled pictures
// do not hold the batch's other transfers back for their stall limit. It keeps its place in
// its host's limit, so that no host gets more than `perHost` transfers or connections from us.
// At most `jobs` slots are lent at once: however many transfers stall, no more than twice
// `jobs` are in flight.
//
// A picture that has received nothing at all for its hedge delay is asked for a second time
// beside the first (a hedged request): most such waits are one slow answer of a server, and the
// same request sent again is answered at once. The second try takes a lent slot, ahead of the
// callers waiting for one but within the same bounds (its host's limit, `jobs` lent slots, twice
// `jobs` in flight); over HTTP/2 it goes on a connection of its own, since the stalled one may be
// what is wrong. The first of the two to succeed stands and the other is ended. The delay grows
// with the host's recent waits for a first byte, so that a slow host does not get every picture
// twice.
//
// http and https addresses go to two multi handles, each driven by a thread of its own. libcurl's
// cap on connections per host backs the https side up: should a host that answered over HTTP/2
// once answer over HTTP/1.1 now, its extra transfers wait for a connection rather than open one
// each. The http side cannot have that cap: behind a plain HTTP proxy libcurl counts every host
// as the proxy, and the cap would squeeze all hosts into the connections of one. (https behind a
// proxy goes through a tunnel per host, which libcurl counts by the host.)
class Engine
{
  public:
    // Runs job to its end and returns libcurl's verdict; the transfer's deadline starts when the
    // job gets its slot. Ends at once with CURLE_ABORTED_BY_CALLBACK (transfer->cancelled set)
    // when the job's cancel flag turns true, also while it waits for a slot.
    CURLcode perform(EngineJob& job)
    {
        std::unique_lock lock(m_mutex);
        if (m_stopped) {
            // The process is on its way out.
            job.transfer->cancelled = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (!m_started && !start())
            return CURLE_OUT_OF_MEMORY;
        m_queue.push_back(&job);
        dispatch();
        job.finished.wait(lock, [&job] { return job.done; });
        return job.code;
    }

    // Runs job as perform does, but should it receive nothing for its hedge delay, makeHedge
    // readies hedge (a second handle for the same request, made outside the lock), which then
    // runs beside it. The first of the two that succeeded (as the caller's succeeded judges an
    // ended one) stands and the other is withdrawn. A failed hedge waits for the first while that
    // runs; a failed first waits for a hedge that has begun to receive, and gives up one that has
    // not (the caller's retries follow as without it); when both fail, the one that ended last
    // stands. Returns the job whose verdict stands, once neither is left in the engine.
    const EngineJob& performHedged(EngineJob& job, EngineJob& hedge,
                                   const std::function<bool()>& makeHedge,
                                   const std::function<bool(const EngineJob&)>& succeeded)
    {
        std::condition_variable wake;
        std::unique_lock lock(m_mutex);
        if (m_stopped) {
            job.transfer->cancelled = true;
            job.code = CURLE_ABORTED_BY_CALLBACK;
            return job;
        }
        if (!m_started && !start()) {
            job.code = CURLE_OUT_OF_MEMORY;
            return job;
        }
        job.waker = &wake;
        m_queue.push_back(&job);
        dispatch();
        wake.wait(lock, [&job] { return job.done || job.hedgeDue; });
        if (job.done)
            return job;
        lock.unlock();
        bool made = false;
        try {
            made = makeHedge();
        } catch (...) {
            // Without a second try the first goes on alone.
            made = false;
        }
        lock.lock();
        // The first may have begun to answer meanwhile: then it goes on alone.
        if (!made || job.done || job.heard || m_stopped) {
            wake.wait(lock, [&job] { return job.done; });
            return job;
        }
        hedge.hedge = true;
        hedge.first = &job;
        hedge.waker = &wake;
        // The second try ends where the first would: hedging does not lengthen a deadline.
        hedge.transfer->deadline = job.transfer->deadline;
        m_hedges.push_back(&hedge);
        dispatch();
        std::optional<bool> jobWon;
        std::optional<bool> hedgeWon;
        const EngineJob* last = &job;
        for (;;) {
            wake.wait(lock, [&] { return (job.done && !jobWon) || (hedge.done && !hedgeWon); });
            if (job.done && !jobWon) {
                jobWon = succeeded(job);
                last = &job;
            }
            if (hedge.done && !hedgeWon) {
                hedgeWon = succeeded(hedge);
                last = &hedge;
            }
            const EngineJob* stands = nullptr;
            if (jobWon.value_or(false))
                stands = &job;
            else if (hedgeWon.value_or(false))
                stands = &hedge;
            else if (jobWon && hedgeWon)
                stands = last;
            else if (jobWon && !hedge.heard)
                stands = &job;
            if (stands == nullptr)
                continue;
            EngineJob& other = stands == &job ? hedge : job;
            withdraw(other);
            wake.wait(lock, [&other] { return other.done; });
            return *stands;
        }
    }

    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_queue.size());
    }

    ~Engine() { shutDown(); }

    // Ends every transfer still waiting or running and the engine threads with them; later
    // transfers fail at once. Called when the session goes.
    void shutDown()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            m_stopped = true;
            for (Driver& driver : m_drivers)
                if (driver.multi != nullptr)
                    curl_multi_wakeup(driver.multi);
        }
        shutDownDrivers();
    }

  private:
    struct Host {
        int running = 0;
        bool multiplexes = false;
    };
    // A host's latest waits for the first byte of a picture, oldest overwritten first.
    struct FirstBytes {
        std::vector<std::chrono::milliseconds> recent;
        std::size_t next = 0;
        void add(std::chrono::milliseconds wait)
        {
            if (recent.size() < kFirstBytesKept) {
                recent.push_back(wait);
            } else {
                recent[next] = wait;
                next = (next + 1) % kFirstBytesKept;
            }
        }
    };
    static constexpr std::size_t kFirstBytesKept = 32;
    // One multi handle and the thread that drives it.
    struct Driver {
        CURLM* multi = nullptr; // used by its thread only, but for curl_multi_wakeup
        std::thread thread;
        bool capsHosts = false;
        long hostCap = 0;                 // its thread only
        std::vector<EngineJob*> starting; // guarded by m_mutex: admitted, not yet in the multi
        std::vector<EngineJob*> active;   // its thread only
    };

    // How often a cancel flag is looked at while someone waits on one; nobody can tell the
    // engine that a flag changed.
    static constexpr std::chrono::milliseconds kCancelLook{20};
    // How long a driver sleeps with nothing to do before it looks around again.
    static constexpr std::chrono::milliseconds kIdleLook{1000};
    // How long a transfer receives nothing before it lends its slot: well past a picture host's
    // time to first byte, well short of any stall limit.
    static constexpr std::chrono::milliseconds kLendAfter{1000};

    static bool cancelled(const EngineJob& job)
    {
        return job.transfer->cancel != nullptr && job.transfer->cancel->load();
    }

    // m_mutex held.
    bool start()
    {
        m_drivers[1].capsHosts = true;
        for (Driver& driver : m_drivers) {
            driver.multi = curl_multi_init();
            if (driver.multi == nullptr) {
                for (Driver& made : m_drivers) {
                    curl_multi_cleanup(made.multi);
                    made.multi = nullptr;
                }
                return false;
            }
            curl_multi_setopt(driver.multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        }
        for (Driver& driver : m_drivers)
            driver.thread = std::thread([this, &driver] { run(driver); });
        m_started = true;
        return true;
    }

    void shutDownDrivers()
    {
        for (Driver& driver : m_drivers) {
            if (driver.thread.joinable())
                driver.thread.join();
            if (driver.multi != nullptr)
                curl_multi_cleanup(driver.multi);
            driver.multi = nullptr;
        }
    }

    // Hands a job its verdict and wakes its caller. m_mutex held.
    static void complete(EngineJob* job, CURLcode code)
    {
        job->code = code;
        job->done = true;
        wakeCaller(*job);
    }

    static void wakeCaller(EngineJob& job)
    {
        if (job.waker != nullptr)
            job.waker->notify_all();
        else
            job.finished.notify_one();
    }

    // Ends a job its caller no longer wants: at once while it waits for room, by its driver once
    // it runs. m_mutex held.
    void withdraw(EngineJob& job)
    {
        if (job.done)
            return;
        if (!job.admitted) {
            m_hedges.erase(std::remove(m_hedges.begin(), m_hedges.end(), &job), m_hedges.end());
            job.transfer->cancelled = true;
            complete(&job, CURLE_ABORTED_BY_CALLBACK);
            return;
        }
        job.withdrawn = true;
        curl_multi_wakeup(m_drivers[job.secure ? 1 : 0].multi);
    }

    // The wait for anything to arrive before a picture of host is asked for again. m_mutex held.
    std::chrono::milliseconds hedgeDelayFor(const std::string& host,
                                            std::chrono::milliseconds least)
    {
        const auto it = m_firstBytes.find(host);
        if (it == m_firstBytes.end())
            return HedgeDelay(least, {});
        return HedgeDelay(least, it->second.recent);
    }

    // Starts the hedges there is room for now: in a lent slot, within the host's limit and
    // twice the jobs in flight. m_mutex held.
    void dispatchHedges()
    {
        for (auto it = m_hedges.begin(); it != m_hedges.end();) {
            EngineJob* job = *it;
            if (cancelled(*job)) {
                job->transfer->cancelled = true;
                complete(job, CURLE_ABORTED_BY_CALLBACK);
                it = m_hedges.erase(it);
                continue;
            }
            // A first try that ended leaves its hedge to its caller, who withdraws it; one that
            // has begun to answer no longer needs it.
            if (job->first != nullptr && (job->first->done || job->first->heard)) {
                ++it;
                continue;
            }
            Host& host = m_hosts[job->host];
            const int hostLimit = host.multiplexes ? job->jobs : job->perHost;
            if (m_lent >= job->jobs || m_running + m_lent >= 2 * job->jobs ||
                host.running >= hostLimit) {
                ++it;
                continue;
            }
            ++m_lent;
            ++host.running;
            job->lent = true;
            job->unmultiplexed = !host.multiplexes;
            job->admitted = true;
            const auto now = std::chrono::steady_clock::now();
            job->startedAt = now;
            job->transfer->lastMoved = now;
            // Streams of one connection share its fate: the second try opens one of its own
            // (up to libcurl's cap on connections to the host). Over HTTP/1.1 the first try's
            // connection is busy anyway.
            if (host.multiplexes) {
                curl_easy_setopt(job->easy, CURLOPT_FRESH_CONNECT, 1L);
                curl_easy_setopt(job->easy, CURLOPT_PIPEWAIT, 0L);
            }
            Driver& driver = m_drivers[job->secure ? 1 : 0];
            driver.starting.push_back(job);
            curl_multi_wakeup(driver.multi);
            it = m_hedges.erase(it);
        }
    }

    // Moves the waiting jobs that may start now, in the order they came, to their drivers; ends
    // the waiting jobs whose callers gave up. m_mutex held.
    void dispatch()
    {
        // A second try has waited longest of all: its picture's first try is still running.
        dispatchHedges();
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            EngineJob* job = *it;
            if (cancelled(*job)) {
                job->transfer->cancelled = true;
                complete(job, CURLE_ABORTED_BY_CALLBACK);
                it = m_queue.erase(it);
                continue;
            }
            // Nobody overtakes a caller that waits for a free slot.
            if (m_running >= job->jobs)
                break;
            Host& host = m_hosts[job->host];
            const int hostLimit = host.multiplexes ? job->jobs : job->perHost;
            if (host.running >= hostLimit ||
                (!host.multiplexes && m_runningUnmultiplexed >= job->unmultiplexedJobs)) {
                ++it;
                continue;
            }
            ++m_running;
            ++host.running;
            job->unmultiplexed = !host.multiplexes;
            if (job->unmultiplexed)
                ++m_runningUnmultiplexed;
            const auto now = std::chrono::steady_clock::now();
            job->transfer->deadline = now + job->deadline;
            job->transfer->lastMoved = now;
            job->admitted = true;
            job->startedAt = now;
            if (job->hedgeAfter.count() > 0)
                job->hedgeAt = now + hedgeDelayFor(job->host, job->hedgeAfter);
            Driver& driver = m_drivers[job->secure ? 1 : 0];
            driver.starting.push_back(job);
            curl_multi_wakeup(driver.multi);
            it = m_queue.erase(it);
        }
    }

    // Takes a started job out of its multi and hands it its verdict. Driver thread only.
    void finish(Driver& driver, EngineJob* job, CURLcode code)
    {
        curl_multi_remove_handle(driver.multi, job->easy);
        driver.active.erase(std::remove(driver.active.begin(), driver.active.end(), job),
                            driver.active.end());
        // What the host answered with decides how many of its transfers may run at once next.
        long version = CURL_HTTP_VERSION_NONE;
        const char* finalAddress = nullptr;
        std::string answered;
        if (curl_easy_getinfo(job->easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
            version != CURL_HTTP_VERSION_NONE &&
            curl_easy_getinfo(job->easy, CURLINFO_EFFECTIVE_URL, &finalAddress) == CURLE_OK &&
            finalAddress != nullptr)
            answered = hostKey(finalAddress);
        std::lock_guard lock(m_mutex);
        if (!answered.empty())
            m_hosts[answered].multiplexes = version == CURL_HTTP_VERSION_2_0;
        // How long the host's pictures take to begin, for the delay of the next hedges.
        if ((job->hedgeAfter.count() > 0 || job->hedge) && job->transfer->moved && !job->withdrawn)
            m_firstBytes[job->host].add(std::chrono::duration_cast<std::chrono::milliseconds>(
                job->transfer->firstMoved - job->startedAt));
        if (job->lent) {
            --m_lent;
        } else {
            --m_running;
            if (job->unmultiplexed)
                --m_runningUnmultiplexed;
        }
        if (auto host = m_hosts.find(job->host); host != m_hosts.end()) {
            // A host with nothing running and nothing learnt about it takes no room.
            if (--host->second.running <= 0 && !host->second.multiplexes)
                m_hosts.erase(host);
        }
        complete(job, code);
        dispatch();
    }

    // Ends running transfers whose caller gave up or whose deadline passed. Driver thread only.
    void endOverdue(Driver& driver)
    {
        const auto now = std::chrono::steady_clock::now();
        for (EngineJob* job : std::vector<EngineJob*>(driver.active)) {
            if (cancelled(*job) || job->withdrawn) {
                job->transfer->cancelled = true;
                finish(driver, job, CURLE_ABORTED_BY_CALLBACK);
            } else if (now >= job->transfer->deadline) {
                job->transfer->pastDeadline = true;
                finish(driver, job, CURLE_ABORTED_BY_CALLBACK);
            }
        }
    }

    // Lends the slots of the driver's transfers that have received nothing for kLendAfter and
    // takes back those whose bytes came again; a lent slot goes to the next caller at once.
    // Driver thread only.
    void lendIdleSlots(Driver& driver)
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_mutex);
        bool lentOne = false;
        for (EngineJob* job : driver.active) {
            // A second try runs in a lent slot from its start to its end.
            if (job->hedge)
                continue;
            const bool idle = now - job->transfer->lastMoved >= kLendAfter;
            if (idle && !job->lent && m_lent < job->jobs) {
                job->lent = true;
                ++m_lent;
                --m_running;
                if (job->unmultiplexed)
                    --m_runningUnmultiplexed;
                lentOne = true;
            } else if (!idle && job->lent) {
                // Over the limit for a moment: nobody new starts until a slot is free again.
                job->lent = false;
                --m_lent;
                ++m_running;
                if (job->unmultiplexed)
                    ++m_runningUnmultiplexed;
            }
        }
        // A picture that has received nothing for its hedge delay: its caller readies the
        // second try.
        for (EngineJob* job : driver.active) {
            job->heard = job->transfer->moved;
            if (job->hedgeAfter.count() > 0 && !job->hedgeDue && !job->transfer->moved &&
                now >= job->hedgeAt) {
                job->hedgeDue = true;
                wakeCaller(*job);
            }
        }
        if (lentOne)
            dispatch();
    }

    // How long a driver may sleep before a cancel flag or a deadline needs a look.
    std::chrono::milliseconds nextLook(const Driver& driver)
    {
        std::chrono::milliseconds wait = kIdleLook;
        const auto now = std::chrono::steady_clock::now();
        for (const EngineJob* job : driver.active) {
            if (job->transfer->cancel != nullptr)
                wait = std::min(wait, kCancelLook);
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(job->transfer->deadline - now);
            wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
            // A transfer about to lend its slot. Lent ones are looked at whenever bytes come, and
            // one idle past its time waits for a lent slot to end (the driver's next round).
            const auto lends = std::chrono::ceil<std::chrono::milliseconds>(
                job->transfer->lastMoved + kLendAfter - now);
            if (lends.count() > 0 && !job->hedge)
                wait = std::min(wait, lends);
            if (job->hedgeAfter.count() > 0 && !job->hedgeDue && !job->transfer->moved) {
                const auto hedges =
                    std::chrono::ceil<std::chrono::milliseconds>(job->hedgeAt - now);
                wait = std::min(wait, std::max(hedges, std::chrono::milliseconds(0)));
            }
        }
        std::lock_guard lock(m_mutex);
        for (const std::deque<EngineJob*>* waiting : {&m_queue, &m_hedges})
            for (const EngineJob* job : *waiting)
                if (job->transfer->cancel != nullptr)
                    wait = std::min(wait, kCancelLook);
        return wait;
    }

    void run(Driver& driver)
    {
        for (;;) {
            std::vector<EngineJob*> started;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopped)
                    break;
                // A stop flag of a waiting job is looked at here too.
                dispatch();
                started.swap(driver.starting);
            }
            for (EngineJob* job : started) {
                if (driver.capsHosts && driver.hostCap != static_cast<long>(job->perHost)) {
                    driver.hostCap = job->perHost;
                    curl_multi_setopt(driver.multi, CURLMOPT_MAX_HOST_CONNECTIONS, driver.hostCap);
                }
                curl_easy_setopt(job->easy, CURLOPT_PRIVATE, job);
                driver.active.push_back(job);
                const CURLMcode added = curl_multi_add_handle(driver.multi, job->easy);
                if (added != CURLM_OK)
                    finish(driver, job,
                           added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
            }
            endOverdue(driver);
            int running = 0;
            curl_multi_perform(driver.multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(driver.multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                void* owner = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
                // The message points into the multi; it is read before the handle leaves it.
                const CURLcode code = message->data.result;
                finish(driver, static_cast<EngineJob*>(owner), code);
            }
            lendIdleSlots(driver);
            curl_multi_poll(driver.multi, nullptr, 0, static_cast<int>(nextLook(driver).count()),
                            nullptr);
        }
        // Shutting down: nobody is left waiting.
        for (EngineJob* job : std::vector<EngineJob*>(driver.active)) {
            job->transfer->cancelled = true;
            finish(driver, job, CURLE_ABORTED_BY_CALLBACK);
        }
        std::lock_guard lock(m_mutex);
        for (EngineJob* job : driver.starting) {
            job->transfer->cancelled = true;
            complete(job, CURLE_ABORTED_BY_CALLBACK);
        }
        driver.starting.clear();
        for (std::deque<EngineJob*>* waiting : {&m_queue, &m_hedges}) {
            for (EngineJob* job : *waiting) {
                job->transfer->cancelled = true;
                complete(job, CURLE_ABORTED_BY_CALLBACK);
            }
            waiting->clear();
        }
    }

    std::mutex m_mutex;
    bool m_started = false;
    bool m_stopped = false;
    std::array<Driver, 2> m_drivers; // [0] http, [1] https
    std::deque<EngineJob*> m_queue;  // waiting for a slot, in the order they came
    std::deque<EngineJob*> m_hedges; // second tries waiting for a lent slot
    std::map<std::string, Host> m_hosts;
    std::map<std::string, FirstBytes> m_firstBytes;
    int m_running = 0; // slots taken, lent ones not counted
    int m_runningUnmultiplexed = 0;
    int m_lent = 0; // transfers running on a lent slot
};

// Sleeps in short steps so that a stop ends the wait at once.
bool sleepUnlessCancelled(std::chrono::milliseconds wait, const std::atomic<bool>* cancel)
{
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (cancel && cancel->load())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::milliseconds(50)));
    }
}

// What one request takes of its session when it starts: later changes reach the next request.
struct SessionSnapshot {
    WebLimits limits;
    FetchSettings settings;
    WebClientOptions client;
    std::vector<std::string> cookieLines;
    RetryWait wait;
    WebObserver observer;
};

} // namespace

struct WebSession::State {
    mutable std::mutex mutex;
    WebLimits limits;
    FetchSettings settings;
    RetryWait retryWait;
    WebClientOptions client;
    WebObserver observer;
    std::vector<std::string> cookieLines;

    // The pace of paced requests, guarded by paceMutex.
    mutable std::mutex paceMutex;
    PaceSettings pace;
    int paceDoublings = 0;
    // When the next request of each pace group may begin.
    std::map<std::string, std::chrono::steady_clock::time_point> nextStart;
    PaceClock paceClock;
    std::mt19937_64 random{std::random_device{}()};

    // Made at the first request of many transfers at once, ended with the session.
    std::mutex engineMutex;
    std::unique_ptr<Share> share;
    std::unique_ptr<Engine> engine;

    ~State()
    {
        // The engine's threads end first; the caches its transfers used go after them.
        engine.reset();
        share.reset();
    }

    SessionSnapshot snapshot() const
    {
        std::lock_guard lock(mutex);
        return {limits, settings, client, cookieLines, retryWait, observer};
    }

    Engine& theEngine()
    {
        std::lock_guard lock(engineMutex);
        if (!engine)
            engine = std::make_unique<Engine>();
        return *engine;
    }

    CURLSH* caches()
    {
        std::lock_guard lock(engineMutex);
        if (!share)
            share = std::make_unique<Share>();
        return share->handle;
    }

    PaceSettings currentPace() const
    {
        const int doublings = std::min(paceDoublings, 16);
        auto grown = [doublings](std::chrono::milliseconds pause) {
            const std::chrono::milliseconds doubled(pause.count() << doublings);
            return std::min(doubled, std::max(pause, kLongestPace));
        };
        return {grown(pace.shortest), grown(pace.longest)};
    }

    // Takes the next free start of group and waits for it. False when cancel ended the wait.
    bool awaitTurn(const std::string& group, const std::atomic<bool>* cancel)
    {
        std::chrono::milliseconds wait{0};
        RetryWait waiter;
        {
            std::lock_guard lock(paceMutex);
            const PaceSettings now = currentPace();
            if (now.off())
                return true;
            const auto clockNow =
                paceClock.now ? paceClock.now() : std::chrono::steady_clock::now();
            auto [next, fresh] = nextStart.try_emplace(group, clockNow);
            const auto start = std::max(clockNow, next->second);
            const long long shortest = std::min(now.shortest, now.longest).count();
            std::uniform_int_distribution<long long> draw(shortest, now.longest.count());
            next->second = start + std::chrono::milliseconds(draw(random));
            wait = std::chrono::ceil<std::chrono::milliseconds>(start - clockNow);
            waiter = paceClock.wait;
        }
        if (wait.count() <= 0)
            return cancel == nullptr || !cancel->load();
        if (!waiter)
            waiter = sleepUnlessCancelled;
        try {
            return waiter(wait, cancel);
        } catch (...) {
            // A wait that cannot wait lets the request go now.
            return true;
        }
    }

    void slowDown()
    {
        std::lock_guard lock(paceMutex);
        if (paceDoublings < 16)
            ++paceDoublings;
    }
};

namespace
{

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
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return WebFailure::Reset;
    default:
        return WebFailure::Other;
    }
}

// Something arrived for the transfer (a header line or body bytes).
void noteMoved(Transfer* transfer)
{
    transfer->lastMoved = std::chrono::steady_clock::now();
    if (!transfer->moved) {
        transfer->moved = true;
        transfer->firstMoved = transfer->lastMoved;
    }
}

// Returning less than was offered makes libcurl end the transfer with CURLE_WRITE_ERROR; the bytes
// kept so far stay in the result.
size_t receive(char* data, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<Transfer*>(userData);
    const size_t offered = size * count;
    noteMoved(transfer);
    const std::uint64_t held = transfer->sink ? transfer->received : transfer->body.size();
    const std::uint64_t room = transfer->cap > held ? transfer->cap - held : 0;
    const size_t taken = static_cast<size_t>(std::min<std::uint64_t>(offered, room));
    if (transfer->sink) {
        bool taking = false;
        try {
            taking = transfer->sink->take(std::string_view(data, taken));
        } catch (...) {
            taking = false;
        }
        if (!taking) {
            transfer->sinkFailed = true;
            return 0;
        }
        transfer->received += taken;
    } else {
        try {
            transfer->body.append(data, taken);
        } catch (...) {
            transfer->outOfMemory = true;
            return 0;
        }
    }
    if (taken < offered) {
        transfer->overCap = true;
        return 0;
    }
    return offered;
}

// libcurl hands over one header line at a time, its line end included; Set-Cookie and
// Retry-After are kept.
size_t receiveHeader(char* data, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<Transfer*>(userData);
    const size_t offered = size * count;
    noteMoved(transfer);
    constexpr std::string_view kName = "set-cookie:";
    std::string_view line(data, offered);
    try {
        noteRetryAfter(transfer, line);
    } catch (...) {
        transfer->outOfMemory = true;
        return 0;
    }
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

// Names the scheme libcurl refused (its messages quote it: Protocol "file" ...) when it can.
std::string refusedSchemeMessage(std::string_view curlMessage)
{
    constexpr std::string_view kLead = "Protocol \"";
    if (curlMessage.substr(0, kLead.size()) == kLead) {
        const std::string_view rest = curlMessage.substr(kLead.size());
        const auto end = rest.find('"');
        if (end != std::string_view::npos && end > 0)
            return "the scheme \"" + std::string(rest.substr(0, end)) +
                   "\" is not fetched, only http and https";
    }
    return "a scheme other than http and https is not fetched";
}

std::string overCapMessage(std::uint64_t cap)
{
    return "the body is larger than the cap of " + std::to_string(cap) + " bytes";
}

// One try of a request: its handle and what arrives on it. Does not move once set up: libcurl
// holds pointers to its members.
struct Attempt {
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    Transfer transfer;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Attempt() = default;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
};

// Readies attempt for url as the options and the session say; the reason it cannot be sent, empty
// when it can.
std::string prepare(Attempt& attempt, const std::string& url, const WebRequestOptions& options,
                    const SessionSnapshot& session, WebSession::State& state, bool shared,
                    std::chrono::milliseconds deadline)
{
    const WebLimits& limits = session.limits;
    const WebClientOptions& client = session.client;
    const std::vector<std::string>& cookieLines = session.cookieLines;
    const char* caBundle = std::getenv(kCaBundleVariable);
    // A fresh handle for every transfer: nothing of an earlier transfer (its cookies above all)
    // can leak into this one.
    attempt.easy.reset(curl_easy_init());
    if (!attempt.easy)
        return "the HTTP client could not open a request";
    attempt.headers.reset(curl_slist_append(nullptr, "Accept: */*"));
    if (!attempt.headers)
        return "out of memory";

    Transfer& transfer = attempt.transfer;
    transfer.cap = limits.maxBodyBytes;
    transfer.sink = options.sink;
    // Each try's body starts the sink's afresh: a retry must not append to a broken one.
    if (transfer.sink && !transfer.sink->begin())
        return "the body could not be stored";
    transfer.deadline = std::chrono::steady_clock::now() + deadline;
    transfer.cancel = options.cancel;
    CURL* h = attempt.easy.get();

    // Every option below is one the linked libcurl knows; a failure here means it was built
    // without a protocol or feature the fetch relies on, which must not pass silently.
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK)
            setup = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, attempt.errorBuffer);
    set(CURLOPT_URL, url.c_str());
    // The path goes out as written: "/a/../b.jpg" is not folded into "/b.jpg".
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_HTTPGET, 1L);
    // HTTP/1.1 keeps the connection for the next request; HTTP/2 when a https server offers it
    // and this libcurl can carry it.
    const bool http2 = shared && WebOffersHttp2();
    set(CURLOPT_HTTP_VERSION, static_cast<long>(!shared ? CURL_HTTP_VERSION_1_0
                                                : http2 ? CURL_HTTP_VERSION_2TLS
                                                        : CURL_HTTP_VERSION_1_1));
    const bool secure = startsWithNoCase(url, "https:");
    if (shared) {
        CURLSH* share = state.caches();
        if (share)
            set(CURLOPT_SHARE, share);
        // While the first connection to a https host is still being made, wait for its TLS
        // handshake to tell whether it carries many streams rather than open a second one. Not
        // for http: there only the first response would tell, and a slow one would hold up
        // every other transfer to the host (or to a plain proxy, which libcurl counts as one).
        if (secure && http2)
            set(CURLOPT_PIPEWAIT, 1L);
    }
    // Every request of a session names the one browser the session goes out as.
    set(CURLOPT_USERAGENT, client.userAgent.empty() ? kDefaultUserAgent : client.userAgent.c_str());
    if (!options.referer.empty())
        set(CURLOPT_REFERER, options.referer.c_str());
    set(CURLOPT_HTTPHEADER, attempt.headers.get());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // The in-memory cookie engine of this handle is on: cookies a server sets on a redirect are
    // sent on to the next hop, as a browser does.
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
    if (setup != CURLE_OK)
        return std::string("the HTTP client refused an option: ") + curl_easy_strerror(setup);
    return {};
}

// The HTTP status of the last response an attempt got, 0 when none arrived.
long statusOf(const Attempt& attempt)
{
    long status = 0;
    if (curl_easy_getinfo(attempt.easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return 0;
    return status;
}

// Whether an ended attempt is a success: a 2xx answer read to its end, within every limit.
bool succeeded(const Attempt& attempt, CURLcode code)
{
    const Transfer& transfer = attempt.transfer;
    if (code != CURLE_OK || transfer.overCap || transfer.outOfMemory || transfer.sinkFailed ||
        transfer.cancelled || transfer.pastDeadline)
        return false;
    const long status = statusOf(attempt);
    return status >= 200 && status <= 299;
}

// Fills result with what an ended attempt received and how it ended.
void conclude(WebResult& result, Attempt& attempt, CURLcode code, const WebLimits& limits,
              std::chrono::milliseconds deadline)
{
    CURL* h = attempt.easy.get();
    Transfer& transfer = attempt.transfer;
    result.status = statusOf(attempt);
    result.body = std::move(transfer.body);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        result.contentType = contentType;
    result.retryAfter = retryAfterWait(transfer.retryAfter);
    result.setCookies = std::move(transfer.setCookies);
    const char* finalAddress = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalAddress) == CURLE_OK && finalAddress)
        result.finalAddress = finalAddress;

    if (transfer.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = overCapMessage(limits.maxBodyBytes);
        result.failure = WebFailure::TooLarge;
    } else if (transfer.outOfMemory) {
        result.error = "out of memory while reading the body";
    } else if (transfer.sinkFailed) {
        result.error = "the body could not be stored";
    } else if (transfer.cancelled) {
        result.error = "the transfer was stopped";
        result.failure = WebFailure::Cancelled;
    } else if (transfer.pastDeadline) {
        result.error = "the transfer took longer than its deadline";
        result.failure = WebFailure::DeadlineTimeout;
        result.limit = deadline;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        // libcurl's wording of this case differs between its versions; the log must not.
        result.error = refusedSchemeMessage(attempt.errorBuffer);
        result.failure = WebFailure::BadAddress;
    } else if (code != CURLE_OK) {
        result.error = attempt.errorBuffer[0] != '\0' ? std::string(attempt.errorBuffer)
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
}

WebResult fetch(std::string_view address, const WebRequestOptions& options,
                const SessionSnapshot& session, WebSession::State& state)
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

    const WebLimits& limits = session.limits;
    const FetchSettings& settings = session.settings;
    // One transfer at a time keeps the plain client: a connection of its own for each request.
    // Above that the transfers run in the shared engine, where connections outlive them.
    const bool shared = settings.jobs > 1;
    const std::chrono::milliseconds deadline =
        options.totalTimeout.count() > 0   ? options.totalTimeout
        : options.kind == WebKind::Picture ? limits.pictureDeadline
                                           : limits.pageDeadline;
    Attempt first;
    if (std::string refused = prepare(first, url, options, session, state, shared, deadline);
        !refused.empty()) {
        result.error = std::move(refused);
        return result;
    }

    CURLcode code = CURLE_OK;
    Attempt second; // the hedge's, when one goes out
    Attempt* ended = &first;
    if (!shared) {
        code = curl_easy_perform(first.easy.get());
    } else {
        EngineJob job;
        job.easy = first.easy.get();
        job.transfer = &first.transfer;
        job.host = hostKey(url);
        job.jobs = settings.jobs;
        job.unmultiplexedJobs = settings.unmultiplexedJobs > 0
                                    ? std::min(settings.unmultiplexedJobs, settings.jobs)
                                    : settings.jobs;
        job.perHost = std::max(settings.perHost, 1);
        job.secure = startsWithNoCase(url, "https:");
        job.deadline = deadline;
        // Only a picture is asked for twice. A page goes at a person's pace and its request is
        // never repeated unasked; a body that streams into a sink (a video) has one place to go.
        const bool hedged = options.kind == WebKind::Picture && options.sink == nullptr &&
                            options.paceGroup.empty() && settings.hedgeAfter.count() > 0;
        if (!hedged) {
            code = state.theEngine().perform(job);
        } else {
            job.hedgeAfter = settings.hedgeAfter;
            EngineJob hedge;
            hedge.transfer = &second.transfer;
            hedge.host = job.host;
            hedge.jobs = job.jobs;
            hedge.unmultiplexedJobs = job.unmultiplexedJobs;
            hedge.perHost = job.perHost;
            hedge.secure = job.secure;
            hedge.deadline = deadline;
            const EngineJob& won = state.theEngine().performHedged(
                job, hedge,
                [&] {
                    if (!prepare(second, url, options, session, state, shared, deadline).empty())
                        return false;
                    hedge.easy = second.easy.get();
                    return true;
                },
                [&](const EngineJob& done) {
                    return succeeded(&done == &job ? first : second, done.code);
                });
            code = won.code;
            if (&won == &hedge)
                ended = &second;
            result.hedged = hedge.admitted;
        }
    }
    conclude(result, *ended, code, limits, deadline);
    return result;
}

} // namespace

bool WebOffersHttp2()
{
#if TAOTU_HTTP2
    if (!ensureCurl())
        return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_HTTP2) != 0 &&
           info->version_num >= kFirstSteadyHttp2;
#else
    // Built against a libcurl whose HTTP/2 stalls streams: the engine speaks HTTP/1.1 only.
    return false;
#endif
}

FetchSettings WithDefaultJobs(FetchSettings settings, int http1Jobs)
{
    settings.jobs = http1Jobs;
    settings.unmultiplexedJobs = 0;
    if (http1Jobs > 1 && WebOffersHttp2()) {
        settings.jobs = std::max(kHttp2DefaultJobs, http1Jobs);
        settings.unmultiplexedJobs = http1Jobs;
    }
    return settings;
}

bool IsRetryable(const WebResult& result)
{
    switch (result.failure) {
    case WebFailure::Refused:
    case WebFailure::ConnectTimeout:
    case WebFailure::StallTimeout:
    case WebFailure::Reset:
        return true;
    case WebFailure::HttpStatus:
        for (long status : {408L, 429L, 500L, 502L, 503L, 504L})
            if (result.status == status)
                return true;
        return false;
    default:
        return false;
    }
}

std::chrono::milliseconds HedgeDelay(std::chrono::milliseconds least,
                                     std::vector<std::chrono::milliseconds> recentFirstBytes)
{
    constexpr std::size_t kFewest = 4;
    constexpr int kTimesTypical = 3;
    if (least.count() <= 0)
        return std::chrono::milliseconds(0);
    if (recentFirstBytes.size() < kFewest)
        return least;
    const auto middle =
        recentFirstBytes.begin() + static_cast<std::ptrdiff_t>(recentFirstBytes.size() / 2);
    std::nth_element(recentFirstBytes.begin(), middle, recentFirstBytes.end());
    return std::max(least, *middle * kTimesTypical);
}

std::chrono::milliseconds RetryBackoff(int failedTries)
{
    constexpr long long kFirst = 1000;
    constexpr long long kCeiling = 30000;
    const int doublings = std::clamp(failedTries - 1, 0, 15);
    const long long full = std::min(kFirst << doublings, kCeiling);
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<long long> draw(full / 2, full);
    return std::chrono::milliseconds(draw(random));
}

namespace
{

WebResult fetchGuarded(std::string_view address, const WebRequestOptions& options,
                       const SessionSnapshot& session, WebSession::State& state)
{
    try {
        return fetch(address, options, session, state);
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

WebSession::WebSession() : m_state(std::make_unique<State>()) {}

WebSession::~WebSession() = default;

void WebSession::setLimits(const WebLimits& limits)
{
    std::lock_guard lock(m_state->mutex);
    m_state->limits = limits;
}

WebLimits WebSession::limits() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->limits;
}

void WebSession::setClientOptions(const WebClientOptions& options)
{
    std::lock_guard lock(m_state->mutex);
    m_state->client = options;
}

WebClientOptions WebSession::clientOptions() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->client;
}

void WebSession::setFetchSettings(const FetchSettings& settings)
{
    std::lock_guard lock(m_state->mutex);
    m_state->settings = settings;
}

FetchSettings WebSession::fetchSettings() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->settings;
}

void WebSession::setRetryWait(RetryWait wait)
{
    std::lock_guard lock(m_state->mutex);
    m_state->retryWait = std::move(wait);
}

void WebSession::setObserver(WebObserver observer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->observer = std::move(observer);
}

void WebSession::setCookies(std::vector<std::string> netscapeLines)
{
    std::lock_guard lock(m_state->mutex);
    m_state->cookieLines = std::move(netscapeLines);
}

void WebSession::setPace(PaceSettings pace)
{
    std::lock_guard lock(m_state->paceMutex);
    m_state->pace = pace;
    m_state->paceDoublings = 0;
}

PaceSettings WebSession::pace() const
{
    std::lock_guard lock(m_state->paceMutex);
    return m_state->pace;
}

PaceSettings WebSession::currentPace() const
{
    std::lock_guard lock(m_state->paceMutex);
    return m_state->currentPace();
}

void WebSession::setPaceClock(PaceClock clock)
{
    std::lock_guard lock(m_state->paceMutex);
    m_state->paceClock = std::move(clock);
}

void WebSession::restartPace()
{
    std::lock_guard lock(m_state->paceMutex);
    m_state->paceDoublings = 0;
    m_state->nextStart.clear();
}

int WebSession::transfersWaiting() const
{
    {
        std::lock_guard lock(m_state->engineMutex);
        if (!m_state->engine)
            return 0;
    }
    return m_state->theEngine().waiting();
}

WebResult WebGet(std::string_view address, const WebRequestOptions& options)
{
    if (options.session == nullptr) {
        WebResult failed;
        failed.error = "the request has no session";
        failed.failure = WebFailure::Other;
        return failed;
    }
    return options.session->get(address, options);
}

WebResult WebSession::get(std::string_view address, WebRequestOptions options) const
{
    options.session = this;
    const SessionSnapshot session = m_state->snapshot();
    const FetchSettings& settings = session.settings;
    const RetryWait wait = session.wait ? session.wait : RetryWait(sleepUnlessCancelled);
    WebResult result;
    for (int tries = 1;; ++tries) {
        if (!options.paceGroup.empty() && !m_state->awaitTurn(options.paceGroup, options.cancel)) {
            result = WebResult();
            result.error = "the transfer was stopped";
            result.failure = WebFailure::Cancelled;
            result.tries = tries;
            break;
        }
        result = fetchGuarded(address, options, session, *m_state);
        result.tries = tries;
        // The marketplace says the requests come too fast: slower for the rest of the batch.
        if (!options.paceGroup.empty() && result.status == 429)
            m_state->slowDown();
        if (result.ok || tries > std::max(settings.retries, 0) || !IsRetryable(result))
            break;
        const std::chrono::milliseconds pause =
            result.retryAfter ? std::min(*result.retryAfter, kLongestRetryAfter)
                              : RetryBackoff(tries);
        bool waited = false;
        try {
            waited = wait(pause, options.cancel);
        } catch (...) {
            // A wait that cannot wait gives the failure as it stands.
            break;
        }
        if (!waited) {
            result.error = "the transfer was stopped";
            result.failure = WebFailure::Cancelled;
            break;
        }
    }
    if (session.observer) {
        try {
            session.observer(address, result);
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
