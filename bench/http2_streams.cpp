// Whether the linked libcurl carries many streams of one busy HTTP/2 connection to their end.
// Plain libcurl, none of taotu's engine: rounds of transfers started at once over one connection
// to nghttpx (Debian package nghttp2-proxy) in front of the fixture server, each answer after a
// short random wait. A stream that receives nothing for the stall limit is counted as stalled; a
// body that ends short of its length, as short. Some libcurl generations (Debian 12's 7.88.1)
// leave a stream or two of such rounds hanging mid-body; the engine offers HTTP/2 only from the
// generation where this program finds none.
//
// Usage: http2_streams [ROUNDS STREAMS PICTURE_BYTES STALL_SECONDS]
// Exits 0 when every stream of every round arrived whole, 1 when one did not, 2 when it could not
// run.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture_server.h"

namespace
{

struct Stream {
    CURL* easy = nullptr;
    std::size_t received = 0;
};

size_t count(char*, size_t size, size_t items, void* user)
{
    static_cast<Stream*>(user)->received += size * items;
    return size * items;
}

int argument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(std::atoi(argv[index]), 1) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    using taotu::testing::FixtureServer;
    const int rounds = argument(argc, argv, 1, 20);
    const int streams = argument(argc, argv, 2, 32);
    const auto bytes = static_cast<std::size_t>(argument(argc, argv, 3, 102400));
    const long stallSeconds = argument(argc, argv, 4, 5);
    if (!FixtureServer::http2FrontInstalled()) {
        std::fprintf(stderr, "http2_streams: nghttpx is not installed (nghttp2-proxy)\n");
        return 2;
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if ((info->features & CURL_VERSION_HTTP2) == 0) {
        std::fprintf(stderr, "http2_streams: libcurl %s has no HTTP/2\n", info->version);
        return 2;
    }
    char folderTemplate[] = "/tmp/http2_streams.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr)
        return 2;
    const std::string folder = folderTemplate;
    const std::string host = "img.alicdn.com";
    int failedTries = 0;
    int stalled = 0;
    int shortBodies = 0;
    int overHttp2 = 0;
    int tunnels = 0;
    double seconds = 0;
    {
        const taotu::testing::TestCertificates made =
            taotu::testing::makeTestCertificates(folder, {host});
        FixtureServer server;
        if (!made.ok ||
            !server.enableTls(made.certFile, made.keyFile, FixtureServer::TlsFront::Http2)) {
            std::fprintf(stderr, "http2_streams: the TLS front did not start\n");
            std::filesystem::remove_all(folder);
            return 2;
        }
        server.servePicturesForAnyAddress(bytes);
        server.setLatency(std::chrono::milliseconds(10), std::chrono::milliseconds(120));
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CURLM* multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
        const std::string proxy = server.tlsProxyUrl();
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds; ++round) {
            std::vector<Stream> running(static_cast<std::size_t>(streams));
            std::vector<std::string> addresses;
            for (int i = 0; i < streams; ++i)
                addresses.push_back("https://" + host + "/r" + std::to_string(round) + "/" +
                                    std::to_string(i) + ".jpg");
            for (int i = 0; i < streams; ++i) {
                Stream& stream = running[static_cast<std::size_t>(i)];
                stream.easy = curl_easy_init();
                curl_easy_setopt(stream.easy, CURLOPT_URL,
                                 addresses[static_cast<std::size_t>(i)].c_str());
                curl_easy_setopt(stream.easy, CURLOPT_PROXY, proxy.c_str());
                curl_easy_setopt(stream.easy, CURLOPT_CAINFO, made.caFile.c_str());
                curl_easy_setopt(stream.easy, CURLOPT_HTTP_VERSION,
                                 static_cast<long>(CURL_HTTP_VERSION_2TLS));
                curl_easy_setopt(stream.easy, CURLOPT_PIPEWAIT, 1L);
                curl_easy_setopt(stream.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
                curl_easy_setopt(stream.easy, CURLOPT_LOW_SPEED_TIME, stallSeconds);
                curl_easy_setopt(stream.easy, CURLOPT_WRITEFUNCTION, &count);
                curl_easy_setopt(stream.easy, CURLOPT_WRITEDATA, &stream);
                curl_easy_setopt(stream.easy, CURLOPT_PRIVATE, &stream);
                curl_multi_add_handle(multi, stream.easy);
            }
            int active = streams;
            while (active > 0) {
                curl_multi_perform(multi, &active);
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                    if (message->msg != CURLMSG_DONE)
                        continue;
                    Stream* stream = nullptr;
                    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &stream);
                    long version = 0;
                    curl_easy_getinfo(message->easy_handle, CURLINFO_HTTP_VERSION, &version);
                    overHttp2 += version == CURL_HTTP_VERSION_2_0 ? 1 : 0;
                    const CURLcode code = message->data.result;
                    if (code == CURLE_OPERATION_TIMEDOUT)
                        ++stalled;
                    else if (code != CURLE_OK)
                        ++failedTries;
                    else if (stream->received != bytes)
                        ++shortBodies;
                }
                if (active > 0)
                    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            }
            for (Stream& stream : running) {
                curl_multi_remove_handle(multi, stream.easy);
                curl_easy_cleanup(stream.easy);
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tunnels = server.tunnelsTo(host + ":443");
        curl_multi_cleanup(multi);
    }
    std::filesystem::remove_all(folder);
    const int total = rounds * streams;
    std::printf("libcurl %s: %d rounds of %d streams of %zu bytes over %d connection(s), %.2f s\n",
                info->version, rounds, streams, bytes, tunnels, seconds);
    std::printf("over HTTP/2: %d of %d; stalled (%ld s without a byte): %d; short: %d; other "
                "failures: %d\n",
                overHttp2, total, stallSeconds, stalled, shortBodies, failedTries);
    return stalled == 0 && shortBodies == 0 && failedTries == 0 && overHttp2 == total ? 0 : 1;
}
