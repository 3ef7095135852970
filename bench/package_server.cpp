// A marketplace for the package benchmark: ITEMS item pages of the "descUrl" generation, each with
// a gallery of five thumbnails, two sale properties (one with a swatch), a SKU table and a
// description of about DESCRIPTION_BYTES of text and five pictures; every picture PICTURE_BYTES.
// What the combined seller-tool package and the exports write per item is then that of a real
// shop's item. Writes FOLDER/items.txt, prints the address to use as http_proxy, and serves until
// its standard input closes.
//
// Usage: package_server ITEMS DESCRIPTION_BYTES PICTURE_BYTES FOLDER

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "fixture/fixture_server.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: package_server ITEMS DESCRIPTION_BYTES PICTURE_BYTES FOLDER\n";
        return 2;
    }
    const int items = std::atoi(argv[1]);
    const auto descriptionBytes = static_cast<std::size_t>(std::atoll(argv[2]));
    const auto pictureBytes = static_cast<std::size_t>(std::atoll(argv[3]));
    const std::string folder = argv[4];

    taotu::testing::FixtureServer server;
    server.servePicturesForAnyAddress(pictureBytes);
    std::ofstream itemList(folder + "/items.txt");
    const std::string img = "http://img01.taobaocdn.com/bao/uploaded/";
    for (int i = 1; i <= items; ++i) {
        const std::string n = std::to_string(i);
        const std::string item = "http://item.taobao.com/item.htm?id=" + n;
        const std::string description = "http://dsc.taobaocdn.com/bench/" + n + ".js";
        std::string page = "<html><head><title>Item " + n +
                           "</title></head><body>\n<div data-nick=\"shop\"></div>\n"
                           "<script>var g_config={shopId=1;};</script>\n"
                           "<input type=\"hidden\" name=\"region\" value=\"ZJHZ\" />\n"
                           "<span class=\"tb-price\">&yen;12.00 - 18.00</span>\n"
                           "<ul id=\"J_UlThumb\"><li class=\"tb-selected\">";
        for (int p = 1; p <= 5; ++p)
            page += "<li><img src=\"" + img + n + "/g" + std::to_string(p) +
                    ".jpg_60x60q90.jpg\" /></li>";
        page += "</ul>\n<ul class=\"J_TSaleProp\">"
                "<li data-value=\"1627207:1\" title=\"black\"><a style=\"background:url(" +
                img + n +
                "/s1.jpg_30x30.jpg) center;\"><span>black</span></a></li>"
                "<li data-value=\"1627207:2\" title=\"white\"><a><span>white</span></a></li></ul>\n"
                "<ul class=\"J_TSaleProp\"><li data-value=\"20509:1\"><span>S</span></li>"
                "<li data-value=\"20509:2\"><span>M</span></li></ul>\n"
                "<script>\"descUrl\":\"" +
                description +
                "\"</script>\n<script>Hub.config.set('sku', {valItemInfo: {skuMap: "
                "{\";1627207:1;20509:1;\":{\"price\":\"12.00\",\"stock\":\"7\"},"
                "\";1627207:2;20509:2;\":{\"price\":\"18.00\",\"stock\":\"3\"}},"
                "apiItemInfo: \"http://tbskip.taobao.com/json/item.htm?id=1\"}});</script>\n"
                "</body></html>\n";
        std::string text = "var desc='";
        for (int p = 1; p <= 5; ++p)
            text += "<p><img src=\"" + img + n + "/d" + std::to_string(p) + ".jpg\"></p>";
        const std::string words = "<p>A description paragraph, as long as a real one is.</p>";
        while (text.size() < descriptionBytes)
            text += words;
        text += "';";
        server.serve(item, page, 200, "text/html");
        server.serve(description, text, 200, "text/plain");
        itemList << item << "\n";
    }
    itemList.close();
    std::cout << server.baseUrl() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
