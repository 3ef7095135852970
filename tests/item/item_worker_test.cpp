#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/text_catalogue.h"
#include "fixture/fetch_scope.h"
#include "item/item_harness.h"
#include "lines/item_worker.h"
#include "runtime/files.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;
using app::Control;
using app::Option;

// The id in this address becomes the start of the item folder's name: id=123 gives "123_岚舟淘图",
// which is also the default of the fixture's item().
const std::string kItem = "http://item.taobao.com/item.htm?id=123";
const std::string kImg = "http://img.alicdn.com/imgextra/i1/";

// Every entry under folder, relative, folders ending in "/", sorted.
std::vector<std::string> tree(const fs::path& folder)
{
    // Keeps the listing as plain strings, so a missing or surplus file shows up directly in a
    // failed comparison. An empty folder gives an empty list, while a folder that does not exist
    // makes the iterator throw.
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_directory())
            relative += "/";
        out.push_back(relative);
    }
    // Directory iteration has no fixed order, so the expected lists rely on this sort. It compares
    // bytes: a folder comes directly before its contents, and "A10.jpg" comes before "A2.jpg",
    // which is why tests that build their list in number order sort it too.
    std::sort(out.begin(), out.end());
    return out;
}

// The label text is GBK, like the other texts in the model, so expected values have to go through
// gbk() before they are compared.
std::string counter(int n)
{
    return gbk("新下载：" + std::to_string(n) + "个文件");
}

// The counter texts one item run leaves: emptied at its start, then one per written picture.
std::vector<std::string> countUpTo(int n)
{
    // The leading empty string stands for the reset at the start of the item. For n = 2 the result
    // is "", then the text for 1, then the text for 2; for n = 0 just the reset remains.
    std::vector<std::string> out{""};
    for (int i = 1; i <= n; ++i)
        out.push_back(counter(i));
    return out;
}

// The status texts from the worker's start on (the batch's own folder texts come before).
std::vector<std::string> workerStatuses(ItemHarness& h)
{
    std::vector<std::string> out;
    // A latch: once the starting text has been seen, that entry and the ones after it are kept,
    // whatever they contain. If the worker did not start, the result is empty and the comparison
    // fails.
    bool started = false;
    for (const std::string& s : h.texts(Control::StatusLabel)) {
        started = started || s.find(gbk("正在分析并下载中")) != std::string::npos;
        if (started)
            out.push_back(s);
    }
    return out;
}

// The last line gets its line end as well, so results can be joined with further log text without
// adding a separator. The style-sheet test does this to place a failure line between two
// addresses.
std::string logOf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

// A description as the marketplaces serve it: a script variable with a line continuation.
std::string descriptionScript(const std::string& body)
{
    // The body sits between single quotes, so a caller must pass text without one; in script terms
    // it would end the string early. The helpers here use double quotes for attributes.
    return "var desc='" + body + "';";
}

// The description body naming the pictures, with a shop link that is no picture.
std::string descriptionBody(const std::vector<std::string>& sources)
{
    // The line break after the first paragraph is a backslash followed by CR LF. For one source
    // "x" the body is the paragraph, backslash, CR LF, then <p><img src="x" /> and the shop link.
    // An empty list is valid and leaves just the link in the second paragraph.
    std::string body = gbk("<p>宝贝说明</p>") + "\\\r\n<p>";
    for (const std::string& src : sources)
        body += "<img src=\"" + src + "\" />";
    return body + "<a href=\"http://shop.taobao.com/\">shop</a></p>";
}

// The same body as "详情.html" holds it: the script's line continuation gone.
std::string cleanedBody(const std::vector<std::string>& sources)
{
    // Builds the body with the given addresses first and then cleans it, so callers pass the
    // addresses they expect in the saved page: local ones for saved pictures, the remote one where
    // a picture failed.
    std::string body = descriptionBody(sources);
    // The search includes the closing tag because a lone backslash is ambiguous in GBK, where the
    // second byte of a character can have the same value. Just the backslash goes; the CR LF after
    // it stays. descriptionBody() puts this sequence in its result, so find() has a hit and
    // replace() cannot throw.
    const std::string continuation = "</p>\\";
    body.replace(body.find(continuation), continuation.size(), "</p>");
    return body;
}

// The path is UTF-8 here and LocalFileUrl is given GBK, hence the conversion. The address it
// returns is percent-encoded UTF-8 again, as the layout test checks.
std::string localUrl(const fs::path& file)
{
    return runtime::LocalFileUrl(gbk(file.string()));
}

// Shared ground for the item tests. GoogleTest builds a new fixture object for each test, so
// served addresses, hit counts, options and folders do not carry over from one test to the next.
class ItemWorkerTest : public ::testing::Test
{
  protected:
    ItemHarness h;

    // Serves bytes as a successful JPEG answer whatever the address's extension is, since the
    // tests compare raw bytes and need no real image. Serving the same address again replaces the
    // earlier answer, which the gap-filling test relies on.
    void servePicture(const std::string& address, const std::string& bytes)
    {
        h.server.serve(address, bytes, 200, "image/jpeg");
    }
    // Sets the three download steps explicitly, ticked if listed and unticked if not, so a test
    // does not depend on their defaults. Other options, such as SmartFolders, ShowItemTitle and
    // AllPictures, keep their value.
    void only(std::initializer_list<Option> on)
    {
        for (Option o : {Option::DownloadMainImages, Option::DownloadDetailImages,
                         Option::DownloadOtherImages})
            h.model.setChecked(o, std::find(on.begin(), on.end(), o) != on.end());
    }
    // Builds a path below the current batch folder and creates nothing. A test with another item
    // id or a title in the folder name must pass that name itself.
    fs::path item(const std::string& folderName = "123_岚舟淘图") const
    {
        return h.batchFolder() / folderName;
    }
};

// Follows one page through the three steps with their folders, then checks every visible trace of
// the run. The page mixes thumbnail suffixes, a style attribute, a link, a repeat and an address
// with two extensions.
TEST_F(ItemWorkerTest, MainPicturesAreNumberedInPageOrderFromTheirFullSizeAddresses)
{
    // Every address as it comes, repeated ones included.
    h.model.setChecked(Option::AllPictures, true);
    // What each entry leads to: a.jpg_60x60.jpg is cut to a.jpg (1), b.png_.webp to b.png (2),
    // c.gif comes from the style attribute (3), D.JPG is passed over for its capital extension,
    // show?f=.jpg is 4, the repeated a.jpg is 5, and g.jpg?x.png takes both 6 and 7.
    const std::string page =
        gbk("<html><head><title>ABC-123 Pro.(2014)-淘宝网</title></head><body>\n"
            "<img src=\"" +
            kImg +
            "a.jpg_60x60.jpg\">\n"
            "<img src=\"" +
            kImg +
            "b.png_.webp\">\n"
            "<div style=\"background:url(" +
            kImg +
            "c.gif)\"></div>\n"
            "<img src=\"" +
            kImg +
            "D.JPG\">\n"
            "<a href=\"" +
            kImg +
            "show?f=.jpg\">big</a>\n"
            "<img src=\"" +
            kImg +
            "a.jpg_60x60.jpg\">\n"
            "<img src=\"" +
            kImg +
            "g.jpg?x.png\">\n"
            "<a href=\"http://www.taobao.com/\">home</a>\n"
            "</body></html>");
    h.server.serve(kItem, page, 200, "text/html");
    servePicture(kImg + "a.jpg", "jpg-a");
    servePicture(kImg + "b.png", "png-b");
    servePicture(kImg + "c.gif", "gif-c");
    servePicture(kImg + "show?f=.jpg", "jpg-show");
    servePicture(kImg + "g.jpg?x.png", "jpg-png-g");
    // Served although it must not be asked for: if the worker did fetch it, the picture would
    // arrive and both the tree and the hit count below would show it.
    servePicture(kImg + "D.JPG", "never");

    ASSERT_TRUE(h.run(kItem));

    EXPECT_EQ(
        tree(h.batchFolder()),
        (std::vector<std::string>{
            "123_岚舟淘图/", "123_岚舟淘图/主图及属性图/", "123_岚舟淘图/主图及属性图/1.jpg",
            "123_岚舟淘图/主图及属性图/2.png", "123_岚舟淘图/主图及属性图/3.gif",
            "123_岚舟淘图/主图及属性图/4.jpg", "123_岚舟淘图/主图及属性图/5.jpg",
            "123_岚舟淘图/主图及属性图/6.jpg", "123_岚舟淘图/主图及属性图/7.png",
            "123_岚舟淘图/其他图片/", "123_岚舟淘图/宝贝描述/", "123_岚舟淘图/淘图记录.txt"}));
    const fs::path main = item() / "主图及属性图";
    // Files 6.jpg and 7.png hold the same bytes. The address g.jpg?x.png contains two picture
    // extensions and is accepted once for each, so it takes two numbers, and each file gets the
    // extension it was accepted for.
    const std::map<std::string, std::string> bytes = {
        {"1.jpg", "jpg-a"}, {"2.png", "png-b"},     {"3.gif", "gif-c"},    {"4.jpg", "jpg-show"},
        {"5.jpg", "jpg-a"}, {"6.jpg", "jpg-png-g"}, {"7.png", "jpg-png-g"}};
    for (const auto& [name, content] : bytes)
        EXPECT_EQ(readFile(main / name), content) << name;
    // The record is title, CR LF, address, with no line end after the address. From "ABC-123
    // Pro.(2014)-淘宝网" the site suffix and the hyphen are gone and the dot has become a space.
    EXPECT_EQ(readFile(item() / "淘图记录.txt"), gbk("ABC123 Pro (2014)") + "\r\n" + kItem);

    // The log names full-size addresses in page order, not the thumbnails from the markup. A
    // repeat is logged again even though it is not fetched again, so the seven lines match the
    // seven files.
    EXPECT_EQ(h.model.text(Control::LogBox),
              logOf({kImg + "a.jpg", kImg + "b.png", kImg + "c.gif", kImg + "show?f=.jpg",
                     kImg + "a.jpg", kImg + "g.jpg?x.png", kImg + "g.jpg?x.png"}));
    // Named twice, fetched once: its second number is another name of the first file.
    EXPECT_EQ(h.server.hits(kImg + "a.jpg"), 1);
    EXPECT_TRUE(fs::equivalent(main / "1.jpg", main / "5.jpg"));
    EXPECT_EQ(h.server.hits(kImg + "g.jpg?x.png"), 1);
    EXPECT_EQ(h.server.hits(kImg + "D.JPG"), 0);
    // The style-sheet step reuses the fetched page.
    EXPECT_EQ(h.server.hits(kItem), 1);

    EXPECT_EQ(workerStatuses(h), (std::vector<std::string>{gbk("（1/1）正在分析并下载中，请稍等……"),
                                                           gbk("（1/1）正在下载主图与属性图……"),
                                                           gbk("（1/1）正在下载宝贝描述中……"),
                                                           gbk("（1/1）全部下载完毕！")}));
    // Other tests with a single step ticked show which values belong together: 10 is the main
    // pictures, 20, 25, 50 and 70 the description, 90 the style sheets. Here no sheet follows, so
    // 90 goes straight to 100, and 0 resets the bar.
    EXPECT_EQ(h.progress(), (std::vector<int>{1, 10, 20, 25, 50, 70, 90, 100, 0}));
    // Seven texts for seven names: a file made as a second name of an earlier one counts like a
    // fetched one. The idle text comes last, when the run is over.
    std::vector<std::string> counters = countUpTo(7);
    counters.push_back(app::texts().counterIdle);
    EXPECT_EQ(h.texts(Control::CounterLabel), counters);
    // Disabled by the worker, enabled again at the end of the batch.
    EXPECT_EQ(h.downloadButton(),
              (std::vector<std::pair<std::string, bool>>{{gbk("正在下载中……"), true},
                                                         {gbk("正在下载中……"), false},
                                                         {gbk("立即下载"), false},
                                                         {gbk("立即下载"), true}}));
    // Equals the last counter text. The record file is not included in this number, nor is the
    // description page in the other tests.
    EXPECT_EQ(h.driver.filesWritten(), 7);
}

TEST_F(ItemWorkerTest, TheTitleJoinsTheFolderNameWhenShown)
{
    // The title goes into both the folder name and the record. The slash in "X/Y" has become a
    // space in both places; left in the folder name it would open another folder level.
    h.model.setChecked(Option::ShowItemTitle, true);
    only({Option::DownloadMainImages});
    h.server.serve(kItem, "<title>X/Y</title><img src=\"" + kImg + "a.jpg\">", 200, "text/html");
    servePicture(kImg + "a.jpg", "jpg-a");

    ASSERT_TRUE(h.run(kItem));

    EXPECT_EQ(tree(h.batchFolder()),
              (std::vector<std::string>{"123_岚舟淘图_X Y/", "123_岚舟淘图_X Y/主图及属性图/",
                                        "123_岚舟淘图_X Y/主图及属性图/1.jpg",
                                        "123_岚舟淘图_X Y/淘图记录.txt"}));
    EXPECT_EQ(readFile(item("123_岚舟淘图_X Y") / "淘图记录.txt"), "X Y\r\n" + kItem);
}

TEST_F(ItemWorkerTest, AnItemNumberThatClimbsUpwardsStaysInsideTheBatchFolder)
{
    // The slashes of the id turn into underscores and the dots stay, so "../../x" becomes the
    // single folder name ".._.._x" followed by the usual ending.
    const std::string address = "http://item.taobao.com/item.htm?id=../../x";
    only({Option::DownloadMainImages});
    h.server.serve(address, "<img src=\"" + kImg + "a.jpg\">", 200, "text/html");
    servePicture(kImg + "a.jpg", "jpg-a");

    ASSERT_TRUE(h.run(address));

    // Lists from the save root instead of the batch folder, so anything written beside the batch
    // folder would appear in the result and fail the comparison.
    EXPECT_EQ(tree(h.root.path()),
              (std::vector<std::string>{
                  h.batchFolder().filename().string() + "/",
                  h.batchFolder().filename().string() + "/.._.._x_岚舟淘图/",
                  h.batchFolder().filename().string() + "/.._.._x_岚舟淘图/主图及属性图/",
                  h.batchFolder().filename().string() + "/.._.._x_岚舟淘图/主图及属性图/1.jpg",
                  h.batchFolder().filename().string() + "/.._.._x_岚舟淘图/淘图记录.txt"}));
}

// One way for a page to name its description address, with the file names and progress values that
// belong to it. The pictures are the same for each layout, so differences in the outcome come from
// the markup.
struct SourceLayout {
    // Also used as the suffix of the generated test's name, so it must be unique in the list and
    // made of letters, digits or underscores, as GoogleTest demands.
    const char* name;
    std::string pageMarkup; // names the description address
    // Names without extension, in picture order. The test reads one for each of its twelve
    // pictures without a bounds check, so a shorter list would be read past its end.
    std::vector<std::string> fileNames;
    std::vector<int> progress;
};

// Keeps the test list readable: a layout shows as its name, not as raw bytes.
void PrintTo(const SourceLayout& layout, std::ostream* os)
{
    *os << layout.name;
}

// Adds the parameter to the item fixture, so the helpers stay available and GetParam() supplies
// the layout.
class DescriptionLayoutTest : public ItemWorkerTest,
                              public ::testing::WithParamInterface<SourceLayout>
{
};

// Checks that the saved pictures, the local page and the scratch box agree: a picture's address in
// the page must point at the file that holds its bytes.
TEST_P(DescriptionLayoutTest, SavesTwelvePicturesAndPointsTheLocalPageAtThem)
{
    const SourceLayout& layout = GetParam();
    only({Option::DownloadDetailImages});

    std::vector<std::string> sources;
    std::vector<std::string> extensions{".jpg", ".png", ".gif"};
    // The extensions rotate: p1.jpg, p2.png, p3.gif, p4.jpg and so on to p12.gif. A file name that
    // kept the wrong extension would therefore not go unnoticed.
    for (int i = 1; i <= 12; ++i)
        sources.push_back(kImg + "p" + std::to_string(i) + extensions[(i - 1) % 3]);
    // A capital extension is no picture and takes no name.
    std::vector<std::string> named = sources;
    // Goes between p5 and p6. If it took a number, p6 would move from the sixth name to the
    // seventh and the byte comparison below would fail. It is not served either, so a fetch would
    // leave a failure line in the log.
    named.insert(named.begin() + 5, kImg + "CAPS.JPG");

    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    h.server.serve(kItem, "<title>t</title>" + layout.pageMarkup, 200, "text/html");
    h.server.serve(descAddress, descriptionScript(descriptionBody(named)), 200, "text/plain");
    for (const std::string& src : sources)
        servePicture(src, "bytes of " + src);

    ASSERT_TRUE(h.run(kItem));

    const fs::path folder = item() / "宝贝描述";
    std::vector<std::string> expectedTree{"123_岚舟淘图/", "123_岚舟淘图/宝贝描述/",
                                          "123_岚舟淘图/宝贝描述/详情.html"};
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // For example, i = 9 is p10.jpg: with the letters from zero it is expected as B0.jpg, with
        // the third layout as A10.jpg.
        const std::string name = layout.fileNames[i] + extensions[i % 3];
        expectedTree.push_back("123_岚舟淘图/宝贝描述/" + name);
        EXPECT_EQ(readFile(folder / name), "bytes of " + sources[i]) << name;
        urls.push_back(localUrl(folder / name));
    }
    std::sort(expectedTree.begin(), expectedTree.end());
    EXPECT_EQ(tree(h.batchFolder()), expectedTree);

    std::vector<std::string> rewritten = urls;
    // The skipped address must still stand at its own place in the page, unchanged, while its
    // neighbours on both sides are rewritten.
    rewritten.insert(rewritten.begin() + 5, kImg + "CAPS.JPG");
    EXPECT_EQ(readFile(folder / "详情.html"), cleanedBody(rewritten));
    EXPECT_EQ(h.model.text(Control::ScratchBox), cleanedBody(rewritten));
    // rfind() with position 0 looks at the start of the string and nowhere else, so this is a
    // prefix test.
    EXPECT_EQ(urls.front().rfind("file:///", 0), 0u) << urls.front();
    // The folder names must appear as percent-encoded UTF-8, for instance %E5%B2%9A for 岚,
    // although the path was handed over in GBK.
    EXPECT_NE(urls.front().find("123_%E5%B2%9A%E8%88%9F%E6%B7%98%E5%9B%BE/"
                                "%E5%AE%9D%E8%B4%9D%E6%8F%8F%E8%BF%B0/"),
              std::string::npos)
        << urls.front();

    EXPECT_EQ(h.model.text(Control::LogBox), logOf(sources));
    EXPECT_EQ(h.progress(), layout.progress);
    EXPECT_EQ(h.server.hits(descAddress), 1);
}

// A letter and one digit, ten names to a letter: the picture at index n gets letter n / 10 and
// digit n % 10, so index 9 is A9 and index 10 is B0. Twelve pictures are enough to cross that
// border once.
const std::vector<std::string> kLettersFromZero{"A0", "A1", "A2", "A3", "A4", "A5",
                                                "A6", "A7", "A8", "A9", "B0", "B1"};

// The first two layouts share names and progress. The third counts its digits from 1 to 10, so A10
// is followed by B1, and it reports 60 as an additional progress value.
INSTANTIATE_TEST_SUITE_P(
    Sources, DescriptionLayoutTest,
    ::testing::Values(
        SourceLayout{"DynamicScript",
                     "<script>g_config.dynamicScript(\"http://dsc.taobaocdn.com/i1/desc/123\");"
                     "</script>",
                     kLettersFromZero,
                     {1, 20, 25, 50, 70, 100, 0}},
        SourceLayout{"DescUrl",
                     "<script>var c={\"descUrl\":\"http://dsc.taobaocdn.com/i1/desc/123\"};"
                     "</script>",
                     kLettersFromZero,
                     {1, 20, 25, 50, 70, 100, 0}},
        SourceLayout{"TfsUrl",
                     "<div data-tfs-url=\"http://dsc.taobaocdn.com/i1/desc/123\"></div>",
                     {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "B1", "B2"},
                     {1, 20, 25, 50, 60, 70, 100, 0}}),
    [](const ::testing::TestParamInfo<SourceLayout>& info) { return info.param.name; });

// A description that declares no charset is read in its item page's, as a browser reads a script
// the page loads. GBK "一" is D2 BB, which is also valid UTF-8: alone it must not make a
// description UTF-8.
TEST_F(ItemWorkerTest, ADescriptionWithoutACharsetIsReadInItsPagesCharset)
{
    // One pairing of page charset and description bytes. The expected page is the same for each
    // case, so a wrong guess shows up as different bytes for the one character.
    struct Case {
        std::string what;
        std::string pageHead;    // what the item page declares
        std::string description; // the description's text, in the bytes it is served in
    };
    // The first and the last page declare a charset in their markup, the second in its response
    // header, the third nowhere. The third expects GBK too, which makes that the fallback when
    // there is no declaration.
    const std::vector<Case> cases = {
        {"a GBK page", "<meta charset=\"gbk\">", gbk("<p>一</p>")},
        {"a GBK page named in the header only", "", gbk("<p>一</p>")},
        {"a page that declares nothing", "", gbk("<p>一</p>")},
        {"a UTF-8 page", "<meta charset=\"utf-8\">", "<p>\xE4\xB8\x80</p>"},
    };
    only({Option::DownloadDetailImages});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Ids 301 to 304 give each case its own item folder, description address and picture
        // address within the one harness. That way the first picture is A0.jpg in each case, and
        // no earlier case's page is found.
        const std::string id = std::to_string(301 + i);
        const std::string address = "http://item.taobao.com/item.htm?id=" + id;
        const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/" + id;
        const std::string picture = kImg + "d" + id + ".jpg";
        // Index 1 is the case whose charset stands in the header; the other cases are served with
        // a plain type.
        h.server.serve(address,
                       c.pageHead + "<script>var c={\"descUrl\":\"" + descAddress + "\"};</script>",
                       200, i == 1 ? "text/html; charset=GBK" : "text/html");
        h.server.serve(descAddress,
                       descriptionScript(c.description + "<img src=\"" + picture + "\" />"), 200,
                       "text/plain");
        servePicture(picture, "jpg-" + id);

        ASSERT_TRUE(h.run(address));

        const fs::path folder = item(id + "_岚舟淘图") / "宝贝描述";
        // The saved page is GBK even when the description came as UTF-8: the bytes E4 B8 80 of the
        // last case must have turned into D2 BB.
        EXPECT_EQ(readFile(folder / "详情.html"),
                  gbk("<p>一</p>") + "<img src=\"" + localUrl(folder / "A0.jpg") + "\" />");
    }
}

// Two markup forms on one page name the same description, and both are followed. The second pass
// starts its names at A0 again, finds them taken and so adds no file.
TEST_F(ItemWorkerTest, ASecondSourceNamingTheSameDescriptionFindsItsNamesTaken)
{
    only({Option::DownloadDetailImages});
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    const std::vector<std::string> sources{kImg + "p1.jpg", kImg + "p2.gif"};
    h.server.serve(kItem,
                   "<script>g_config.dynamicScript(\"" + descAddress +
                       "\");\n"
                       "var c={\"descUrl\":\"" +
                       descAddress + "\"};</script>",
                   200, "text/html");
    h.server.serve(descAddress, descriptionScript(descriptionBody(sources)), 200, "text/plain");
    servePicture(sources[0], "jpg-1");
    servePicture(sources[1], "gif-2");

    ASSERT_TRUE(h.run(kItem));

    const fs::path folder = item() / "宝贝描述";
    EXPECT_EQ(tree(folder), (std::vector<std::string>{"A0.jpg", "A1.gif", "详情.html"}));
    const std::string page =
        cleanedBody({localUrl(folder / "A0.jpg"), localUrl(folder / "A1.gif")});
    EXPECT_EQ(readFile(folder / "详情.html"), page);
    EXPECT_EQ(h.model.text(Control::ScratchBox), page);
    // The description text is fetched for each source that names it, while its pictures are
    // fetched once. The log still lists the picture addresses for both passes.
    EXPECT_EQ(h.server.hits(descAddress), 2);
    EXPECT_EQ(h.server.hits(sources[0]), 1);
    EXPECT_EQ(h.model.text(Control::LogBox),
              logOf({sources[0], sources[1], sources[0], sources[1]}));
}

// Combines a source whose names start at A0 with one whose names start at A1. The single picture
// of the first takes A0, so the two of the other, A1 and A2, do not collide with it.
TEST_F(ItemWorkerTest, ALaterSourceAddsItsRewritesToThePageAnEarlierOneWrote)
{
    only({Option::DownloadDetailImages});
    const std::string first = "http://dsc.taobaocdn.com/i1/desc/first";
    const std::string third = "http://dsc.taobaocdn.com/i1/desc/third";
    h.server.serve(kItem,
                   "<script>g_config.dynamicScript(\"" + first +
                       "\");</script>"
                       "<div data-tfs-url=\"" +
                       third + "\"></div>",
                   200, "text/html");
    h.server.serve(first, descriptionScript(descriptionBody({kImg + "x1.jpg"})), 200);
    h.server.serve(third, descriptionScript(descriptionBody({kImg + "y1.jpg", kImg + "y2.png"})),
                   200);
    servePicture(kImg + "x1.jpg", "x1");
    servePicture(kImg + "y1.jpg", "y1");
    servePicture(kImg + "y2.png", "y2");

    ASSERT_TRUE(h.run(kItem));

    const fs::path folder = item() / "宝贝描述";
    EXPECT_EQ(tree(folder), (std::vector<std::string>{"A0.jpg", "A1.jpg", "A2.png", "详情.html"}));
    EXPECT_EQ(readFile(folder / "A0.jpg"), "x1");
    EXPECT_EQ(readFile(folder / "A1.jpg"), "y1");
    EXPECT_EQ(readFile(folder / "A2.png"), "y2");
    // The third source starts from the first one's page, which does not name its pictures.
    const std::string page = cleanedBody({localUrl(folder / "A0.jpg")});
    EXPECT_EQ(readFile(folder / "详情.html"), page);
    EXPECT_EQ(h.model.text(Control::ScratchBox), page);
    // The value 60 belongs to the data-tfs-url source, as in the third layout above.
    EXPECT_EQ(h.progress(), (std::vector<int>{1, 20, 25, 50, 60, 70, 100, 0}));
}

TEST_F(ItemWorkerTest, StyleSheetPicturesAreNumberedPerSheet)
{
    only({Option::DownloadOtherImages});
    const std::string css = "http://shop.example.com/deco/item.css";
    const std::string moreCss = "http://shop.example.com/deco/more.css";
    h.server.serve(kItem,
                   "<link rel=\"stylesheet\" href=\"" + css +
                       "\">\n"
                       "<script src=\"http://assets.alicdn.com/s/kissy.js\"></script>\n"
                       "<link rel=\"stylesheet\" href=\"" +
                       moreCss + "\">\n",
                   200, "text/html");
    h.server.serve(css,
                   ".a{background:url(http://img.alicdn.com/s/bg.jpg)}\n"
                   ".b{background:url(\"http://img.alicdn.com/s/top.png\")}\n"
                   ".c{background:url(https://img.alicdn.com/s/secure.gif)}\n"
                   ".d{background:url(/s/relative.gif)}\n"
                   "@font-face{src:url(http://img.alicdn.com/s/font.woff)}\n",
                   200, "text/css");
    h.server.serve(moreCss, ".e{background:url(http://img.alicdn.com/s/other.jpg)}", 200,
                   "text/css");
    servePicture("http://img.alicdn.com/s/bg.jpg", "jpg-bg");
    servePicture("http://img.alicdn.com/s/top.png", "png-top");
    servePicture("http://img.alicdn.com/s/other.jpg", "jpg-other");

    ASSERT_TRUE(h.run(kItem));

    EXPECT_EQ(
        tree(h.batchFolder()),
        (std::vector<std::string>{"123_岚舟淘图/", "123_岚舟淘图/其他图片/",
                                  "123_岚舟淘图/其他图片/1.jpg", "123_岚舟淘图/其他图片/2.png"}));
    EXPECT_EQ(readFile(item() / "其他图片" / "1.jpg"), "jpg-bg");
    EXPECT_EQ(readFile(item() / "其他图片" / "2.png"), "png-top");
    // The second sheet's first picture is named 1.jpg again and skipped.
    EXPECT_EQ(h.server.hits("http://img.alicdn.com/s/other.jpg"), 0);
    // The https picture is taken like the others (not served here, so its fetch fails and its
    // number stays unused); the relative one is not.
    const std::string secure = "https://img.alicdn.com/s/secure.gif";
    EXPECT_EQ(h.model.text(Control::LogBox),
              logOf({"http://img.alicdn.com/s/bg.jpg", "http://img.alicdn.com/s/top.png", secure}) +
                  gbk("下载失败：") + secure + gbk("（连接中断）") + "\r\n" +
                  logOf({"http://img.alicdn.com/s/other.jpg"}));
    // Sheets at page positions 1 and 3: 90 + 1, then 91 + 3.
    EXPECT_EQ(h.progress(), (std::vector<int>{1, 90, 91, 94, 100, 0}));
    EXPECT_EQ(h.changes(Control::StyleSheetBox), 2);
    EXPECT_EQ(h.model.text(Control::StyleSheetBox), "");
    EXPECT_EQ(h.server.hits(kItem), 1);
}

// The site's own combo sheets carry its interface sprites: skipped by the sites table, taken
// with every picture asked for; the shop's decoration sheet is taken either way.
TEST_F(ItemWorkerTest, TheSitesOwnStyleSheetsAreSkipped)
{
    // Both settings run the same page, so the difference in hits comes from AllPictures alone.
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        // Hides the fixture's harness on purpose: each round needs its own server, as the hit
        // counts below would otherwise add up over the two rounds.
        ItemHarness h;
        for (Option o : {Option::DownloadMainImages, Option::DownloadDetailImages})
            h.model.setChecked(o, false);
        h.model.setChecked(Option::AllPictures, all);
        // A combo address joins several sheets in one request after the double question mark. It
        // has to be handled as one address, the comma included.
        const std::string site = "http://g.alicdn.com/??tb/item/1.0/index.css,tb/global/g.css";
        const std::string shop = "http://shop.example.com/deco/shop.css";
        h.server.serve(kItem,
                       "<link rel=\"stylesheet\" href=\"" + site +
                           "\"><link rel=\"stylesheet\" "
                           "href=\"" +
                           shop + "\">",
                       200, "text/html");
        h.server.serve(site, ".s{background:url(http://img.alicdn.com/tps/sprite.png)}", 200,
                       "text/css");
        h.server.serve(shop, ".b{background:url(http://img.alicdn.com/imgextra/banner.jpg)}", 200,
                       "text/css");
        // Answers each picture request, so no fetch fails here and the hit counts show just which
        // addresses the worker chose.
        h.server.servePicturesForAnyAddress();
        ASSERT_TRUE(h.run(kItem));
        EXPECT_EQ(h.server.hits(site), all ? 1 : 0);
        EXPECT_EQ(h.server.hits("http://img.alicdn.com/tps/sprite.png"), all ? 1 : 0);
        // The decoration sheet and its picture are the control group: they must be fetched in both
        // rounds, which shows that skipping the site's sheet does not stop the step.
        EXPECT_EQ(h.server.hits(shop), 1);
        EXPECT_EQ(h.server.hits("http://img.alicdn.com/imgextra/banner.jpg"), 1);
    }
}

TEST_F(ItemWorkerTest, WithoutSmartFoldersEveryPictureLandsInTheBatchFolderUnderItsAddressName)
{
    // Every address as it comes, repeated ones included.
    h.model.setChecked(Option::AllPictures, true);
    // With this option off the three steps write straight into the batch folder, and the last part
    // of the address becomes the file name. Equal names then mean an existing file, not a new
    // number.
    h.model.setChecked(Option::SmartFolders, false);
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    const std::string css = "http://assets.alicdn.com/s/item.css";
    h.server.serve(kItem,
                   "<title>never taken</title>\n"
                   "<img src=\"" +
                       kImg +
                       "a.jpg_60x60.jpg\">\n"
                       "<img src=\"" +
                       kImg +
                       "g.jpg?x.png\">\n"
                       "<img src=\"" +
                       kImg +
                       "a.jpg_60x60.jpg\">\n"
                       "<script>var c={\"descUrl\":\"" +
                       descAddress +
                       "\"};</script>\n"
                       "<link rel=\"stylesheet\" href=\"" +
                       css + "\">\n",
                   200, "text/html");
    const std::vector<std::string> described{kImg + "d1.jpg", kImg + "d2.gif"};
    h.server.serve(descAddress, descriptionScript(descriptionBody(described)), 200);
    h.server.serve(css, ".a{background:url(http://img.alicdn.com/s/bg.jpg)}", 200, "text/css");
    servePicture(kImg + "a.jpg", "jpg-a");
    servePicture(kImg + "g.jpg?x.png", "jpg-png-g");
    servePicture(kImg + "d1.jpg", "jpg-d1");
    servePicture(kImg + "d2.gif", "gif-d2");
    servePicture("http://img.alicdn.com/s/bg.jpg", "jpg-bg");

    ASSERT_TRUE(h.run(kItem));

    // Five files and nothing else: no item folder, no record with the title and no description
    // page. The query stays in the name, so g.jpg?x.png is kept whole.
    EXPECT_EQ(tree(h.batchFolder()),
              (std::vector<std::string>{"a.jpg", "bg.jpg", "d1.jpg", "d2.gif", "g.jpg?x.png"}));
    EXPECT_EQ(readFile(h.batchFolder() / "a.jpg"), "jpg-a");
    EXPECT_EQ(readFile(h.batchFolder() / "g.jpg?x.png"), "jpg-png-g");
    EXPECT_EQ(readFile(h.batchFolder() / "d2.gif"), "gif-d2");
    EXPECT_EQ(readFile(h.batchFolder() / "bg.jpg"), "jpg-bg");
    // Logged every time, fetched once: the second turn finds the file present and says so, with
    // the item it came from.
    auto taken = [](const std::string& name) {
        return gbk("已存在，跳过：") + name + gbk("（来自 ") + kItem + gbk("）");
    };
    EXPECT_EQ(h.model.text(Control::LogBox),
              logOf({kImg + "a.jpg", kImg + "g.jpg?x.png", kImg + "g.jpg?x.png",
                     taken("g.jpg?x.png"), kImg + "a.jpg", taken("a.jpg"), kImg + "d1.jpg",
                     kImg + "d2.gif", "http://img.alicdn.com/s/bg.jpg"}));
    EXPECT_EQ(h.server.hits(kImg + "a.jpg"), 1);
    // One skip for g.jpg?x.png, accepted a second time for its other extension, and one for the
    // repeated a.jpg.
    EXPECT_EQ(h.driver.skipped(), 2);
    // The cleaned description still reaches the scratch box, but with its original addresses:
    // without the description folder there is no local page to point at files.
    EXPECT_EQ(h.model.text(Control::ScratchBox), cleanedBody(described));
}

TEST_F(ItemWorkerTest, NamesThatLookLikePatternsAreFetched)
{
    // The existence check reads a name from an address literally: "*.jpg" is not "any .jpg".
    h.model.setChecked(Option::SmartFolders, false);
    only({Option::DownloadMainImages});
    // The order matters. Once a.jpg is on disk, both "*.jpg" and "[ab].jpg" would match it if they
    // were read as patterns, and those two pictures would be skipped as already present.
    const std::vector<std::string> names{"a.jpg", "*.jpg", "[ab].jpg"};
    std::string page;
    for (const auto& name : names) {
        page += "<img src=\"" + kImg + name + "\">";
        servePicture(kImg + name, "jpg-" + name);
    }
    h.server.serve(kItem, page, 200, "text/html");

    ASSERT_TRUE(h.run(kItem));

    for (const auto& name : names)
        EXPECT_EQ(readFile(h.batchFolder() / name), "jpg-" + name) << name;
    EXPECT_EQ(h.driver.filesWritten(), 3);
}

// A page that cannot be written must not be reported as a failed download, and the picture saved
// beside it must survive.
TEST_F(ItemWorkerTest, AFailedWriteOfTheDescriptionPageIsLoggedAndCountedApart)
{
    only({Option::DownloadDetailImages});
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    h.server.serve(kItem, "<script>var c={\"descUrl\":\"" + descAddress + "\"};</script>", 200,
                   "text/html");
    h.server.serve(descAddress, descriptionScript(descriptionBody({kImg + "d1.jpg"})), 200);
    servePicture(kImg + "d1.jpg", "jpg-d1");
    // Something the page cannot replace stands where it goes when the step begins.
    h.onChange([&](Control control) {
        // Reacts to the status text that announces the description step, so the obstacle is in
        // place before the page is written. It is a folder with the page's name, which a regular
        // file cannot replace.
        if (control == Control::StatusLabel &&
            h.model.text(Control::StatusLabel).find(gbk("正在下载宝贝描述中")) != std::string::npos)
            fs::create_directories(item() / "宝贝描述" / "详情.html");
    });

    ASSERT_TRUE(h.run(kItem));

    EXPECT_EQ(readFile(item() / "宝贝描述" / "A0.jpg"), "jpg-d1");
    // The log is GBK and the path UTF-8, so the log is converted before the search. The conversion
    // is lossy, which does no harm to a text that is merely searched.
    const std::string log = runtime::GbkToUtf8Lossy(h.model.text(Control::LogBox));
    const std::string expected = "写入失败：" + (item() / "宝贝描述" / "详情.html").string() + "（";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    // The two kinds of failure have their own wording and their own counters. The single file
    // counted as written is the picture.
    EXPECT_EQ(log.find("下载失败"), std::string::npos) << log;
    EXPECT_EQ(h.driver.writesFailed(), 1);
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
    EXPECT_EQ(h.driver.filesWritten(), 1);
}

TEST_F(ItemWorkerTest, AVeryLongTitleStillMakesAFolder)
{
    h.model.setChecked(Option::ShowItemTitle, true);
    only({Option::DownloadMainImages});
    std::string title;
    // 120 characters of three bytes each make 360 bytes in UTF-8, more than the 255 bytes that
    // common file systems allow for one name.
    for (int i = 0; i < 120; ++i)
        title += "长";
    h.server.serve(kItem, gbk("<title>" + title + "</title>") + "<img src=\"" + kImg + "a.jpg\">",
                   200, "text/html");
    servePicture(kImg + "a.jpg", "jpg-a");

    ASSERT_TRUE(h.run(kItem));

    std::vector<std::string> folders = tree(h.batchFolder());
    ASSERT_FALSE(folders.empty());
    // The item folder sorts before its contents, so it is the first entry; the cut removes the
    // slash that tree() adds. The exact length is left open, as the checks ask for the right
    // beginning and a size within the limit.
    const std::string folder = folders.front().substr(0, folders.front().size() - 1);
    EXPECT_EQ(folder.rfind("123_岚舟淘图_长长", 0), 0u) << folder;
    EXPECT_LE(folder.size(), runtime::kMaxNameBytes);
    EXPECT_EQ(readFile(h.batchFolder() / folder / "主图及属性图" / "1.jpg"), "jpg-a");
    EXPECT_EQ(h.driver.fetchesFailed(), 0);
    EXPECT_EQ(h.driver.writesFailed(), 0);
}

TEST_F(ItemWorkerTest, ControlBytesFromAPageAreLoggedEscaped)
{
    only({Option::DownloadMainImages});
    // Holds the bytes 0x1B and 0x07, which a terminal would take as commands. The address is not
    // served, so it reaches the log through the failure line as well.
    h.server.serve(kItem, "<img src=\"" + kImg + "e\x1b]0;owned\x07\x1b[2J.jpg\">", 200,
                   "text/html");

    ASSERT_TRUE(h.run(kItem));

    const std::string log = h.model.text(Control::LogBox);
    // The escaped form is visible text: a backslash, an x and two capital hex digits. The ordinary
    // characters between the control bytes stay as they are.
    EXPECT_NE(log.find(kImg + "e\\x1B]0;owned\\x07\\x1B[2J.jpg"), std::string::npos) << log;
    // CR and LF are allowed because they end the log lines. The cast is needed where char is
    // signed: the GBK bytes of the failure text would be negative there and fail the comparison.
    for (char c : log)
        EXPECT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// Letter and digit names cover 26 times 10 = 260 pictures. This goes past that number and checks
// that the later ones still get names of their own.
TEST_F(ItemWorkerTest, DescriptionPicturesPastTheAlphabetAreAllSaved)
{
    only({Option::DownloadDetailImages});
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    h.server.serve(kItem, "<script>var c={\"descUrl\":\"" + descAddress + "\"};</script>", 200,
                   "text/html");
    std::vector<std::string> described;
    for (int i = 1; i <= 310; ++i) {
        described.push_back(kImg + "p" + std::to_string(i) + ".jpg");
        servePicture(described.back(), "jpg-" + std::to_string(i));
    }
    h.server.serve(descAddress, descriptionScript(descriptionBody(described)), 200);

    ASSERT_TRUE(h.run(kItem));

    const fs::path folder = item() / "宝贝描述";
    EXPECT_EQ(tree(folder).size(), 311u); // every picture and the page
    // The 260th picture has index 259, letter 25 and digit 9, so it takes the last regular name.
    // The two later names checked here use the picture's place in the page after the Z: the 271st
    // is Z271, the 301st is Z301.
    EXPECT_EQ(readFile(folder / "Z9.jpg"), "jpg-260");
    EXPECT_EQ(readFile(folder / "Z271.jpg"), "jpg-271");
    EXPECT_EQ(readFile(folder / "Z301.jpg"), "jpg-301");
    EXPECT_EQ(h.driver.filesWritten(), 310);
}

// Covers two kinds of failure, a 404 answer and a successful answer with an empty body. Neither
// leaves a file, and the pictures after them keep the names they would have had anyway.
TEST_F(ItemWorkerTest, AFailedPictureIsNotWrittenButKeepsItsNumber)
{
    only({Option::DownloadMainImages, Option::DownloadDetailImages});
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    h.server.serve(kItem,
                   "<img src=\"" + kImg + "a.jpg\"><img src=\"" + kImg +
                       "gone.jpg\">"
                       "<img src=\"" +
                       kImg +
                       "c.jpg\">"
                       "<script>var c={\"descUrl\":\"" +
                       descAddress + "\"};</script>",
                   200, "text/html");
    const std::vector<std::string> described{kImg + "d1.jpg", kImg + "lost.jpg", kImg + "d3.jpg"};
    h.server.serve(descAddress, descriptionScript(descriptionBody(described)), 200);
    servePicture(kImg + "a.jpg", "jpg-a");
    h.server.serve(kImg + "gone.jpg", "not here", 404, "text/html");
    servePicture(kImg + "c.jpg", "jpg-c");
    servePicture(kImg + "d1.jpg", "jpg-d1");
    h.server.serve(kImg + "lost.jpg", "", 200, "image/jpeg");
    servePicture(kImg + "d3.jpg", "jpg-d3");

    ASSERT_TRUE(h.run(kItem));

    // The gaps are the point: 2.jpg is absent for gone.jpg and A1.jpg for lost.jpg. Closing them
    // would give a later run other names for the same pictures.
    EXPECT_EQ(tree(item()),
              (std::vector<std::string>{"主图及属性图/", "主图及属性图/1.jpg", "主图及属性图/3.jpg",
                                        "宝贝描述/", "宝贝描述/A0.jpg", "宝贝描述/A2.jpg",
                                        "宝贝描述/详情.html", "淘图记录.txt"}));
    EXPECT_EQ(readFile(item() / "主图及属性图" / "3.jpg"), "jpg-c");
    // Each failure line says why after the address.
    const std::string failed = gbk("下载失败：");
    EXPECT_EQ(
        h.model.text(Control::LogBox),
        logOf({kImg + "a.jpg", kImg + "gone.jpg", failed + kImg + "gone.jpg" + gbk("（HTTP 404）"),
               kImg + "c.jpg", kImg + "d1.jpg", kImg + "lost.jpg",
               failed + kImg + "lost.jpg" + gbk("（内容为空）"), kImg + "d3.jpg"}));
    // The failed picture keeps its marketplace address in the local page.
    const fs::path folder = item() / "宝贝描述";
    EXPECT_EQ(
        readFile(folder / "详情.html"),
        cleanedBody({localUrl(folder / "A0.jpg"), kImg + "lost.jpg", localUrl(folder / "A2.jpg")}));
    // Two pictures from the page and two from the description. The counter runs on across the
    // steps, and a failed picture does not move it.
    std::vector<std::string> counters = countUpTo(4);
    counters.push_back(app::texts().counterIdle);
    EXPECT_EQ(h.texts(Control::CounterLabel), counters);
    EXPECT_EQ(h.driver.filesWritten(), 4);
    EXPECT_EQ(h.driver.fetchesFailed(), 2);
}

// Calls the description step directly, twice with the same job, which a complete run would not
// allow without also repeating the other steps.
TEST_F(ItemWorkerTest, ALaterDescriptionRunIntoTheSameFolderFillsTheGapOfAFailedPicture)
{
    TempFolder folder;
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    batch::LineRun run(h.model, 1, kItem, "1/1");
    const batch::BatchContext context(h.driver);
    item::ItemJob job(context, run);
    job.address = kItem;
    job.folderName = "123";
    // The path is GBK and carries its closing slash, so a subfolder's name can be added to it
    // directly.
    job.itemPath = gbk(folder.str()) + "/";
    job.pageText = "{\"descUrl\":\"" + descAddress + "\"}";
    const std::vector<std::string> described{kImg + "a.jpg", kImg + "b.jpg", kImg + "c.jpg"};
    h.server.serve(descAddress, descriptionScript(descriptionBody(described)), 200);
    servePicture(kImg + "a.jpg", "jpg-a");
    // Makes the middle picture fail in the first pass, which leaves A1.jpg free between A0.jpg and
    // A2.jpg.
    h.server.serve(kImg + "b.jpg", "busy", 503, "text/plain");
    servePicture(kImg + "c.jpg", "jpg-c");

    item::saveDescriptionPictures(job);
    const fs::path pictures = folder.path() / "宝贝描述";
    EXPECT_EQ(tree(pictures), (std::vector<std::string>{"A0.jpg", "A2.jpg", "详情.html"}));

    servePicture(kImg + "b.jpg", "jpg-b");
    // Set back by hand so that the 1 expected below counts the second pass alone, without the two
    // files of the first.
    job.newFileCount = 0;
    item::saveDescriptionPictures(job);
    EXPECT_EQ(tree(pictures),
              (std::vector<std::string>{"A0.jpg", "A1.jpg", "A2.jpg", "详情.html"}));
    EXPECT_EQ(readFile(pictures / "A1.jpg"), "jpg-b");
    EXPECT_EQ(job.newFileCount, 1);
    // Still one after two passes: a name found on disk is enough to leave the picture unfetched.
    EXPECT_EQ(h.server.hits(kImg + "a.jpg"), 1);
    // The second run starts from the first run's page and points the filled gap at its file.
    EXPECT_EQ(readFile(pictures / "详情.html"),
              cleanedBody({localUrl(pictures / "A0.jpg"), localUrl(pictures / "A1.jpg"),
                           localUrl(pictures / "A2.jpg")}));
}

// Calls the main-picture step with a prepared folder and ready-made matches, so no page has to be
// fetched or searched.
TEST_F(ItemWorkerTest, MainPicturesWhoseNumberedNameExistsAreSkippedAndTheNumberAdvances)
{
    TempFolder folder;
    fs::create_directory(folder.path() / "主图及属性图");
    // The content differs from what the server offers for a.jpg, so an overwritten file would be
    // noticed below.
    ASSERT_TRUE(runtime::FileWriteAll(gbk((folder.path() / "主图及属性图" / "1.jpg").string()),
                                      {"earlier"}));
    batch::LineRun run(h.model, 1, kItem, "1/1");
    const batch::BatchContext context(h.driver);
    item::ItemJob job(context, run);
    job.address = kItem;
    job.folderName = "123";
    job.itemPath = gbk(folder.str()) + "/";
    // The matches are given with the quote that follows the address in the markup. The step has to
    // remove it, as the log lists the bare addresses.
    job.pageMatches = {kImg + "a.jpg\"", kImg + "b.jpg\""};
    servePicture(kImg + "a.jpg", "jpg-a");
    servePicture(kImg + "b.jpg", "jpg-b");

    item::saveMainPictures(job);

    // A picture's name follows its place in the page: the first finds 1.jpg taken, the second is
    // still 2.jpg.
    EXPECT_EQ(tree(folder.path() / "主图及属性图"), (std::vector<std::string>{"1.jpg", "2.jpg"}));
    EXPECT_EQ(readFile(folder.path() / "主图及属性图" / "1.jpg"), "earlier");
    EXPECT_EQ(readFile(folder.path() / "主图及属性图" / "2.jpg"), "jpg-b");
    EXPECT_EQ(h.server.hits(kImg + "a.jpg"), 0);
    EXPECT_EQ(h.model.text(Control::LogBox), logOf({kImg + "a.jpg", kImg + "b.jpg"}));
    // The job has no title, so its line in the record is empty and the file begins with the line
    // end.
    EXPECT_EQ(readFile(folder.path() / "淘图记录.txt"), "\r\n" + kItem);
    EXPECT_EQ(h.driver.skipped(), 1);
}

// A re-run into a folder that holds some of the pictures fetches exactly the missing ones, each
// under the name of its place, in each numbered step.
TEST_F(ItemWorkerTest, ARerunFetchesOnlyTheMissingPicturesUnderTheirOwnNames)
{
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/123";
    // A shop's decoration sheet: the site's own are not read.
    const std::string css = "http://shop.example.com/deco/item.css";
    const std::vector<std::string> main{kImg + "m1.jpg", kImg + "m2.jpg", kImg + "m3.jpg"};
    const std::vector<std::string> described{kImg + "d1.jpg", kImg + "d2.jpg", kImg + "d3.jpg"};
    std::string page;
    for (const auto& address : main)
        page += "<img src=\"" + address + "\">";
    // The data-tfs-url form makes the description names start at A1, which is why the picture
    // prepared as already present is called A1.jpg and not A0.jpg.
    page += "<div data-tfs-url=\"" + descAddress + "\"></div><link href=\"" + css + "\">";
    h.server.serve(kItem, page, 200, "text/html");
    h.server.serve(descAddress, descriptionScript(descriptionBody(described)), 200);
    h.server.serve(css,
                   ".a{background:url(http://img.alicdn.com/s/1.jpg)}"
                   ".b{background:url(http://img.alicdn.com/s/2.jpg)}"
                   ".c{background:url(http://img.alicdn.com/s/3.jpg)}",
                   200, "text/css");
    for (const auto& address : main)
        servePicture(address, "new");
    for (const auto& address : described)
        servePicture(address, "new");
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        servePicture(std::string("http://img.alicdn.com/s/") + name, "new");

    // The folders as an earlier run left them: the first picture of each step is there.
    const fs::path batch = h.root.path() / "earlier";
    const fs::path itemFolder = batch / "123_岚舟淘图";
    // One old file for each step, under the name that the step's first picture would take. Its
    // content "old" against the served "new" tells later whether it was left alone.
    for (const auto& [sub, name] : std::vector<std::pair<std::string, std::string>>{
             {"主图及属性图", "1.jpg"}, {"宝贝描述", "A1.jpg"}, {"其他图片", "1.jpg"}}) {
        fs::create_directories(itemFolder / sub);
        std::ofstream(itemFolder / sub / name) << "old";
    }
    // Gives the run the prepared folder's name. Without it the pictures would land in another
    // batch folder, where nothing is present and nothing could be skipped.
    h.driver.setBatchFolderName("earlier");

    ASSERT_TRUE(h.run(kItem));

    EXPECT_EQ(h.batchFolder(), batch);
    for (const char* sub : {"主图及属性图", "其他图片"}) {
        EXPECT_EQ(tree(itemFolder / sub), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
        EXPECT_EQ(readFile(itemFolder / sub / "1.jpg"), "old");
        EXPECT_EQ(readFile(itemFolder / sub / "3.jpg"), "new");
    }
    const fs::path pictures = itemFolder / "宝贝描述";
    EXPECT_EQ(tree(pictures),
              (std::vector<std::string>{"A1.jpg", "A2.jpg", "A3.jpg", "详情.html"}));
    EXPECT_EQ(readFile(pictures / "A1.jpg"), "old");
    // Hit counts cannot be negative, so a sum of zero means that none of the three present
    // pictures was fetched.
    EXPECT_EQ(h.server.hits(main[0]) + h.server.hits(described[0]) +
                  h.server.hits("http://img.alicdn.com/s/1.jpg"),
              0);
    // Three steps with two missing pictures each make six files; the one present in each step
    // makes three skips.
    EXPECT_EQ(h.driver.filesWritten(), 6);
    EXPECT_EQ(h.driver.skipped(), 3);
    // The page points at the picture that was already there as at the fresh ones.
    EXPECT_EQ(readFile(pictures / "详情.html"),
              cleanedBody({localUrl(pictures / "A1.jpg"), localUrl(pictures / "A2.jpg"),
                           localUrl(pictures / "A3.jpg")}));
}

// The first of two items fails at its page. The run must still finish that item, go on with the
// next one and leave the button enabled.
TEST_F(ItemWorkerTest, APageThatCannotBeFetchedStillHandsBack)
{
    const std::string missing = "http://item.taobao.com/item.htm?id=404";
    const std::string next = "http://item.taobao.com/item.htm?id=5";
    h.server.serve(missing, "", 404, "text/html");
    h.server.serve(next, "<img src=\"" + kImg + "a.jpg\">", 200, "text/html");
    servePicture(kImg + "a.jpg", "jpg-a");

    ASSERT_TRUE(h.run(missing + "\r\n" + next));

    // The item without a page still gets its record and two empty picture folders, but no folder
    // for other pictures, unlike the item after it.
    EXPECT_EQ(tree(h.batchFolder()),
              (std::vector<std::string>{"404_岚舟淘图/", "404_岚舟淘图/主图及属性图/",
                                        "404_岚舟淘图/宝贝描述/", "404_岚舟淘图/淘图记录.txt",
                                        "5_岚舟淘图/", "5_岚舟淘图/主图及属性图/",
                                        "5_岚舟淘图/主图及属性图/1.jpg", "5_岚舟淘图/其他图片/",
                                        "5_岚舟淘图/宝贝描述/", "5_岚舟淘图/淘图记录.txt"}));
    // No title was taken: the record begins with its line end.
    EXPECT_EQ(readFile(item("404_岚舟淘图") / "淘图记录.txt"), "\r\n" + missing);
    EXPECT_EQ(h.model.text(Control::StatusLabel), gbk("（2/2）全部下载完毕！"));
    // The failed page is logged and counted, so the batch does not report complete success.
    EXPECT_EQ(h.model.text(Control::LogBox)
                  .rfind(gbk("下载失败：") + missing + gbk("（HTTP 404）\r\n"), 0),
              0u);
    EXPECT_EQ(h.driver.fetchesFailed(), 1);
    EXPECT_EQ(h.driver.filesWritten(), 1);
    // The failed item passes the same milestones as the good one, so the full sequence appears
    // twice, each time with the reset to 0.
    EXPECT_EQ(h.progress(), (std::vector<int>{1, 10, 20, 25, 50, 70, 90, 100, 0, 1, 10, 20, 25, 50,
                                              70, 90, 100, 0}));
    EXPECT_TRUE(h.model.enabled(Control::DownloadButton));
}

TEST_F(ItemWorkerTest, AnItemWithoutDescriptionDoesNotInheritThePreviousOne)
{
    only({Option::DownloadDetailImages});
    const std::string first = "http://item.taobao.com/item.htm?id=1";
    const std::string second = "http://item.taobao.com/item.htm?id=2";
    const std::string descAddress = "http://dsc.taobaocdn.com/i1/desc/1";
    h.server.serve(first, "<script>var c={\"descUrl\":\"" + descAddress + "\"};</script>", 200);
    h.server.serve(second, "<p>no description named here</p>", 200);
    // A description without pictures is valid. Its text is still cleaned and saved as a page,
    // which gives the second item something it could wrongly take over.
    h.server.serve(descAddress, descriptionScript(descriptionBody({})), 200);

    ASSERT_TRUE(h.run(first + "\r\n" + second));

    EXPECT_EQ(readFile(item("1_岚舟淘图") / "宝贝描述" / "详情.html"), cleanedBody({}));
    // The history shows that the box did hold the first item's text. Without this, the empty box
    // at the end would prove nothing about it being cleared.
    std::vector<std::string> scratch = h.texts(Control::ScratchBox);
    EXPECT_NE(std::find(scratch.begin(), scratch.end(), cleanedBody({})), scratch.end());
    EXPECT_EQ(h.model.text(Control::ScratchBox), "");
    EXPECT_FALSE(fs::exists(item("2_岚舟淘图") / "宝贝描述" / "详情.html"));
}

TEST_F(ItemWorkerTest, SmartFoldersIsReadAgainForEachPicture)
{
    only({Option::DownloadMainImages});
    h.server.serve(kItem, "<img src=\"" + kImg + "a.jpg\"><img src=\"" + kImg + "b.png\">", 200);
    servePicture(kImg + "a.jpg", "jpg-a");
    servePicture(kImg + "b.png", "png-b");
    // Unticked after the first picture is logged: the item folder stays, the second picture
    // takes its address name.
    h.onChange([this](Control control) {
        // Fires at the first log change, when the first picture's numbered name is already
        // settled. Later changes set the same value again, which alters nothing.
        if (control == Control::LogBox)
            h.model.setChecked(Option::SmartFolders, false);
    });

    ASSERT_TRUE(h.run(kItem));

    // Both files lie in the item's picture folder, but the second is named after its address: the
    // folder was fixed earlier, the naming is decided per picture.
    EXPECT_EQ(tree(item() / "主图及属性图"), (std::vector<std::string>{"1.jpg", "b.png"}));
}

// The real page was GBK; its saved copy is UTF-8. Characters GBK lacks are dropped, as
// iconv -c does.
std::string utf8ToGbkDroppingTheRest(const std::string& utf8)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // Returns an empty string if the converter is not available. The caller's size check then
    // fails, so the test does not go on with an empty page.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out;
    char buffer[4096];
    // iconv() takes a pointer to non-const char but does not write to the input, so the cast
    // leaves the string unchanged.
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    // Each turn starts with an empty buffer and ends by adding what it produced. A turn ends
    // because the input is used up, the buffer is full or a sequence cannot be converted.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Done before the result is looked at: iconv() may have converted many characters before
        // it stopped, and these would be lost otherwise.
        out.append(buffer, outPtr);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // One unconvertible or broken UTF-8 sequence: skip its lead byte and what follows it.
        unsigned char lead = static_cast<unsigned char>(*in);
        // The lead byte tells the length of a UTF-8 sequence: 0xF0 and above four bytes, 0xE0
        // three, 0xC0 two, anything else one. The skip is thus at least one byte, so the loop
        // moves on even in broken input.
        size_t skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off at the end of the text would otherwise make inLeft wrap around and
        // the loop read past the string.
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return out;
}

// Uses a saved page from the test data folder and is skipped if that file is not there.
TEST_F(ItemWorkerTest, ARealTmallPageFrom2015)
{
    if (auto why = realDataMissing("tmall-item-2015.utf8.html"); !why.empty())
        GTEST_SKIP() << why;
    const std::string html = readFile(realDataFolder() / "tmall-item-2015.utf8.html");
    ASSERT_FALSE(html.empty()) << "the real-data folder is missing";
    const std::string page = utf8ToGbkDroppingTheRest(html);
    // A Chinese character shrinks from three bytes to two, so a good conversion keeps well over
    // half the size. Less than that means that the conversion failed or dropped too much.
    ASSERT_GT(page.size(), html.size() / 2);
    const std::string address = "http://detail.tmall.com/item.htm?id=18959526273";
    h.server.serve(address, page, 200, "text/html; charset=gbk");

    ASSERT_TRUE(h.run(address));

    // Its title loses the Tmall suffix.
    const fs::path folder = item("18959526273_岚舟淘图");
    EXPECT_EQ(readFile(folder / "淘图记录.txt"),
              gbk("AMH男装韩版2015秋装新款修身水洗微弹牛仔裤长裤NZ2508燊") + "\r\n" + address);
    // Its pictures are protocol-relative ("//img.alicdn.com/...") and its description address
    // follows "descUrl\": " with a space; both are now seen, as https addresses at full size
    // (served by the real-page runs, not here).
    const std::string log = h.model.text(Control::LogBox);
    EXPECT_NE(log.find("https://img.alicdn.com/bao/uploaded/i4/"
                       "TB1aKBSIFXXXXXjXXXXXXXXXXXX_!!0-item_pic.jpg\r\n"),
              std::string::npos)
        << log;
    // Pictures are listed in the log when their turn comes, but a description's address shows up
    // there just through its failure line, so finding it proves that the worker recognised it and
    // tried to fetch it.
    EXPECT_NE(log.find("https://dsc.taobaocdn.com/i6/181/590/18959526273/"), std::string::npos);
    // The thumbnail suffix must have been removed before the addresses were logged.
    EXPECT_EQ(log.find("_60x60q90.jpg"), std::string::npos);
    EXPECT_EQ(h.server.hits(address), 1);
    EXPECT_EQ(h.model.text(Control::StatusLabel), gbk("（1/1）全部下载完毕！"));
}

// One item's run, as the window and the disk show it.
struct ItemRunSeen {
    std::string log;
    std::vector<std::string> counters;
    // Relative path to content, with the save root replaced. Folders are not listed.
    std::map<std::string, std::string> files;
    int written = 0;
    int failed = 0;
    int skipped = 0;
};

ItemRunSeen runItemWithJobs(int jobs, bool flat)
{
    ItemHarness h;
    FetchScope scope(h.driver.webSession(), jobs, 2);
    h.server.setLatency(std::chrono::milliseconds(0), std::chrono::milliseconds(20), 3);
    std::string page = "<title>Coat</title>";
    for (int p = 1; p <= 8; ++p)
        page += "<img src=\"" + kImg + "m" + std::to_string(p) + ".jpg\">";
    page += "<img src=\"" + kImg + "busy.jpg\"><img src=\"" + kImg + "m3.jpg\">";
    page += "<script>\"descUrl\":\"http://dsc.taobaocdn.com/d/1.js\"</script>";
    h.server.serve(kItem, page, 200, "text/html");
    h.server.serve("http://dsc.taobaocdn.com/d/1.js",
                   "var desc='<img src=\"http://img.alicdn.com/a/x.jpg\"><img "
                   "src=\"http://img.alicdn.com/b/x.jpg\"><img src=\"" +
                       kImg + "m1.jpg\"><img src=\"" + kImg + "d.jpg\">';",
                   200, "text/plain");
    h.server.serve("http://img.alicdn.com/a/x.jpg", "cut", 404, "text/plain");
    h.server.serve(kImg + "busy.jpg", "busy", 503, "text/plain");
    h.server.servePicturesForAnyAddress(3000);
    h.model.setChecked(Option::SmartFolders, !flat);
    // The description page names its pictures by path: the two runs share the folder's name.
    h.driver.setBatchFolderName("run");
    EXPECT_TRUE(h.run(kItem));
    ItemRunSeen seen;
    seen.log = h.model.text(Control::LogBox);
    seen.counters = h.texts(Control::CounterLabel);
    // The local description page names the pictures by their place under the save root.
    const std::string root = h.root.str();
    for (const std::string& name : tree(h.batchFolder())) {
        if (name.back() == '/')
            continue;
        std::string bytes = readFile(h.batchFolder() / name);
        for (auto at = bytes.find(root); at != std::string::npos; at = bytes.find(root, at))
            bytes.replace(at, root.size(), "ROOT");
        seen.files[name] = bytes;
    }
    seen.written = h.driver.filesWritten();
    seen.failed = h.driver.fetchesFailed();
    seen.skipped = h.driver.skipped();
    EXPECT_EQ(h.server.hits(kImg + "busy.jpg"), 3);
    return seen;
}

TEST(PicturePlan, ManyAtOnceLeaveTheLogCounterAndFilesOfOneAtATime)
{
    // Both layouts are compared, as the flat one decides by existing file names and the other by
    // numbers, and parallel work could disturb either of them.
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "item folders");
        const ItemRunSeen one = runItemWithJobs(1, flat);
        const ItemRunSeen many = runItemWithJobs(8, flat);
        EXPECT_EQ(many.log, one.log);
        EXPECT_EQ(many.counters, one.counters);
        // Equal sizes, together with each file of the first run being found in the second, mean
        // that both runs left the same set of names.
        ASSERT_EQ(many.files.size(), one.files.size());
        for (const auto& [name, bytes] : one.files) {
            const auto it = many.files.find(name);
            ASSERT_NE(it, many.files.end()) << name;
            // A plain truth check, so that a mismatch prints at most 400 bytes of each side
            // instead of the whole content.
            EXPECT_TRUE(it->second == bytes) << name << "\n"
                                             << it->second.substr(0, 400) << "\n"
                                             << bytes.substr(0, 400);
        }
        EXPECT_EQ(many.written, one.written);
        EXPECT_EQ(many.failed, one.failed);
        EXPECT_EQ(many.skipped, one.skipped);
        // The picture that stayed busy failed after its three tries, and the log says so.
        EXPECT_NE(one.log.find(gbk("HTTP 503，共试3次")), std::string::npos) << one.log;
        // Guards against two runs that agree because both left next to nothing. In the flat folder
        // the ten are m1 to m8, x.jpg and d.jpg.
        EXPECT_GE(one.files.size(), 10u);
    }
}

// One picture named by the page, twice by the description (once in a thumbnail size) and
// behind a lazy-load placeholder: each fetched once, the second name of a file in another
// folder a link to it, the description's repeats pointing at their first name.
TEST(PicturesOncePerItem, EachPictureIsFetchedOnceAndThePlaceholderNever)
{
    for (int jobs : {1, 8}) {
        SCOPED_TRACE(jobs);
        ItemHarness h;
        FetchScope scope(h.driver.webSession(), jobs);
        const std::string p = kImg + "p.jpg";
        const std::string q = kImg + "q.png";
        const std::string lazy = kImg + "lazy.jpg";
        const std::string placeholder = "http://img.alicdn.com/tps/T1BYd_XwFcXXb9RTPq-90-90.png";
        const std::string descAddress = "http://dsc.taobaocdn.com/d/once.js";
        h.server.serve(kItem,
                       "<title>t</title><img src=\"" + p + "\"><script>\"descUrl\":\"" +
                           descAddress + "\"</script>",
                       200, "text/html");
        h.server.serve(descAddress,
                       descriptionScript(descriptionBody({p, p, p + "_240x240.jpg", q}) +
                                         "<img src=\"" + placeholder + "\" data-ks-lazyload=\"" +
                                         lazy + "\">"),
                       200, "text/plain");
        for (const std::string& address : {p, q, lazy, placeholder})
            h.server.serve(address, "bytes of " + address, 200, "image/jpeg");
        h.model.setChecked(Option::DownloadOtherImages, false);
        h.model.setChecked(Option::ExportCsvPackage, false);

        ASSERT_TRUE(h.run(kItem));

        EXPECT_EQ(h.server.hits(p), 1);
        EXPECT_EQ(h.server.hits(p + "_240x240.jpg"), 0);
        EXPECT_EQ(h.server.hits(q), 1);
        EXPECT_EQ(h.server.hits(lazy), 1);
        EXPECT_EQ(h.server.hits(placeholder), 0);
        const fs::path item = h.batchFolder() / "123_岚舟淘图";
        const fs::path description = item / "宝贝描述";
        // The repeats keep their numbers: q is the fourth accepted picture, the lazy one the
        // fifth.
        EXPECT_EQ(tree(description),
                  (std::vector<std::string>{"A0.jpg", "A3.png", "A4.jpg", "详情.html"}));
        EXPECT_EQ(readFile(description / "A0.jpg"), "bytes of " + p);
        EXPECT_TRUE(fs::equivalent(item / "主图及属性图" / "1.jpg", description / "A0.jpg"));
        EXPECT_EQ(readFile(description / "A4.jpg"), "bytes of " + lazy);
        const std::string a0 = localUrl(description / "A0.jpg");
        EXPECT_EQ(readFile(description / "详情.html"),
                  cleanedBody({a0, a0, a0, localUrl(description / "A3.png")}) + "<img src=\"" +
                      localUrl(description / "A4.jpg") + "\">");
        // Every file is counted once, the reused one included, and each address is listed.
        EXPECT_EQ(h.driver.filesWritten(), 4);
        const std::vector<std::string> counters = h.texts(Control::CounterLabel);
        EXPECT_NE(std::find(counters.begin(), counters.end(), counter(4)), counters.end());
        EXPECT_EQ(std::find(counters.begin(), counters.end(), counter(5)), counters.end());
        EXPECT_EQ(h.model.text(Control::LogBox), logOf({p, p, q, lazy}));
    }
}

// Opens once; a wait returns whether it opened within its bound.
class Gate
{
  public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    bool wait(std::chrono::seconds bound)
    {
        std::unique_lock lock(m_mutex);
        return m_opened.wait_for(lock, bound, [this] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// An item whose first main picture answers only once the description's own picture (d1.jpg) has
// been asked for: the description step's pictures are planned, and those it shares with the main
// step wait for it, while that picture is still held. Run in turn, the picture would wait for its
// bound; run beside the description, the description lets it go.
struct HeldPicture {
    const char* name;
    std::vector<std::string> description; // the description's pictures, after kImg
    std::string sheet;                    // the style sheet's picture, after kImg
    int status;                           // how the held picture answers once let go
    int heldHits;                         // requests for the held picture
};

void PrintTo(const HeldPicture& c, std::ostream* os)
{
    *os << c.name;
}

struct HeldRun {
    std::string log;
    std::vector<std::string> counters;
    std::map<std::string, std::string> files;
    std::vector<std::string> tree;
    int written = 0;
    int failed = 0;
    int heldHits = 0;
    bool heldInTime = true; // the held picture was let go before its bound
    // The description's first picture, the style sheet's: links to the first main one.
    bool descriptionLinked = false;
    bool sheetLinked = false;
};

HeldRun runHeldItem(const HeldPicture& c, int jobs)
{
    ItemHarness h;
    FetchScope scope(h.driver.webSession(), jobs);
    const std::string held = kImg + "m1.jpg";
    const std::string descAddress = "http://dsc.taobaocdn.com/d/held.js";
    // Every step has something: the style sheets and the video go on beside the held picture too.
    const std::string css = "http://shop.example.com/deco/held.css";
    const std::string video = "http://cloud.video.taobao.com/play/held.mp4";
    h.server.serve(kItem,
                   "<title>t</title><link rel=\"stylesheet\" href=\"" + css + "\"><img src=\"" +
                       held + "\"><img src=\"" + kImg + "m2.jpg\"><video src=\"" + video +
                       "\"></video><script>\"descUrl\":\"" + descAddress + "\"</script>",
                   200, "text/html");
    h.server.serve(css, ".a{background:url(" + kImg + c.sheet + ")}", 200, "text/css");
    h.server.serve(video, "frames", 200, "video/mp4");
    std::vector<std::string> sources;
    for (const std::string& name : c.description)
        sources.push_back(kImg + name);
    h.server.serve(descAddress, descriptionScript(descriptionBody(sources)), 200, "text/plain");
    Gate described;
    std::atomic<bool> heldInTime{true};
    // One at a time the description comes after the main pictures: nothing to hold there.
    if (jobs == 1)
        described.open();
    h.server.respond(kImg + "d1.jpg", [&](const FixtureServer::Request&) {
        described.open();
        return FixtureServer::Reply{200, "bytes of d1", "image/jpeg", {}};
    });
    h.server.respond(held, [&](const FixtureServer::Request&) {
        if (!described.wait(std::chrono::seconds(20)))
            heldInTime = false;
        return FixtureServer::Reply{c.status, "bytes of m1", "image/jpeg", {}};
    });
    h.server.servePicturesForAnyAddress();
    h.model.setChecked(Option::DownloadVideo, true);
    h.model.setChecked(Option::ExportCsvPackage, false);
    h.driver.setBatchFolderName("run");
    EXPECT_TRUE(h.run(kItem));

    HeldRun seen;
    const std::string root = h.root.str();
    auto withoutRoot = [&](std::string text) {
        for (auto at = text.find(root); at != std::string::npos; at = text.find(root, at))
            text.replace(at, root.size(), "ROOT");
        return text;
    };
    seen.log = withoutRoot(h.model.text(Control::LogBox));
    seen.counters = h.texts(Control::CounterLabel);
    seen.tree = tree(h.batchFolder());
    for (const std::string& name : seen.tree)
        if (name.back() != '/')
            seen.files[name] = withoutRoot(readFile(h.batchFolder() / name));
    seen.written = h.driver.filesWritten();
    seen.failed = h.driver.fetchesFailed();
    seen.heldHits = h.server.hits(held);
    seen.heldInTime = heldInTime;
    const fs::path item = h.batchFolder() / "123_岚舟淘图";
    std::error_code error;
    const fs::path first = item / "主图及属性图" / "1.jpg";
    seen.descriptionLinked = fs::equivalent(first, item / "宝贝描述" / "A0.jpg", error);
    seen.sheetLinked = fs::equivalent(first, item / "其他图片" / "1.jpg", error);
    return seen;
}

class HeldMainPicture : public ::testing::TestWithParam<HeldPicture>
{
};

// The description and its pictures come while a main picture is held back; the item ends with
// the log, the counters and the files of one transfer at a time.
TEST_P(HeldMainPicture, TheDescriptionGoesOnAndEverythingEndsAsInTurn)
{
    const HeldPicture& c = GetParam();
    const HeldRun many = runHeldItem(c, 8);
    const HeldRun one = runHeldItem(c, 1);
    EXPECT_TRUE(many.heldInTime) << "the main picture was still held when its bound ran out";
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.counters, one.counters);
    EXPECT_EQ(many.tree, one.tree);
    EXPECT_EQ(many.files, one.files);
    EXPECT_EQ(many.written, one.written);
    EXPECT_EQ(many.failed, one.failed);
    EXPECT_EQ(many.heldHits, c.heldHits);
    EXPECT_EQ(one.heldHits, c.heldHits);
    EXPECT_EQ(many.descriptionLinked, one.descriptionLinked);
    EXPECT_EQ(many.sheetLinked, one.sheetLinked);
    // Every picture named landed (two main ones, the description's, the style sheet's), but the
    // held one each time it is tried when it fails.
    const std::size_t pictures = 3 + c.description.size() - (c.status == 200 ? 0 : c.heldHits);
    const std::size_t onDisk = static_cast<std::size_t>(
        std::count_if(one.tree.begin(), one.tree.end(),
                      [](const std::string& name) { return name.ends_with(".jpg"); }));
    EXPECT_EQ(onDisk, pictures);
    // A second name of a file counts as a file written, and so does the video.
    EXPECT_EQ(one.written, static_cast<int>(pictures) + 1);
    EXPECT_NE(std::find(one.tree.begin(), one.tree.end(), "123_岚舟淘图/主图视频.mp4"),
              one.tree.end());
    EXPECT_EQ(one.descriptionLinked, c.description.front() == "m1.jpg" && c.status == 200);
    EXPECT_EQ(one.sheetLinked, c.sheet == "m1.jpg" && c.status == 200);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HeldMainPicture,
    ::testing::Values(
        // The description's pictures are its own.
        HeldPicture{"OwnPictures", {"d1.jpg", "d2.jpg"}, "s1.jpg", 200, 1},
        // The description and the style sheet name the held picture: fetched once, its other
        // names links.
        HeldPicture{"SharedPicture", {"m1.jpg", "d1.jpg"}, "m1.jpg", 200, 1},
        // The held picture fails: the other pictures still land, and the description and the
        // style sheet each try the shared one again on their own, as in turn.
        HeldPicture{"FailedSharedPicture", {"m1.jpg", "d1.jpg"}, "m1.jpg", 404, 3}),
    [](const ::testing::TestParamInfo<HeldPicture>& info) { return info.param.name; });

// Where the item folder should go stands a file: every step finds its folder missing, and the log
// tells it once, as in turn, whichever step tried first.
TEST(ItemStepsAtOnce, AnItemFolderThatCannotBeMadeIsToldOnceAsInTurn)
{
    std::vector<std::string> logs;
    std::vector<int> writeFailures;
    for (int jobs : {1, 8}) {
        SCOPED_TRACE(jobs);
        ItemHarness h;
        FetchScope scope(h.driver.webSession(), jobs);
        const std::string descAddress = "http://dsc.taobaocdn.com/d/blocked.js";
        h.server.serve(kItem,
                       "<title>t</title><img src=\"" + kImg + "m1.jpg\"><script>\"descUrl\":\"" +
                           descAddress + "\"</script>",
                       200, "text/html");
        h.server.serve(descAddress, descriptionScript(descriptionBody({kImg + "d1.jpg"})), 200,
                       "text/plain");
        h.server.servePicturesForAnyAddress();
        h.model.setChecked(Option::DownloadOtherImages, false);
        h.model.setChecked(Option::ExportCsvPackage, false);
        h.driver.setBatchFolderName("run");
        fs::create_directories(fs::path(h.root.str()) / "run");
        std::ofstream(fs::path(h.root.str()) / "run" / "123_岚舟淘图") << "in the way";

        ASSERT_TRUE(h.run(kItem));
        std::string log = h.model.text(Control::LogBox);
        for (auto at = log.find(h.root.str()); at != std::string::npos;
             at = log.find(h.root.str(), at))
            log.replace(at, h.root.str().size(), "ROOT");
        logs.push_back(log);
        writeFailures.push_back(h.driver.writesFailed());
        EXPECT_EQ(h.driver.filesWritten(), 0);
    }
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(writeFailures[1], writeFailures[0]);
    // The folder once, and each file meant for it as a failed write: five failures in all.
    const std::string unmade = gbk("无法创建文件夹：ROOT/run/123_岚舟淘图");
    const std::size_t first = logs[0].find(unmade);
    EXPECT_NE(first, std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find(unmade, first + 1), std::string::npos) << logs[0];
    EXPECT_EQ(writeFailures[0], 5);
}

// A pace clock that stands still, so every item page asked for waits from the same moment; the
// waits it is asked for are recorded and return at once.
struct StillPace {
    std::mutex mutex;
    std::vector<long long> waits;
    runtime::PaceClock clock()
    {
        return {[] { return std::chrono::steady_clock::time_point{}; },
                [this](std::chrono::milliseconds wait, const std::atomic<bool>*) {
                    std::lock_guard lock(mutex);
                    waits.push_back(wait.count());
                    return true;
                }};
    }
    std::vector<long long> sorted()
    {
        std::lock_guard lock(mutex);
        std::vector<long long> all = waits;
        std::sort(all.begin(), all.end());
        return all;
    }
};

TEST(ItemPace, ItemPagesOfOneMarketplaceWaitTheirTurnsWhilePicturesDoNot)
{
    for (int jobs : {1, 8}) {
        SCOPED_TRACE(jobs);
        ItemHarness h;
        FetchScope scope(h.driver.webSession(), jobs);
        StillPace pace;
        h.driver.webSession().setPaceClock(pace.clock());
        h.driver.webSession().setPace(
            {std::chrono::milliseconds(1500), std::chrono::milliseconds(1500)});
        h.model.setChecked(Option::DownloadDetailImages, false);
        h.model.setChecked(Option::DownloadOtherImages, false);
        h.server.servePicturesForAnyAddress();
        std::string list;
        for (const std::string id : {"1", "2", "3"}) {
            const std::string item = "http://item.taobao.com/item.htm?id=" + id;
            h.server.serve(
                item, "<img src=\"" + kImg + id + "a.jpg\"><img src=\"" + kImg + id + "b.jpg\">",
                200, "text/html");
            list += item + "\r\n";
        }
        const std::string tmall = "http://detail.tmall.com/item.htm?id=4";
        h.server.serve(tmall, "<img src=\"" + kImg + "4a.jpg\">", 200, "text/html");
        list += tmall + "\r\n";

        ASSERT_TRUE(h.run(list));
        // Three Taobao pages: the first at once, the others a pause after the one before; the
        // Tmall page and the seven pictures never waited.
        EXPECT_EQ(pace.sorted(), (std::vector<long long>{1500, 3000}));
        EXPECT_EQ(h.driver.fetchesFailed(), 0);
        EXPECT_EQ(h.server.hits(kImg + "3b.jpg"), 1);
        EXPECT_EQ(h.server.hits(kImg + "4a.jpg"), 1);

        // A new batch starts at the pace set, waiting on nothing of the last.
        ASSERT_TRUE(h.run(list));
        EXPECT_EQ(pace.sorted(), (std::vector<long long>{1500, 1500, 3000, 3000}));
    }
}

} // namespace
} // namespace taotu::testing
