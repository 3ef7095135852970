// A marketplace for the batch benchmark: item pages, their descriptions and their pictures,
// every answer after a set wait before its first byte, as a distant server gives it. Writes the
// list of item addresses and the list of every picture address they lead to, prints the address
// to use as http_proxy, and serves until its standard input closes. Each line NAME read from its
// standard input has it write FOLDER/NAME: for each host, the connections the client opened to it
// so far (https: the tunnels through the CONNECT proxy, what the front counts) and the most that
// were open at once.
//
// With --https the addresses are https ones, as on today's marketplace: nghttpx (Debian package
// nghttp2-proxy) answers them over TLS, offering HTTP/2 as the real picture hosts do, with a
// certificate of a test authority whose certificate is FOLDER/ca.pem; the printed address is
// then a CONNECT proxy, for https_proxy.
//
// With --faults PERCENT about that share of the pictures meet one fault at their first request, in
// turn a connection reset mid-body, a 503 and a stall (nothing for STALL_MS, 5000 unless set by
// --stall-ms, longer than the client's limit), and come whole at the next: every one can be
// recovered. FOLDER/faults lists them.
//
// The line "requests" has it write FOLDER/requests instead: every request since the last such
// line, one per line, its arrival in milliseconds since the server started and its target.
//
// Usage: batch_server [--https] [--faults PERCENT] [--stall-ms STALL_MS] ITEMS PICTURES_PER_ITEM
//        LATENCY_MS PICTURE_BYTES FOLDER

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "fixture/fixture_server.h"

int main(int argc, char** argv)
{
    bool https = false;
    int faultPercent = 0;
    int stallMs = 5000;
    for (;;) {
        if (argc > 1 && std::strcmp(argv[1], "--https") == 0) {
            https = true;
            --argc;
            ++argv;
        } else if (argc > 2 && std::strcmp(argv[1], "--faults") == 0) {
            faultPercent = std::atoi(argv[2]);
            argc -= 2;
            argv += 2;
        } else if (argc > 2 && std::strcmp(argv[1], "--stall-ms") == 0) {
            stallMs = std::atoi(argv[2]);
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    if (argc != 6) {
        std::cerr << "usage: batch_server [--https] [--faults PERCENT] [--stall-ms STALL_MS] ITEMS "
                     "PICTURES_PER_ITEM LATENCY_MS PICTURE_BYTES FOLDER\n";
        return 2;
    }
    const int items = std::atoi(argv[1]);
    const int pictures = std::atoi(argv[2]);
    const int latency = std::atoi(argv[3]);
    const auto bytes = static_cast<std::size_t>(std::atoll(argv[4]));
    const std::string folder = argv[5];
    const std::string scheme = https ? "https://" : "http://";

    taotu::testing::FixtureServer server;
    if (https) {
        using taotu::testing::FixtureServer;
        if (!FixtureServer::http2FrontInstalled()) {
            std::cerr << "batch_server: nghttpx is not installed (Debian package nghttp2-proxy)\n";
            return 1;
        }
        const taotu::testing::TestCertificates made = taotu::testing::makeTestCertificates(
            folder, {"item.taobao.com", "dsc.taobaocdn.com", "img.alicdn.com"});
        if (!made.ok ||
            !server.enableTls(made.certFile, made.keyFile, FixtureServer::TlsFront::Http2)) {
            std::cerr << "batch_server: the TLS front did not start\n";
            return 1;
        }
    }
    server.servePicturesForAnyAddress(bytes);
    std::ofstream itemList(folder + "/items.txt");
    std::ofstream pictureList(folder + "/pictures.txt");
    std::ofstream faultList(folder + "/faults");
    // The body servePicturesForAnyAddress gives the address, for the answer after a fault.
    auto pictureBody = [bytes](const std::string& target) {
        const std::string text = "picture " + target;
        std::string body;
        while (body.size() < bytes)
            body += text;
        body.resize(bytes);
        return body;
    };
    int pictureNumber = 0;
    // Stalled pictures answer whole once their first request is over.
    auto stalledOnce = std::make_shared<std::pair<std::mutex, std::set<std::string>>>();
    // Half of each item's pictures on its page, half in its description.
    const int mainCount = pictures / 2;
    for (int i = 1; i <= items; ++i) {
        const std::string n = std::to_string(i);
        const std::string item = scheme + "item.taobao.com/item.htm?id=" + n;
        const std::string description = scheme + "dsc.taobaocdn.com/bench/" + n + ".js";
        std::string page = "<title>Item " + n + "</title>";
        std::string text = "var desc='<p>";
        for (int p = 1; p <= pictures; ++p) {
            const std::string address =
                scheme + "img.alicdn.com/bench/" + n + "/" + std::to_string(p) + ".jpg";
            (p <= mainCount ? page : text) += "<img src=\"" + address + "\">";
            // Spread evenly over the batch: every hundred pictures have faultPercent of them.
            const int at = pictureNumber++;
            if ((at * 37) % 100 < faultPercent) {
                using Answer = taotu::testing::FixtureServer::Answer;
                const std::string body = pictureBody(address);
                switch (at % 3) {
                case 0:
                    faultList << "reset " << address << "\n";
                    server.sequence(address,
                                    {Answer{200, body.substr(0, body.size() / 2), {}, true},
                                     Answer{200, body, {}, false}});
                    break;
                case 1:
                    faultList << "503 " << address << "\n";
                    server.sequence(address,
                                    {Answer{503, "busy", {}, false}, Answer{200, body, {}, false}});
                    break;
                default:
                    faultList << "stall " << address << "\n";
                    server.respond(address, [stalledOnce, body, address, stallMs](
                                                const taotu::testing::FixtureServer::Request&) {
                        bool first = false;
                        {
                            std::lock_guard lock(stalledOnce->first);
                            first = stalledOnce->second.insert(address).second;
                        }
                        if (first)
                            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
                        taotu::testing::FixtureServer::Reply reply;
                        reply.body = body;
                        reply.contentType = "image/jpeg";
                        return reply;
                    });
                    break;
                }
            }
            pictureList << address << "\n  out=" << n << "-" << p << ".jpg\n";
        }
        page += "<script>\"descUrl\":\"" + description + "\"</script>";
        text += "</p>';";
        server.serve(item, page, 200, "text/html");
        server.serve(description, text, 200, "text/plain");
        itemList << item << "\n";
    }
    itemList.close();
    pictureList.close();
    faultList.close();
    server.setLatency(std::chrono::milliseconds(latency), std::chrono::milliseconds(latency));
    std::cout << (https ? server.tlsProxyUrl() : server.baseUrl()) << std::endl;
    const auto started = std::chrono::steady_clock::now();
    std::size_t requestsWritten = 0;
    std::string name;
    while (std::getline(std::cin, name)) {
        if (name.empty() || name.find('/') != std::string::npos)
            continue;
        if (name == "requests") {
            const std::string path = folder + "/requests";
            {
                std::ofstream lines(path + ".part");
                const auto seen = server.requests();
                for (std::size_t i = requestsWritten; i < seen.size(); ++i)
                    lines << std::chrono::duration_cast<std::chrono::milliseconds>(seen[i].at -
                                                                                   started)
                                 .count()
                          << " " << seen[i].target << "\n";
                requestsWritten = seen.size();
            }
            std::rename((path + ".part").c_str(), path.c_str());
            continue;
        }
        // Written whole under another name first, so that a reader never sees half of it.
        const std::string path = folder + "/" + name;
        {
            std::ofstream counts(path + ".part");
            for (const char* host : {"item.taobao.com", "dsc.taobaocdn.com", "img.alicdn.com"}) {
                if (https) {
                    const std::string authority = std::string(host) + ":443";
                    counts << host << " " << server.tunnelsTo(authority) << " "
                           << server.peakTunnelsTo(authority) << "\n";
                } else {
                    counts << host << " " << server.connectionsFor(host) << " -\n";
                }
            }
        }
        std::rename((path + ".part").c_str(), path.c_str());
    }
    return 0;
}
