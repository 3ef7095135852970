#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "runtime/files.h"

// Opens a batch's report page, from a copy of the batch folder moved elsewhere, in a headless
// browser and checks that every thumbnail on it was loaded from the batch's own files.

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;

const char kBrowser[] = "/usr/bin/chromium";

// A 1 x 1 PNG and GIF that a browser really decodes.
const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
                    "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53"
                    "\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x50\x48\x38\x00"
                    "\x00\x01\xe4\x01\x41\x9c\x16\xe1\xa0\x00\x00\x00\x00\x49\x45\x4e"
                    "\x44\xae\x42\x60\x82";
const char kGif[] = "\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x80\x00\x00\x00\x00\xff"
                    "\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01"
                    "\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";

template <std::size_t N> std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string browser(const fs::path& profile, const std::string& arguments)
{
    return run(std::string("timeout 120 ") + kBrowser +
               " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
               " --disable-background-networking --disable-component-update --disable-sync"
               " --no-proxy-server --allow-file-access-from-files --hide-scrollbars"
               " --user-data-dir=" +
               quote(profile.string()) + " " + arguments + " 2>/dev/null");
}

// A test-only page that frames the report and, once every picture of the frame has been brought
// into view and has loaded or failed, lists each as "ok <src>" or "bad <src>". The report itself
// holds no script and is not changed.
std::string wrapperPage(const std::string& framedUrl)
{
    return "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" "
           "style=\"width:1100px;height:900px\" src=\"" +
           framedUrl +
           "\"></iframe><script>\n"
           "document.getElementById('f').onload = async function () {\n"
           "  const lines = [];\n"
           "  try {\n"
           "    const images = Array.from(this.contentDocument.images);\n"
           "    for (const img of images) {\n"
           "      img.scrollIntoView();\n"
           "      if (!img.complete)\n"
           "        await new Promise(r => { img.onload = r; img.onerror = r; });\n"
           "    }\n"
           "    for (const img of images)\n"
           "      lines.push((img.complete && img.naturalWidth > 0 ? 'ok ' : 'bad ') +\n"
           "                 img.getAttribute('src'));\n"
           "  } catch (e) { lines.push('error ' + e); }\n"
           "  const out = document.createElement('pre');\n"
           "  out.id = 'result';\n"
           "  out.textContent = lines.join('\\n');\n"
           "  document.body.appendChild(out);\n"
           "};\n"
           "</script></body></html>";
}

TEST(ReportBrowserTest, EveryThumbnailOfAMovedBatchsReportLoadsInTheBrowser)
{
    if (!fs::exists(kBrowser))
        GTEST_SKIP() << "Chromium is not installed at " << kBrowser
                     << "; the browser check needs it (apt-get install chromium)";

    FixtureServer server;
    const std::string img = "http://img.alicdn.com/i1/";
    const std::string failedPicture = img + "gone.png";
    std::vector<std::string> lines;
    for (int id : {1, 2}) {
        const std::string n = std::to_string(id);
        const std::string item = "http://item.taobao.com/item.htm?id=" + n;
        lines.push_back(item);
        server.serve(item,
                     "<title>" + gbk("春季新款外套 ") + n +
                         "</title><ul><li class=\"tb-selected\"><img src=\"" + img + "m" + n +
                         "a.png_60x60.jpg\"><img src=\"" + img + "m" + n +
                         "b.gif_60x60.jpg\"></ul>"
                         "<script>\"descUrl\":\"http://dsc.taobaocdn.com/d/" +
                         n + ".js\"</script>",
                     200, "text/html");
        server.serve("http://dsc.taobaocdn.com/d/" + n + ".js",
                     "var desc='<p><img src=\"" + img + "d" + n + ".gif\"></p>';", 200,
                     "text/plain");
        server.serve(img + "m" + n + "a.png", bytes(kPng), 200, "image/png");
        server.serve(img + "m" + n + "b.gif", bytes(kGif), 200, "image/gif");
        server.serve(img + "d" + n + ".gif", bytes(kGif), 200, "image/gif");
    }
    server.serve(img + "direct.png", bytes(kPng), 200, "image/png");
    lines.push_back(img + "direct.png");
    lines.push_back(failedPicture);
    lines.push_back("http://item.taobao.com/item.htm?id=404");

    TempFolder save;
    TempFolder scratch;
    std::string command = "env -u https_proxy -u no_proxy http_proxy=" + quote(server.baseUrl()) +
                          " " + quote(TAOTU_BINARY) + " download --title -q --save " +
                          quote(save.str());
    for (const std::string& line : lines)
        command += " " + quote(line);
    const std::string printed = run(command);
    std::vector<fs::path> batches;
    for (const auto& e : fs::directory_iterator(save.path()))
        batches.push_back(e.path());
    ASSERT_EQ(batches.size(), 1u) << printed;

    // The folder moved to another place under another name, as a zip unpacked elsewhere is.
    const fs::path moved = scratch.path() / "elsewhere" / "批次";
    fs::create_directories(moved.parent_path());
    fs::rename(batches[0], moved);
    const fs::path report = moved / "淘图报告.html";
    ASSERT_TRUE(fs::exists(report)) << printed;

    const fs::path wrapper = scratch.path() / "wrapper.html";
    ASSERT_TRUE(runtime::FileWriteAll(gbk(wrapper.string()),
                                      {wrapperPage(runtime::LocalFileUrl(gbk(report.string())))}));
    const std::string dom = browser(scratch.path() / "profile",
                                    "--virtual-time-budget=10000 --dump-dom " +
                                        quote(runtime::LocalFileUrl(gbk(wrapper.string()))));
    std::smatch result;
    ASSERT_TRUE(std::regex_search(dom, result, std::regex("<pre id=\"result\">([^<]*)</pre>")))
        << "the browser gave no result; its page:\n"
        << dom;
    std::vector<std::string> loaded;
    const std::string text = result[1];
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        loaded.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The two items' PNG, one photo, in the group of repeated pictures at the top; then two main
    // pictures of each item and the direct picture, each loaded by the browser.
    ASSERT_EQ(loaded.size(), 7u) << text;
    for (const std::string& line : loaded)
        EXPECT_TRUE(line.starts_with("ok ")) << line;
    // Each is the thumbnail made for the page (in its own folder of the batch), not the picture
    // itself; the direct picture's is the fifth made and shown last. The GIF, whose pixel data
    // libvips' reader refuses where browsers let it pass, is shown itself.
    for (const std::string& line : loaded)
        EXPECT_TRUE(line.ends_with(".gif") ||
                    line.find("%E6%B7%98%E5%9B%BE%E6%8A%A5%E5%91%8A%E6%96%87%E4%BB%B6/") !=
                        std::string::npos)
            << line;
    EXPECT_TRUE(loaded[6].ends_with("/5.jpg")) << loaded[6];
    EXPECT_EQ(loaded[0], loaded[2]);

    // A picture of the page for the documentation, left in the build tree.
    const fs::path shot = fs::path(TAOTU_SCREENSHOT_DIR) / "report.png";
    fs::remove(shot);
    browser(scratch.path() / "profile",
            "--window-size=1100,1500 --screenshot=" + quote(shot.string()) + " " +
                quote(runtime::LocalFileUrl(gbk(report.string()))));
    EXPECT_TRUE(fs::exists(shot));
}

} // namespace
} // namespace taotu::testing
