#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fetch_scope.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "runtime/web.h"
#include "runtime/workers.h"

namespace taotu::runtime
{
namespace
{

using std::chrono::milliseconds;
using testing::FetchScope;
using testing::FixtureServer;
using testing::ProxyEnvironment;
using testing::UnusedLoopbackPort;
using Answer = FixtureServer::Answer;

// What a wait before a retry must be: the server's own, or a back-off within its jitter band.
struct WaitRule {
    // Both bounds are in milliseconds and inclusive. Equal bounds demand an exact wait, as for a
    // Retry-After of 2 seconds: 2000 to 2000.
    long long atLeast;
    long long atMost;
};

struct RetryCase {
    const char* name;
    // Served in order. A list shorter than the tries counts on its last answer being repeated: the
    // single kCut must account for three resets.
    std::vector<Answer> answers; // empty: nothing listens at the address
    // Retries come on top of the first try, so a fetch that keeps failing with 3 retries makes 4
    // tries.
    int retries;
    bool ok;
    int tries;
    WebFailure failure;
    // One rule for each wait between two tries, so always one fewer than the tries; empty when the
    // first answer is final.
    std::vector<WaitRule> waits;
};

const Answer k503{503, "busy", {}, false};
const Answer k200{200, "the picture", {}, false};
// The status is 200 but the body breaks off. The case using it expects Reset, so a good status
// alone does not make a fetch succeed.
const Answer kCut{200, "half a pict", {}, true};

std::vector<RetryCase> retryCases()
{
    // The back-off bands double with each failure: 500 to 1000, 1000 to 2000, then 2000 to 4000. A
    // Retry-After replaces the band, up to kLongestRetryAfter. Where a 403 or no retries are asked
    // for, a k200 stands behind the first answer, so a wrong extra try would show up as a success.
    return {
        {"reset every time", {kCut}, 2, false, 3, WebFailure::Reset, {{500, 1000}, {1000, 2000}}},
        {"503 then 200", {k503, k200}, 3, true, 2, WebFailure::None, {{500, 1000}}},
        {"429 with Retry-After",
         {{429, "slow down", {{"Retry-After", "2"}}, false}, k200},
         3,
         true,
         2,
         WebFailure::None,
         {{2000, 2000}}},
        {"Retry-After beyond the longest honoured",
         {{503, "later", {{"Retry-After", "86400"}}, false}, k200},
         3,
         true,
         2,
         WebFailure::None,
         {{kLongestRetryAfter.count(), kLongestRetryAfter.count()}}},
        {"404 not retried", {{404, "gone", {}, false}}, 3, false, 1, WebFailure::HttpStatus, {}},
        {"403 not retried",
         {{403, "no", {}, false}, k200},
         3,
         false,
         1,
         WebFailure::HttpStatus,
         {}},
        {"500 until the tries run out",
         {{500, "broken", {}, false}},
         3,
         false,
         4,
         WebFailure::HttpStatus,
         {{500, 1000}, {1000, 2000}, {2000, 4000}}},
        {"no retries asked", {k503, k200}, 0, false, 1, WebFailure::HttpStatus, {}},
        {"nothing listens", {}, 1, false, 2, WebFailure::Refused, {{500, 1000}}},
    };
}

TEST(FetchEngine, RetriesWhatMayPassAndGivesUpTheRest)
{
    for (int jobs : {1, 4}) {
        for (const RetryCase& c : retryCases()) {
            SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
            FixtureServer server;
            FetchScope scope(jobs, c.retries);
            std::string address =
                "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/p.jpg";
            if (!c.answers.empty()) {
                server.sequence("/p.jpg", c.answers);
                address = server.url("/p.jpg");
            }
            const WebResult result = scope.get(address, {.kind = WebKind::Picture});
            EXPECT_EQ(result.ok, c.ok);
            EXPECT_EQ(result.tries, c.tries);
            EXPECT_EQ(result.failure, c.failure);
            if (c.ok) {
                EXPECT_EQ(result.body, "the picture");
            }
            if (!c.answers.empty()) {
                EXPECT_EQ(server.hits("/p.jpg"), c.tries);
            }
            const std::vector<milliseconds> waits = scope.waits();
            ASSERT_EQ(waits.size(), c.waits.size());
            for (std::size_t i = 0; i < waits.size(); ++i) {
                EXPECT_GE(waits[i].count(), c.waits[i].atLeast) << "wait " << i;
                EXPECT_LE(waits[i].count(), c.waits[i].atMost) << "wait " << i;
            }
        }
    }
}

TEST(FetchEngine, AStopDuringTheWaitEndsTheFetchAsStopped)
{
    FixtureServer server;
    server.sequence("/p.jpg", {k503, k200});
    FetchScope scope(4, 3);
    std::atomic<bool> stop{false};
    scope.session().setRetryWait([&stop](milliseconds, const std::atomic<bool>*) {
        stop = true;
        return false;
    });
    const WebResult result = scope.get(server.url("/p.jpg"), {.cancel = &stop});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, WebFailure::Cancelled);
    EXPECT_EQ(server.hits("/p.jpg"), 1);
}

TEST(FetchEngine, BackoffGrowsUpToItsCeiling)
{
    for (int failed = 1; failed <= 12; ++failed) {
        // The full wait doubles from one second: the fifth failure gives 16000, and the sixth
        // would give 32000 but is held at 30000. The wait itself may fall anywhere in the upper
        // half of that.
        const long long full = std::min(1000LL << (failed - 1), 30000LL);
        const milliseconds wait = RetryBackoff(failed);
        EXPECT_GE(wait.count(), full / 2) << failed;
        EXPECT_LE(wait.count(), full) << failed;
    }
}

struct LimitCase {
    int jobs;
    int perHost;
    int hosts;
    int requests;
    int callers; // threads asking at once, more than the limits allow
    // Slots for the hosts not known to multiplex together; 0 leaves them all jobs.
    int unmultiplexed = 0;
};

TEST(FetchEngine, NeverRunsMoreTransfersThanTheLimitsAllow)
{
    for (const LimitCase& c :
         {LimitCase{8, 4, 1, 300, 48}, LimitCase{6, 2, 3, 90, 24}, LimitCase{3, 4, 2, 40, 12},
          // Many jobs for HTTP/2 streams; these HTTP/1.1 hosts share the smaller number.
          LimitCase{32, 4, 4, 160, 48, 6}, LimitCase{32, 4, 1, 60, 48, 8}}) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", per host " + std::to_string(c.perHost) +
                     ", unmultiplexed " + std::to_string(c.unmultiplexed));
        FixtureServer server;
        ProxyEnvironment proxy(server);
        server.servePicturesForAnyAddress();
        server.setLatency(milliseconds(1), milliseconds(15));
        FetchScope scope(c.jobs, 0, c.perHost);
        FetchSettings settings = scope.session().fetchSettings();
        settings.unmultiplexedJobs = c.unmultiplexed;
        scope.session().setFetchSettings(settings);
        std::atomic<int> fetched{0};
        RunConcurrently(static_cast<std::size_t>(c.requests), c.callers, [&](std::size_t i) {
            const std::string host = "h" + std::to_string(i % c.hosts) + ".example";
            if (scope.get("http://" + host + "/" + std::to_string(i) + ".jpg").ok)
                ++fetched;
        });
        EXPECT_EQ(fetched.load(), c.requests);
        EXPECT_LE(server.peakInFlight(), c.unmultiplexed > 0 ? c.unmultiplexed : c.jobs);
        for (int h = 0; h < c.hosts; ++h) {
            const std::string host = "h" + std::to_string(h) + ".example";
            EXPECT_LE(server.peakInFlight(host), c.perHost) << host;
            EXPECT_GT(server.requestsFor(host), 0) << host;
        }
    }
}

TEST(FetchEngine, KeepsConnectionsAliveOnlyWhenFetchingManyAtOnce)
{
    for (int jobs : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        FixtureServer server;
        server.servePicturesForAnyAddress();
        FetchScope scope(jobs);
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        constexpr int kRequests = 8;
        for (int i = 0; i < kRequests; ++i)
            ASSERT_TRUE(scope.get(server.url("/" + std::to_string(i) + ".jpg")).ok);
        EXPECT_EQ(server.requestsFor(host), kRequests);
        if (jobs == 1) {
            EXPECT_EQ(server.connectionsFor(host), kRequests);
            EXPECT_EQ(server.lastVersion("/7.jpg"), "HTTP/1.0");
        } else {
            EXPECT_LT(server.connectionsFor(host), kRequests);
            EXPECT_EQ(server.lastVersion("/7.jpg"), "HTTP/1.1");
        }
    }
}

TEST(FetchEngine, CookiesOfOneTransferDoNotFollowItsHandleToTheNext)
{
    FixtureServer server;
    server.sequence("/set", {{200, "set", {{"Set-Cookie", "visit=1; Path=/"}}, false}});
    server.serve("/look", "looked");
    FetchScope scope(2);
    ASSERT_TRUE(scope.get(server.url("/set")).ok);
    ASSERT_TRUE(scope.get(server.url("/look")).ok);
    EXPECT_EQ(server.lastHeader("/look", "Cookie"), "");
}

TEST(FetchEngine, AStopEndsAWaitingAndARunningTransferWhileOtherHostsGoOn)
{
    FixtureServer server;
    ProxyEnvironment proxy(server);
    server.silent("http://slow.example/hang");
    server.serve("http://slow.example/next", "never asked for");
    server.serve("http://other.example/a.jpg", "other");
    FetchScope scope(2, 0, 1);
    std::atomic<bool> stopRunning{false};
    std::atomic<bool> stopWaiting{false};
    WebResult running;
    WebResult waiting;
    std::thread first(
        [&] { running = scope.get("http://slow.example/hang", {.cancel = &stopRunning}); });
    while (server.hits("http://slow.example/hang") == 0)
        std::this_thread::yield();
    // The host is at its limit of one transfer: the next one to it waits for a slot.
    std::thread second(
        [&] { waiting = scope.get("http://slow.example/next", {.cancel = &stopWaiting}); });
    while (scope.session().transfersWaiting() == 0)
        std::this_thread::yield();

    // A free slot goes to another host past the one that waits.
    const WebResult other = scope.get("http://other.example/a.jpg");
    EXPECT_TRUE(other.ok) << other.error;

    stopWaiting = true;
    second.join();
    EXPECT_FALSE(waiting.ok);
    EXPECT_EQ(waiting.failure, WebFailure::Cancelled);
    EXPECT_EQ(server.hits("http://slow.example/next"), 0);
    EXPECT_EQ(scope.session().transfersWaiting(), 0);

    stopRunning = true;
    first.join();
    EXPECT_FALSE(running.ok);
    EXPECT_EQ(running.failure, WebFailure::Cancelled);
}

// A transfer that receives nothing lends its slot to the callers behind it, up to as many lent
// slots as the batch has slots: stalled pictures do not hold back the rest for their stall limit,
// and however many stall, no more than twice the slots are in flight.
TEST(FetchEngine, StalledTransfersLendTheirSlotsUpToTheirNumber)
{
    FixtureServer server;
    ProxyEnvironment proxy(server);
    const int jobs = 2;
    for (int i = 0; i < 2 * jobs; ++i)
        server.silent("http://stalled" + std::to_string(i) + ".example/hang");
    server.serve("http://other.example/a.jpg", "other");
    FetchScope scope(jobs, 0, 4);
    std::vector<std::atomic<bool>> stop(2 * jobs);
    std::vector<WebResult> stalled(2 * jobs);
    std::vector<std::thread> callers;
    for (int i = 0; i < 2 * jobs; ++i) {
        const std::string address = "http://stalled" + std::to_string(i) + ".example/hang";
        // One at a time, so that the transfers that may lend are the first ones.
        callers.emplace_back(
            [&, i, address] { stalled[i] = scope.get(address, {.cancel = &stop[i]}); });
        while (server.hits(address) == 0)
            std::this_thread::yield();
    }
    // Every slot is held or lent (no more than twice the slots are in flight): the next caller
    // waits for one.
    WebResult other;
    std::thread last([&] { other = scope.get("http://other.example/a.jpg"); });
    while (scope.session().transfersWaiting() == 0)
        std::this_thread::yield();
    EXPECT_EQ(server.hits("http://other.example/a.jpg"), 0);
    // A lent slot that ends lets the next stalled transfer lend its own.
    stop[0] = true;
    last.join();
    EXPECT_TRUE(other.ok) << other.error;
    for (int i = 1; i < 2 * jobs; ++i)
        stop[i] = true;
    for (std::thread& caller : callers)
        caller.join();
    for (const WebResult& result : stalled)
        EXPECT_EQ(result.failure, WebFailure::Cancelled);
}

struct FrontCase {
    const char* name;
    FixtureServer::TlsFront front;
    bool multiplexes; // HTTP/2 offered by both sides
};

TEST(FetchEngine, AHostThatSpeaksHttp2CarriesEveryJobOverItsConnection)
{
    if (!FixtureServer::http2FrontInstalled())
        GTEST_SKIP() << "nghttpx, the HTTP/2 front of these tests, is not installed (Debian "
                        "package nghttp2-proxy; scripts/setup --dev installs it)";
    constexpr int kJobs = 8;
    constexpr int kPerHost = 4;
    constexpr int kRequests = 48;
    const std::string host = "img.alicdn.com";
    // With a libcurl whose HTTP/2 stalls streams the front's offer is declined: the transfers go
    // over HTTP/1.1 and keep its limits.
    const bool http2 = WebOffersHttp2();
    // In this order: the second server answers under the name that spoke HTTP/2 a moment ago,
    // yet only over HTTP/1.1, and still gets no more connections than the limit.
    for (const FrontCase& c : {FrontCase{"HTTP/2 offered", FixtureServer::TlsFront::Http2, http2},
                               FrontCase{"HTTP/1.1 only", FixtureServer::TlsFront::Http1, false}}) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        const testing::TestCertificates made =
            testing::makeTestCertificates(folder.str(), {"*.alicdn.com"});
        ASSERT_TRUE(made.ok) << "the openssl command could not make a test certificate";
        FixtureServer server;
        ASSERT_TRUE(server.enableTls(made.certFile, made.keyFile, c.front));
        testing::HttpsEnvironment https(server, made.caFile);
        server.servePicturesForAnyAddress();
        // Every answer takes long enough for the transfers to overlap.
        server.setLatency(milliseconds(100), milliseconds(100));
        FetchScope scope(kJobs, 0, kPerHost);
        // Each picture asked for once, as the request counts below say; a slow answer on a
        // loaded machine is no reason to ask again here.
        FetchSettings settings = scope.session().fetchSettings();
        settings.hedgeAfter = milliseconds(0);
        scope.session().setFetchSettings(settings);
        std::atomic<int> fetched{0};
        RunConcurrently(static_cast<std::size_t>(kRequests), 2 * kJobs, [&](std::size_t i) {
            const std::string address = "https://" + host + "/p/" + std::to_string(i) + ".jpg";
            const WebResult result = scope.get(address, {.kind = WebKind::Picture});
            if (result.ok && result.body == "picture " + address)
                ++fetched;
        });
        EXPECT_EQ(fetched.load(), kRequests);
        EXPECT_EQ(server.requestsFor(host), kRequests);
        EXPECT_GE(server.tunnelsTo(host + ":443"), 1);
        EXPECT_LE(server.peakTunnelsTo(host + ":443"), kPerHost);
        EXPECT_LE(server.peakInFlight(host), kJobs);
        if (c.multiplexes) {
            EXPECT_EQ(server.lastHeader("https://" + host + "/p/0.jpg", "Via"), "2 nghttpx");
            // Never a connection more than the limit, however many transfers ran.
            EXPECT_LE(server.tunnelsTo(host + ":443"), kPerHost);
            EXPECT_GT(server.peakInFlight(host), kPerHost);
        } else {
            if (c.front == FixtureServer::TlsFront::Http2) {
                EXPECT_EQ(server.lastHeader("https://" + host + "/p/0.jpg", "Via"), "1.1 nghttpx");
            }
            EXPECT_LE(server.peakInFlight(host), kPerHost);
        }
    }
}

TEST(FetchEngine, ABatchLeftAtItsDefaultsTakesManyStreamsOnlyWhereHttp2Carries)
{
    const bool http2 = WebOffersHttp2();
    struct DefaultCase {
        int http1Jobs;
        int jobs;
        int unmultiplexed;
    };
    // With HTTP/2, a default of 8 grows to kHttp2DefaultJobs while other hosts keep sharing 8. A
    // single job stays single, and 64 stays 64. Without HTTP/2 the job count is unchanged and the
    // separate limit is 0, which means none.
    for (const DefaultCase& c : {DefaultCase{8, http2 ? kHttp2DefaultJobs : 8, http2 ? 8 : 0},
                                 DefaultCase{1, 1, 0}, DefaultCase{64, 64, http2 ? 64 : 0}}) {
        SCOPED_TRACE(c.http1Jobs);
        FetchSettings given;
        // The per-host and retry values must come through untouched, whereas the 5 below is always
        // replaced, by 8, 64 or 0.
        given.perHost = 3;
        given.retries = 2;
        given.unmultiplexedJobs = 5;
        const FetchSettings settings = WithDefaultJobs(given, c.http1Jobs);
        EXPECT_EQ(settings.jobs, c.jobs);
        EXPECT_EQ(settings.unmultiplexedJobs, c.unmultiplexed);
        EXPECT_EQ(settings.perHost, 3);
        EXPECT_EQ(settings.retries, 2);
    }
}

// A libcurl whose HTTP/2 stalls leaves a stream or two of such rounds hanging mid-body until the
// stall limit ends them; with one that carries HTTP/2, every picture of every round arrives whole
// over at most the per-host connections, with more streams at once than HTTP/1.1 would get.
TEST(FetchEngine, EveryStreamOfABusyHttp2ConnectionArrivesWhole)
{
    if (!FixtureServer::http2FrontInstalled())
        GTEST_SKIP() << "nghttpx, the HTTP/2 front of these tests, is not installed (Debian "
                        "package nghttp2-proxy; scripts/setup --dev installs it)";
    if (!WebOffersHttp2())
        GTEST_SKIP() << "this libcurl (or the one built against) is older than 8.4: the engine "
                        "speaks HTTP/1.1 only";
    constexpr int kJobs = 32;
    constexpr int kHttp1Jobs = 8;
    constexpr int kPerHost = 4;
    constexpr int kRounds = 4;
    constexpr int kPerRound = 64;
    constexpr std::size_t kBytes = 100 * 1024;
    const std::string host = "img.alicdn.com";
    testing::TempFolder folder;
    const testing::TestCertificates made =
        testing::makeTestCertificates(folder.str(), {"*.alicdn.com"});
    ASSERT_TRUE(made.ok) << "the openssl command could not make a test certificate";
    FixtureServer server;
    ASSERT_TRUE(server.enableTls(made.certFile, made.keyFile, FixtureServer::TlsFront::Http2));
    testing::HttpsEnvironment https(server, made.caFile);
    server.servePicturesForAnyAddress(kBytes);
    server.setLatency(milliseconds(10), milliseconds(120));
    FetchScope scope(kJobs, 0, kPerHost);
    WebLimits limits = scope.session().limits();
    // A stalled stream shows as a failure within seconds rather than after the usual limit.
    limits.stallTimeout = milliseconds(5000);
    scope.session().setLimits(limits);
    FetchSettings settings = scope.session().fetchSettings();
    settings.unmultiplexedJobs = kHttp1Jobs;
    // Each picture asked for once: a second try beside a stream that stalls before its first
    // byte would hide the stall, and go past the jobs in flight as a lent slot may.
    settings.hedgeAfter = milliseconds(0);
    scope.session().setFetchSettings(settings);
    std::atomic<int> whole{0};
    std::atomic<int> overHttp2{0};
    std::mutex failuresMutex;
    std::string failures;
    for (int round = 0; round < kRounds; ++round) {
        RunConcurrently(static_cast<std::size_t>(kPerRound), kJobs, [&](std::size_t i) {
            const std::string address =
                "https://" + host + "/r" + std::to_string(round) + "/" + std::to_string(i) + ".jpg";
            const WebResult result = scope.get(address, {.kind = WebKind::Picture});
            if (result.ok && result.body.size() == kBytes) {
                ++whole;
                if (server.lastHeader(address, "Via") == "2 nghttpx")
                    ++overHttp2;
                return;
            }
            std::lock_guard lock(failuresMutex);
            failures += address + ": " + result.error + " (" + std::to_string(result.body.size()) +
                        " bytes)\n";
        });
    }
    EXPECT_EQ(failures, "");
    EXPECT_EQ(whole.load(), kRounds * kPerRound);
    EXPECT_EQ(overHttp2.load(), kRounds * kPerRound);
    EXPECT_LE(server.peakTunnelsTo(host + ":443"), kPerHost);
    EXPECT_GT(server.peakInFlight(host), kHttp1Jobs);
    EXPECT_LE(server.peakInFlight(host), kJobs);
}

} // namespace
} // namespace taotu::runtime
