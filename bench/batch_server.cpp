// A marketplace for the batch benchmark: item pages, their descriptions and their pictures,
// every answer after a set wait before its first byte, as a distant server gives it. Writes the
// list of item addresses and the list of every picture address they lead to, prints the address
// to use as http_proxy, and serves until its standard input closes.
//
// Usage: batch_server ITEMS PICTURES_PER_ITEM LATENCY_MS PICTURE_BYTES FOLDER

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "fixture/fixture_server.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr
            << "usage: batch_server ITEMS PICTURES_PER_ITEM LATENCY_MS PICTURE_BYTES FOLDER\n";
        return 2;
    }
    const int items = std::atoi(argv[1]);
    const int pictures = std::atoi(argv[2]);
    const int latency = std::atoi(argv[3]);
    const auto bytes = static_cast<std::size_t>(std::atoll(argv[4]));
    const std::string folder = argv[5];

    taotu::testing::FixtureServer server;
    server.servePicturesForAnyAddress(bytes);
    std::ofstream itemList(folder + "/items.txt");
    std::ofstream pictureList(folder + "/pictures.txt");
    // Half of each item's pictures on its page, half in its description.
    const int mainCount = pictures / 2;
    for (int i = 1; i <= items; ++i) {
        const std::string n = std::to_string(i);
        const std::string item = "http://item.taobao.com/item.htm?id=" + n;
        const std::string description = "http://dsc.taobaocdn.com/bench/" + n + ".js";
        std::string page = "<title>Item " + n + "</title>";
        std::string text = "var desc='<p>";
        for (int p = 1; p <= pictures; ++p) {
            const std::string address =
                "http://img.alicdn.com/bench/" + n + "/" + std::to_string(p) + ".jpg";
            (p <= mainCount ? page : text) += "<img src=\"" + address + "\">";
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
    server.setLatency(std::chrono::milliseconds(latency), std::chrono::milliseconds(latency));
    std::cout << server.baseUrl() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}
