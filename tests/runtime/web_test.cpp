#include "runtime/web.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"

namespace taotu::runtime
{
namespace
{

using testing::FixtureServer;
using testing::ProxyEnvironment;
using testing::UnusedLoopbackPort;

TEST(WebGet, SendsOneBrowserLikeHttp10Get)
{
    WebSession session;
    FixtureServer server;
    server.serve("/shape.jpg", "picture bytes");

    const WebResult result = session.get(server.url("/shape.jpg"));

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "picture bytes");
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(server.hits("/shape.jpg"), 1);
    EXPECT_EQ(server.lastVersion("/shape.jpg"), "HTTP/1.0");
    EXPECT_EQ(server.lastHeader("/shape.jpg", "User-Agent"), kDefaultUserAgent);
    EXPECT_EQ(server.lastHeader("/shape.jpg", "Accept"), "*/*");
    for (const char* absent :
         {"Referer", "Accept-Encoding", "Cookie", "Cache-Control", "Pragma", "Authorization"})
        EXPECT_EQ(server.lastHeader("/shape.jpg", absent), "") << absent;
}

TEST(WebGet, ErrorPageBodyIsReturnedButNotOk)
{
    WebSession session;
    FixtureServer server;
    const std::string page = "<html><body>item is gone</body></html>";
    server.serve("/gone.htm", page, 404, "text/html");

    const WebResult result = session.get(server.url("/gone.htm"));

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.body, page);
    EXPECT_FALSE(result.error.empty());
}

TEST(WebGet, EmptyAddressSendsNothing)
{
    WebSession session;
    FixtureServer server;
    ProxyEnvironment proxy(server); // any request that went out would land on the fixture
    for (const std::string address : {"", "#top"}) {
        const WebResult result = session.get(address);
        EXPECT_FALSE(result.ok) << address;
        EXPECT_TRUE(result.body.empty()) << address;
        EXPECT_EQ(result.status, 0) << address;
        EXPECT_FALSE(result.error.empty()) << address;
    }
    EXPECT_EQ(server.hits("/"), 0);
}

TEST(WebGet, FollowsRedirects)
{
    WebSession session;
    FixtureServer server;
    server.redirect("/old.jpg", server.url("/hop.jpg"), 301);
    server.redirect("/hop.jpg", "/new.jpg", 302); // relative location
    server.serve("/new.jpg", "moved picture");

    const WebResult result = session.get(server.url("/old.jpg"));

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "moved picture");
    EXPECT_EQ(server.hits("/old.jpg"), 1);
    EXPECT_EQ(server.hits("/hop.jpg"), 1);
    EXPECT_EQ(server.hits("/new.jpg"), 1);
    EXPECT_EQ(server.lastVersion("/new.jpg"), "HTTP/1.0");
    EXPECT_EQ(server.lastHeader("/new.jpg", "Referer"), "");
}

TEST(WebGet, RedirectLoopEnds)
{
    WebSession session;
    FixtureServer server;
    server.redirect("/ping", "/pong");
    server.redirect("/pong", "/ping");

    const WebResult result = session.get(server.url("/ping"));

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
}

TEST(WebGet, OnlyHttpAndHttpsAreFetched)
{
    WebSession session;
    FixtureServer server;
    const std::string port = std::to_string(server.port());
    const std::vector<std::string> elsewhere = {
        "file:///etc/passwd",
        "ftp://127.0.0.1:" + port + "/passwd",
        "dict://127.0.0.1:" + port + "/d:passwd",
        "gopher://127.0.0.1:" + port + "/passwd",
    };
    for (const std::string& target : elsewhere) {
        SCOPED_TRACE(target);
        const WebResult direct = session.get(target);
        EXPECT_FALSE(direct.ok);
        EXPECT_TRUE(direct.body.empty());

        server.redirect("/to-elsewhere", target);
        const WebResult redirected = session.get(server.url("/to-elsewhere"));
        EXPECT_FALSE(redirected.ok);
        EXPECT_EQ(redirected.body.find("root:"), std::string::npos);
        EXPECT_FALSE(redirected.error.empty());
    }
}

TEST(WebGet, FragmentIsNotSent)
{
    WebSession session;
    struct Case {
        std::string path;   // as written in the address
        std::string target; // as the server must receive it
    };
    const std::vector<Case> cases = {
        {"/page.htm#desc", "/page.htm"},
        {"/item.htm?id=7#detail", "/item.htm?id=7"},
        {"/a.jpg#x?y=1", "/a.jpg"},
        {"/b.jpg?q=1#x#y", "/b.jpg?q=1"},
    };
    FixtureServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.serve(c.target, "body of " + c.target);
        const WebResult result = session.get(server.url(c.path));
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.body, "body of " + c.target);
        EXPECT_EQ(server.hits(c.target), 1);
    }
}

TEST(WebGet, PathAndQueryAreSentAsWritten)
{
    WebSession session;
    const std::vector<std::string> targets = {
        "/img.jpg?a=1&b=%2F&c=x%20y", "/a/../b.jpg",      "/./c.jpg",
        "/q.jpg?n=\xD6\xD0&v=|{}",    "/UPPER/lower.JPG",
    };
    FixtureServer server;
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        server.serve(target, "as written");
        const WebResult result = session.get(server.url(target));
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.body, "as written");
        EXPECT_EQ(server.hits(target), 1);
    }
}

TEST(WebGet, MarketplaceAddressGoesThroughTheProxy)
{
    WebSession session;
    FixtureServer server;
    const std::string address = "http://item.taobao.com/item.htm?id=1";
    server.serve(address, "<html>item page</html>", 200, "text/html");
    ProxyEnvironment proxy(server);

    const WebResult result = session.get(address);

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "<html>item page</html>");
    EXPECT_EQ(server.hits(address), 1);
    EXPECT_EQ(server.lastVersion(address), "HTTP/1.0");
    EXPECT_EQ(server.lastHeader(address, "User-Agent"), kDefaultUserAgent);
}

TEST(WebGet, FixtureRoutesStayReachableThroughTheProxy)
{
    WebSession session;
    FixtureServer server;
    server.serve("/local.jpg", "local picture");
    ProxyEnvironment proxy(server);

    const WebResult result = session.get(server.url("/local.jpg"));

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "local picture");
    EXPECT_EQ(server.hits("/local.jpg"), 1);
}

TEST(WebGet, ProxiedRedirectReachesTheNextHost)
{
    WebSession session;
    FixtureServer server;
    const std::string first = "http://item.taobao.com/item.htm?id=2";
    const std::string second = "http://detail.tmall.com/item.htm?id=2";
    server.redirect(first, second);
    server.serve(second, "tmall page");
    ProxyEnvironment proxy(server);

    const WebResult result = session.get(first);

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "tmall page");
    EXPECT_EQ(server.hits(first), 1);
    EXPECT_EQ(server.hits(second), 1);
}

TEST(WebGet, BodyUpToTheCapIsAcceptedAndBeyondItFails)
{
    WebSession session;
    WebLimits limits = session.limits();
    limits.maxBodyBytes = 1000;
    session.setLimits(limits);

    struct Case {
        std::string name;
        std::size_t size;
        bool slow; // sent in chunks without a declared length
        bool ok;
    };
    const std::vector<Case> cases = {
        {"/exact", 1000, false, true},
        {"/over", 1001, false, false},
        {"/exact-chunked", 1000, true, true},
        {"/over-chunked", 3000, true, false},
    };
    FixtureServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body(c.size, 'b');
        if (c.slow)
            server.slow(c.name, body, std::chrono::milliseconds(1), 400);
        else
            server.serve(c.name, body);
        const WebResult result = session.get(server.url(c.name));
        EXPECT_EQ(result.ok, c.ok) << result.error;
        EXPECT_LE(result.body.size(), limits.maxBodyBytes);
        EXPECT_EQ(result.body, body.substr(0, result.body.size()));
        if (c.ok)
            EXPECT_EQ(result.body.size(), c.size);
        else
            EXPECT_NE(result.error.find("cap"), std::string::npos) << result.error;
    }
}

TEST(WebGet, EndlessBodyEndsAtTheCap)
{
    WebSession session;
    WebLimits limits = session.limits();
    limits.maxBodyBytes = 256 * 1024;
    session.setLimits(limits);
    FixtureServer server;
    server.endless("/stream");

    const WebResult result = session.get(server.url("/stream"));

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, std::string(limits.maxBodyBytes, 'x'));
    EXPECT_NE(result.error.find("cap"), std::string::npos) << result.error;
}

TEST(WebGet, SilentServerEndsByTheStallTimeout)
{
    WebSession session;
    WebLimits limits = session.limits();
    limits.stallTimeout = std::chrono::milliseconds(1000);
    session.setLimits(limits);
    FixtureServer server;
    server.silent("/hang");

    const WebResult result = session.get(server.url("/hang"));

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.failure, WebFailure::StallTimeout);
    EXPECT_EQ(result.limit, std::chrono::seconds(1));
    EXPECT_EQ(server.hits("/hang"), 1);
}

TEST(WebGet, RaisedCancelFlagSendsNothing)
{
    WebSession session;
    FixtureServer server;
    server.serve("/a.jpg", "A");
    std::atomic<bool> cancel{true};

    const WebResult result = session.get(server.url("/a.jpg"), {.cancel = &cancel});

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(result.failure, WebFailure::Cancelled);
    EXPECT_EQ(server.hits("/a.jpg"), 0);
}

TEST(WebGet, ADrippingServerEndsAtTheTransferDeadline)
{
    WebSession session;
    // One byte every 200 ms keeps clear of the stall limit; only the deadline ends it.
    WebLimits limits = session.limits();
    limits.stallTimeout = std::chrono::milliseconds(30000);
    limits.pictureDeadline = std::chrono::milliseconds(1000);
    limits.pageDeadline = std::chrono::milliseconds(60000);
    session.setLimits(limits);
    FixtureServer server;
    server.slow("/drip.jpg", std::string(600, 'x'), std::chrono::milliseconds(200), 1);

    WebRequestOptions request;
    request.kind = WebKind::Picture;
    const WebResult picture = session.get(server.url("/drip.jpg"), request);

    EXPECT_FALSE(picture.ok);
    EXPECT_EQ(picture.failure, WebFailure::DeadlineTimeout);
    EXPECT_EQ(picture.limit, std::chrono::seconds(1));
    EXPECT_LT(picture.body.size(), 600u);
}

TEST(WebGet, CancelFlagEndsAFetchInFlight)
{
    WebSession session;
    // The stall time-out is far away: only the flag can end this fetch soon.
    FixtureServer server;
    server.silent("/hang");
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        while (server.hits("/hang") == 0)
            std::this_thread::yield();
        cancel = true;
    });

    const WebResult result = session.get(server.url("/hang"), {.cancel = &cancel});
    canceller.join();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, WebFailure::Cancelled);
    EXPECT_EQ(server.hits("/hang"), 1);
}

TEST(WebGet, TotalTimeoutEndsAFetchThatNeverAnswers)
{
    WebSession session;
    FixtureServer server;
    server.silent("/hang");

    const WebResult result =
        session.get(server.url("/hang"), {.totalTimeout = std::chrono::milliseconds(200)});

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.failure, WebFailure::DeadlineTimeout);
    EXPECT_EQ(result.limit, std::chrono::milliseconds(200));
}

TEST(WebGet, FailuresNameTheirKind)
{
    WebSession session;
    FixtureServer server;
    server.serve("/gone", "no", 404, "text/html");
    server.redirect("/to-file", "file:///etc/passwd");
    EXPECT_EQ(session.get(server.url("/gone")).failure, WebFailure::HttpStatus);
    EXPECT_EQ(session.get(server.url("/gone")).status, 404);
    EXPECT_EQ(session.get("").failure, WebFailure::BadAddress);
    EXPECT_EQ(session.get(server.url("/to-file")).failure, WebFailure::BadAddress);
    // The same words whichever libcurl runs.
    EXPECT_EQ(session.get(server.url("/to-file")).error,
              "the scheme \"file\" is not fetched, only http and https");
    EXPECT_EQ(session.get("ftp://127.0.0.1/a").error,
              "the scheme \"ftp\" is not fetched, only http and https");
    EXPECT_EQ(
        session.get("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/a").failure,
        WebFailure::Refused);
    EXPECT_EQ(session.get(server.url("/gone")).ok, false);
}

TEST(WebGet, SlowBodyArrivesWhole)
{
    WebSession session;
    FixtureServer server;
    std::string body;
    for (int i = 0; i < 500; ++i)
        body += static_cast<char>(i % 256);
    server.slow("/slow.jpg", body, std::chrono::milliseconds(5), 64);

    const WebResult result = session.get(server.url("/slow.jpg"));

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, body);
}

TEST(WebGet, CutOffBodyKeepsTheBytesRead)
{
    WebSession session;
    FixtureServer server;
    const std::string part("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    server.truncated("/cut.png", part, 4096);

    const WebResult result = session.get(server.url("/cut.png"));

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, part);
    EXPECT_FALSE(result.error.empty());
}

TEST(WebGet, RefusedConnectionGivesAnEmptyResult)
{
    WebSession session;
    const int port = UnusedLoopbackPort();
    ASSERT_GT(port, 0);

    const WebResult result = session.get("http://127.0.0.1:" + std::to_string(port) + "/a.jpg");

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.failure, WebFailure::Refused);
}

TEST(WebGet, ConcurrentCallsEachGetTheirOwnBody)
{
    WebSession session;
    FixtureServer server;
    constexpr int kThreads = 6;
    for (int i = 0; i < kThreads; ++i)
        server.slow("/p" + std::to_string(i), std::string(2000, static_cast<char>('a' + i)),
                    std::chrono::milliseconds(2), 500);

    std::vector<WebResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(
            [&, i] { results[i] = session.get(server.url("/p" + std::to_string(i))); });
    for (std::thread& thread : threads)
        thread.join();

    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(results[i].ok) << i << ": " << results[i].error;
        EXPECT_EQ(results[i].body, std::string(2000, static_cast<char>('a' + i))) << i;
    }
}

TEST(WebGet, AChosenUserAgentAndProxyTakeThePlaceOfTheDefaults)
{
    WebSession session;
    FixtureServer server;
    const std::string address = "http://item.taobao.com/item.htm?id=7";
    server.serve(address, "page", 200, "text/html");
    session.setClientOptions({"Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0", server.baseUrl()});

    // No proxy in the environment: only the option leads the request to the fixture.
    const WebResult result = session.get(address);

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "page");
    EXPECT_EQ(server.lastHeader(address, "User-Agent"),
              "Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0");
    EXPECT_EQ(server.lastVersion(address), "HTTP/1.0");
}

TEST(WebGet, TheObserverHearsOfEveryRequestWithItsOutcome)
{
    WebSession session;
    FixtureServer server;
    server.serve("/here.jpg", "JPG");
    server.serve("/gone.jpg", "no", 404, "text/html");
    std::vector<std::pair<std::string, long>> heard;
    session.setObserver([&heard](std::string_view address, const WebResult& result) {
        heard.emplace_back(std::string(address), result.status);
    });

    session.get(server.url("/here.jpg"));
    session.get(server.url("/gone.jpg"));
    session.setObserver({});
    session.get(server.url("/here.jpg"));

    EXPECT_EQ(heard, (std::vector<std::pair<std::string, long>>{{server.url("/here.jpg"), 200},
                                                                {server.url("/gone.jpg"), 404}}));
}

TEST(WebLimits, SetLimitsAreReadBack)
{
    WebSession session;
    WebLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(1234);
    limits.stallTimeout = std::chrono::milliseconds(5678);
    limits.maxBodyBytes = 42;
    session.setLimits(limits);

    const WebLimits current = session.limits();

    EXPECT_EQ(current.connectTimeout, limits.connectTimeout);
    EXPECT_EQ(current.stallTimeout, limits.stallTimeout);
    EXPECT_EQ(current.maxBodyBytes, limits.maxBodyBytes);
}

TEST(WebGetCookies, MatchingCookiesReachTheServerAndOthersDoNot)
{
    WebSession session;
    FixtureServer server;
    ProxyEnvironment proxy(server);
    session.setCookies({".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tlogged-in",
                        "#HttpOnly_.taobao.com\tTRUE\t/\tFALSE\t0\t_tb_token_\tt1",
                        ".taobao.com\tTRUE\t/\tTRUE\t0\tsecure_only\ts",
                        ".taobao.com\tTRUE\t/cart\tFALSE\t0\tcart_only\tc",
                        ".taobao.com\tTRUE\t/\tFALSE\t1\texpired\te",
                        ".tmall.com\tTRUE\t/\tFALSE\t0\tother_site\to"});
    const std::string item = "http://item.taobao.com/item.htm?id=1";
    server.serve(item, "page", 200, "text/html");

    ASSERT_TRUE(session.get(item).ok);
    const std::string sent = server.lastHeader(item, "Cookie");
    EXPECT_NE(sent.find("cookie2=logged-in"), std::string::npos) << sent;
    EXPECT_NE(sent.find("_tb_token_=t1"), std::string::npos) << sent;
    for (const char* withheld : {"secure_only", "cart_only", "expired", "other_site"})
        EXPECT_EQ(sent.find(withheld), std::string::npos) << withheld << " in " << sent;
}

TEST(WebGetCookies, NoneAreSentUnlessGiven)
{
    WebSession session;
    FixtureServer server;
    ProxyEnvironment proxy(server);
    server.serve("/a", "x");
    ASSERT_TRUE(session.get(server.url("/a")).ok);
    EXPECT_EQ(server.lastHeader("/a", "Cookie"), "");
}

TEST(WebGetCookies, ARequestsOwnCookieTakesThePlaceOfTheSharedOneOfItsName)
{
    WebSession session;
    FixtureServer server;
    ProxyEnvironment proxy(server);
    session.setCookies({".taobao.com\tTRUE\t/\tFALSE\t0\t_m_h5_tk\told_1",
                        ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tlogged-in"});
    const std::string item = "http://h5api.m.taobao.com/h5/x/1.0/";
    server.serve(item, "{}", 200, "application/json");

    WebRequestOptions options;
    options.cookies = {".taobao.com\tTRUE\t/\tFALSE\t0\t_m_h5_tk\tnew_2",
                       ".taobao.com\tTRUE\t/\tFALSE\t0\t_m_h5_tk_enc\te2"};
    ASSERT_TRUE(session.get(item, options).ok);
    const std::string sent = server.lastHeader(item, "Cookie");
    EXPECT_NE(sent.find("_m_h5_tk=new_2"), std::string::npos) << sent;
    EXPECT_NE(sent.find("_m_h5_tk_enc=e2"), std::string::npos) << sent;
    EXPECT_NE(sent.find("cookie2=logged-in"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("old_1"), std::string::npos) << sent;

    // The next request without them sends the shared cookies as they were.
    ASSERT_TRUE(session.get(item).ok);
    EXPECT_NE(server.lastHeader(item, "Cookie").find("_m_h5_tk=old_1"), std::string::npos);
}

TEST(WebGet, TheResultCarriesEverySetCookieAndTheAddressAfterRedirects)
{
    WebSession session;
    FixtureServer server;
    FixtureServer::Reply moved;
    moved.status = 302;
    moved.headers = {{"Set-Cookie", "first=1; Path=/"}, {"Location", server.url("/end")}};
    server.respond("/start", [moved](const FixtureServer::Request&) { return moved; });
    FixtureServer::Reply end;
    end.body = "done";
    end.headers = {{"Set-Cookie", "a=2; Domain=127.0.0.1; Path=/"}, {"set-cookie", "b=3"}};
    server.respond("/end", [end](const FixtureServer::Request&) { return end; });

    const WebResult result = session.get(server.url("/start?x=1"));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "done");
    EXPECT_EQ(result.finalAddress, server.url("/end"));
    EXPECT_EQ(result.setCookies, (std::vector<std::string>{
                                     "first=1; Path=/", "a=2; Domain=127.0.0.1; Path=/", "b=3"}));

    server.serve("/plain", "x");
    const WebResult plain = session.get(server.url("/plain"));
    EXPECT_TRUE(plain.setCookies.empty());
    EXPECT_EQ(plain.finalAddress, server.url("/plain"));
}

TEST(QueryComponent, KeepsOnlyTheUnreservedCharacters)
{
    // Encoding goes byte by byte with upper-case hex digits, and a space becomes %20, not a plus
    // sign.
    EXPECT_EQ(QueryComponent(R"({"id":"77","a":"b c"})"),
              "%7B%22id%22%3A%2277%22%2C%22a%22%3A%22b%20c%22%7D");
    EXPECT_EQ(QueryComponent("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(QueryComponent("&=?#/+%"), "%26%3D%3F%23%2F%2B%25");
    // The explicit length of 4 takes the NUL into the string; it is encoded as %00 and does not
    // end the text.
    EXPECT_EQ(QueryComponent(std::string("\xE4\xB8\xAD\0", 4)), "%E4%B8%AD%00");
    EXPECT_EQ(QueryComponent(""), "");
}

TEST(WebGetTls, HttpsIsVerifiedAgainstTheTrustedAuthorities)
{
    WebSession session;
    testing::TempFolder folder;
    const testing::TestCertificates made =
        testing::makeTestCertificates(folder.str(), {"*.alicdn.com"});
    ASSERT_TRUE(made.ok) << "the openssl command could not make a test certificate";
    FixtureServer server;
    ASSERT_TRUE(server.enableTls(made.certFile, made.keyFile));
    const std::string picture = "https://img.alicdn.com/imgextra/i1/a.jpg";
    server.serve(picture, "jpeg", 200, "image/jpeg");
    {
        // The system's authorities do not know the test's: the fetch fails, nothing is read.
        testing::HttpsEnvironment https(server, "");
        unsetenv(kCaBundleVariable);
        const WebResult untrusted = session.get(picture);
        EXPECT_FALSE(untrusted.ok);
        EXPECT_EQ(untrusted.body, "");
        EXPECT_EQ(server.hits(picture), 0);
    }
    {
        testing::HttpsEnvironment https(server, made.caFile);
        const WebResult trusted = session.get(picture);
        EXPECT_TRUE(trusted.ok) << trusted.error;
        EXPECT_EQ(trusted.body, "jpeg");
        EXPECT_EQ(trusted.contentType, "image/jpeg");
        // A host the certificate does not name is refused even by the trusted authority.
        server.serve("https://item.taobao.com/x", "page");
        EXPECT_FALSE(session.get("https://item.taobao.com/x").ok);
    }
}

} // namespace
} // namespace taotu::runtime
