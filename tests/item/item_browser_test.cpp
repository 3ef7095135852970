/*
 * Runs one item page through the item worker against a fixture server, then lets Chromium judge
 * the description page that was saved. The saved pictures are first compared byte for byte, so
 * when those checks pass and the last one fails, the fault lies in the page's links or their
 * loading and not in the download. The browser sees the saved page inside a frame of a small
 * wrapper page, whose script writes its findings into the document. The test dumps that document
 * as text, cuts the findings out and compares them with the expected file addresses.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "item/item_harness.h"
#include "runtime/files.h"

// Opens the local description page in a headless browser and checks that every picture in it
// was loaded from the saved files.

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;

const char kBrowser[] = "/usr/bin/chromium";

// Tiny pictures that a browser really decodes (2 x 2 JPEG, 1 x 1 PNG and GIF).
const char kJpeg[] = "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01"
                     "\x00\x01\x00\x00\xff\xdb\x00\x43\x00\x10\x0b\x0c\x0e\x0c\x0a\x10"
                     "\x0e\x0d\x0e\x12\x11\x10\x13\x18\x28\x1a\x18\x16\x16\x18\x31\x23"
                     "\x25\x1d\x28\x3a\x33\x3d\x3c\x39\x33\x38\x37\x40\x48\x5c\x4e\x40"
                     "\x44\x57\x45\x37\x38\x50\x6d\x51\x57\x5f\x62\x67\x68\x67\x3e\x4d"
                     "\x71\x79\x70\x64\x78\x5c\x65\x67\x63\xff\xdb\x00\x43\x01\x11\x12"
                     "\x12\x18\x15\x18\x2f\x1a\x1a\x2f\x63\x42\x38\x42\x63\x63\x63\x63"
                     "\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63"
                     "\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63"
                     "\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\xff\xc0"
                     "\x00\x11\x08\x00\x02\x00\x02\x03\x01\x22\x00\x02\x11\x01\x03\x11"
                     "\x01\xff\xc4\x00\x15\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x05\xff\xc4\x00\x14\x10\x01\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xc4"
                     "\x00\x15\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x04\x06\xff\xc4\x00\x14\x11\x01\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xda\x00\x0c\x03"
                     "\x01\x00\x02\x11\x03\x11\x00\x3f\x00\x96\x00\x0a\x27\xff\xd9";
const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
                    "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53"
                    "\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x50\x48\x38\x00"
                    "\x00\x01\xe4\x01\x41\x9c\x16\xe1\xa0\x00\x00\x00\x00\x49\x45\x4e"
                    "\x44\xae\x42\x60\x82";
const char kGif[] = "\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x80\x00\x00\x00\x00\xff"
                    "\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01"
                    "\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";

// N counts the zero that ends the literal, and N - 1 drops it. The explicit length matters because
// the picture data holds zero bytes of its own: built from the pointer alone, the JPEG would end
// after its first four bytes.
template <std::size_t N> std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

// A test-only page that frames the description page and, once the frame and its pictures have
// loaded, lists every picture of the frame as "ok <src>" or "bad <src>".
std::string wrapperPage(const std::string& framedUrl)
{
    // framedUrl goes into a double-quoted attribute unchanged, so it must not contain a double
    // quote. The script tests naturalWidth as well as complete because complete is also true for a
    // picture that failed to load. If the browser refuses access to the frame, contentDocument is
    // null and the catch turns that into an "error" line, so the comparison fails with a reason.
    return "<!DOCTYPE html><html><body><iframe id=\"f\" src=\"" + framedUrl +
           "\"></iframe><script>\n"
           "document.getElementById('f').onload = function () {\n"
           "  var lines = [];\n"
           "  try {\n"
           "    for (const img of this.contentDocument.images)\n"
           "      lines.push((img.complete && img.naturalWidth > 0 ? 'ok ' : 'bad ') + img.src);\n"
           "  } catch (e) { lines.push('error ' + e); }\n"
           "  var out = document.createElement('pre');\n"
           "  out.id = 'result';\n"
           "  out.textContent = lines.join('\\n');\n"
           "  document.body.appendChild(out);\n"
           "};\n"
           "</script></body></html>";
}

std::string runBrowser(const fs::path& profile, const std::string& url)
{
    // A shell runs this line: the single quotes allow spaces in profile and url, but neither may
    // contain a single quote. --allow-file-access-from-files lets the wrapper look into the frame
    // although both are file addresses, the virtual time budget gives the frame time to load
    // before the dump, and timeout ends a browser that hangs.
    const std::string command =
        std::string("timeout 120 ") + kBrowser +
        " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --no-proxy-server --allow-file-access-from-files --virtual-time-budget=10000"
        " --user-data-dir='" +
        profile.string() + "' --dump-dom '" + url + "' 2>/dev/null";
    std::string out;
    // If the pipe can't be opened the function returns an empty string, which the caller notices
    // because its search for the result then finds nothing.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

TEST(ItemBrowserTest, EveryPictureOfTheLocalDescriptionPageLoadsFromTheSavedFiles)
{
    if (!fs::exists(kBrowser))
        GTEST_SKIP() << "Chromium is not installed at " << kBrowser
                     << "; the browser check needs it (apt-get install chromium)";

    ItemHarness h;
    for (Option o : {Option::DownloadMainImages, Option::DownloadOtherImages})
        h.model.setChecked(o, false);
    const std::string item = "http://item.taobao.com/item.htm?id=123";
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    const std::string img = "http://img.alicdn.com/imgextra/i1/";
    h.server.serve(item, "<script>var c={\"descUrl\":\"" + descAddress + "\"};</script>", 200,
                   "text/html");
    // The pictures are numbered in page order, so red.jpg, dot.png and dot.gif are expected as A0,
    // A1 and A2. Only the Chinese text needs gbk, since ASCII has the same bytes in both
    // encodings.
    h.server.serve(descAddress,
                   "var desc='<p>" + gbk("宝贝说明") + "</p>\\\r\n<p><img src=\"" + img +
                       "red.jpg\" /><img src=\"" + img + "dot.png\" /></p>\\\r\n<p><img src=\"" +
                       img + "dot.gif\" align=\"absmiddle\" /></p>';",
                   200, "text/plain");
    h.server.serve(img + "red.jpg", bytes(kJpeg), 200, "image/jpeg");
    h.server.serve(img + "dot.png", bytes(kPng), 200, "image/png");
    h.server.serve(img + "dot.gif", bytes(kGif), 200, "image/gif");

    ASSERT_TRUE(h.run(item));

    const fs::path folder = h.batchFolder() / "123_岚舟淘图" / "宝贝描述";
    ASSERT_TRUE(fs::exists(folder / "详情.html"));
    EXPECT_EQ(readFile(folder / "A0.jpg"), bytes(kJpeg));
    EXPECT_EQ(readFile(folder / "A1.png"), bytes(kPng));
    EXPECT_EQ(readFile(folder / "A2.gif"), bytes(kGif));

    TempFolder scratch;
    const fs::path wrapper = scratch.path() / "wrapper.html";
    // The runtime functions take GBK paths while the file-system paths here are UTF-8, hence the
    // gbk call around each path string handed to them.
    const std::string pageUrl = runtime::LocalFileUrl(gbk((folder / "详情.html").string()));
    ASSERT_FALSE(pageUrl.empty());
    ASSERT_TRUE(runtime::FileWriteAll(gbk(wrapper.string()), {wrapperPage(pageUrl)}));

    const std::string dom =
        runBrowser(scratch.path() / "profile", runtime::LocalFileUrl(gbk(wrapper.string())));
    std::smatch result;
    // result keeps iterators into dom, so dom must stay unchanged until the match is copied into
    // text. The class [^<] matches line breaks too, so one match takes in the whole list.
    ASSERT_TRUE(std::regex_search(dom, result, std::regex("<pre id=\"result\">([^<]*)</pre>")))
        << "the browser gave no result; its page:\n"
        << dom;

    std::vector<std::string> lines;
    std::string text = result[1];
    // Splits at line breaks. For "ok a\nok b", 9 characters long, start goes 0, 5, 10 and two
    // lines come out. The <= makes an empty text give one empty line.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The script reports img.src, the absolute address after the browser resolved it, so equality
    // also shows that the page points at the saved files and no longer at the server. A missing,
    // extra or reordered picture fails as well.
    const std::vector<std::string> expected{
        "ok " + runtime::LocalFileUrl(gbk((folder / "A0.jpg").string())),
        "ok " + runtime::LocalFileUrl(gbk((folder / "A1.png").string())),
        "ok " + runtime::LocalFileUrl(gbk((folder / "A2.gif").string())),
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace taotu::testing
