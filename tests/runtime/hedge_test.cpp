#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fetch_scope.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "runtime/web.h"
#include "runtime/workers.h"

// A picture that has received nothing for a while is asked for a second time beside the first.
// The servers here answer a picture's first request only after a long stall and its second at
// once, so the request counts and the outcome tell whether a second try went out.

namespace taotu::runtime
{
namespace
{

using std::chrono::milliseconds;
using testing::FetchScope;
using testing::FixtureServer;
using Answer = FixtureServer::Answer;

// Far beyond any test: a stall that the second try has to end, or nothing does.
constexpr milliseconds kForever{30000};

Answer stalled(milliseconds stall, std::string body = "the picture")
{
    return {200, std::move(body), {}, false, stall};
}

const Answer kAtOnce{200, "the picture", {}, false};

void setHedging(FetchScope& scope, milliseconds hedgeAfter, milliseconds stallLimit)
{
    FetchSettings settings = scope.session().fetchSettings();
    settings.hedgeAfter = hedgeAfter;
    scope.session().setFetchSettings(settings);
    WebLimits limits = scope.session().limits();
    limits.stallTimeout = stallLimit;
    scope.session().setLimits(limits);
}

// Every address the session's observer heard of, as often as it did.
class Heard
{
  public:
    explicit Heard(WebSession& session)
    {
        session.setObserver([this](std::string_view address, const WebResult&) {
            std::lock_guard lock(m_mutex);
            ++m_counts[std::string(address)];
        });
    }
    std::map<std::string, int> counts() const
    {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_counts;
};

class StringSink : public WebBodySink
{
  public:
    bool begin() override
    {
        body.clear();
        return true;
    }
    bool take(std::string_view bytes) override
    {
        body += bytes;
        return true;
    }
    std::string body;
};

struct HedgeCase {
    const char* name;
    WebKind kind;
    bool sink; // the body streams into a sink, as a video's does
    int jobs;
    milliseconds hedgeAfter;
    milliseconds firstStall; // before the first request is answered
    int requests;            // that the server sees
    bool hedged;
};

TEST(HedgedFetch, OnlyAPictureThatReceivesNothingIsAskedForAgain)
{
    const HedgeCase cases[] = {
        // Without a second try this fetch would end on its stall limit.
        {"a picture whose first answer stalls past the stall limit", WebKind::Picture, false, 4,
         milliseconds(50), kForever, 2, true},
        {"a picture answered before the delay", WebKind::Picture, false, 4, kForever,
         milliseconds(0), 1, false},
        {"a page, which goes at a person's pace", WebKind::Page, false, 4, milliseconds(50),
         milliseconds(600), 1, false},
        {"a delay of 0: hedging off", WebKind::Picture, false, 4, milliseconds(0),
         milliseconds(600), 1, false},
        {"a body that streams into a sink", WebKind::Picture, true, 4, milliseconds(50),
         milliseconds(600), 1, false},
        {"one transfer at a time", WebKind::Picture, false, 1, milliseconds(50), milliseconds(600),
         1, false},
    };
    for (const HedgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureServer server;
        server.sequence("/p.jpg", {stalled(c.firstStall), kAtOnce});
        FetchScope scope(c.jobs);
        setHedging(scope, c.hedgeAfter, milliseconds(20000));
        Heard heard(scope.session());
        StringSink sink;
        const std::string address = server.url("/p.jpg");
        const WebResult result =
            scope.get(address, {.kind = c.kind, .sink = c.sink ? &sink : nullptr});
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(c.sink ? sink.body : result.body, "the picture");
        EXPECT_EQ(result.tries, 1);
        EXPECT_EQ(result.hedged, c.hedged);
        EXPECT_EQ(server.hits("/p.jpg"), c.requests);
        EXPECT_EQ(heard.counts(), (std::map<std::string, int>{{address, 1}}));
    }
}

// The headers at once and the body well after the delay: the transfer has received something, and
// goes on alone.
TEST(HedgedFetch, APictureThatHasBegunToArriveIsNotAskedForAgain)
{
    FixtureServer server;
    server.slow("/p.jpg", "the picture", milliseconds(2000), 64);
    FetchScope scope(4);
    setHedging(scope, milliseconds(1000), milliseconds(20000));
    const WebResult result = scope.get(server.url("/p.jpg"), {.kind = WebKind::Picture});
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "the picture");
    EXPECT_FALSE(result.hedged);
    EXPECT_EQ(server.hits("/p.jpg"), 1);
}

TEST(HedgedFetch, ASecondTryThatFailsWaitsForTheFirst)
{
    FixtureServer server;
    // The first answers long after the second try went out and failed. The server answers in the
    // order the requests arrive: the delay leaves the first request time to arrive first.
    server.sequence("/p.jpg", {stalled(milliseconds(3000)), {404, "gone", {}, false}});
    FetchScope scope(4);
    setHedging(scope, milliseconds(500), milliseconds(20000));
    const WebResult result = scope.get(server.url("/p.jpg"), {.kind = WebKind::Picture});
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "the picture");
    EXPECT_TRUE(result.hedged);
    EXPECT_EQ(server.hits("/p.jpg"), 2);
}

TEST(HedgedFetch, WhenBothTriesFailTheRetriesFollow)
{
    FixtureServer server;
    // The first stalls past a stall limit of a second, the second try is refused with a 503, and
    // the retry after them is answered.
    server.sequence("/p.jpg", {stalled(kForever), {503, "busy", {}, false}, kAtOnce});
    FetchScope scope(4, 1);
    setHedging(scope, milliseconds(50), milliseconds(1000));
    const WebResult result = scope.get(server.url("/p.jpg"), {.kind = WebKind::Picture});
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "the picture");
    EXPECT_EQ(result.tries, 2);
    EXPECT_EQ(scope.waits().size(), 1u);
    EXPECT_EQ(server.hits("/p.jpg"), 3);
}

// A host at its limit has no room for a second try: the first ends on its stall limit alone.
TEST(HedgedFetch, ASecondTryNeverTakesItsHostPastItsLimit)
{
    FixtureServer server;
    server.sequence("/p.jpg", {stalled(kForever), kAtOnce});
    FetchScope scope(4, 0, 1);
    setHedging(scope, milliseconds(50), milliseconds(1000));
    const WebResult result = scope.get(server.url("/p.jpg"), {.kind = WebKind::Picture});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, WebFailure::StallTimeout);
    EXPECT_FALSE(result.hedged);
    EXPECT_EQ(server.hits("/p.jpg"), 1);
}

TEST(HedgedFetch, AStopEndsBothTriesAndIsToldOnce)
{
    FixtureServer server;
    server.sequence("/p.jpg", {stalled(kForever), stalled(kForever), kAtOnce});
    FetchScope scope(2, 3, 2);
    setHedging(scope, milliseconds(50), milliseconds(20000));
    Heard heard(scope.session());
    const std::string address = server.url("/p.jpg");
    std::atomic<bool> stop{false};
    WebResult stopped;
    std::thread caller(
        [&] { stopped = scope.get(address, {.kind = WebKind::Picture, .cancel = &stop}); });
    while (server.hits("/p.jpg") < 2)
        std::this_thread::yield();
    stop = true;
    caller.join();
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.failure, WebFailure::Cancelled);
    EXPECT_TRUE(stopped.hedged);
    EXPECT_EQ(stopped.tries, 1);
    EXPECT_TRUE(scope.waits().empty());
    EXPECT_EQ(heard.counts(), (std::map<std::string, int>{{address, 1}}));
    // Both tries gave their places back: the host's two are free for the next fetch.
    EXPECT_EQ(scope.session().transfersWaiting(), 0);
    const WebResult next = scope.get(address, {.kind = WebKind::Picture});
    EXPECT_TRUE(next.ok) << next.error;
    EXPECT_EQ(server.hits("/p.jpg"), 3);
}

TEST(HedgedFetch, ManyHedgedPicturesAtOnceEachComeOnceAndWhole)
{
    constexpr int kPictures = 16;
    FixtureServer server;
    for (int i = 0; i < kPictures; ++i) {
        const std::string body = "picture " + std::to_string(i);
        server.sequence("/" + std::to_string(i) + ".jpg",
                        {stalled(kForever, body), {200, body, {}, false}});
    }
    FetchScope scope(4, 0, 8);
    setHedging(scope, milliseconds(50), milliseconds(20000));
    Heard heard(scope.session());
    std::vector<WebResult> results(kPictures);
    RunConcurrently(kPictures, 4, [&](std::size_t i) {
        results[i] =
            scope.get(server.url("/" + std::to_string(i) + ".jpg"), {.kind = WebKind::Picture});
    });
    std::map<std::string, int> expected;
    for (int i = 0; i < kPictures; ++i) {
        SCOPED_TRACE(i);
        const WebResult& result = results[static_cast<std::size_t>(i)];
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.body, "picture " + std::to_string(i));
        EXPECT_TRUE(result.hedged);
        EXPECT_EQ(result.tries, 1);
        EXPECT_EQ(server.hits("/" + std::to_string(i) + ".jpg"), 2);
        expected[server.url("/" + std::to_string(i) + ".jpg")] = 1;
    }
    EXPECT_EQ(heard.counts(), expected);
}

// Streams of one connection share its fate: the second try opens a connection of its own, within
// the host's limit of connections.
TEST(HedgedFetch, OverHttp2TheSecondTryTakesAConnectionOfItsOwn)
{
    if (!FixtureServer::http2FrontInstalled())
        GTEST_SKIP() << "nghttpx, the HTTP/2 front of these tests, is not installed (Debian "
                        "package nghttp2-proxy; scripts/setup --dev installs it)";
    const std::string host = "img.alicdn.com";
    testing::TempFolder folder;
    const testing::TestCertificates made =
        testing::makeTestCertificates(folder.str(), {"*.alicdn.com"});
    ASSERT_TRUE(made.ok) << "the openssl command could not make a test certificate";
    FixtureServer server;
    ASSERT_TRUE(server.enableTls(made.certFile, made.keyFile, FixtureServer::TlsFront::Http2));
    testing::HttpsEnvironment https(server, made.caFile);
    server.servePicturesForAnyAddress();
    const std::string address = "https://" + host + "/p.jpg";
    server.sequence(address, {stalled(kForever), kAtOnce});
    FetchScope scope(8, 0, 4);
    setHedging(scope, milliseconds(50), milliseconds(20000));
    // The host's one connection, kept alive (and over HTTP/2 known to carry streams).
    ASSERT_TRUE(scope.get("https://" + host + "/warm.jpg", {.kind = WebKind::Picture}).ok);
    ASSERT_EQ(server.tunnelsTo(host + ":443"), 1);
    const WebResult result = scope.get(address, {.kind = WebKind::Picture});
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "the picture");
    EXPECT_TRUE(result.hedged);
    EXPECT_EQ(server.hits(address), 2);
    EXPECT_EQ(server.tunnelsTo(host + ":443"), 2);
    EXPECT_LE(server.peakTunnelsTo(host + ":443"), 4);
}

struct DelayCase {
    const char* name;
    long long least;
    std::vector<long long> firstBytes; // the host's recent waits for a first byte
    long long delay;
};

TEST(HedgedFetch, TheDelayGrowsWithTheHostsTypicalWait)
{
    const DelayCase cases[] = {
        {"off", 0, {3000, 3000, 3000, 3000}, 0},
        {"a host not heard from yet", 1000, {}, 1000},
        {"too few waits to tell", 1000, {3000, 3000, 3000}, 1000},
        {"a quick host", 1000, {40, 60, 50, 80, 45, 70, 55, 65}, 1000},
        {"a slow host", 1000, {2000, 2100, 1900, 2000, 2200, 1800, 2000, 2050}, 6000},
        {"a quick host with one stall", 1000, {50, 50, 50, 50, 50, 50, 50, 9000}, 1000},
        {"a longer least wait", 5000, {500, 500, 500, 500}, 5000},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<milliseconds> firstBytes;
        for (long long wait : c.firstBytes)
            firstBytes.emplace_back(wait);
        EXPECT_EQ(HedgeDelay(milliseconds(c.least), firstBytes).count(), c.delay);
    }
}

} // namespace
} // namespace taotu::runtime
