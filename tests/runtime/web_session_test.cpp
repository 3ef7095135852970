#include "runtime/web.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture_server.h"

namespace taotu::runtime
{
namespace
{

using std::chrono::milliseconds;
using testing::FixtureServer;
using testing::ProxyEnvironment;

TEST(WebSession, ARequestWithoutASessionFailsWithoutTraffic)
{
    FixtureServer server;
    server.serve("/a.jpg", "A");
    const WebResult result = WebGet(server.url("/a.jpg"), {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, WebFailure::Other);
    EXPECT_EQ(server.hits("/a.jpg"), 0);
    WebSession session;
    EXPECT_TRUE(WebGet(server.url("/a.jpg"), {.session = &session}).ok);
}

TEST(WebSession, TwoSessionsGoOutAsTheirOwnIdentities)
{
    FixtureServer server;
    ProxyEnvironment proxy(server);
    const std::string item = "http://item.taobao.com/item.htm?id=1";
    server.serve(item, "page", 200, "text/html");
    WebSession signedIn;
    signedIn.setClientOptions({"Agent/One", {}});
    signedIn.setCookies({".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tone"});
    signedIn.setFetchSettings({.jobs = 4});
    WebSession plain;

    ASSERT_TRUE(signedIn.get(item).ok);
    EXPECT_EQ(server.lastHeader(item, "User-Agent"), "Agent/One");
    EXPECT_EQ(server.lastHeader(item, "Cookie"), "cookie2=one");
    ASSERT_TRUE(plain.get(item).ok);
    EXPECT_EQ(server.lastHeader(item, "User-Agent"), kDefaultUserAgent);
    EXPECT_EQ(server.lastHeader(item, "Cookie"), "");
    EXPECT_EQ(server.lastVersion(item), "HTTP/1.0");
    // A change reaches the next request of its session only.
    signedIn.setClientOptions({"Agent/Two", {}});
    ASSERT_TRUE(signedIn.get(item).ok);
    EXPECT_EQ(server.lastHeader(item, "User-Agent"), "Agent/Two");
    EXPECT_EQ(plain.clientOptions().userAgent, kDefaultUserAgent);
}

TEST(WebSession, ASessionGoneEndsItsEngineWhileAnotherGoesOn)
{
    FixtureServer server;
    server.servePicturesForAnyAddress();
    WebSession lasting;
    lasting.setFetchSettings({.jobs = 4});
    {
        WebSession brief;
        brief.setFetchSettings({.jobs = 4});
        ASSERT_TRUE(brief.get(server.url("/1.jpg")).ok);
        ASSERT_TRUE(lasting.get(server.url("/2.jpg")).ok);
    }
    EXPECT_TRUE(lasting.get(server.url("/3.jpg")).ok);
    EXPECT_EQ(lasting.transfersWaiting(), 0);
}

// A pace clock that stands still unless a test moves it; every wait asked for is recorded and
// returns at once (or moves the clock on, when asked to).
class FakePace
{
  public:
    explicit FakePace(bool waitsMoveTheClock = false) : m_moves(waitsMoveTheClock) {}
    PaceClock clock()
    {
        return {[this] {
                    std::lock_guard lock(m_mutex);
                    return m_now;
                },
                [this](milliseconds wait, const std::atomic<bool>* cancel) {
                    std::lock_guard lock(m_mutex);
                    m_waits.push_back(wait);
                    if (m_moves)
                        m_now += wait;
                    return cancel == nullptr || !cancel->load();
                }};
    }
    void advance(milliseconds by)
    {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }
    std::vector<milliseconds> waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

  private:
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_now{};
    std::vector<milliseconds> m_waits;
    bool m_moves;
};

class WebPace : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        server.serve("/item.htm", "page", 200, "text/html");
        server.servePicturesForAnyAddress();
        session.setPaceClock(fake.clock());
    }
    WebRequestOptions page(std::string group = "Taobao") const
    {
        WebRequestOptions options;
        options.paceGroup = std::move(group);
        return options;
    }
    static std::vector<milliseconds> ms(std::initializer_list<long long> values)
    {
        std::vector<milliseconds> all;
        for (long long v : values)
            all.emplace_back(v);
        return all;
    }

    FixtureServer server;
    FakePace fake{true};
    WebSession session;
};

TEST_F(WebPace, PagesOfOneMarketplaceAreSpacedWhilePicturesAndOtherMarketplacesAreNot)
{
    session.setPace({milliseconds(2000), milliseconds(2000)});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
        for (int p = 0; p < 4; ++p)
            ASSERT_TRUE(session.get(server.url("/" + std::to_string(i * 4 + p) + ".jpg")).ok);
        ASSERT_TRUE(session.get(server.url("/item.htm"), page("1688." + std::to_string(i))).ok);
    }
    // The first page goes at once; each later one of its marketplace two seconds after the one
    // before it began. Pictures and the pages of other marketplaces never waited.
    EXPECT_EQ(fake.waits(), ms({2000, 2000}));
    EXPECT_EQ(server.hits("/item.htm"), 6);
}

TEST_F(WebPace, TimeThatPassedCountsTowardsThePause)
{
    session.setPace({milliseconds(3000), milliseconds(3000)});
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    fake.advance(milliseconds(1200));
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    fake.advance(milliseconds(5000));
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    EXPECT_EQ(fake.waits(), ms({1800}));
}

TEST_F(WebPace, EachPauseIsDrawnBetweenTheShortestAndTheLongest)
{
    session.setPace({milliseconds(1000), milliseconds(3000)});
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    const std::vector<milliseconds> waits = fake.waits();
    ASSERT_EQ(waits.size(), 39u);
    for (milliseconds wait : waits) {
        EXPECT_GE(wait.count(), 1000);
        EXPECT_LE(wait.count(), 3000);
    }
    // Drawn, not fixed: forty draws from two thousand values are not all one.
    EXPECT_GT(std::set<milliseconds>(waits.begin(), waits.end()).size(), 1u);
}

TEST_F(WebPace, ATooManyRequestsAnswerDoublesThePauseUntilTheNextBatch)
{
    server.serve("/busy.htm", "slow down", 429, "text/html");
    session.setPace({milliseconds(1000), milliseconds(1000)});
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    EXPECT_EQ(session.get(server.url("/busy.htm"), page()).status, 429);
    // A picture host's 429 is no word on the pages' pace.
    server.serve("/busy.jpg", "slow down", 429, "text/html");
    EXPECT_EQ(session.get(server.url("/busy.jpg")).status, 429);
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    EXPECT_EQ(session.currentPace(), (PaceSettings{milliseconds(2000), milliseconds(2000)}));
    EXPECT_EQ(session.pace(), (PaceSettings{milliseconds(1000), milliseconds(1000)}));
    // The pause drawn before the 429 stands; every one after it is doubled.
    EXPECT_EQ(fake.waits(), ms({1000, 1000, 2000}));

    session.restartPace();
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    EXPECT_EQ(fake.waits(), ms({1000, 1000, 2000, 1000}));
    EXPECT_EQ(session.currentPace(), session.pace());
}

TEST_F(WebPace, TheDoubledPauseStopsGrowingAtItsCeiling)
{
    server.serve("/busy.htm", "slow down", 429, "text/html");
    session.setPace({milliseconds(1000), milliseconds(3000)});
    for (int i = 0; i < 20; ++i)
        session.get(server.url("/busy.htm"), page());
    EXPECT_EQ(session.currentPace(), (PaceSettings{kLongestPace, kLongestPace}));
}

TEST_F(WebPace, AStopDuringThePauseEndsTheRequestAsStoppedWithoutTraffic)
{
    session.setPace({milliseconds(1000), milliseconds(1000)});
    ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    std::atomic<bool> stop{true};
    WebRequestOptions stopped = page();
    stopped.cancel = &stop;
    const WebResult result = session.get(server.url("/item.htm"), stopped);
    EXPECT_EQ(result.failure, WebFailure::Cancelled);
    EXPECT_EQ(server.hits("/item.htm"), 1);
}

TEST_F(WebPace, NoPaceMeansNoWait)
{
    for (PaceSettings off : {PaceSettings{}, PaceSettings{milliseconds(0), milliseconds(0)}}) {
        session.setPace(off);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(session.get(server.url("/item.htm"), page()).ok);
    }
    EXPECT_TRUE(fake.waits().empty());
}

TEST(WebPaceThreads, PagesAskedForAtOnceTakeTheirTurnsOneAfterAnother)
{
    FixtureServer server;
    server.serve("/item.htm", "page", 200, "text/html");
    FakePace still; // the clock stands: each caller waits from the same moment
    WebSession session;
    session.setFetchSettings({.jobs = 8});
    session.setPaceClock(still.clock());
    session.setPace({milliseconds(1000), milliseconds(1000)});
    std::vector<std::thread> callers;
    std::atomic<int> fetched{0};
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            WebRequestOptions options;
            options.paceGroup = "Tmall";
            if (session.get(server.url("/item.htm"), options).ok)
                ++fetched;
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(fetched.load(), 8);
    std::vector<milliseconds> waits = still.waits();
    std::sort(waits.begin(), waits.end());
    // One went at once; the others each got a turn of their own, a second after the one before.
    EXPECT_EQ(waits,
              (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(3000),
                                         milliseconds(4000), milliseconds(5000), milliseconds(6000),
                                         milliseconds(7000)}));
}

} // namespace
} // namespace taotu::runtime
