#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/session.h"
#include "cli/options.h"
#include "fixture/browser_store.h"
#include "fixture/fixture_server.h"
#include "fixture/mtop_fixture.h"
#include "fixture/test_paths.h"
#include "fixture/test_pictures.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/picture_format.h"
#include "runtime/web.h"
#include "sites/sites.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;

// What one run left behind. The status starts at -1, outside the 0 to 255 a process can exit with,
// so a run that did not end by an exit cannot pass for one that returned a code.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Inside single quotes the shell treats nothing as special but
// the quote itself, so a quote closes the string, adds an escaped quote and opens a new string:
// it's becomes 'it'\''s'. An empty text becomes '' and so still reaches the program as an argument
// of its own.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class CliTest : public ::testing::Test
{
  protected:
    // Runs the taotu binary with the arguments, standard input from a file, outside any proxy.
    // environment: more NAME=value settings, after (and over) the proxy ones.
    Outcome taotu(const std::vector<std::string>& args, const std::string& input = "",
                  bool throughFixtureProxy = false,
                  const std::vector<std::string>& environment = {})
    {
        const fs::path in = scratch.path() / "stdin", out = scratch.path() / "stdout",
                       err = scratch.path() / "stderr";
        std::ofstream(in, std::ios::binary) << input;
        std::string command =
            "env -u http_proxy -u HTTP_PROXY -u https_proxy -u no_proxy " +
            std::string(throughFixtureProxy ? "http_proxy=" + quote(server.baseUrl()) +
                                                  " https_proxy=" + quote(server.baseUrl()) + " "
                                            : "");
        for (const auto& setting : environment)
            command += quote(setting) + " ";
        for (const auto& word : launcher)
            command += quote(word) + " ";
        command += quote(program);
        // The tests' items come at once, not at a person's pace, unless a test asks for one.
        const bool paced = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a.rfind("--sleep-requests", 0) == 0;
        });
        for (std::size_t i = 0; i < args.size(); ++i) {
            command += " " + quote(args[i]);
            if (i == 0 && (args[i] == "download" || args[i] == "shop") && !paced)
                command += " --sleep-requests 0";
        }
        command +=
            " <" + quote(in.string()) + " >" + quote(out.string()) + " 2>" + quote(err.string());
        const int raw = std::system(command.c_str());
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.out = readFile(out);
        o.err = readFile(err);
        return o;
    }

    // Expects exactly one entry in the save root. Tests that run twice use this as a check of its
    // own: a rerun with --batch that made a second folder would fail here. With no entry it gives
    // an empty path, and with several it gives whichever the directory listed first, after the
    // failure is recorded.
    fs::path batchFolder()
    {
        std::vector<fs::path> all;
        for (const auto& e : fs::directory_iterator(save.path()))
            all.push_back(e.path());
        // EXPECT and not ASSERT: a fatal gtest check returns without a value, which does not
        // compile in a function that returns one. Hence the fallback in the next line.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? fs::path{} : all.front();
    }

    // The save root is kept apart from the scratch folder so that a test can demand that a refused
    // run left it empty, while the scratch folder already holds the run's stdin, stdout and stderr
    // files.
    TempFolder save;
    TempFolder scratch;
    // Made after the folders, so it is gone (its connection threads joined) before they are
    // removed: a thread still writing to a socket whose number the removal reuses is a race.
    FixtureServer server;
    std::vector<std::string> launcher; // a program that runs taotu, its words before taotu's
    // A member and not a constant, so that a test can put another executable in its place; the
    // wine test points it at the Windows program.
    std::string program = TAOTU_BINARY;
};

// The one entry of folder (a batch folder in a save root), checked to be the only one.
fs::path onlyEntry(const fs::path& folder)
{
    std::vector<fs::path> all;
    for (const auto& e : fs::directory_iterator(folder))
        all.push_back(e.path());
    EXPECT_EQ(all.size(), 1u) << folder;
    return all.empty() ? fs::path{} : all.front();
}

// The simplest batch: three pictures served by the fixture under its own address, so no proxy is
// needed. The batch folder's name is digits followed by the number of addresses, here 3, and the
// progress line for the last address reads 3/3. The summary must name the folder, three new files
// and no failed download.
TEST_F(CliTest, DownloadsAListFileOfPictureAddresses)
{
    server.serve("/a.jpg", "AAA");
    server.serve("/b.png", "BBB");
    server.serve("/c.gif", "CCC");
    const fs::path list = scratch.path() / "urls.txt";
    // A list written on Linux: LF line ends.
    std::ofstream(list) << server.url("/a.jpg") << "\n"
                        << server.url("/b.png") << "\n"
                        << server.url("/c.gif") << "\n";
    const Outcome o = taotu({"download", "--save", save.str(), list.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    const fs::path folder = batchFolder();
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[0-9]+共淘图3个地址")));
    EXPECT_EQ(readFile(folder / "a.jpg"), "AAA");
    EXPECT_EQ(readFile(folder / "b.png"), "BBB");
    EXPECT_EQ(readFile(folder / "c.gif"), "CCC");
    EXPECT_NE(o.out.find("（3/3）全部下载完毕！"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(server.url("/b.png")), std::string::npos);
    EXPECT_NE(o.out.find("批次文件夹：" + folder.string()), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("新下载文件：3"), std::string::npos);
    EXPECT_NE(o.out.find("下载失败：0"), std::string::npos);
}

// The dash stands for standard input. One address read there and two given as arguments make
// three, which is the number in the folder's name. Nothing is served at /gone.jpg, so it answers
// 404; that one failure turns the exit status to 1 while the two other pictures are saved and no
// file is left for the failed one.
TEST_F(CliTest, StandardInputAndArgumentsMakeOneListAndFailuresGiveStatusOne)
{
    server.serve("/in.jpg", "IN");
    server.serve("/arg.jpg", "ARG");
    const Outcome o = taotu(
        {"download", "--save", save.str(), "-", server.url("/arg.jpg"), server.url("/gone.jpg")},
        server.url("/in.jpg") + "\n");
    EXPECT_EQ(o.status, 1) << o.err;
    const fs::path folder = batchFolder();
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[0-9]+共淘图3个地址")));
    EXPECT_EQ(readFile(folder / "in.jpg"), "IN");
    EXPECT_EQ(readFile(folder / "arg.jpg"), "ARG");
    EXPECT_FALSE(fs::exists(folder / "gone.jpg"));
    EXPECT_NE(o.out.find(server.url("/gone.jpg") + "（下载失败：HTTP 404）"), std::string::npos)
        << o.out;
    // Both figures are searched as one text with their line ends, which pins their order and keeps
    // a count such as 10 from matching the 1.
    EXPECT_NE(o.out.find("下载失败：1\n写入失败：0\n"), std::string::npos) << o.out;
}

// Every file under folder whose name holds ".part", at any depth.
std::vector<std::string> temporariesUnder(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".part") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// Starts the taotu binary with the arguments outside any proxy, its standard output and error on
// the given descriptors; the child's id.
pid_t spawnTaotu(const std::vector<std::string>& arguments, int outFd, int errFd)
{
    // Built before the fork: the child only changes its descriptors and runs the program.
    std::vector<std::string> args{TAOTU_BINARY};
    // The program's path comes first because argv[0] is both the name the child sees and the file
    // passed to execve.
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These are pointers into the strings of args, so args must not grow or change after this
    // loop: a push_back could move the strings and leave the pointers dangling. execve finds the
    // end of the list by the null pointer added last.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Copies the current environment without its proxy settings. The test looks for proxy= or
    // PROXY= anywhere in NAME=value, so http_proxy, HTTPS_PROXY and no_proxy all go. A test that
    // needs a proxy for its child can therefore not start it through this function.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).find("proxy=") == std::string::npos &&
            std::string(*e).find("PROXY=") == std::string::npos)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // fork returns 0 in the child, the child's id in the parent, and -1 when no process could be
    // made; callers check for a value above 0 before they signal or wait.
    const pid_t child = ::fork();
    // execve returns only when it failed. The child then leaves with 127, the shell's code for a
    // command that could not be run, and through _exit, so that the handlers and buffered output
    // copied from the test process are not run or written a second time.
    if (child == 0) {
        // The fixture server ignores SIGPIPE, and an ignored signal stays ignored across exec;
        // the program must meet the default a shell would give it.
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return child;
}

// Sends a signal during a transfer and expects an orderly end: the program exits by itself, prints
// that it was interrupted and the summary, leaves no temporary file and does not go on to the next
// address.
TEST_F(CliTest, InterruptAndTerminateStopTheBatchCleanly)
{
    // The expected status is 128 plus the signal's number, as shells report it: SIGINT is 2 and
    // gives 130, SIGTERM is 15 and gives 143.
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, expectedStatus] : cases) {
        SCOPED_TRACE(signal);
        // The path carries the signal's number, /hang2.jpg and then /hang15.jpg. Both rounds use
        // one server, and with a shared path the wait below would end at once in the second round
        // because of the first round's request.
        const std::string hang = "/hang" + std::to_string(signal) + ".jpg";
        server.silent(hang);
        server.serve("/later.jpg", "LATER");
        TempFolder root;
        const fs::path out = scratch.path() / "out", err = scratch.path() / "err";
        // O_TRUNC empties the file left by the round before, so the interrupt message found below
        // is the one this round printed.
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t child = spawnTaotu(
            {"download", "--save", root.str(), server.url(hang), server.url("/later.jpg")}, outFd,
            errFd);
        ::close(outFd);
        ::close(errFd);
        // Checked before kill, because kill with -1 addresses every process the test may signal
        // and with 0 its own process group.
        ASSERT_GT(child, 0);
        // The signal arrives while the first picture's transfer is under way.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A signal sent too early would reach the program while it is still starting up, and the
        // test would prove nothing about a transfer. The request count shows that the first
        // picture was asked for. The 60 seconds keep a program that sends no request from holding
        // the test for ever.
        while (server.hits(hang) == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        ::kill(child, signal);
        int raw = 0;
        ::waitpid(child, &raw, 0);
        // WIFEXITED holds only when the program ended by exiting. If the signal had killed it, the
        // summary would be missing as well, so the test stops here and names the signal.
        ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
        EXPECT_EQ(WEXITSTATUS(raw), expectedStatus);
        const std::string printed = readFile(out);
        EXPECT_NE(printed.find("已中断，批次停止下载。"), std::string::npos) << printed;
        EXPECT_NE(printed.find("批次文件夹："), std::string::npos) << printed;
        EXPECT_NE(printed.find("新下载文件：0"), std::string::npos) << printed;
        // The second address was served and could have been fetched, so a count of 0 shows that
        // the interrupt ended the batch and not just the one transfer.
        EXPECT_EQ(server.hits("/later.jpg"), 0);
        EXPECT_TRUE(temporariesUnder(root.path()).empty());
    }
}

// The program must survive a standard output nobody reads: the picture is still saved and the
// status is still 0.
TEST_F(CliTest, AClosedOutputPipeStopsThePrintingNotTheDownloading)
{
    // As with "taotu download ... | head -1": the reader is gone before most of the output.
    server.serve("/p.jpg", "PIPED");
    // The read end is closed before the child exists, so the child's first write to its standard
    // output already meets a broken pipe. spawnTaotu restores the default action of SIGPIPE, under
    // which such a write kills a process that has made no arrangement for it.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    const int errFd = ::open((scratch.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t child =
        spawnTaotu({"download", "--save", save.str(), server.url("/p.jpg")}, pipeFds[1], errFd);
    ::close(pipeFds[1]);
    ::close(errFd);
    ASSERT_GT(child, 0);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    // An end by SIGPIPE would show here, as the program would then not have exited by itself.
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(readFile(batchFolder() / "p.jpg"), "PIPED");
}

// Downloads one item twice, first into its own folder tree and then flat. The page leads to
// pictures in three ways, and each way has its own folder in the tree: the page's main pictures,
// the description fetched from a second address, and a style sheet's backgrounds.
TEST_F(CliTest, AnItemAddressLeavesItsFolderTreeAndFlatPutsThePicturesInTheBatchFolder)
{
    const std::string item = "http://item.taobao.com/item.htm?id=123";
    const std::string img = "http://img.alicdn.com/i1/";
    // The page shows a thumbnail whose address ends in _60x60.jpg, while the fixture serves
    // main.jpg without that suffix. The expected bytes can only arrive if the program cuts the
    // size suffix before asking.
    server.serve(item,
                 "<title>Coat (2014)-\xcc\xd4\xb1\xa6\xcd\xf8</title>"
                 "<img src=\"" +
                     img +
                     "main.jpg_60x60.jpg\">"
                     "<script>\"descUrl\":\"http://dsc.taobaocdn.com/d/1.js\"</script>"
                     "<link href=\"http://style.taobao.com/s.css\">",
                 200, "text/html");
    server.serve("http://dsc.taobaocdn.com/d/1.js",
                 "var desc='<p><img src=\"" + img + "d.gif\"></p>';", 200, "text/plain");
    server.serve("http://style.taobao.com/s.css", "a{background:url(" + img + "bg.png)}", 200,
                 "text/css");
    server.serve(img + "main.jpg", "MAIN");
    server.serve(img + "d.gif", "DESC");
    server.serve(img + "bg.png", "BG");

    // With the fixture as proxy the marketplace addresses can be used as they are; the server
    // answers by the absolute address in the request.
    const Outcome o = taotu({"download", "--save", save.str(), item}, "", true);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const fs::path folder = batchFolder() / "123_岚舟淘图";
    // The record holds the title, CRLF and the address, with no line end after it. The page's
    // title had a site suffix behind the dash, which must be gone here.
    EXPECT_EQ(readFile(folder / "淘图记录.txt"), "Coat (2014)\r\n" + item);
    // Names are given by the program and not taken from the addresses: main pictures and other
    // pictures are numbered from 1, description pictures start at A0. The extension follows the
    // address, so d.gif becomes A0.gif and bg.png becomes 1.png.
    EXPECT_EQ(readFile(folder / "主图及属性图" / "1.jpg"), "MAIN");
    EXPECT_EQ(readFile(folder / "宝贝描述" / "A0.gif"), "DESC");
    EXPECT_EQ(readFile(folder / "其他图片" / "1.png"), "BG");
    const std::string page = readFile(folder / "宝贝描述" / "详情.html");
    // The saved picture's address became its percent-encoded local file URL.
    EXPECT_EQ(page, "<p><img src=\"" +
                        runtime::LocalFileUrl(gbk((folder / "宝贝描述" / "A0.gif").string())) +
                        "\"></p>");
    // Three counts the pictures alone; the record, the description page and the report are files
    // too but are not part of this figure.
    EXPECT_NE(o.out.find("新下载文件：3"), std::string::npos) << o.out;

    TempFolder flatRoot;
    // In flat mode the same three pictures keep the last part of their addresses and lie directly
    // in the batch folder beside the report. The exact list shows that no item folder, record or
    // description page is made.
    const Outcome flat = taotu({"download", "--flat", "--save", flatRoot.str(), item}, "", true);
    ASSERT_EQ(flat.status, 0) << flat.out << flat.err;
    std::vector<std::string> names;
    fs::path flatBatch;
    for (const auto& e : fs::directory_iterator(flatRoot.path()))
        flatBatch = e.path();
    for (const auto& e : fs::directory_iterator(flatBatch))
        names.push_back(e.path().filename().string());
    // A directory is listed in no set order. After sorting, the report comes last because
    // std::string compares bytes as unsigned values, and the bytes of Chinese characters in UTF-8
    // lie above those of ASCII letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bg.png", "d.gif", "main.jpg", "淘图报告.html"}));
}

// Runs the same item without and with its video into two save roots. The switches for description,
// other pictures and package are turned off in both runs, which leaves the main picture as the one
// other file: the summary counts 1 without the video and 2 with it.
TEST_F(CliTest, AnItemsVideoIsSavedUnlessNoVideoIsGiven)
{
    const std::string item = "http://item.taobao.com/item.htm?id=5";
    const std::string video = "http://cloud.video.taobao.com/play/u/1/p/1/e/6/t/1/5.mp4";
    server.serve(item,
                 "<title>t</title><ul id=\"J_UlThumb\"><img src=\"http://img.alicdn.com/i1/"
                 "m.jpg_60x60.jpg\"></ul><script>var c = {\"videoUrl\":\"" +
                     video + "\"};</script>",
                 200, "text/html");
    server.serve("http://img.alicdn.com/i1/m.jpg", "MAIN");
    // The body has a NUL in its middle, so its length of 6 is given: built from the literal alone,
    // the string would end after VID. Comparing all 6 bytes of the saved file shows that the NUL
    // and what follows it are kept.
    server.serve(video, std::string("VID\0EO", 6), 200, "video/mp4");

    const Outcome off = taotu({"download", "--no-video", "--no-detail", "--no-other", "--csv",
                               "off", "--save", save.str(), item},
                              "", true);
    ASSERT_EQ(off.status, 0) << off.out << off.err;
    // Not fetched at all, rather than fetched and thrown away.
    EXPECT_EQ(server.hits(video), 0);
    EXPECT_FALSE(fs::exists(batchFolder() / "5_岚舟淘图" / "主图视频.mp4"));
    EXPECT_NE(off.out.find("新下载文件：1"), std::string::npos) << off.out;

    TempFolder onRoot;
    const Outcome on = taotu(
        {"download", "--no-detail", "--no-other", "--csv", "off", "--save", onRoot.str(), item}, "",
        true);
    ASSERT_EQ(on.status, 0) << on.out << on.err;
    // The count covers both runs. It is 1 because the first run asked for nothing, so this run
    // asked for the video once.
    EXPECT_EQ(server.hits(video), 1);
    const fs::path batch = onlyEntry(onRoot.path());
    EXPECT_EQ(readFile(batch / "5_岚舟淘图" / "主图视频.mp4"), std::string("VID\0EO", 6));
    EXPECT_NE(on.out.find("主图视频：" + video), std::string::npos) << on.out;
    EXPECT_NE(on.out.find("新下载文件：2"), std::string::npos) << on.out;
    // The report plays it from the item's folder, loading nothing before it is played.
    const std::string report = readFile(batch / "淘图报告.html");
    // The source is a path relative to the report, the item folder's name and the file's name,
    // each percent-encoded as UTF-8.
    EXPECT_NE(
        report.find("<video controls preload=\"none\" src=\"5_%E5%B2%9A%E8%88%9F%E6%B7%98%E5%9B%BE/"
                    "%E4%B8%BB%E5%9B%BE%E8%A7%86%E9%A2%91.mp4\">"),
        std::string::npos)
        << report;
}

// Covers the package in its three roles: one file for the whole batch, one file for each item, and
// a package written by another tool used as an input line.
TEST_F(CliTest, CsvPackagesCombinedSeparateAndFromTheSellerTool)
{
    const std::string img = "http://img.alicdn.com/i1/";
    std::vector<std::string> items;
    // The items differ in title, main picture, description and price (11.00, 12.00 and 13.00), so
    // records that were mixed up or repeated can be told apart.
    for (int id : {1, 2, 3}) {
        const std::string n = std::to_string(id);
        const std::string item = "http://item.taobao.com/item.htm?id=" + n;
        items.push_back(item);
        server.serve(item,
                     "<title>Coat " + n + "</title><ul><li class=\"tb-selected\"><img src=\"" +
                         img + "m" + n +
                         ".jpg_60x60q90.jpg\"></ul>"
                         "<script>\"descUrl\":\"http://dsc.taobaocdn.com/d/" +
                         n + ".js\"</script><span>&yen;1" + n + ".00</span>",
                     200, "text/html");
        server.serve("http://dsc.taobaocdn.com/d/" + n + ".js", "var desc='<p>d" + n + "</p>';",
                     200, "text/plain");
        server.serve(img + "m" + n + ".jpg", "M" + n);
    }
    const fs::path checker = fs::path(TAOTU_SOURCE_DIR) / "tests" / "package" / "check_package.py";
    // The package is judged by a separate Python reader and not by the program's own code. It
    // takes the file and the number of records it should hold; an exit status other than 0 fails
    // the test and prints the command so that it can be run by hand.
    auto check = [&](const fs::path& file, int records) {
        const std::string command = "python3 " + quote(checker.string()) + " " +
                                    quote(file.string()) + " " + std::to_string(records);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };

    const Outcome combined =
        taotu({"download", "--csv", "combined", "--save", save.str(), items[0], items[1], items[2]},
              "", true);
    ASSERT_EQ(combined.status, 0) << combined.out << combined.err;
    const fs::path batch = batchFolder();
    // Read whole so that the place of two titles can be compared. A title that is not there gives
    // npos, the largest value, so a package without Coat 3 fails the comparison as well.
    const std::string package = readFile(batch / "岚舟淘图CSV复合数据包.csv");
    check(batch / "岚舟淘图CSV复合数据包.csv", 3);
    // Newest first.
    EXPECT_LT(package.find("\"Coat 3\""), package.find("\"Coat 1\"")) << package;
    // The folder beside the package holds its pictures. Three items with one main picture each
    // give three files, named by 32 characters with the extension .tbi.
    int pictures = 0;
    for (const auto& e : fs::directory_iterator(batch / "岚舟淘图CSV复合数据包")) {
        EXPECT_EQ(e.path().extension(), ".tbi");
        EXPECT_EQ(e.path().stem().string().size(), 32u);
        ++pictures;
    }
    EXPECT_EQ(pictures, 3);

    TempFolder separateRoot;
    // Two items give two packages of one record, each in its item's folder with a picture folder
    // beside it, and no combined file in the batch folder.
    const Outcome separate =
        taotu({"download", "--csv", "separate", "--save", separateRoot.str(), items[0], items[1]},
              "", true);
    ASSERT_EQ(separate.status, 0) << separate.out << separate.err;
    fs::path separateBatch;
    for (const auto& e : fs::directory_iterator(separateRoot.path()))
        separateBatch = e.path();
    for (const char* folder : {"1_岚舟淘图", "2_岚舟淘图"}) {
        check(separateBatch / folder / "岚舟淘图CSV独立数据包.csv", 1);
        EXPECT_TRUE(fs::is_directory(separateBatch / folder / "岚舟淘图CSV独立数据包"));
    }
    EXPECT_FALSE(fs::exists(separateBatch / "岚舟淘图CSV复合数据包.csv"));

    // A package the seller tool exported (UTF-16 with a byte-order mark) as a line of its own.
    std::string utf16 = "\xFF\xFE";
    // Widens ASCII to UTF-16 with the low byte first, as the mark FF FE announces: v becomes 76
    // 00. The braces matter, since std::string{c, '\0'} is a string of two characters, while
    // parentheses would mean c copies of NUL. The loop holds for ASCII text only. Inside a quoted
    // field a quote is written twice, and a tab divides the fields.
    for (char c :
         "version 1.00\r\n\"<img src=\"\"" + img + "d.jpg\"\">\"\t\"a:1:0:|" + img + "p.jpg;\"\r\n")
        utf16 += std::string{c, '\0'};
    server.serve(img + "d.jpg", "D");
    server.serve(img + "p.jpg", "P");
    const fs::path sellerPackage = scratch.path() / "goods.csv";
    std::ofstream(sellerPackage, std::ios::binary) << utf16;
    TempFolder sellerRoot;
    // The package's path is passed like an address and makes a batch line of its own.
    const Outcome seller =
        taotu({"download", "--save", sellerRoot.str(), sellerPackage.string()}, "", true);
    ASSERT_EQ(seller.status, 0) << seller.out << seller.err;
    fs::path sellerBatch;
    for (const auto& e : fs::directory_iterator(sellerRoot.path()))
        sellerBatch = e.path();
    // The folder takes its name from goods.csv without the extension. The picture in the
    // description field and the one in the picture field go to separate folders, and here both
    // keep the names from their addresses.
    EXPECT_EQ(readFile(sellerBatch / "goodsCSV文件淘图" / "宝贝详情" / "d.jpg"), "D");
    EXPECT_EQ(readFile(sellerBatch / "goodsCSV文件淘图" / "宝贝主图及属性图" / "p.jpg"), "P");
    EXPECT_NE(seller.out.find("新下载文件：2"), std::string::npos) << seller.out;
}

TEST_F(CliTest, BadUsageAndRefusedInputExitWithTwo)
{
    const fs::path file = scratch.path() / "plain-file";
    std::ofstream(file) << "x";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string errorText;
    } cases[] = {
        {"no command", {}, ""},
        {"unknown option", {"download", "--bogus", "x.jpg"}, ""},
        {"unknown package kind", {"download", "--csv", "both", "x.jpg"}, ""},
        {"flat with title", {"download", "--flat", "--title", "x.htm"}, "--title"},
        {"unknown export", {"download", "--export", "json,pdf", "x.htm"}, "pdf"},
        {"bad price rule",
         {"download", "--export", "shopify", "--price-rule", "x1.8,end=.999", "x.htm"},
         "--price-rule: end= wants a price ending"},
        {"price rule without export", {"download", "--price-rule", "x2", "x.htm"}, "--export"},
        {"image base no web address",
         {"download", "--export", "shopify", "--image-base", "/srv/shop", "x.htm"},
         "--image-base"},
        {"package without description",
         {"download", "--csv", "separate", "--no-detail", "x.htm"},
         "--csv"},
        {"unreadable list", {"download", (scratch.path() / "none.txt").string()}, "none.txt"},
        {"no picture option",
         {"download", "--save", save.str(), "--no-main", "--no-detail", "--no-other", "x.jpg"},
         "您还未选择要下载的是主图或细节图或其他图片呢！？"},
        {"nothing to download",
         {"download", "--save", save.str(), "no-full-stop"},
         "宝贝链接还未输入！"},
        {"save folder is a file",
         {"download", "--save", file.string(), "http://127.0.0.1:9/x.jpg"},
         "保存位置无法创建文件夹，请重新选择保存位置！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = taotu(c.args);
        EXPECT_EQ(o.status, 2) << o.out << o.err;
        EXPECT_FALSE(o.err.empty());
        if (!c.errorText.empty()) {
            EXPECT_NE(o.err.find(c.errorText), std::string::npos) << o.err;
        }
    }
    EXPECT_TRUE(fs::is_empty(save.path()));
}

// The gui command hands over to a second program that lies beside this one. Where the window was
// built, the answer to --version comes from that program, which shows that the remaining words
// were passed on.
TEST_F(CliTest, GuiStartsTheDesktopWindowBesideTheProgram)
{
#ifdef TAOTU_GUI_BUILT
    const Outcome o = taotu({"gui", "--version"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "taotu-gui 8.0\n");
#endif
    // A copy of the program with no window beside it says so instead of starting anything.
    const fs::path lone = scratch.path() / "taotu";
    // The copy lies alone in the scratch folder, so the search beside the program finds nothing,
    // whatever was built in the source tree.
    fs::copy_file(TAOTU_BINARY, lone);
    // Written out by hand since the helper runs the built program. Standard output goes to
    // /dev/null because the message is expected on standard error.
    const std::string command = quote(lone.string()) + " gui 2>" +
                                quote((scratch.path() / "lone-err").string()) + " >/dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    EXPECT_NE(readFile(scratch.path() / "lone-err").find("taotu-gui"), std::string::npos);
}

// An empty part is found in any text, at position 0. Tables use this: a row that leaves an
// expected text empty makes no demand on that stream.
bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// None of the three levels below the save root exists before the run. The batch folder is looked
// up with onlyEntry in the innermost one, because batchFolder would return the first level, out,
// instead.
TEST_F(CliTest, ASaveFolderThatIsNotThereIsMadeWithItsParents)
{
    server.serve("/a.jpg", "AAA");
    const fs::path root = save.path() / "out" / "new" / "dir";
    const Outcome o = taotu({"download", "--save", root.string(), server.url("/a.jpg")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readFile(onlyEntry(root) / "a.jpg"), "AAA");
}

// The extension .list must not matter when the file is named with -i, and what is no address must
// not be counted.
TEST_F(CliTest, AListOfAnyNameIsReadAndItsCommentsAndBlankLinesAreNotCounted)
{
    server.serve("/a.jpg", "AAA");
    server.serve("/b.png", "BBB");
    server.serve("/c.gif", "CCC");
    const fs::path list = scratch.path() / "urls.list";
    // Six kinds of line in one file: a comment, an empty line, an address between spaces, a line
    // with a tab, an indented comment that holds an address, and an address with a CRLF end. Two
    // addresses remain.
    std::ofstream(list) << "# pictures for the shop\n\n   " << server.url("/a.jpg") << "  \n"
                        << "\t\n  # " << server.url("/never.jpg") << "\n"
                        << server.url("/b.png") << "\r\n";
    // -i and --input-file are two spellings of one option, and a dash as its value reads standard
    // input. That input holds no address, so the two from the file and the one argument make the
    // three in the folder's name.
    const Outcome o = taotu({"download", "--save", save.str(), "-i", list.string(), "--input-file",
                             "-", server.url("/c.gif")},
                            "\n# from standard input\n");
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const fs::path folder = batchFolder();
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[0-9]+共淘图3个地址")))
        << folder;
    EXPECT_EQ(readFile(folder / "a.jpg"), "AAA");
    EXPECT_EQ(readFile(folder / "b.png"), "BBB");
    EXPECT_EQ(readFile(folder / "c.gif"), "CCC");
    EXPECT_EQ(server.hits("/never.jpg"), 0);
    EXPECT_TRUE(has(o.out, "（3/3）全部下载完毕！")) << o.out;
}

// Mixes inputs that can be read with some that cannot. The readable addresses are downloaded, and
// each refused part is named on standard error.
TEST_F(CliTest, EveryListEncodingIsReadAndOnlyWhatCannotBeReadIsRefused)
{
    server.serve("/a.jpg", "AAA");
    server.serve("/b.jpg", "BBB");
    server.serve("/c.jpg", "CCC");
    // A folder whose name ends like a list file. It exists, so it is not reported as not found but
    // as being a folder.
    const fs::path folderNamedLikeAList = scratch.path() / "x.txt";
    fs::create_directory(folderNamedLikeAList);
    const fs::path utf16 = scratch.path() / "utf16.list";
    {
        // The same list content in UTF-16 with its byte-order mark, each ASCII character followed
        // by a zero byte. The encoding must be known from the bytes, as the command line does not
        // say it.
        std::string bytes = "\xFF\xFE";
        for (char c : server.url("/a.jpg") + "\r\n")
            bytes += std::string{c, '\0'};
        std::ofstream(utf16, std::ios::binary) << bytes;
    }
    const fs::path mixed = scratch.path() / "mixed.txt";
    // A character GBK lacks on line 2; a NUL byte between two lines.
    std::ofstream(mixed, std::ios::binary)
        << server.url("/b.jpg") << "\nhttp://x/\xF0\x9F\x98\x80.jpg\n"
        << std::string(1, '\0') << server.url("/c.jpg") << "\n";

    const Outcome o = taotu({"download", "--save", save.str(), folderNamedLikeAList.string(), "-i",
                             utf16.string(), mixed.string()});
    // Status 2 although three pictures were saved: the refusals set the status but do not stop the
    // rest. The folder is refused as a whole and the other file by its second line only, so one
    // address from the UTF-16 list and two from the mixed one make three.
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    EXPECT_TRUE(has(o.err, "x.txt: it is a folder")) << o.err;
    EXPECT_TRUE(has(o.err, "mixed.txt line 2")) << o.err;
    const fs::path folder = batchFolder();
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[0-9]+共淘图3个地址")))
        << folder;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// Words that ask for the version answer on standard output with 0; words the program does not know
// or cannot combine are refused with 2, name the culprit and point to the help.
TEST_F(CliTest, VersionAndUnknownWordsAnswerLikeTheirPeers)
{
    struct Case {
        // An empty expected text makes no demand. Among the refused rows are a negative time-out,
        // two pairs of options that exclude one another, and a user agent with a line break, which
        // would end the HTTP header line it is sent in.
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--version"}, 0, "taotu 8.0", ""},
        {{"-V"}, 0, "taotu 8.0", ""},
        {{"dl", "x"}, 2, "", "unknown command 'dl'"},
        {{"download", "--bogus", "x.jpg"}, 2, "", "--bogus"},
        {{"download", "--timeout", "-1", "x.jpg"}, 2, "", "--timeout"},
        {{"download", "-q", "-v", "x.jpg"}, 2, "", "--verbose"},
        {{"download", "--save", "a", "--batch", "b", "x.jpg"}, 2, "", "--batch"},
        {{"download", "--user-agent", "a\nb", "x.jpg"}, 2, "", "--user-agent"},
    };
    for (const auto& c : cases) {
        // Names a row by its first one or two words. Each row has at least one word, so front is
        // valid, and the size is checked before the second is read.
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Outcome o = taotu(c.args);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_TRUE(has(o.out, c.out)) << o.out;
        EXPECT_TRUE(has(o.err, c.err)) << o.err;
        if (c.status != 0) {
            EXPECT_TRUE(has(o.err, "taotu --help")) << o.err;
        }
    }
}

// A 1688 offer whose description answer is unusable is a failure of the item like any other:
// counted, shown to a user asking for errors only, and the batch exits 1.
TEST_F(CliTest, TheUnusableDescriptionOfA1688OfferIsACountedFailure)
{
    const fs::path real = realDataFolder() / "modern" / "1688-2024-init-data.json";
    if (!fs::exists(real))
        GTEST_SKIP() << "real data file " << real << " is absent";
    std::string object = readFile(real);
    for (std::size_t at = object.find("https://"); at != std::string::npos;
         at = object.find("https://", at))
        object.replace(at, 8, "http://");
    const std::string address = "http://detail.1688.com/offer.htm?id=597090034012";
    const std::string detail = "http://itemcdn.tmall.com/1688offer/icoss4165340769b90795afecc86a4b";
    server.serve(address, "<script>window.__INIT_DATA=" + object + "</script>", 200,
                 "text/html; charset=utf-8");
    server.serve(detail, "<html>login</html>", 200, "text/html");
    server.serve("http://cloud.video.taobao.com/play/u/2926666289/p/2/e/6/t/1/343279347174.mp4",
                 "video", 200, "video/mp4");

    // The description is all that can fail.
    const Outcome quiet = taotu(
        {"download", "-q", "--no-main", "--csv", "off", "--save", save.str(), address}, "", true);
    EXPECT_EQ(quiet.status, 1) << quiet.out << quiet.err;
    EXPECT_TRUE(has(quiet.out, "  宝贝描述无法读取：" + detail + " (")) << quiet.out;
    EXPECT_TRUE(has(quiet.out, "下载失败：1\n")) << quiet.out;
    // The report counts it as the summary does.
    const std::string page = readFile(onlyEntry(save.path()) / "淘图报告.html");
    EXPECT_TRUE(has(page, "失败：<b>1</b>")) << page;
}

// One picture that arrives and one that answers 404, printed in the two modes. Both runs end with
// 1, so the mode changes the printing and not the verdict.
TEST_F(CliTest, QuietKeepsErrorsAndTheSummaryAndVerboseAddsEveryRequest)
{
    server.serve("/a.jpg", "AAA");
    const std::vector<std::string> list{server.url("/a.jpg"), server.url("/gone.jpg")};

    TempFolder quietRoot;
    // Quiet drops the line of the saved picture and the closing progress line, and keeps the
    // failure with its reason and the figures. The address of the saved picture must therefore not
    // occur anywhere in the output.
    const Outcome quiet = taotu({"download", "-q", "--save", quietRoot.str(), list[0], list[1]});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_FALSE(has(quiet.out, list[0])) << quiet.out;
    EXPECT_FALSE(has(quiet.out, "全部下载完毕")) << quiet.out;
    EXPECT_TRUE(has(quiet.out, list[1] + "（下载失败：HTTP 404）")) << quiet.out;
    EXPECT_TRUE(has(quiet.out, "新下载文件：1")) << quiet.out;
    EXPECT_TRUE(has(quiet.out, "下载失败：1")) << quiet.out;

    TempFolder verboseRoot;
    // Verbose adds to the usual log one line for each request, with its method, address and
    // answered status, for the failed address too.
    const Outcome verbose =
        taotu({"download", "--verbose", "--save", verboseRoot.str(), list[0], list[1]});
    EXPECT_EQ(verbose.status, 1);
    EXPECT_TRUE(has(verbose.out, "GET " + list[0] + " -> 200")) << verbose.out;
    EXPECT_TRUE(has(verbose.out, "GET " + list[1] + " -> 404")) << verbose.out;
    EXPECT_TRUE(has(verbose.out, "全部下载完毕")) << verbose.out;
}

// Shows that each option takes effect where it can be seen: in the header the server received, in
// the request that reached the fixture through --proxy, and in a transfer that ends although the
// server gives no answer.
TEST_F(CliTest, TheUserAgentTimeOutsAndProxyCanBeChosen)
{
    const std::string item = "http://item.taobao.com/item.htm?id=9";
    server.serve(item, "<p>no pictures</p>", 200, "text/html");
    server.silent("/silent.jpg");
    // Not through the environment: only --proxy leads the request to the fixture.
    const Outcome o =
        taotu({"download", "--flat", "--save", save.str(), "--proxy", server.baseUrl(),
               "--user-agent", "Mozilla/5.0 Firefox/115.0", "--connect-timeout", "5", item});
    // A page without a picture is no failure. What matters here is that the request arrived, since
    // the marketplace host leads to the fixture only through the proxy.
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(server.hits(item), 1);
    EXPECT_EQ(server.lastHeader(item, "User-Agent"), "Mozilla/5.0 Firefox/115.0");

    TempFolder other;
    // With a limit of one second the unanswered request must end by itself and be counted as one
    // failed download. Without the limit the run would depend on the default time-out.
    const Outcome silent =
        taotu({"download", "--save", other.str(), "--timeout", "1", server.url("/silent.jpg")});
    EXPECT_EQ(silent.status, 1) << silent.out << silent.err;
    EXPECT_TRUE(has(silent.out, "下载失败：1")) << silent.out;
}

TEST_F(CliTest, NoHedgeAsksForASlowPictureOnlyOnce)
{
    // Each picture's first request is answered after three seconds, a later one at once.
    for (const char* picture : {"/hedged.jpg", "/alone.jpg"})
        server.sequence(picture, {{200, "PICTURE", {}, false, std::chrono::milliseconds(3000)},
                                  {200, "PICTURE", {}, false}});
    const Outcome hedged = taotu({"download", "--jobs", "2", "--timeout", "20", "--save",
                                  save.str(), server.url("/hedged.jpg")});
    EXPECT_EQ(hedged.status, 0) << hedged.out << hedged.err;
    EXPECT_EQ(server.hits("/hedged.jpg"), 2);

    TempFolder other;
    const Outcome alone = taotu({"download", "--jobs", "2", "--no-hedge", "--timeout", "20",
                                 "--save", other.str(), server.url("/alone.jpg")});
    EXPECT_EQ(alone.status, 0) << alone.out << alone.err;
    EXPECT_EQ(server.hits("/alone.jpg"), 1);
    EXPECT_TRUE(has(alone.out, "新下载文件：1")) << alone.out;
}

// Two runs over the same two items. In the first, the first item is redirected to a login page and
// the batch stops; in the second, the same address gives its page and the batch goes on in the
// same folder. The sequence set up here answers the first request with the redirect and the next
// with the page.
TEST_F(CliTest, ALoginPageStopsTheBatchWithAdviceAndTheRerunGoesOnWhereItStopped)
{
    const std::string first = "http://item.taobao.com/item.htm?id=51";
    const std::string second = "http://item.taobao.com/item.htm?id=52";
    const std::string login = "http://login.taobao.com/member/login.jhtml";
    const std::string img = "http://img.alicdn.com/i1/";
    // Not signed in: the marketplace sends the visitor to its login page, which has pictures of
    // its own.
    server.sequence(first,
                    {{302, "", {{"Location", login + "?redirectURL=x"}}},
                     {200, "<img src=\"" + img + "a.jpg\">", {{"Content-Type", "text/html"}}}});
    // The login page answers 200 with a picture in it, so by its status alone it looks like an
    // ordinary page. Had it been treated as an item, its banner would have been requested.
    server.serve(login + "?redirectURL=x",
                 "<form id=\"J_QRCodeLogin\"></form><img src=\"" + img + "login-banner.jpg\">", 200,
                 "text/html");
    server.serve(second, "<img src=\"" + img + "b.jpg\">", 200, "text/html");
    server.servePicturesForAnyAddress();
    // One line at a time, so that the second item cannot have been asked for before the first
    // one's login page is noticed.
    const std::vector<std::string> args{"download", "--no-detail", "--no-other", "--csv",
                                        "off",      "-j",          "1"};

    std::vector<std::string> firstRun = args;
    firstRun.insert(firstRun.end(), {"--save", save.str(), first, second});
    const Outcome stopped = taotu(firstRun, "", true);
    // 3 stands apart from 1 for failures and 2 for refused input: the user has to act, and
    // standard error gives the command that goes on.
    EXPECT_EQ(stopped.status, 3) << stopped.out << stopped.err;
    EXPECT_TRUE(has(stopped.out, "需要登录：" + first)) << stopped.out;
    EXPECT_TRUE(has(stopped.out, "需要登录，批次停止下载")) << stopped.out;
    const fs::path batch = batchFolder();
    EXPECT_TRUE(has(stopped.err, "then go on with: taotu download --batch " + batch.string()))
        << stopped.err;
    // Nothing of the login page, and nothing after it.
    EXPECT_EQ(server.hits(img + "login-banner.jpg"), 0);
    // The second item was served and would have worked, so the count shows that the batch ended at
    // the first.
    EXPECT_EQ(server.hits(second), 0);

    std::vector<std::string> rerun = args;
    // --batch names the folder of the stopped run in place of a save root. batchFolder afterwards
    // checks that it is still the one entry, so the rerun made no folder of its own.
    rerun.insert(rerun.end(), {"--batch", batch.string(), first, second});
    const Outcome resumed = taotu(rerun, "", true);
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_EQ(batchFolder(), batch);
    EXPECT_TRUE(fs::exists(batch / "51_岚舟淘图" / "主图及属性图" / "1.jpg"));
    EXPECT_TRUE(fs::exists(batch / "52_岚舟淘图" / "主图及属性图" / "1.jpg"));
}

// The header is read as the server received it. Both runs save into one root and leave two batches
// there, so batchFolder would fail in this test.
TEST_F(CliTest, TheDefaultUserAgentIsACurrentDesktopBrowsers)
{
    const std::string item = "http://item.taobao.com/item.htm?id=9";
    server.serve(item, "<p>no pictures</p>", 200, "text/html");
    const Outcome o = taotu({"download", "--flat", "--save", save.str(), item}, "", true);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(server.lastHeader(item, "User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/156.0.0.0 Safari/537.36");
    // The old one is a choice among others.
    const std::string old = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
    // lastHeader tells of the latest request for the address, so after this run it shows the
    // chosen text and no longer the default.
    const Outcome chosen =
        taotu({"download", "--flat", "--save", save.str(), "--user-agent", old, item}, "", true);
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(server.lastHeader(item, "User-Agent"), old);
}

TEST_F(CliTest, ADownloadArchiveSkipsTheItemsItRecordsAndTriesAFailedOneAgain)
{
    const std::string img = "http://img.alicdn.com/i1/";
    auto taobao = [](int id) { return "http://item.taobao.com/item.htm?id=" + std::to_string(id); };
    const std::string offer = "http://detail.1688.com/offer/590449991333.html";
    for (int id : {71, 72, 73, 74})
        server.serve(taobao(id),
                     "<img src=\"" + img + std::to_string(id) + "a.jpg\"><img src=\"" + img +
                         std::to_string(id) + "b.jpg\">",
                     200, "text/html");
    server.serve(offer, "<img src=\"" + img + "offer.jpg\">", 200, "text/html");
    server.servePicturesForAnyAddress();
    // One picture of 73 stays unavailable in the first run.
    server.serve(img + "73b.jpg", "busy", 503, "text/plain");
    const fs::path archive = scratch.path() / "shop.txt";
    const std::vector<std::string> args{
        "download", "--no-detail", "--no-other",         "--csv",          "off", "--retries", "0",
        "--save",   save.str(),    "--download-archive", archive.string(), "-"};

    // The list as `taotu shop` prints it, read from standard input.
    const std::string firstList =
        taobao(71) + "\n" + taobao(72) + "\n" + taobao(73) + "\n" + offer + "\n";
    const Outcome first = taotu(args, firstList, true);
    ASSERT_EQ(first.status, 1) << first.out << first.err;
    // Every item whose pictures all landed, one line each as it finished; the failed one not.
    std::string recorded = readFile(archive);
    std::multiset<std::string> lines;
    for (std::istringstream in(recorded); std::getline(in, recorded);)
        lines.insert(recorded);
    EXPECT_EQ(lines, (std::multiset<std::string>{"taobao 71", "taobao 72", "1688 590449991333"}))
        << readFile(archive);
    EXPECT_TRUE(has(first.out, "下载存档中已有，跳过的宝贝：0")) << first.out;

    // The shop has a new item meanwhile, and the busy picture is back.
    server.serve(img + "73b.jpg", "P73b");
    fs::remove_all(save.path());
    fs::create_directories(save.path());
    const Outcome second = taotu(args, firstList + taobao(74) + "\n", true);
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    // Only the items not recorded were asked for.
    EXPECT_EQ(server.hits(taobao(71)), 1);
    EXPECT_EQ(server.hits(taobao(72)), 1);
    EXPECT_EQ(server.hits(offer), 1);
    EXPECT_EQ(server.hits(img + "71a.jpg"), 1);
    EXPECT_EQ(server.hits(taobao(73)), 2);
    EXPECT_EQ(server.hits(taobao(74)), 1);
    for (const std::string& skipped : {taobao(71), taobao(72), offer})
        EXPECT_TRUE(has(second.out, "已在下载存档中，跳过：" + skipped)) << second.out;
    EXPECT_TRUE(has(second.out, "下载存档中已有，跳过的宝贝：3")) << second.out;
    const fs::path batch = batchFolder();
    EXPECT_FALSE(fs::exists(batch / "71_岚舟淘图"));
    EXPECT_TRUE(fs::exists(batch / "73_岚舟淘图" / "主图及属性图" / "2.jpg"));
    // The report says so for each.
    const std::string report = readFile(batch / "淘图报告.html");
    EXPECT_TRUE(has(report, "已在下载存档中，跳过：")) << report;
    EXPECT_TRUE(has(report, "存档跳过：<b>3</b>")) << report;
    // The items of this run were added to the lines of the first, each once.
    lines.clear();
    recorded = readFile(archive);
    for (std::istringstream in(recorded); std::getline(in, recorded);)
        lines.insert(recorded);
    EXPECT_EQ(lines, (std::multiset<std::string>{"taobao 71", "taobao 72", "1688 590449991333",
                                                 "taobao 73", "taobao 74"}))
        << readFile(archive);
}

// The combined package is written whole once more at the batch's end. When that last write fails,
// the failure is the batch's own: shown with -q, counted in the summary and in the report, exit 1.
TEST_F(CliTest, ACombinedPackageThatCannotBeWrittenAtTheEndIsACountedFailure)
{
    const std::string img = "http://img.alicdn.com/i5/";
    const fs::path batch = save.path() / "b";
    const fs::path package = batch / "岚舟淘图CSV复合数据包.csv";
    server.respond("http://item.taobao.com/item.htm", [&](const FixtureServer::Request& r) {
        const std::string id = r.query.count("id") ? r.query.at("id") : "";
        // By the second item the first one's record is in the package: a folder now stands
        // where the package is written at the end.
        if (id == "2") {
            std::error_code ec;
            fs::remove(package, ec);
            fs::create_directories(package / "x", ec);
        }
        FixtureServer::Reply reply;
        reply.contentType = "text/html";
        reply.body = "<title>Item " + id + "</title><img src=\"" + img + id + ".jpg_60x60.jpg\">";
        return reply;
    });
    server.serve(img + "1.jpg", "1");
    server.serve(img + "2.jpg", "2");
    const Outcome o =
        taotu({"download", "-q", "--jobs", "1", "--batch", batch.string(),
               "http://item.taobao.com/item.htm?id=1", "http://item.taobao.com/item.htm?id=2"},
              "", true);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(has(o.out, "岚舟淘图CSV复合数据包.csv")) << o.out;
    EXPECT_TRUE(has(o.out, "写入失败：1\n")) << o.out;
    EXPECT_TRUE(fs::exists(batch / "2_岚舟淘图" / "主图及属性图" / "1.jpg")) << o.out;
    // The journal keeps both records for the next export into the folder.
    EXPECT_TRUE(fs::exists(batch / "岚舟淘图CSV复合数据包.csv.journal"));
    EXPECT_TRUE(has(readFile(batch / "淘图报告.html"), "失败：<b>1</b>")) << o.out;
}

TEST_F(CliTest, ADownloadArchiveThatCannotBeUsedStopsTheRunBeforeAnythingIsFetched)
{
    const std::string item = "http://item.taobao.com/item.htm?id=81";
    server.serve(item, "<p>none</p>", 200, "text/html");
    // A folder where the file should be.
    const fs::path folder = scratch.path() / "archive-folder";
    fs::create_directories(folder);
    const Outcome o = taotu(
        {"download", "--save", save.str(), "--download-archive", folder.string(), item}, "", true);
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    EXPECT_TRUE(has(o.err, "cannot use the download archive " + folder.string())) << o.err;
    EXPECT_EQ(server.hits(item), 0);
}

// A failed picture keeps its number free, and a rerun into the same batch fills the gap without
// asking again for what is there.
TEST_F(CliTest, ABatchRerunFetchesExactlyThePictureThatFailedUnderItsOwnNumber)
{
    const std::string item = "http://item.taobao.com/item.htm?id=42";
    const std::string img = "http://img.alicdn.com/i1/";
    server.serve(item,
                 "<img src=\"" + img + "p1.jpg\"><img src=\"" + img + "p2.jpg\"><img src=\"" + img +
                     "p3.jpg\">",
                 200, "text/html");
    server.serve(img + "p1.jpg", "P1");
    // Served as 503 first and replaced by the picture between the two runs.
    server.serve(img + "p2.jpg", "busy", 503, "text/plain");
    server.serve(img + "p3.jpg", "P3");

    // No retries: the 503 stands for a picture that stayed unavailable for this run.
    const Outcome first = taotu({"download", "--no-detail", "--no-other", "--csv", "off",
                                 "--retries", "0", "--save", save.str(), item},
                                "", true);
    ASSERT_EQ(first.status, 1) << first.out << first.err;
    const fs::path batch = batchFolder();
    const fs::path pictures = batch / "42_岚舟淘图" / "主图及属性图";
    // The third picture must not move up into the place of the second: 3.jpg belongs to p3 already
    // in the first run, and the rerun relies on these numbers to tell which file is absent.
    EXPECT_FALSE(fs::exists(pictures / "2.jpg"));

    server.serve(img + "p2.jpg", "P2");
    const Outcome rerun = taotu(
        {"download", "--no-detail", "--no-other", "--csv", "off", "--batch", batch.string(), item},
        "", true);
    ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    EXPECT_EQ(batchFolder(), batch);
    EXPECT_EQ(readFile(pictures / "2.jpg"), "P2");
    EXPECT_EQ(readFile(pictures / "3.jpg"), "P3");
    // Counts over both runs. The two pictures saved at first were asked for once, the failed one
    // twice: the 503 and the rerun's request.
    EXPECT_EQ(server.hits(img + "p1.jpg"), 1);
    EXPECT_EQ(server.hits(img + "p3.jpg"), 1);
    EXPECT_EQ(server.hits(img + "p2.jpg"), 2);
    // One new file and two skipped ones account for the item's three pictures.
    EXPECT_TRUE(has(rerun.out, "新下载文件：1")) << rerun.out;
    EXPECT_TRUE(has(rerun.out, "已存在，跳过：2")) << rerun.out;
}

// Two items name different pictures whose addresses both end in a.jpg, and flat mode has one
// folder for them. The first in the list keeps the name.
TEST_F(CliTest, AFlatCollisionIsLoggedWithItsItemAndCounted)
{
    const std::string first = "http://item.taobao.com/item.htm?id=1";
    const std::string second = "http://item.taobao.com/item.htm?id=2";
    server.serve(first, "<img src=\"http://img.alicdn.com/1/a.jpg\">", 200, "text/html");
    server.serve(second, "<img src=\"http://img.alicdn.com/2/a.jpg\">", 200, "text/html");
    server.serve("http://img.alicdn.com/1/a.jpg", "FIRST");
    server.serve("http://img.alicdn.com/2/a.jpg", "SECOND");

    const Outcome o = taotu({"download", "--flat", "--save", save.str(), first, second}, "", true);
    // A name that is taken is a skip and not a failure, so the status stays 0. The second picture
    // is not even requested; the log names the file together with the item it was skipped for, so
    // that the user can find it.
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(readFile(batchFolder() / "a.jpg"), "FIRST");
    EXPECT_EQ(server.hits("http://img.alicdn.com/2/a.jpg"), 0);
    EXPECT_TRUE(has(o.out, "已存在，跳过：a.jpg（来自 " + second + "）")) << o.out;
    EXPECT_TRUE(has(o.out, "已存在，跳过：1")) << o.out;
}

// Every option word in a help text: "--name" and "-x" tokens.
// The report page as a parser reads it (tests/report/check_report.py): its sections, links and
// the links that name no file. Fails the test when the checker cannot run.
nlohmann::json readReport(const fs::path& report)
{
    // The report is read by a Python parser outside the program, so the checks see the page as
    // HTML and not as text the program is known to write.
    const fs::path checker = fs::path(TAOTU_SOURCE_DIR) / "tests" / "report" / "check_report.py";
    const std::string command = "python3 " + quote(checker.string()) + " " + quote(report.string());
    std::string printed;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returns fewer bytes than asked near the end and 0 at the end, so the loop appends
        // exactly the n bytes it got in each round.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            printed.append(buffer, n);
        ::pclose(pipe);
    }
    // With false as the last argument the parser does not throw on text that is no JSON but
    // returns a discarded value. The check then fails with the command and its output, and the
    // caller gets an empty object.
    const nlohmann::json parsed = nlohmann::json::parse(printed, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << command << "\n" << printed;
    return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

// A batch of four lines of different kinds, with a failure inside the first and the third failing
// as a whole. The report must give them four sections in list order, link to files that exist,
// show markup from outside as text, and keep its links when the folder is copied elsewhere.
TEST_F(CliTest, TheReportListsEveryLineInOrderWithWorkingLinksAndItsFailures)
{
    const std::string img = "http://img.alicdn.com/i1/";
    const std::string good = "http://item.taobao.com/item.htm?id=1";
    // The page's title holds markup and quotes; the failed item's address does too.
    server.serve(good,
                 "<title>Coat <script>alert(\"x\")</script> 'A'</title>"
                 "<ul><li class=\"tb-selected\"><img src=\"" +
                     img + "m1.jpg_60x60.jpg\"><img src=\"" + img +
                     "gone.jpg_60x60.jpg\"></ul>"
                     "<script>\"descUrl\":\"http://dsc.taobaocdn.com/d/1.js\"</script>",
                 200, "text/html");
    server.serve("http://dsc.taobaocdn.com/d/1.js",
                 "var desc='<p><img src=\"" + img + "d1.gif\"><img src=\"" + img +
                     "d2.gif\"></p>';",
                 200, "text/plain");
    // The second main picture, gone.jpg, is the one address of the first item that is not served,
    // so this item has both saved pictures and a failure.
    server.serve(img + "m1.jpg", "M1");
    server.serve(img + "d1.gif", "D1");
    server.serve(img + "d2.gif", "D2");
    server.serve(img + "direct.jpg", "DIRECT");
    server.serve(img + "p.jpg", "P");
    // Nothing is served for this address, so the item's page itself fails. The markup and quotes
    // in it test how the report writes an address as text and as a link.
    const std::string failedItem = "http://item.taobao.com/item.htm?id=404&t=<script>\"x\"";
    std::string utf16 = "\xFF\xFE";
    for (char c : "version 1.00\r\n\"x\"\t\"a:1:0:|" + img + "p.jpg;\"\r\n")
        utf16 += std::string{c, '\0'};
    const fs::path sellerPackage = scratch.path() / "goods.csv";
    std::ofstream(sellerPackage, std::ios::binary) << utf16;

    // The order of the arguments is the order of the sections: item, picture, failing item,
    // package. --title puts the item's title into its folder's name, which brings the title's odd
    // characters into the links.
    const Outcome o = taotu({"download", "--title", "--save", save.str(), good, img + "direct.jpg",
                             failedItem, sellerPackage.string()},
                            "", true);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const fs::path batch = batchFolder();
    const fs::path report = batch / "淘图报告.html";
    ASSERT_TRUE(fs::exists(report)) << o.out << o.err;
    // The page's path is the last thing printed.
    EXPECT_TRUE(o.out.ends_with("报告：" + report.string() + "\n")) << o.out;

    const nlohmann::json page = readReport(report);
    EXPECT_EQ(page["missing"], nlohmann::json::array()) << page.dump(1);
    // A script element in the page would mean that the title's markup became live. The other zero
    // demands that no picture is loaded before it is needed.
    EXPECT_EQ(page["scripts"], 0);
    EXPECT_EQ(page["eager_images"], 0);
    const nlohmann::json& sections = page["sections"];
    // Fatal, since the checks below index the sections 0 to 3.
    ASSERT_EQ(sections.size(), 4u) << page.dump(1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sections[i]["id"], "line-" + std::to_string(i + 1));

    // The title is cleaned before it is shown. Angle brackets and the slash become spaces and a
    // double quote becomes a closing parenthesis, so alert("x") turns into alert()x)) and the
    // closing tag leaves two spaces before script.
    const nlohmann::json& item = sections[0];
    // The cleaned title, shown as text, whatever markup the page had in it.
    EXPECT_EQ(item["title"], "Coat  script alert()x))  script  'A'");
    EXPECT_EQ(item["address"], good);
    EXPECT_EQ(item["address_href"], good);
    // parent_path cuts the link after its last slash and leaves the folder's name. That name is
    // the id, the fixed words and the title, percent-encoded: a space is %20, the parentheses are
    // %28 and %29, a single quote is %27.
    const std::string folder =
        fs::path(*item["folder_href"].get_ptr<const std::string*>()).parent_path().string();
    EXPECT_EQ(folder, "1_%E5%B2%9A%E8%88%9F%E6%B7%98%E5%9B%BE_Coat%20%20script%20alert%28%29x%"
                      "29%29%20%20script%20%20%27A%27");
    // Of the two main pictures one failed, so one is shown. The two description pictures appear as
    // a count and behind the link to the description page.
    ASSERT_EQ(item["pictures"].size(), 1u);
    EXPECT_TRUE(item["pictures"][0].get<std::string>().ends_with(
        "/%E4%B8%BB%E5%9B%BE%E5%8F%8A%E5%B1%9E%E6%80%A7%E5%9B%BE/1.jpg"));
    EXPECT_NE(item["counts"].get<std::string>().find("描述图片 2 张"), std::string::npos);
    EXPECT_TRUE(item["description_href"].get<std::string>().ends_with(
        "/%E5%AE%9D%E8%B4%9D%E6%8F%8F%E8%BF%B0/%E8%AF%A6%E6%83%85.html"));
    // The picture that is not there failed, with its reason.
    ASSERT_EQ(item["failures"].size(), 1u) << item.dump(1);
    EXPECT_NE(item["failures"][0].get<std::string>().find(img + "gone.jpg"), std::string::npos);
    EXPECT_NE(item["failures"][0].get<std::string>().find("404"), std::string::npos);
    // The class marks a section that holds a failure, even though the item itself was downloaded;
    // the section of the directly named picture below must not have it.
    EXPECT_NE(std::find(item["classes"].begin(), item["classes"].end(), "failed"),
              item["classes"].end());

    const nlohmann::json& direct = sections[1];
    // The picture lies in the batch folder beside the report, so its link is the bare file name.
    EXPECT_EQ(direct["pictures"], nlohmann::json::array({"direct.jpg"}));
    EXPECT_TRUE(direct["failures"].empty());
    EXPECT_EQ(std::find(direct["classes"].begin(), direct["classes"].end(), "failed"),
              direct["classes"].end());

    // The same address appears twice in different dress: as text it reads exactly as given, and in
    // the link the brackets and quotes are percent-encoded.
    const nlohmann::json& failed = sections[2];
    // Markup and quotes in the line are text, not markup.
    EXPECT_EQ(failed["address"], failedItem);
    EXPECT_NE(failed["address_href"].get<std::string>().find("%3Cscript%3E%22x%22"),
              std::string::npos);
    ASSERT_FALSE(failed["failures"].empty()) << failed.dump(1);
    EXPECT_NE(failed["failures"][0].get<std::string>().find("item.htm?id=404"), std::string::npos)
        << failed.dump(1);

    const nlohmann::json& package = sections[3];
    EXPECT_EQ(package["address"], sellerPackage.string());
    EXPECT_EQ(package["address_href"], nullptr);
    ASSERT_EQ(package["pictures"].size(), 1u);
    EXPECT_TRUE(package["pictures"][0].get<std::string>().ends_with("/p.jpg"));

    // The summary links to the failed lines, in order.
    EXPECT_EQ(page["summary_links"], nlohmann::json::array({"#line-1", "#line-3"}));

    // Moved elsewhere, every link still resolves.
    TempFolder moved;
    // The copy lies under another root. No broken link there, and the same links as in the first
    // page, mean that they are written relative to the report.
    fs::copy(batch, moved.path() / "copy", fs::copy_options::recursive);
    const nlohmann::json movedPage = readReport(moved.path() / "copy" / "淘图报告.html");
    EXPECT_EQ(movedPage["missing"], nlohmann::json::array());
    EXPECT_EQ(movedPage["links"], page["links"]);

    // --no-report leaves no page and prints none.
    TempFolder quietRoot;
    // The picture is still saved, so the status is 0; only the page and the closing line that
    // names it are absent.
    const Outcome none =
        taotu({"download", "--no-report", "--save", quietRoot.str(), img + "direct.jpg"}, "", true);
    EXPECT_EQ(none.status, 0) << none.out << none.err;
    EXPECT_FALSE(fs::exists(onlyEntry(quietRoot.path()) / "淘图报告.html"));
    EXPECT_EQ(none.out.find("报告："), std::string::npos) << none.out;
}

// Collects the options named in a text as a set, so repeated mentions and their order do not
// matter and two texts can be compared directly.
std::set<std::string> optionWords(const std::string& text)
{
    std::set<std::string> words;
    // The second group is the option: two dashes with a lower-case word, or one dash with a single
    // letter. It must follow a separator or the start. What comes after is checked by a lookahead
    // that does not use it up, so in -i,--input-file the comma that ends the first option can also
    // begin the second. -xyz matches nothing, as no separator follows its first letter.
    const std::regex word(R"((^|[\s,\[("])(--[a-z][a-z-]*|-[a-zA-Z])(?=[\s,=\]):"]|$))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
         it != std::sregex_iterator(); ++it)
        words.insert((*it)[2]);
    return words;
}

TEST_F(CliTest, TheManualPageNamesEveryOptionOfTheHelpAndNoOther)
{
    const fs::path packaging = TAOTU_PACKAGING_DIR;
    // The page as written; the build fills in the version.
    const std::string page = readFile(packaging / "taotu.1.in");
    ASSERT_FALSE(page.empty()) << packaging;
    // roff writes a minus sign in an option as "\-".
    std::string plain = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    plain = std::regex_replace(plain, std::regex(R"(\\f[BIRP])"), " ");
    std::set<std::string> inHelp;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"download", "--help"},
          std::vector<std::string>{"shop", "--help"}}) {
        const Outcome o = taotu(args);
        ASSERT_EQ(o.status, 0);
        inHelp.merge(optionWords(o.out));
    }
    const std::set<std::string> inPage = optionWords(plain);
    EXPECT_GE(inHelp.size(), 15u);
    EXPECT_EQ(inHelp, inPage);
    // The shell completions offer every option too.
    for (const char* completion : {"taotu.bash", "_taotu"}) {
        const std::string script = readFile(packaging / completion);
        for (const std::string& option : inHelp)
            EXPECT_TRUE(
                std::regex_search(script, std::regex("(^|[^a-z-])" + option + "($|[^a-z-])")))
                << option << " in " << completion;
    }
}

TEST_F(CliTest, HelpExplainsEveryOption)
{
    const Outcome o = taotu({"download", "--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* option :
         {"--save", "--no-main", "--no-detail", "--no-other", "--flat", "--title", "--csv",
          "--keep-links", "--all-pictures", "--no-video", "--export", "--image-base",
          "--price-rule", "--cookies", "TAOTU_COOKIES", "TAOTU_CA_BUNDLE", "--api", "--api-pause"})
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
    const Outcome top = taotu({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("download"), std::string::npos);
}

// Ties the help texts to the sites table: a marketplace added to the table without a mention in
// the help fails here.
TEST_F(CliTest, HelpNamesTheMarketplacesOfTheSitesTable)
{
    const Outcome top = taotu({"--help"});
    const Outcome download = taotu({"download", "--help"});
    const Outcome shop = taotu({"shop", "--help"});
    ASSERT_EQ(top.status, 0);
    ASSERT_EQ(download.status, 0);
    ASSERT_EQ(shop.status, 0);
    for (const sites::Site& site : sites::table()) {
        EXPECT_TRUE(has(top.out, std::string(site.name))) << site.name;
        // Compares two truth values, so it demands absence as well as presence: the download help
        // names a marketplace exactly when its entry has an api.
        EXPECT_EQ(has(download.out, std::string(site.name)), site.api != nullptr) << site.name;
        // Entries without a shop are left out; those with one must appear in the shop help by name
        // and by domain.
        if (site.shop) {
            EXPECT_TRUE(has(shop.out, std::string(site.name))) << site.name;
            EXPECT_TRUE(has(shop.out, "." + std::string(site.shop->domain))) << site.name;
        }
    }
}

// A two-page Taobao shop, a Tmall shop and a 1688 shop behind the fixture proxy.
void serveShops(FixtureServer& server)
{
    // The first of two pages names item 11 twice, the second time with one more parameter, and
    // item 12. The next page names 12 again and then 13. The five links stand for three items.
    server.serve("http://shop123.taobao.com/search.htm?search=y",
                 "<b class=\"page-info\">1/2</b>"
                 "<a href=\"//item.taobao.com/item.htm?id=11\">"
                 "<a href=\"//item.taobao.com/item.htm?id=11&on_comment=1\">"
                 "<a href=\"//item.taobao.com/item.htm?id=12\">",
                 200, "text/html");
    server.serve("http://shop123.taobao.com/search.htm?search=y&pageNo=2",
                 "<b class=\"page-info\">2/2</b>"
                 "<a href=\"https://item.taobao.com/item.htm?id=12\">"
                 "<a href=\"https://item.taobao.com/item.htm?id=13\">",
                 200, "text/html");
    // The link carries a tracking parameter behind the id, which the printed address must not
    // have.
    server.serve("http://xyz.tmall.com/search.htm?search=y",
                 "<b class=\"ui-page-s-len\">1/1</b>"
                 "<a href=\"//detail.tmall.com/item.htm?id=21&spm=x\">",
                 200, "text/html");
    // This marketplace has no page count in its answer and puts the id into the path,
    // offer/31.html, instead of the query.
    server.serve("http://abc.1688.com/page/offerlist.htm",
                 "<a href=\"//detail.1688.com/offer/31.html\">", 200, "text/html");
}

// Standard output must be a plain list, one item address a line, without repeats and in the order
// of the shop's pages.
TEST_F(CliTest, ShopPrintsEveryItemAddressOnceInPageOrder)
{
    serveShops(server);
    // The address is given without a scheme and with a path and a query of its own; the host alone
    // decides which list pages are asked for.
    const Outcome o = taotu({"shop", "shop123.taobao.com/some/path?x=1"}, "", true);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "http://item.taobao.com/item.htm?id=11\n"
                     "http://item.taobao.com/item.htm?id=12\n"
                     "http://item.taobao.com/item.htm?id=13\n");
    // The count goes to standard error, so standard output can be passed on as a download list
    // without cutting anything away.
    EXPECT_NE(o.err.find("共获得 3 个宝贝链接！"), std::string::npos) << o.err;

    // Three marketplaces in one run. Their items follow the order of the arguments, not that of
    // the sites table or the servers' answers.
    const Outcome all =
        taotu({"shop", "http://xyz.tmall.com/", "abc.1688.com", "shop123.taobao.com"}, "", true);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "http://detail.tmall.com/item.htm?id=21\n"
                       "http://detail.1688.com/offer/31.html\n"
                       "http://item.taobao.com/item.htm?id=11\n"
                       "http://item.taobao.com/item.htm?id=12\n"
                       "http://item.taobao.com/item.htm?id=13\n");
}

// Separates the two ways to fail: a shop that cannot be fetched ends with 1, an address that names
// no shop ends with 2. Standard output stays empty in both.
TEST_F(CliTest, ShopExitsWithOneForAFailedFirstPageAndTwoForARefusedAddress)
{
    // The shops are not served yet at this point, so the first list page answers 404.
    const Outcome timedOut = taotu({"shop", "shop9.taobao.com"}, "", true);
    EXPECT_EQ(timedOut.status, 1) << timedOut.err;
    EXPECT_EQ(timedOut.out, "");
    EXPECT_NE(timedOut.err.find("网络超时，请重试！"), std::string::npos) << timedOut.err;
    // The page that failed is named with the reason.
    EXPECT_NE(
        timedOut.err.find("http://shop9.taobao.com/search.htm?search=y（下载失败：HTTP 404）"),
        std::string::npos)
        << timedOut.err;

    // A refused address stops everything before the first fetch.
    serveShops(server);
    // The first address is valid and served by now, the second is no marketplace. No hit on the
    // first shop's page shows that the arguments are checked before any of them is fetched.
    const Outcome refused = taotu({"shop", "shop123.taobao.com", "www.example.com"}, "", true);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("请输入正确的店铺地址？！\n\n店铺地址输入示例：\n天猫店铺："),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(server.hits("http://shop123.taobao.com/search.htm?search=y"), 0);

    // No address at all and an address of one space are refused alike.
    EXPECT_EQ(taotu({"shop"}).status, 2);
    EXPECT_EQ(taotu({"shop", " "}).status, 2);
}

// A shop's listing pages are pages of the marketplace like its items': they go out as the user
// (the user agent, the cookies of their own host) and one after another at the chosen pace.
TEST_F(CliTest, ShopListingPagesGoOutAsTheUserAndAtItsPace)
{
    serveShops(server);
    const fs::path cookies = scratch.path() / "cookies.txt";
    std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                              ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tsecret\n"
                              ".tmall.com\tTRUE\t/\tFALSE\t0\tother\tt1\n";
    const Outcome o =
        taotu({"shop", "--cookies", cookies.string(), "--user-agent", "Mozilla/5.0 Firefox/128.0",
               "--sleep-requests", "0.4", "shop123.taobao.com"},
              "", true);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "http://item.taobao.com/item.htm?id=11\n"
                     "http://item.taobao.com/item.htm?id=12\n"
                     "http://item.taobao.com/item.htm?id=13\n");
    std::vector<FixtureServer::SeenRequest> listings;
    for (const FixtureServer::SeenRequest& r : server.requests())
        if (r.target.find("shop123.taobao.com/search.htm") != std::string::npos)
            listings.push_back(r);
    ASSERT_EQ(listings.size(), 2u);
    for (const FixtureServer::SeenRequest& r : listings) {
        EXPECT_EQ(r.userAgent, "Mozilla/5.0 Firefox/128.0") << r.target;
        EXPECT_EQ(r.cookie, "cookie2=secret") << r.target;
    }
    // The pause runs from when the first request began, before its connection was made: the
    // server sees the two a little closer together, but nowhere near at once.
    EXPECT_GE(listings[1].at - listings[0].at, std::chrono::milliseconds(300));

    // A cookies file that is not one stops the command before anything is asked for.
    const fs::path broken = scratch.path() / "broken.txt";
    std::ofstream(broken) << "not a cookie line\n";
    const int before = server.hits("http://shop123.taobao.com/search.htm?search=y");
    const Outcome refused =
        taotu({"shop", "--cookies", broken.string(), "shop123.taobao.com"}, "", true);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("not a Netscape cookies file line"), std::string::npos)
        << refused.err;
    EXPECT_EQ(server.hits("http://shop123.taobao.com/search.htm?search=y"), before);
}

// Chains the two commands as a shell pipe would: what shop printed becomes the standard input of
// download, read through the dash.
TEST_F(CliTest, ShopOutputIsADownloadList)
{
    serveShops(server);
    // The pages have a title and no picture, which is enough for a record file. The three records
    // then show that the three printed addresses were each taken as one item.
    for (const char* id : {"11", "12", "13"}) {
        server.serve(std::string("http://item.taobao.com/item.htm?id=") + id,
                     "<title>Item " + std::string(id) + "</title>", 200, "text/html");
    }
    const Outcome shop = taotu({"shop", "shop123.taobao.com"}, "", true);
    ASSERT_EQ(shop.status, 0) << shop.err;
    const Outcome download =
        taotu({"download", "--save", save.str(), "--csv", "off", "-"}, shop.out, true);
    ASSERT_EQ(download.status, 0) << download.out << download.err;
    const fs::path folder = batchFolder();
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[0-9]+共淘图3个地址")))
        << folder;
    for (const char* id : {"11", "12", "13"}) {
        // The address in the record must equal the one shop printed, as it was the only source for
        // it.
        EXPECT_EQ(readFile(folder / (std::string(id) + "_岚舟淘图") / "淘图记录.txt"),
                  "Item " + std::string(id) + "\r\nhttp://item.taobao.com/item.htm?id=" + id);
    }
}

// Runs with the same cookies file named first by the option and then by the environment, and reads
// the Cookie header the server got.
TEST_F(CliTest, CookiesFromAFileOrTheEnvironmentGoWithEveryRequest)
{
    const std::string item = "http://item.taobao.com/item.htm?id=5";
    server.serve(item, "<img src=\"http://img.alicdn.com/i1/a.jpg\">", 200, "text/html");
    server.serve("http://img.alicdn.com/i1/a.jpg", "A");
    const fs::path cookies = scratch.path() / "cookies.txt";
    // The file has one cookie for the item's domain and one for the picture host's. Its fields are
    // divided by tabs: domain, whether subdomains count, path, whether https is required, expiry,
    // name and value. Each host must receive the cookie of its own domain and not the other's.
    const std::string content = "# Netscape HTTP Cookie File\n"
                                ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tsecret\n"
                                ".alicdn.com\tTRUE\t/\tFALSE\t0\tcdn\tc1\n";
    std::ofstream(cookies, std::ios::binary) << content;

    Outcome o = taotu({"download", "--save", save.str(), "--no-detail", "--no-other", "--csv",
                       "off", "--cookies", cookies.string(), item},
                      "", true);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(server.lastHeader(item, "Cookie"), "cookie2=secret");
    EXPECT_EQ(server.lastHeader("http://img.alicdn.com/i1/a.jpg", "Cookie"), "cdn=c1");

    // Set in the test process itself, from which the shell and the program inherit it; the helper
    // removes proxy settings only. It is unset right after the run so that later tests in this
    // process do not pick it up.
    setenv("TAOTU_COOKIES", cookies.string().c_str(), 1);
    o = taotu({"download", "--save", save.str(), "--no-detail", "--no-other", "--csv", "off", item},
              "", true);
    unsetenv("TAOTU_COOKIES");
    EXPECT_EQ(o.status, 0) << o.err;
    // The second request shows that the header checked next belongs to the run with the variable
    // and not to the one before.
    EXPECT_EQ(server.hits(item), 2);
    EXPECT_EQ(server.lastHeader(item, "Cookie"), "cookie2=secret");
    // Read, never written.
    EXPECT_EQ(readFile(cookies), content);
}

// A file that cannot be understood is refused before anything is fetched, and the message gives
// its place without its content.
TEST_F(CliTest, ACookiesFileInAWrongFormatIsRefusedWithItsLine)
{
    const fs::path cookies = scratch.path() / "cookies.txt";
    std::ofstream(cookies) << "# Netscape HTTP Cookie File\n\ncookie2=secret; Domain=.taobao.com\n";
    const std::string item = "http://item.taobao.com/item.htm?id=5";
    const Outcome o =
        taotu({"download", "--save", save.str(), "--cookies", cookies.string(), item}, "", true);
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_NE(o.err.find(cookies.string() + ", line 3"), std::string::npos) << o.err;
    // The secret is not echoed back.
    EXPECT_EQ(o.err.find("secret"), std::string::npos) << o.err;
    // No request and an empty save root together show that the file is read before the batch
    // begins.
    EXPECT_EQ(server.hits(item), 0);
    EXPECT_TRUE(fs::is_empty(save.path()));

    // A cookies file that does not exist gets the same status as a malformed one.
    const Outcome missing = taotu(
        {"download", "--save", save.str(), "--cookies", (scratch.path() / "none").string(), item});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cookies"), std::string::npos) << missing.err;
}

// Every file under folder by its path relative to folder, with its bytes, the root path in them
// written as ROOT so that two runs into different folders compare.
std::map<std::string, std::string> treeOf(const fs::path& folder, const std::string& root)
{
    // Folders are entered too, with a slash behind the name and no content, so an empty folder
    // that exists in one run only shows as a difference.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            tree[name + "/"] = "";
            continue;
        }
        std::string bytes = readFile(entry.path());
        // The search goes on 4 characters later, the length of ROOT, and so does not look again at
        // what it has just written.
        for (std::size_t at = bytes.find(root); at != std::string::npos;
             at = bytes.find(root, at + 4))
            bytes.replace(at, root.size(), "ROOT");
        // A package record holds the clock time it was made, the report the batch's duration.
        static const std::regex stamp(R"(\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2})");
        // Both patterns are static and are compiled once, not for each file. The first accepts one
        // or two digits in each part after the year, the second keeps to the report's label so
        // that other numbers still count in the comparison.
        static const std::regex duration(R"(用时：<b>[0-9.]+</b>)");
        tree[name] = std::regex_replace(std::regex_replace(bytes, stamp, "TIME"), duration, "TIME");
    }
    return tree;
}

// The printed log with the root written as ROOT, its lines grouped per item line and sorted
// within each group, so that the order in which transfers ended does not show.
std::vector<std::string> logOf(std::string printed, const std::string& root)
{
    // The temporary root differs from run to run and appears in the printed paths, so it is
    // replaced before the lines are compared.
    for (std::size_t at = printed.find(root); at != std::string::npos;
         at = printed.find(root, at + 4))
        printed.replace(at, root.size(), "ROOT");
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<std::string> grouped;
    // start marks the first line of the group being gathered. When a progress line opens the next
    // group, the lines before it are sorted in place and start moves on to it. The progress line
    // is thus sorted together with the lines that follow it, and lines do not leave their group.
    auto start = lines.begin();
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        // rfind from position 0 tests for a beginning. A line such as （2/4） begins with the
        // full-width bracket and holds a slash.
        if (it->rfind("（", 0) == 0 && it->find("/") != std::string::npos) {
            std::sort(start, it);
            start = it;
        }
    }
    // No progress line follows the last group, so it is sorted after the loop.
    std::sort(start, lines.end());
    return lines;
}

// Items with main, description and style-sheet pictures, a picture named twice, two addresses
// that give one file name, a picture that fails, and one whose file is there already.
struct ParallelShop {
    std::vector<std::string> items;
    std::string img = "http://img.alicdn.com/i1/";

    // Fills the server with four items built to provoke clashes: repeats, shared addresses,
    // failures and equal names. With each of these the result could depend on which transfer ends
    // first, which is what the test using it rules out.
    explicit ParallelShop(FixtureServer& server)
    {
        for (int id = 1; id <= 4; ++id) {
            const std::string n = std::to_string(id);
            const std::string item = "http://item.taobao.com/item.htm?id=" + n;
            items.push_back(item);
            std::string page = "<title>Coat " + n + "</title>";
            // Six main pictures for each item, m1_1 to m1_6 for the first, with a size suffix that
            // the program has to cut.
            for (int p = 1; p <= 6; ++p)
                page +=
                    "<img src=\"" + img + "m" + n + "_" + std::to_string(p) + ".jpg_60x60.jpg\">";
            // The same picture as a thumbnail again, a picture that is gone, and one that every
            // item shows under the same address.
            page += "<img src=\"" + img + "m" + n + "_2.jpg_400x400.jpg\">";
            page += "<img src=\"" + img + "gone" + n + ".jpg\">";
            page += "<img src=\"" + img + "shared.jpg\">";
            page += "<script>\"descUrl\":\"http://dsc.taobaocdn.com/d/" + n + ".js\"</script>";
            page += "<link href=\"http://style.taobao.com/s" + n + ".css\"><span>&yen;1" + n +
                    ".00</span>";
            server.serve(item, page, 200, "text/html");
            // Six description pictures, then two addresses that end alike, then the first picture
            // once more. The repeat must not become a file or a number of its own.
            std::string desc = "var desc='<p>";
            for (int d = 1; d <= 6; ++d)
                desc += "<img src=\"" + img + "d" + n + "_" + std::to_string(d) + ".jpg\">";
            // Two addresses with one last part: the first fails, so the second takes the name.
            desc += "<img src=\"http://img.alicdn.com/x/same" + n + ".jpg\">";
            desc += "<img src=\"http://img.alicdn.com/y/same" + n + ".jpg\">";
            desc += "<img src=\"" + img + "d" + n + "_1.jpg\">";
            desc += "</p>';";
            server.serve("http://dsc.taobaocdn.com/d/" + n + ".js", desc, 200, "text/plain");
            server.serve("http://style.taobao.com/s" + n + ".css",
                         "a{background:url(" + img + "bg" + n + ".png)}b{background:url(" + img +
                             "bg" + n + "b.gif)}",
                         200, "text/css");
            // These failures are registered by address because the server is told below to give a
            // picture for addresses nobody registered. Without them nothing in the shop would
            // fail.
            server.serve(img + "gone" + n + ".jpg", "gone", 404, "text/plain");
            server.serve("http://img.alicdn.com/x/same" + n + ".jpg", "gone", 404, "text/plain");
        }
        server.servePicturesForAnyAddress();
    }
};

// Runs the same batch with one transfer at a time and with eight, and demands equal files, equal
// log and equal status. It does so once with the folder tree and combined package and once flat,
// as the two give names by different rules.
TEST_F(CliTest, ManyAtOnceGiveTheSameFilesLogAndPackageAsOneAtATime)
{
    ParallelShop shop(server);
    // Answers come back after a random wait, so transfers end in an order of their own.
    server.setLatency(std::chrono::milliseconds(0), std::chrono::milliseconds(25), 7);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--csv", "combined"}, std::vector<std::string>{"--flat"}}) {
        SCOPED_TRACE(options.front());
        // Index 0 is the run with one job and index 1 the run with eight; the first serves as the
        // measure for the second.
        std::map<std::string, std::string> trees[2];
        std::vector<std::string> logs[2];
        int statuses[2] = {-1, -1};
        const char* jobs[2] = {"1", "8"};
        // Each run gets a root of its own and the same folder name inside it, so the remaining
        // difference between the paths is the root that treeOf and logOf replace.
        for (int run = 0; run < 2; ++run) {
            TempFolder root;
            const fs::path batch = root.path() / "run";
            // A picture already there is skipped in both runs.
            const fs::path present = options.front() == "--flat"
                                         ? batch / "m2_3.jpg"
                                         : batch / "2_岚舟淘图" / "主图及属性图" / "3.jpg";
            fs::create_directories(present.parent_path());
            // Put there before the run, in the place the third picture of item 2 will want:
            // m2_3.jpg when flat, 3.jpg in the item's folder otherwise. The text must still be
            // there at the end.
            std::ofstream(present) << "KEPT";
            // Without retries the pictures that answer 404 fail once, and the two runs ask for
            // them equally often.
            std::vector<std::string> args{"download", "--jobs",  jobs[run],     "--retries",
                                          "0",        "--batch", batch.string()};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), shop.items.begin(), shop.items.end());
            const Outcome o = taotu(args, "", true);
            statuses[run] = o.status;
            trees[run] = treeOf(batch, root.str());
            logs[run] = logOf(o.out, root.str());
            EXPECT_EQ(readFile(present), "KEPT");
        }
        // 1 because each item names pictures that are gone; the run with eight jobs must come to
        // the same verdict.
        EXPECT_EQ(statuses[0], 1);
        EXPECT_EQ(statuses[1], statuses[0]);
        // Two trees that are both nearly empty would be equal as well, so the first must hold a
        // fair number of entries.
        EXPECT_GT(trees[0].size(), 40u);
        EXPECT_EQ(trees[1], trees[0]);
        EXPECT_EQ(logs[1], logs[0]);
    }
}

// The name a Linux file of the batch has when Windows stores it: each component under the rule
// for names Windows refuses.
std::string windowsName(const std::string& linuxName)
{
    // Splits the path at its slashes and passes each part through the Windows rule. The bound is
    // <= so that a name ending in a slash, as treeOf writes folders, yields a last empty part: for
    // a/ the rounds give a, the slash, and an empty part that adds nothing.
    std::string out;
    std::size_t start = 0;
    while (start <= linuxName.size()) {
        const std::size_t slash = std::min(linuxName.find('/', start), linuxName.size());
        const std::string part = linuxName.substr(start, slash - start);
        const auto gbk = runtime::Utf8ToGbk(part);
        // The rule works on GBK, so a part is converted there and back. An empty part, or one that
        // GBK cannot hold, is taken over as it is.
        out += gbk && !part.empty()
                   ? runtime::GbkToUtf8(runtime::WindowsSafeName(*gbk)).value_or(part)
                   : part;
        if (slash < linuxName.size())
            out += '/';
        start = slash + 1;
    }
    return out;
}

// Each form a name takes inside the batch's files: as it is in UTF-8 and in GBK, percent-encoded
// in a link and escaped in HTML text.
std::vector<std::string> formsOf(const std::string& utf8)
{
    // The caller pairs the forms of two names by their index, so the order is part of the
    // contract: UTF-8, GBK when the name can be converted, link, HTML.
    std::vector<std::string> forms{utf8};
    if (const auto gbk = runtime::Utf8ToGbk(utf8))
        forms.push_back(*gbk);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string link, html;
    for (char c : utf8) {
        // The unsigned value is needed twice: isalnum is undefined for a negative char, and
        // shifting a negative value would index outside the digits. The byte E5 gives 14 and 5,
        // which is %E5.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~')
            link += c;
        else
            link += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        // The five characters with a meaning in HTML are replaced by references; the other bytes,
        // those of Chinese characters included, stay as they are.
        html += c == '&'    ? std::string("&amp;")
                : c == '<'  ? std::string("&lt;")
                : c == '>'  ? std::string("&gt;")
                : c == '"'  ? std::string("&quot;")
                : c == '\'' ? std::string("&#39;")
                            : std::string(1, c);
    }
    forms.push_back(link);
    forms.push_back(html);
    return forms;
}

// The Windows build, run by wine against the same fixture server (real sockets on 127.0.0.1),
// writes the tree the Linux build writes, file by file; a name Windows cannot store stands under
// the name the Windows rule gives it. Runs where TAOTU_WINDOWS_PROGRAM names taotu.exe
// (scripts/test --windows).
TEST_F(CliTest, TheWindowsProgramUnderWineWritesTheLinuxTree)
{
    const char* windowsProgram = std::getenv("TAOTU_WINDOWS_PROGRAM");
    if (windowsProgram == nullptr || *windowsProgram == '\0')
        GTEST_SKIP() << "TAOTU_WINDOWS_PROGRAM does not name a Windows build of taotu "
                        "(scripts/test --windows sets it)";
    ParallelShop shop(server);
    const std::string img = "http://img.alicdn.com/i1/";
    // A GBK title with characters Windows refuses in a name, and one that ends in a dot.
    const std::string gbkItem = "http://item.taobao.com/item.htm?id=7";
    server.serve(gbkItem,
                 "<title>\xCD\xE2\xCC\xD7: \"A|B\"?</title><img src=\"" + img +
                     "g7.jpg_60x60.jpg\">",
                 200, "text/html; charset=gbk");
    const std::string dotItem = "http://item.taobao.com/item.htm?id=8";
    server.serve(dotItem, "<title>CON.</title><img src=\"" + img + "g8.jpg_60x60.jpg\">", 200,
                 "text/html");
    server.serve(img + "direct.jpg", "DIRECT");
    server.serve(img + "p.jpg", "P");
    const std::string failedItem = "http://item.taobao.com/item.htm?id=404";
    server.serve(failedItem, "gone", 404, "text/plain");
    std::string utf16 = "\xFF\xFE";
    for (char c : "version 1.00\r\n\"x\"\t\"a:1:0:|" + img + "p.jpg;\"\r\n")
        utf16 += std::string{c, '\0'};
    const fs::path sellerPackage = scratch.path() / "goods.csv";
    std::ofstream(sellerPackage, std::ios::binary) << utf16;

    std::vector<std::string> lines = shop.items;
    lines.insert(lines.end(), {gbkItem, dotItem, img + "direct.jpg", failedItem});

    std::map<std::string, std::string> trees[2];
    int statuses[2] = {-1, -1};
    std::string printed[2];
    TempFolder roots[2];
    for (int run = 0; run < 2; ++run) {
        const bool windows = run == 1;
        // A batch folder of Chinese characters: the command line's UTF-8 reaches the system's
        // wide names unchanged. wine shows the whole Linux file system as drive Z:.
        const fs::path batch = roots[run].path() / "\xE6\x89\xB9\xE6\xAC\xA1"; // 批次
        const std::string batchArgument = (windows ? "Z:" : "") + batch.string();
        const std::string packageArgument = (windows ? "Z:" : "") + sellerPackage.string();
        std::vector<std::string> args{"download", "--title", "--jobs",   "1",       "--retries",
                                      "0",        "--csv",   "combined", "--batch", batchArgument};
        args.insert(args.end(), lines.begin(), lines.end());
        args.push_back(packageArgument);
        if (windows) {
            program = windowsProgram;
            launcher = {"wine"};
        }
        const Outcome o = taotu(args, "", true);
        statuses[run] = o.status;
        printed[run] = o.out + o.err;
        ASSERT_TRUE(fs::exists(batch)) << o.out << o.err;
        std::map<std::string, std::string> tree = treeOf(batch, roots[run].str());
        for (auto& [name, bytes] : tree) {
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"file:///Z:ROOT", "file://ROOT"},
                  {"Z:ROOT", "ROOT"},
                  {"Z:" + sellerPackage.string(), sellerPackage.string()}})
                for (std::size_t at = bytes.find(from); at != std::string::npos;
                     at = bytes.find(from, at))
                    bytes.replace(at, from.size(), to);
            trees[run][windows ? name : windowsName(name)] = bytes;
        }
        if (windows)
            continue;
        // What Linux names by a name Windows cannot store, Windows names by the rule's name, in
        // the tree and inside the files that mention it.
        std::map<std::string, std::string> renamed;
        for (const auto& [name, bytes] : tree) {
            std::size_t start = 0;
            while (start < name.size()) {
                const std::size_t slash = std::min(name.find('/', start), name.size());
                const std::string part = name.substr(start, slash - start);
                if (windowsName(part) != part)
                    renamed[part] = windowsName(part);
                start = slash + 1;
            }
        }
        for (const auto& [from, to] : renamed) {
            std::cout << "a name Windows cannot store: " << from << " -> " << to << std::endl;
            const std::vector<std::string> fromForms = formsOf(from), toForms = formsOf(to);
            for (auto& [name, bytes] : trees[run])
                for (std::size_t f = 0; f < fromForms.size(); ++f)
                    for (std::size_t at = bytes.find(fromForms[f]); at != std::string::npos;
                         at = bytes.find(fromForms[f], at + toForms[f].size()))
                        bytes.replace(at, fromForms[f].size(), toForms[f]);
        }
    }
    EXPECT_EQ(statuses[1], statuses[0]) << printed[1];
    EXPECT_GT(trees[0].size(), 40u);
    for (const auto& [name, bytes] : trees[0]) {
        const auto found = trees[1].find(name);
        if (found == trees[1].end()) {
            ADD_FAILURE() << "only on Linux: " << name;
            continue;
        }
        EXPECT_EQ(found->second, bytes) << name;
    }
    for (const auto& [name, bytes] : trees[1])
        EXPECT_TRUE(trees[0].count(name)) << "only on Windows: " << name;

    // A list named from the drive's root with forward slashes is a source like any other, not a
    // Windows-style "/option".
    const fs::path list = scratch.path() / "slash-list.txt";
    std::ofstream(list) << img << "direct.jpg\n";
    TempFolder slashRoot;
    const Outcome slash = taotu(
        {"download", "--batch", "Z:" + (slashRoot.path() / "b").string(), list.string()}, "", true);
    EXPECT_EQ(slash.status, 0) << slash.out << slash.err;
    EXPECT_TRUE(fs::exists(slashRoot.path() / "b" / "direct.jpg")) << slash.out << slash.err;
}

// Interrupts a batch of 24 slow pictures under eight transfers at once. Afterwards a picture file
// is either whole or absent, and no temporary file remains.
TEST_F(CliTest, AnInterruptAmongManyTransfersLeavesNoPartFile)
{
    // Two items: the second starts while the first downloads, so the interrupt finds both.
    const std::string item = "http://item.taobao.com/item.htm?id=9";
    const std::string second = "http://item.taobao.com/item.htm?id=10";
    const std::string img = "http://img.alicdn.com/i9/";
    // Every picture drips its body, so the interrupt finds many transfers half done.
    const std::string body(64 * 1024, 'x');
    for (const std::string& address : {item, second}) {
        // The items use different prefixes, p and q, so that the request counts show which of them
        // had begun.
        const std::string prefix = address == item ? "p" : "q";
        std::string page;
        for (int p = 1; p <= 12; ++p) {
            const std::string picture = img + prefix + std::to_string(p) + ".jpg";
            page += "<img src=\"" + picture + "\">";
            server.slow(picture, body, std::chrono::milliseconds(20), 4096);
        }
        server.serve(address, page, 200, "text/html");
    }
    TempFolder root;
    const fs::path out = scratch.path() / "out", err = scratch.path() / "err";
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Through the fixture server as the marketplaces' proxy.
    setenv("http_proxy", server.baseUrl().c_str(), 1);
    std::vector<std::string> args{"download", "--jobs",   "8",  "--csv", "off",
                                  "--save",   root.str(), item, second};
    // The child is started here and not through spawnTaotu, which strips proxy settings from the
    // environment: this batch needs http_proxy to reach the marketplace hosts on the fixture. The
    // variable is set before the fork so that the child inherits it, and unset in the parent
    // afterwards.
    std::vector<std::string> full{TAOTU_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        std::vector<char*> argv;
        for (auto& a : full)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    unsetenv("http_proxy");
    ::close(outFd);
    ::close(errFd);
    ASSERT_GT(child, 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Counts how many of the 24 pictures have been asked for at least once. The comparison gives 0
    // or 1, so a picture requested twice still counts as one.
    auto started = [&] {
        int n = 0;
        for (const char* prefix : {"p", "q"})
            for (int p = 1; p <= 12; ++p)
                n += server.hits(img + prefix + std::to_string(p) + ".jpg") > 0;
        return n;
    };
    // Four begun transfers are enough to have several under way when the signal is sent. After 60
    // seconds the wait gives up and the checks below judge what happened.
    while (started() < 4 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ::kill(child, SIGINT);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::string printed = readFile(out);
    EXPECT_NE(printed.find("已中断，批次停止下载。"), std::string::npos) << printed;
    // Whatever picture is there is whole.
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
        // Records and other files are passed over; for pictures the full 64 KiB is compared, so
        // one cut short by the interrupt would show.
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
            EXPECT_EQ(readFile(entry.path()), body) << entry.path();
        }
    }
    EXPECT_TRUE(temporariesUnder(root.path()).empty());
}

// ---- items ahead of their turn while an earlier one waits

// Every file under folder, by its path below it, with its bytes; the batch's own path inside a
// file (the local description pages name their pictures by it) reads as "ROOT".
std::map<std::string, std::string> filesUnder(const fs::path& folder)
{
    // Unlike treeOf this leaves folders out, which lets a test count the files, and it replaces
    // the batch folder's own path instead of the save root's.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::string bytes = readFile(entry.path());
        // The search resumes at the place of the replacement, which ends because ROOT does not
        // contain the absolute path being looked for.
        for (auto at = bytes.find(folder.string()); at != std::string::npos;
             at = bytes.find(folder.string(), at))
            bytes.replace(at, folder.string().size(), "ROOT");
        files[fs::relative(entry.path(), folder).string()] = bytes;
    }
    return files;
}

// Serves a list of eight items whose very first picture is held up, and runs it under different
// options. Later items can then overtake the first, and the tests compare what was printed,
// written and requested with a run that does one thing at a time.
class CliPipelineTest : public CliTest
{
  protected:
    static constexpr int kItems = 8;

    // Items 1 to kItems, each with two pictures on its page and one in its description. In flat
    // batches the pictures of different items share their names. The first picture of item 1
    // answers 503 with a wait of three seconds at its first request in each batch.
    void SetUp() override
    {
        for (int i = 1; i <= kItems; ++i) {
            // Each item has three pictures, m1 and m2 on the page and d in the description, under
            // a folder of its own in the address. The last part is the same for all eight items,
            // which is what makes flat names collide.
            const std::string n = std::to_string(i);
            const std::string description = "http://dsc.taobaocdn.com/d/" + n + ".js";
            server.serve(item(i),
                         "<title>Item " + n + "</title><img src=\"" + picture(i, "m1") +
                             "\"><img src=\"" + picture(i, "m2") + "\"><script>\"descUrl\":\"" +
                             description + "\"</script>",
                         200, "text/html");
            server.serve(description, "var desc='<p><img src=\"" + picture(i, "d") + "\"></p>';",
                         200, "text/plain");
            for (const char* name : {"m1", "m2", "d"}) {
                const std::string address = picture(i, name);
                server.respond(address, [this, address](const FixtureServer::Request&) {
                    FixtureServer::Reply reply;
                    reply.contentType = "image/jpeg";
                    // The body repeats the address, so a saved file tells which item's picture it
                    // came from, whatever name it has.
                    reply.body = "picture " + address;
                    // Answers are given while the test's own thread reads and resets the same
                    // fields, so the list and the counter are touched under the lock.
                    std::lock_guard lock(m_mutex);
                    m_hits.push_back(address);
                    // The request answered by 503 is recorded too, so item 1's first picture
                    // appears twice in the hits of a batch: the refusal and the retry. The tests
                    // use the second mention as the end of the wait.
                    if (address == picture(1, "m1") && ++m_firstPictureAsked == 1) {
                        reply.status = 503;
                        reply.body = "busy";
                        reply.headers.emplace_back("Retry-After", "3");
                    }
                    return reply;
                });
            }
        }
    }

    static std::string item(int i)
    {
        return "http://item.taobao.com/item.htm?id=" + std::to_string(i);
    }
    static std::string picture(int i, const std::string& name)
    {
        return "http://img.alicdn.com/p/" + std::to_string(i) + "/" + name + ".jpg";
    }

    // What one batch gave, copied out of the fixture so that the next batch can overwrite the
    // shared state.
    struct Batch {
        Outcome printed;
        std::map<std::string, std::string> files;
        std::vector<std::string> hits; // picture requests, in the order they came
    };
    // One batch over every item into the same batch path, whatever the options.
    Batch batch(const std::vector<std::string>& options)
    {
        {
            std::lock_guard lock(m_mutex);
            m_hits.clear();
            // Set back so that the first picture is refused again in this batch; otherwise only
            // the first batch of a test would have to wait.
            m_firstPictureAsked = 0;
        }
        // The folder has the same path each time and is removed first. Paths in the printed text
        // are then equal between two batches without being rewritten, and no file of the batch
        // before can be taken for one already there.
        const fs::path into = save.path() / "batch";
        fs::remove_all(into);
        std::vector<std::string> args{"download", "--batch", into.string()};
        args.insert(args.end(), options.begin(), options.end());
        for (int i = 1; i <= kItems; ++i)
            args.push_back(item(i));
        Batch b;
        b.printed = taotu(args, "", true);
        b.files = filesUnder(into);
        // Taken after the program has ended, so the list is complete for this batch.
        std::lock_guard lock(m_mutex);
        b.hits = m_hits;
        return b;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_hits;
    int m_firstPictureAsked = 0;
};

// What may differ between two batches of the same list: how long the report says the batch
// took, and the listing time a package record takes from the clock.
std::string withoutClock(std::string bytes)
{
    // The labels around the numbers stay in place, so a report without its duration line still
    // differs from one that has it. The record's time is matched with its quotes, which keeps
    // other digits in the package out of the replacement.
    bytes = std::regex_replace(bytes, std::regex("用时：<b>[0-9.]+</b>"), "用时：<b>N</b>");
    return std::regex_replace(bytes, std::regex("\"[0-9]{4}-[0-9]+-[0-9]+ [0-9]+:[0-9]+:[0-9]+\""),
                              "\"TIME\"");
}

// Compares one job with eight. With eight, the other items must pass the waiting picture; still,
// what is printed and written must not show that anything ran ahead.
TEST_F(CliPipelineTest, LaterItemsGoOnWhileAPictureWaitsAndEverythingLandsAsInListOrder)
{
    const Batch one = batch({"--jobs", "1"});
    const Batch many = batch({"--jobs", "8"});
    ASSERT_EQ(one.printed.status, 0) << one.printed.out << one.printed.err;
    ASSERT_EQ(many.printed.status, 0) << many.printed.out << many.printed.err;

    // While item 1's picture waited for its second try, every picture of every other item came.
    const auto retried =
        std::find(std::next(std::find(many.hits.begin(), many.hits.end(), picture(1, "m1"))),
                  many.hits.end(), picture(1, "m1"));
    // Without a second request for the picture there would be no retry to measure against, and the
    // range searched below would run to the end of the list.
    ASSERT_NE(retried, many.hits.end());
    // Looks only at the requests before the retry; find returns the end of that range when a
    // picture is not in it. Items 2 to 8 with three pictures each make 21 that must have come
    // within the three seconds.
    for (int i = 2; i <= kItems; ++i)
        for (const char* name : {"m1", "m2", "d"})
            EXPECT_NE(std::find(many.hits.begin(), retried, picture(i, name)), retried)
                << picture(i, name) << " came after the retry";
    // One at a time, nothing goes past the wait.
    const auto oneRetried =
        std::find(std::next(std::find(one.hits.begin(), one.hits.end(), picture(1, "m1"))),
                  one.hits.end(), picture(1, "m1"));
    ASSERT_NE(oneRetried, one.hits.end());
    // The reverse for one job: item 2's first picture must not be found before the retry, so find
    // returns the end of the range.
    EXPECT_EQ(std::find(one.hits.begin(), oneRetried, picture(2, "m1")), oneRetried);

    // What is printed, the tree, every picture, description page, record, the report and the
    // combined package are those of one line at a time, byte for byte but for the clock.
    EXPECT_EQ(many.printed.out, one.printed.out);
    ASSERT_EQ(one.files.count("淘图报告.html"), 1u);
    // Compares file by file so that a difference names its file. The equal number of files checked
    // afterwards rules out extra ones in the second batch, which this loop would not notice.
    for (const auto& [name, bytes] : one.files) {
        const auto it = many.files.find(name);
        ASSERT_NE(it, many.files.end()) << name;
        EXPECT_EQ(withoutClock(it->second), withoutClock(bytes)) << name;
    }
    EXPECT_EQ(many.files.size(), one.files.size());
    // Five files an item, the report and the combined package.
    EXPECT_EQ(one.files.size(), static_cast<std::size_t>(kItems * 5 + 2));
}

// Seven other items have an m1.jpg ready long before the first item's arrives after its wait. The
// name must still go to item 1, because it comes first in the list and not because it is quick.
// The body holds the address and so shows whose picture it is.
TEST_F(CliPipelineTest, FlatNamesAreTakenInListOrderWhateverRunsAhead)
{
    const Batch one = batch({"--flat", "--jobs", "1"});
    const Batch many = batch({"--flat", "--jobs", "16"});
    ASSERT_EQ(one.printed.status, 0) << one.printed.out << one.printed.err;
    ASSERT_EQ(many.printed.status, 0) << many.printed.out << many.printed.err;
    // Item 1 keeps the shared names: m2 and d at once, m1 after its retry.
    EXPECT_EQ(one.files.at("m1.jpg"), "picture " + picture(1, "m1"));
    EXPECT_EQ(one.files.at("d.jpg"), "picture " + picture(1, "d"));
    EXPECT_EQ(many.printed.out, one.printed.out);
    // Copies, because the batches are const. The report is taken out since it states how long the
    // batch took; the remaining files must be equal byte for byte.
    std::map<std::string, std::string> oneFiles = one.files, manyFiles = many.files;
    oneFiles.erase("淘图报告.html");
    manyFiles.erase("淘图报告.html");
    EXPECT_EQ(manyFiles, oneFiles);
}

TEST_F(CliPipelineTest, AnInterruptEndsEveryItemAheadAndLeavesNoPartFile)
{
    // Every picture drips, so that the interrupt finds the items ahead mid-transfer.
    const std::string body(64 * 1024, 'x');
    // Replaces the quick answers registered in SetUp, the refusal of the first picture included,
    // with slow bodies.
    for (int i = 1; i <= kItems; ++i)
        for (const char* name : {"m1", "m2", "d"})
            server.slow(picture(i, name), body, std::chrono::milliseconds(30), 2048);
    TempFolder root;
    const fs::path out = scratch.path() / "out", err = scratch.path() / "err";
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Set for the child started below, which inherits the environment; spawnTaotu would have
    // removed it.
    setenv("http_proxy", server.baseUrl().c_str(), 1);
    // Four transfers at once: two items fetch ahead of the first.
    std::vector<std::string> full{TAOTU_BINARY, "download", "--jobs", "4", "--save", root.str()};
    for (int i = 1; i <= kItems; ++i)
        full.push_back(item(i));
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        std::vector<char*> argv;
        for (auto& a : full)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    unsetenv("http_proxy");
    ::close(outFd);
    ::close(errFd);
    ASSERT_GT(child, 0);
    // The interrupt comes once the third item's pictures are being fetched: two lines ahead.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.hits(picture(3, "m1")) == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Tells a wait that ran out apart from one that succeeded, as otherwise the signal would be
    // sent without an item ahead being in transfer.
    EXPECT_GT(server.hits(picture(3, "m1")), 0);
    ::kill(child, SIGINT);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::string printed = readFile(out);
    EXPECT_NE(printed.find("已中断，批次停止下载。"), std::string::npos) << printed;
    // Items ahead of their turn may have finished some pictures; those files have to be whole.
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
            EXPECT_EQ(readFile(entry.path()), body) << entry.path();
        }
    }
    EXPECT_TRUE(temporariesUnder(root.path()).empty());
    // No item after the window was asked for.
    EXPECT_EQ(server.hits(item(kItems)), 0) << printed;
}

// ---- the marketplace's API with the user's cookies

class CliApiTest : public CliTest
{
  protected:
    // Sets up TLS for the API host and the answers for one item. gtest does not run the test body
    // when a fatal check in SetUp fails, so a machine without the openssl command gets one plain
    // message.
    void SetUp() override
    {
        fs::create_directories(scratch.path() / "certs");
        made = makeTestCertificates((scratch.path() / "certs").string(), {MtopFixture::kHost});
        ASSERT_TRUE(made.ok) << "the openssl command could not make test certificates";
        ASSERT_TRUE(server.enableTls(made.certFile, made.keyFile));
        server.servePicturesForAnyAddress();
        const std::string img = "http://img.alicdn.com/imgextra/i1/";
        // The item's data names two pictures and the description names a third. The item's
        // ordinary page is not served at all, so the files can come from the API only.
        mtop.answer(MtopFixture::kDataApi, "77",
                    MtopFixture::envelope(MtopFixture::kDataApi,
                                          R"({"item":{"title":"T","images":[")" + img +
                                              R"(g1.jpg",")" + img + R"(g2.jpg"]}})"));
        mtop.answer(
            MtopFixture::kDescriptionApi, "77",
            MtopFixture::envelope(MtopFixture::kDescriptionApi,
                                  R"({"pcDescContent":"<img src=\")" + img + R"(d1.jpg\">"})"));
        cookies = (scratch.path() / "cookies.txt").string();
        // The file holds a token that is out of date and a session cookie. The program has to get
        // a new token from the API before its data request is accepted, which the fixture records
        // as an event of its own.
        std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                                  ".taobao.com\tTRUE\t/\tFALSE\t0\t_m_h5_tk\tstale_17\n"
                                  ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tsession-secret\n";
    }

    // Puts the options common to the API tests before the test's own words. The environment
    // replaces the https proxy with the fixture's TLS one and names the test's certificate
    // authority, without which the certificate for the API host would not be accepted. A pause of
    // 0 keeps the tests quick.
    Outcome api(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"download", "--save", save.str(), "--csv", "off", "--no-other",
                                   "--api", "--api-pause", "0", "--cookies", cookies});
        return taotu(args, "", true,
                     {"https_proxy=" + server.tlsProxyUrl(), "HTTPS_PROXY=" + server.tlsProxyUrl(),
                      "TAOTU_CA_BUNDLE=" + made.caFile});
    }

    TestCertificates made;
    // Built from the server, which belongs to the base class and therefore exists before this
    // member does.
    MtopFixture mtop{server, "tok1"};
    std::string cookies;
    const std::string item = "http://item.taobao.com/item.htm?id=77";
};

// Follows one item through the API: a token, the data, the description. The item's page must not
// be requested, and three pictures have to be in place afterwards.
TEST_F(CliApiTest, AnItemComesThroughTheApiAndNoCookieValueIsPrinted)
{
    const Outcome o = api({"-v", item});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(mtop.events(), (std::vector<std::string>{"token", "data 77", "desc 77"}));
    EXPECT_EQ(server.hits(item), 0);
    const fs::path folder = batchFolder() / "77_岚舟淘图";
    EXPECT_TRUE(fs::exists(folder / "主图及属性图" / "1.jpg"));
    EXPECT_TRUE(fs::exists(folder / "主图及属性图" / "2.jpg"));
    EXPECT_TRUE(fs::exists(folder / "宝贝描述" / "A0.jpg"));
    // Verbose mode prints every request, the API's included, and never a cookie.
    EXPECT_NE(o.out.find("GET https://h5api.m.taobao.com/h5/mtop.taobao.pcdetail.data.get/"),
              std::string::npos)
        << o.out;
    // Looks for the cookie values from the file and for the token the fixture hands out, on both
    // streams and in verbose mode, which prints the request addresses.
    for (const char* secret : {"stale_17", "session-secret", "tok1", "enctok1"}) {
        EXPECT_EQ(o.out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(o.err.find(secret), std::string::npos) << secret;
    }
}

// The API answers with its check for human visitors. Further requests would be pointless, so the
// batch stops at once with the status that asks the user to act.
TEST_F(CliApiTest, ASliderAnswerStopsTheBatchWithAdviceAndStatusThree)
{
    FixtureServer::Reply slider;
    slider.body =
        R"({"data":{"url":"https://h5api.m.taobao.com/_____tmd_____/punish"},"ret":["RGV587_ERROR::SM::哎哟喂,被挤爆啦"]})";
    // The same answer for whatever is asked, so the first call already meets it.
    mtop.answerEverything(slider);
    const Outcome o = api({item, "http://item.taobao.com/item.htm?id=78"});
    // A status of its own: the user has something to do, and the advice says what.
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_NE(
        o.err.find("pass its check in your browser, then go on with: taotu download --batch "),
        std::string::npos)
        << o.err;
    // One event for a list of two items: after the refusal neither a retry nor the second item was
    // sent.
    EXPECT_EQ(mtop.events(), std::vector<std::string>{"refused"});
    EXPECT_NE(o.out.find("淘宝接口要求验证：" + item +
                         "（mtop.taobao.pcdetail.data.get: RGV587_ERROR::SM::哎哟喂,被挤爆啦）\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("通过验证后重新导出 cookies 文件再试"), std::string::npos) << o.out;
    // Quiet mode keeps it: it is the one line that says what to do.
    const Outcome quiet = api({"-q", item});
    EXPECT_EQ(quiet.status, 3);
    EXPECT_NE(quiet.out.find("淘宝接口要求验证："), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("重新导出 cookies 文件"), std::string::npos) << quiet.out;
}

// Wrong combinations of the API options, refused with 2 before a request goes out: no cookies, a
// cookies file without a cookie, a pause without the API, and pauses that are negative, no number
// or too long.
TEST_F(CliApiTest, TheApiIsRefusedWithoutCookiesAndThePauseWithoutTheApi)
{
    const Outcome bare = taotu({"download", "--save", save.str(), "--api", item}, "", true);
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("--cookies"), std::string::npos) << bare.err;
    EXPECT_TRUE(fs::is_empty(save.path()));

    // The file is well formed but has nothing after its heading, so the error must say that it
    // holds none and not that it cannot be read.
    const std::string empty = (scratch.path() / "empty.txt").string();
    std::ofstream(empty) << "# Netscape HTTP Cookie File\n";
    const Outcome none =
        taotu({"download", "--save", save.str(), "--api", "--cookies", empty, item}, "", true);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("holds none"), std::string::npos) << none.err;

    const Outcome pause =
        taotu({"download", "--save", save.str(), "--api-pause", "1", item}, "", true);
    EXPECT_EQ(pause.status, 2);
    EXPECT_NE(pause.err.find("--api"), std::string::npos) << pause.err;
    for (const char* wrong : {"-1", "x", "100000"})
        EXPECT_EQ(taotu({"download", "--save", save.str(), "--api", "--cookies", cookies,
                         "--api-pause", wrong, item},
                        "", true)
                      .status,
                  2)
            << wrong;
    // Checked once for all the runs above: neither the API nor the item's page was asked for.
    EXPECT_TRUE(mtop.events().empty());
    EXPECT_EQ(server.hits(item), 0);
}

TEST(CliPace, SleepRequestsTakesSecondsOrARangeOfThem)
{
    struct Case {
        const char* text;
        std::optional<std::pair<long long, long long>> milliseconds;
    };
    const std::vector<Case> cases = {
        {"0", std::pair{0LL, 0LL}},
        {"2", std::pair{2000LL, 2000LL}},
        {"1-3", std::pair{1000LL, 3000LL}},
        {"0.5-1.25", std::pair{500LL, 1250LL}},
        {"0-0", std::pair{0LL, 0LL}},
        {"3600", std::pair{3600000LL, 3600000LL}},
        {"3-1", std::nullopt},
        {"-1", std::nullopt},
        {"1-", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
        {"1e3", std::nullopt},
        {"3601", std::nullopt},
        {"1-2-3", std::nullopt},
        {".5", std::nullopt},
        {"1..2", std::nullopt},
        {"nan", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<runtime::PaceSettings> pace = cli::ParsePace(c.text);
        ASSERT_EQ(pace.has_value(), c.milliseconds.has_value());
        if (pace) {
            EXPECT_EQ(pace->shortest.count(), c.milliseconds->first);
            EXPECT_EQ(pace->longest.count(), c.milliseconds->second);
        }
    }
    EXPECT_TRUE(cli::ParsePace("0")->off());
    EXPECT_EQ(cli::DownloadRequest{}.pace, runtime::kPersonsPace);
}

TEST_F(CliTest, AWrongSleepRequestsIsAUsageErrorAndTheHelpNamesTheDefault)
{
    const Outcome wrong =
        taotu({"download", "--save", save.str(), "--sleep-requests", "3-1", "http://x/a.jpg"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--sleep-requests"), std::string::npos) << wrong.err;
    EXPECT_TRUE(fs::is_empty(save.path()));
    const Outcome help = taotu({"download", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("(default 1-3)"), std::string::npos) << help.out;
}

// ---- one identity: every request of a batch goes out as the session says

// The cookies of a Cookie header, one "name=value" each.
std::set<std::string> cookieSet(const std::string& header);

class CliIdentityTest : public CliApiTest
{
  protected:
    void SetUp() override
    {
        CliApiTest::SetUp();
        const std::string cbu = "http://cbu01.alicdn.com/img/ibank/";
        server.serve(offer,
                     "<html><body><script>window.__INIT_DATA={\"data\":{\"9\":{\"componentType\":"
                     "\"@ali/tdmod-od-pc-offer-description\",\"data\":{\"detailUrl\":\"" +
                         offerDescription +
                         "\"}},\"10\":{\"componentType\":\"@ali/tdmod-od-pc-offer-gallery\","
                         "\"data\":{\"video\":{\"videoUrl\":\"" +
                         video + "\"}}}},\"globalData\":{\"images\":[{\"fullPathImageURI\":\"" +
                         cbu + "m1.jpg\"}]}}</script></body></html>",
                     200, "text/html; charset=utf-8");
        server.serve(offerDescription,
                     "var offer_details={\"content\":\"<p><img src=\\\"" + cbu +
                         "d1.jpg\\\"></p>\"};",
                     200, "application/javascript; charset=utf-8");
        server.serve(video, "VIDEO", 200, "video/mp4");
        std::ofstream(cookies, std::ios::app)
            << ".1688.com\tTRUE\t/\tFALSE\t0\tcbu_c\tv-1688\n"
               ".alicdn.com\tTRUE\t/\tFALSE\t0\timg_c\tv-alicdn\n"
               ".tmall.com\tTRUE\t/\tFALSE\t0\ttm_c\tv-tmall\n"
               ".example.com\tTRUE\t/\tFALSE\t0\tex_c\tv-example\n";
    }

    static std::string hostOf(const std::string& target)
    {
        const auto from = target.find("://");
        if (from == std::string::npos)
            return {};
        const std::string rest = target.substr(from + 3);
        return rest.substr(0, rest.find_first_of("/:?"));
    }

    // The batch of a page, an API item, the description the 1688 object names, pictures and a
    // video went out as userAgent, each request with the cookies of its host and no other.
    void expectOneIdentity(const std::string& userAgent)
    {
        const std::vector<FixtureServer::SeenRequest> seen = server.requests();
        std::set<std::string> kinds;
        for (const FixtureServer::SeenRequest& r : seen) {
            SCOPED_TRACE(r.target);
            EXPECT_EQ(r.userAgent, userAgent);
            const std::string host = hostOf(r.target);
            const std::set<std::string> sent = cookieSet(r.cookie);
            auto onDomain = [&host](const std::string& domain) {
                return host.size() > domain.size() &&
                       host.compare(host.size() - domain.size(), domain.size(), domain) == 0;
            };
            if (onDomain(".taobao.com")) {
                EXPECT_EQ(sent.count("cookie2=session-secret"), 1u) << r.cookie;
                for (const std::string& cookie : sent)
                    EXPECT_TRUE(cookie.rfind("cookie2=", 0) == 0 ||
                                cookie.rfind("_m_h5_tk", 0) == 0)
                        << cookie;
            } else if (onDomain(".1688.com")) {
                EXPECT_EQ(sent, std::set<std::string>{"cbu_c=v-1688"});
            } else if (onDomain(".alicdn.com")) {
                EXPECT_EQ(sent, std::set<std::string>{"img_c=v-alicdn"});
            } else if (onDomain(".tmall.com")) {
                EXPECT_EQ(sent, std::set<std::string>{"tm_c=v-tmall"});
            } else {
                ADD_FAILURE() << "a request to a host the batch has no business with";
            }
            if (r.target == offer)
                kinds.insert("page");
            else if (r.target.rfind(MtopFixture::route(MtopFixture::kDataApi, "1.0"), 0) == 0)
                kinds.insert("api");
            else if (r.target == offerDescription)
                kinds.insert("1688 description");
            else if (r.target == video)
                kinds.insert("video");
            else if (r.target.find(".jpg") != std::string::npos)
                kinds.insert("picture");
        }
        EXPECT_EQ(kinds,
                  (std::set<std::string>{"page", "api", "1688 description", "video", "picture"}));
    }

    const std::string offer = "http://detail.1688.com/offer.htm?id=88";
    const std::string offerDescription = "http://itemcdn.tmall.com/1688offer/icoss88";
    const std::string video = "http://cloud.video.taobao.com/play/u/1/p/1/e/6/t/1/88.mp4";
};

TEST_F(CliIdentityTest, EveryRequestOfABatchCarriesTheChosenUserAgentAndTheCookiesOfItsHost)
{
    const std::string chosen =
        "Mozilla/5.0 (X11; Linux x86_64; rv:158.0) Gecko/20100101 Firefox/158.0";
    const Outcome o = api({"--user-agent", chosen, item, offer});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(fs::exists(batchFolder() / "88_岚舟淘图" / "主图视频.mp4"));
    EXPECT_TRUE(fs::exists(batchFolder() / "88_岚舟淘图" / "宝贝描述" / "A0.jpg"));
    expectOneIdentity(chosen);
}

TEST_F(CliIdentityTest, WithACookiesFileAloneEveryRequestGoesAsTheDefaultBrowser)
{
    const Outcome o = api({item, offer});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    expectOneIdentity(runtime::kDefaultUserAgent);
}

// ---- cookies from the browser's own store

class CliBrowserCookiesTest : public CliTest
{
  protected:
    // One certificate covers all the hosts the sign-in passes through and both item hosts, so a
    // browser and the program can reach them over https on the same fixture.
    void SetUp() override
    {
        fs::create_directories(scratch.path() / "certs");
        made = makeTestCertificates((scratch.path() / "certs").string(),
                                    {"login.taobao.com", "item.taobao.com", "www.tmall.com",
                                     "detail.tmall.com", "www.example.org"});
        ASSERT_TRUE(made.ok) << "the openssl command could not make test certificates";
        ASSERT_TRUE(server.enableTls(made.certFile, made.keyFile));
    }

    // The fixture's pages as a browser reaches them over https: one item page of a marketplace.
    void serveItem(const std::string& address)
    {
        // The handler is registered without the query, so the item's address is later looked up
        // through route as well.
        server.respond(address.substr(0, address.find('?')), [](const FixtureServer::Request&) {
            FixtureServer::Reply reply;
            reply.body = "<html><title>T</title></html>";
            reply.contentType = "text/html";
            return reply;
        });
    }

    // Runs taotu with https going through the fixture's CONNECT proxy and its authority trusted.
    Outcome download(std::vector<std::string> args,
                     const std::vector<std::string>& environment = {})
    {
        // Options shared by these tests go first. The caller's environment is appended after the
        // proxy and authority settings and would replace them if it named the same variables.
        args.insert(args.begin(), {"download", "--save", save.str(), "--csv", "off", "--no-detail",
                                   "--no-other"});
        std::vector<std::string> settings{"https_proxy=" + server.tlsProxyUrl(),
                                          "HTTPS_PROXY=" + server.tlsProxyUrl(),
                                          "TAOTU_CA_BUNDLE=" + made.caFile};
        settings.insert(settings.end(), environment.begin(), environment.end());
        return taotu(args, "", true, settings);
    }

    // The browser signs in: the login host sets the marketplace's cookies and sends it on to
    // Tmall, which sends it on to a site of no marketplace.
    static constexpr const char* kSignInPage = "https://login.taobao.com/member/login.jhtml";
    static constexpr const char* kTaobaoItem = "https://item.taobao.com/item.htm?id=5";
    static constexpr const char* kTmallItem = "https://detail.tmall.com/item.htm?id=6";
    // A chain of three hosts with cookies set at each. It ends with cookies that must be sent and
    // others that must not, and with the two item pages that will show which ones were.
    void serveSignIn()
    {
        // Makes a handler for one stop of the chain: it sets its cookies and either redirects to
        // the next address or, when that is empty, shows the final page. The lambda captures
        // copies because the server calls it long after serveSignIn has returned.
        auto hop = [](std::vector<std::string> setCookies, std::string next) {
            return [setCookies, next](const FixtureServer::Request&) {
                FixtureServer::Reply reply;
                for (const auto& c : setCookies)
                    reply.headers.emplace_back("Set-Cookie", c);
                if (next.empty()) {
                    reply.body = "<html><body>signed in</body></html>";
                    reply.contentType = "text/html";
                } else {
                    reply.status = 302;
                    reply.headers.emplace_back("Location", next);
                }
                return reply;
            };
        };
        // The first two cookies are for the whole domain, with and without a leading dot. The
        // third names no domain and so belongs to the login host alone; an item page on another
        // host must not receive it.
        server.respond(kSignInPage,
                       hop({"cookie2=c2-secret-1; Domain=.taobao.com; Path=/; Max-Age=86400; "
                            "Secure; HttpOnly",
                            "_tb_token_=tok-secret-2; Domain=taobao.com; Path=/; Max-Age=86400",
                            "loginonly=host-secret-4; Path=/; Max-Age=86400"},
                           "https://www.tmall.com/"));
        server.respond("https://www.tmall.com/",
                       hop({"tmall_c=tm-secret-5; Domain=.tmall.com; Path=/; Max-Age=86400"},
                           "https://www.example.org/"));
        // A site outside the marketplaces. Its cookie will be in the browser's store too, and the
        // program must leave it there.
        server.respond("https://www.example.org/",
                       hop({"foreign=ex-secret-6; Path=/; Max-Age=86400"}, ""));
        serveItem(kTaobaoItem);
        serveItem(kTmallItem);
    }

    // A real Chromium signs in through serveSignIn's pages and ends cleanly, which writes its
    // cookie store into userData. passwordStore: "basic" (v10 values) or "gnome-libsecret" (v11,
    // under the password it keeps in the keyring of the session `inSession` runs it in, with
    // the NAME=value settings of `environment`).
    void chromiumSignsIn(const fs::path& userData, const std::string& passwordStore,
                         const std::vector<std::string>& environment = {},
                         const std::vector<std::string>& inSession = {})
    {
        // Relies on serveSignIn having registered the pages. The final page's text is printed into
        // page.html, the browser's own messages into the log, which is shown when a step fails.
        const fs::path page = scratch.path() / "page.html", log = scratch.path() / "chromium.log";
        // --dump-dom loads the page, prints it and ends the browser; the proxy is the
        // fixture's, so every host of the test is the fixture.
        std::string command = "env HOME=" + quote(scratch.str());
        for (const std::string& setting : environment)
            command += " " + quote(setting);
        // timeout ends a browser that hangs, and its status is then not 0, so the check below
        // reports it. The session words follow it and run the browser inside the keyring session.
        command += " timeout 120";
        for (const std::string& word : inSession)
            command += " " + quote(word);
        command += " /usr/bin/chromium --no-sandbox --headless --disable-gpu --disable-quic"
                   " --no-first-run --disable-background-networking --disable-component-update"
                   " --disable-sync --ignore-certificate-errors --password-store=" +
                   passwordStore + " --user-data-dir=" + quote(userData.string()) +
                   " --proxy-server=" + quote(server.tlsProxyUrl()) + " --dump-dom " + kSignInPage +
                   " >" + quote(page.string()) + " 2>" + quote(log.string());
        ASSERT_EQ(std::system(command.c_str()), 0) << readFile(log);
        // The text of the last page shows that the browser went through the whole chain, so that
        // the cookies of all three hosts were offered to it.
        ASSERT_NE(readFile(page).find("signed in"), std::string::npos) << readFile(log);
    }

    // A private session bus with a keyring of its own, unlocked, whose files live under
    // keyringHome, so a later session finds what an earlier one stored; STORE_PASSWORD, when
    // set, is stored first as Chromium's. Returns the words that run a command in such a session
    // (set as `launcher`, taotu runs in it). The keyring ends with its bus.
    std::vector<std::string> keyringSession()
    {
        // The script gives the session its own home, starts and unlocks the keyring and takes over
        // the variables the daemon prints. A password that cannot be stored ends it with 99, a
        // status the tests do not expect from the program. Last it runs the words it was given,
        // whose status becomes that of the session.
        const fs::path script = scratch.path() / "keyring.sh";
        std::ofstream(script)
            << "export HOME=\"$KEYRING_HOME\"\n"
               "mkdir -p \"$HOME\"\n"
               "eval \"$(printf unlock | gnome-keyring-daemon --unlock "
               "--components=secrets)\"\n"
               "if [ -n \"$STORE_PASSWORD\" ]; then\n"
               "  printf %s \"$STORE_PASSWORD\" | secret-tool store --collection=session "
               "--label='Chromium Safe Storage' application chromium || exit 99\n"
               "fi\n"
               "\"$@\"\n";
        return {"dbus-run-session", "--", "sh", script.string()};
    }

    // What the fixture saw is kept under the route: the address without its query.
    static std::string route(const std::string& address)
    {
        // An address without a query is returned whole, since find then gives npos and substr
        // takes everything.
        return address.substr(0, address.find('?'));
    }

    // taotu reads the store the browser left after serveSignIn's pages: exactly the marketplace
    // cookies reach each item, under the browser's identity, and no value is printed or written.
    void expectTheSignInsCookiesSent(const std::string& choice, const std::string& userAgent,
                                     const std::vector<std::string>& environment = {});

    // Holds the authority's file, which the program is told to accept, and which the Firefox test
    // adds to a profile of its own.
    TestCertificates made;
};

// Splits a Cookie header into its pairs so that their order does not matter: a=1; b=2 gives the
// set of a=1 and b=2. The last pair has no semicolon behind it, so the end of the text serves
// instead, and the space after a semicolon is dropped. An empty header gives an empty set.
std::set<std::string> cookieSet(const std::string& header)
{
    std::set<std::string> cookies;
    std::size_t from = 0;
    while (from < header.size()) {
        auto end = header.find(';', from);
        if (end == std::string::npos)
            end = header.size();
        std::string one = header.substr(from, end - from);
        while (!one.empty() && one.front() == ' ')
            one.erase(0, 1);
        if (!one.empty())
            cookies.insert(one);
        from = end + 1;
    }
    return cookies;
}

// Every file under folder whose bytes hold text.
std::vector<fs::path> filesHolding(const fs::path& folder, const std::string& text)
{
    // Files are read whole and searched as bytes, so a value is found in a binary file too.
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && readFile(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// Defined outside the class because it uses cookieSet and filesHolding, which are declared after
// it.
void CliBrowserCookiesTest::expectTheSignInsCookiesSent(const std::string& choice,
                                                        const std::string& userAgent,
                                                        const std::vector<std::string>& environment)
{
    const Outcome o =
        download({"-v", "--cookies-from-browser", choice, kTaobaoItem, kTmallItem}, environment);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    // Sets are compared for equality, so a cookie too many fails as much as one that is absent.
    // The host-only login cookie and the foreign one are ruled out this way, as is a Tmall cookie
    // sent to Taobao.
    EXPECT_EQ(cookieSet(server.lastHeader(route(kTaobaoItem), "Cookie")),
              (std::set<std::string>{"cookie2=c2-secret-1", "_tb_token_=tok-secret-2"}));
    EXPECT_EQ(cookieSet(server.lastHeader(route(kTmallItem), "Cookie")),
              std::set<std::string>{"tmall_c=tm-secret-5"});
    EXPECT_EQ(server.lastHeader(route(kTaobaoItem), "User-Agent"), userAgent);
    // The beginnings of the five values set at sign-in. They are searched for on both streams in
    // verbose mode and in the files of the save root, and the cookies that were not sent are
    // included.
    for (const char* secret :
         {"c2-secret", "tok-secret", "host-secret", "tm-secret", "ex-secret"}) {
        EXPECT_EQ(o.out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(o.err.find(secret), std::string::npos) << secret;
        EXPECT_EQ(filesHolding(save.path(), secret), std::vector<fs::path>{}) << secret;
    }
}

// Lets the installed browser write its store and then reads it, so the test holds for the format
// that browser uses and not just for a store made by hand.
TEST_F(CliBrowserCookiesTest, ARealChromiumsCookiesOfTheMarketplacesAreSentAndNeverPrinted)
{
    const fs::path chromium = "/usr/bin/chromium";
    if (!fs::exists(chromium))
        GTEST_SKIP() << "Debian's chromium is not installed (scripts/setup --dev installs it)";
    serveSignIn();
    const fs::path userData = scratch.path() / "chromium-profile";
    // With the basic password store the values do not depend on a keyring, so no desktop session
    // is needed.
    chromiumSignsIn(userData, "basic");

    // The expected user agent is that of the browser on Linux, not the program's default one, as
    // the cookies were given to that browser.
    expectTheSignInsCookiesSent("chromium:" + userData.string(),
                                "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like "
                                "Gecko) Chrome/156.0.0.0 Safari/537.36");

    // The same store through the environment, and the profile folder itself.
    const Outcome fromVariable = download(
        {kTaobaoItem}, {"TAOTU_COOKIES_FROM_BROWSER=chromium:" + (userData / "Default").string()});
    EXPECT_EQ(fromVariable.status, 0) << fromVariable.err;
    // One request from the check above and one from this run, so the header read next is that of
    // the run configured by the variable.
    EXPECT_EQ(server.hits(route(kTaobaoItem)), 2);
    EXPECT_EQ(cookieSet(server.lastHeader(route(kTaobaoItem), "Cookie")).size(), 2u);
}

// The same sign-in with Firefox, whose profile has to be prepared first because it keeps its own
// certificates and proxy settings.
TEST_F(CliBrowserCookiesTest, ARealFirefoxsCookiesOfTheMarketplacesAreSentAndNeverPrinted)
{
    const fs::path firefox = "/usr/bin/firefox-esr", certutil = "/usr/bin/certutil";
    if (!fs::exists(firefox) || !fs::exists(certutil))
        GTEST_SKIP() << "Debian's firefox-esr or NSS's certutil is not installed (scripts/setup "
                        "--dev installs them)";
    serveSignIn();
    // A profile of its own that trusts the test's authority and reaches every host through the
    // fixture's proxy, with the browser's own calls home switched off.
    const fs::path profile = scratch.path() / "firefox-profile";
    fs::create_directories(profile);
    // The first command creates an empty certificate database in the profile, the second adds the
    // test's authority with the mark C, which lets it vouch for servers. Without it Firefox would
    // stop at a certificate warning and set no cookie.
    const std::string certificates = certutil.string() + " -N -d sql:" + quote(profile.string()) +
                                     " --empty-password && " + certutil.string() +
                                     " -A -d sql:" + quote(profile.string()) +
                                     " -n taotu-test -t C,, -i " + quote(made.caFile);
    ASSERT_EQ(std::system(certificates.c_str()), 0) << certificates;
    // The port is what follows the last colon of the proxy's URL; an earlier colon belongs to the
    // scheme.
    const std::string proxyPort = server.tlsProxyUrl().substr(server.tlsProxyUrl().rfind(':') + 1);
    // Firefox reads user.js at its start. Type 1 selects the manual proxy that the next two lines
    // name.
    std::ofstream(profile / "user.js")
        << "user_pref(\"network.proxy.type\", 1);\n"
           "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");\n"
           "user_pref(\"network.proxy.ssl_port\", "
        << proxyPort
        << ");\n"
           "user_pref(\"network.proxy.no_proxies_on\", \"\");\n"
           "user_pref(\"network.captive-portal-service.enabled\", false);\n"
           "user_pref(\"network.connectivity-service.enabled\", false);\n"
           "user_pref(\"browser.safebrowsing.update.enabled\", false);\n"
           "user_pref(\"app.normandy.enabled\", false);\n"
           "user_pref(\"app.update.auto\", false);\n"
           "user_pref(\"extensions.update.enabled\", false);\n"
           "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
           "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
           "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n";
    const fs::path shot = scratch.path() / "page.png", log = scratch.path() / "firefox.log";
    // --screenshot loads the page, follows its redirects, takes the picture and ends the
    // browser cleanly, which writes its cookie store.
    const std::string command = "env HOME=" + quote(scratch.str()) + " timeout 120 " +
                                firefox.string() + " --headless --no-remote --profile " +
                                quote(profile.string()) + " --screenshot " + quote(shot.string()) +
                                " " + kSignInPage + " >" + quote(log.string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(log);
    ASSERT_TRUE(fs::exists(shot)) << readFile(log);
    // The last stop of the chain was reached exactly once, so the redirects were followed and the
    // cookies of the stops before it were set.
    ASSERT_EQ(server.hits("https://www.example.org/"), 1) << readFile(log);

    expectTheSignInsCookiesSent("firefox:" + profile.string(), app::UserAgentOfBrowser("Firefox"));
}

// A Chromium store of version 24 made by the test: one value under the keyring's password, one
// under the fixed password of a browser without a keyring.
fs::path chromiumStoreWithKeyringValues(const fs::path& userData)
{
    // Makes the store without a browser. Cookie k can be read only with the keyring's password,
    // cookie f without a keyring, so the cookies that arrive at the item page tell which of the
    // two ways worked.
    Sql sql(userData / "Default" / "Cookies");
    chromiumTables(sql, 24, 24);
    sql.chromiumRow(".taobao.com", "k", "",
                    encryptChromiumValue("kv-secret", "keyring-pw", ".taobao.com", true, "v11"), 0);
    sql.chromiumRow(".taobao.com", "f", "",
                    encryptChromiumValue("fv-secret", "peanuts", ".taobao.com", true, "v10"), 0);
    return userData;
}

// A choice of browser that leads to no readable store ends the run with 2, names the choice and
// the reason, sends no request and makes no folder.
TEST_F(CliBrowserCookiesTest, StoresThatCannotBeReadStopTheRunBeforeAnyFetch)
{
    const std::string item = "https://item.taobao.com/item.htm?id=5";
    serveItem(item);
    const fs::path ud = scratch.path() / "ud";
    // make prepares the store just before its row is run. The rows build on one another: the last
    // removes the corrupt file the third has left in the same profile, so their order must be
    // kept.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string choice;
        std::string message;
    };
    const std::vector<Case> cases{
        {"missing profile", [] {}, "chromium:" + (scratch.path() / "none").string(),
         "no Chromium cookie store in " + (scratch.path() / "none" / "Default").string()},
        {"unknown browser", [] {}, "mosaic", "unknown browser \"mosaic\""},
        {"corrupt",
         [&] {
             fs::create_directories(ud / "Default");
             // The file begins like a database and goes on with bytes that make no sense, so it
             // passes a look at its first characters and fails when it is opened in earnest.
             std::ofstream(ud / "Default" / "Cookies", std::ios::binary)
                 << "SQLite format 3" << std::string(4096, '\x11');
         },
         "chromium:" + ud.string(), "not a sound SQLite database"},
        {"unknown version",
         [&] {
             fs::remove(ud / "Default" / "Cookies");
             Sql sql(ud / "Default" / "Cookies");
             chromiumTables(sql, 40, 33);
         },
         "chromium:" + ud.string(), "of version 40, which this taotu cannot read"},
    };
    // The rows share one server and one save root, and both must still be untouched after each
    // row.
    for (const Case& c : cases) {
        c.make();
        const Outcome o = download({"--cookies-from-browser", c.choice, item});
        EXPECT_EQ(o.status, 2) << c.name << ": " << o.out << o.err;
        EXPECT_NE(o.err.find("taotu: cannot read the cookies of " + c.choice + ": "),
                  std::string::npos)
            << c.name << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(server.hits(item.substr(0, item.find('?'))), 0) << c.name;
        EXPECT_TRUE(fs::is_empty(save.path())) << c.name;
    }
    // Both a cookies file and a browser is one source too many.
    const fs::path file = scratch.path() / "cookies.txt";
    std::ofstream(file) << "# Netscape HTTP Cookie File\n";
    // The cookies file itself is valid here; what is refused is naming two sources at once.
    const Outcome both =
        download({"--cookies", file.string(), "--cookies-from-browser", "chromium", item});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
}

// Reads a store while another connection holds it locked, as when the browser is running. The run
// must neither wait for the lock nor see what has not been committed.
TEST_F(CliBrowserCookiesTest, ALockedStoreIsReadAsItStands)
{
    const std::string item = "https://item.taobao.com/item.htm?id=5";
    serveItem(item);
    const fs::path ud = chromiumStoreWithKeyringValues(scratch.path() / "ud");
    // The browser holds its database with an exclusive lock while it writes.
    Sql browser(ud / "Default" / "Cookies");
    browser.run("BEGIN EXCLUSIVE");
    // Written inside the open transaction. If this cookie turned up at the item page, the program
    // would have read a half-finished state.
    browser.chromiumRow(".taobao.com", "half", "written", "", 0);
    // The empty bus address takes the desktop session away, so no keyring can answer, whatever the
    // machine running the test offers.
    const Outcome o = download({"--cookies-from-browser", "chromium:" + ud.string(), item},
                               {"DBUS_SESSION_BUS_ADDRESS="});
    // Committed after the run, which keeps the lock in place for as long as the program is at
    // work.
    browser.run("COMMIT");
    EXPECT_EQ(o.status, 0) << o.err;
    // Only the cookie that needs no keyring is sent. The other is counted and explained on
    // standard error, and the run still ends with 0.
    EXPECT_EQ(cookieSet(server.lastHeader(item.substr(0, item.find('?')), "Cookie")),
              std::set<std::string>{"f=fv-secret"});
    // Without a keyring the value that needs one is counted, and the user is told why.
    EXPECT_NE(o.err.find("no desktop keyring answered for \"Chromium Safe Storage\""),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("1 cookie could not be decrypted"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("secret"), std::string::npos) << o.err;
}

// Two runs in a keyring session, one with the browser's password in the keyring and one without. A
// keyring that answers but lacks the password stops the run, in contrast to the locked-store test,
// where no keyring answers at all and the run goes on.
TEST_F(CliBrowserCookiesTest, V11ValuesOpenThroughTheDesktopKeyringAndARefusalStopsTheRun)
{
    for (const char* program :
         {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool"})
        if (!fs::exists(program))
            GTEST_SKIP() << program << " is not installed (scripts/setup --dev installs it)";
    const std::string item = "https://item.taobao.com/item.htm?id=5";
    serveItem(item);
    const fs::path ud = chromiumStoreWithKeyringValues(scratch.path() / "ud");
    // From here on taotu runs inside the session, so the bus and the keyring start and end with
    // each run.
    launcher = keyringSession();
    const std::string home = "KEYRING_HOME=" + (scratch.path() / "keyring-home").string();
    const std::string route = item.substr(0, item.find('?'));

    const Outcome opened =
        download({"-v", "--cookies-from-browser", "chromium:" + ud.string(), item},
                 {home, "STORE_PASSWORD=keyring-pw"});
    EXPECT_EQ(opened.status, 0) << opened.out << opened.err;
    // Both cookies arrive, the one under the keyring's password and the one that needs none.
    EXPECT_EQ(cookieSet(server.lastHeader(route, "Cookie")),
              (std::set<std::string>{"k=kv-secret", "f=fv-secret"}));
    EXPECT_EQ(opened.err.find("could not be decrypted"), std::string::npos) << opened.err;
    for (const char* secret : {"kv-secret", "fv-secret", "keyring-pw"}) {
        EXPECT_EQ(opened.out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(opened.err.find(secret), std::string::npos) << secret;
    }

    // The keyring answers but holds no password for the browser: nothing goes out.
    const Outcome refused =
        download({"--cookies-from-browser", "chromium:" + ud.string(), item}, {home});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("the desktop keyring did not give the password of \"Chromium Safe "
                               "Storage\", so 1 cookie could not be decrypted"),
              std::string::npos)
        << refused.err;
    // Still the single request of the run before, so the refused run asked for nothing.
    EXPECT_EQ(server.hits(route), 1);
}

// Joins a real browser with a real keyring: the browser stores its own password there, and the
// program finds it in a later session over the same keyring files.
TEST_F(CliBrowserCookiesTest, ARealChromiumsKeyringValuesOpenInItsDesktopSession)
{
    for (const char* program : {"/usr/bin/chromium", "/usr/bin/dbus-run-session",
                                "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool"})
        if (!fs::exists(program))
            GTEST_SKIP() << program << " is not installed (scripts/setup --dev installs it)";
    serveSignIn();
    // Chromium keeps its password in the desktop keyring and writes v11 values under it; taotu
    // runs later in a session of the same keyring, as after the user's next sign-in.
    const std::vector<std::string> session = keyringSession();
    const std::string home = "KEYRING_HOME=" + (scratch.path() / "keyring-home").string();
    const fs::path userData = scratch.path() / "chromium-profile";
    chromiumSignsIn(userData, "gnome-libsecret", {home}, session);
    {
        // Looks into the store to make sure that the browser did use the keyring: the first three
        // bytes of an encrypted value name the scheme. Had it fallen back to v10, the rest of the
        // test would pass without touching the keyring. The block ends the test's use of the
        // database before the program reads it.
        Sql store(userData / "Default" / "Cookies");
        EXPECT_EQ(store.text("SELECT substr(encrypted_value, 1, 3) FROM cookies WHERE name = "
                             "'cookie2'"),
                  "v11");
    }
    // The same words that ran the browser now run taotu, and the same KEYRING_HOME leads it to the
    // password stored there.
    launcher = session;
    expectTheSignInsCookiesSent("chromium:" + userData.string(),
                                app::UserAgentOfBrowser("Chromium"), {home});

    // Another desktop session whose keyring does not hold the browser's password: nothing goes.
    const Outcome refused =
        download({"--cookies-from-browser", "chromium:" + userData.string(), kTaobaoItem},
                 {"KEYRING_HOME=" + (scratch.path() / "other-home").string()});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("the desktop keyring did not give the password of \"Chromium Safe "
                               "Storage\""),
              std::string::npos)
        << refused.err;
    // The one request came from the successful run above; the run with the other keyring ended
    // before it fetched.
    EXPECT_EQ(server.hits(route(kTaobaoItem)), 1);
}

// Every kind of failure a batch counts, run with -q, without and with -v: its log line is printed
// in each mode, the closing figures count it, and the batch exits with 1.
TEST_F(CliTest, EveryCountedFailureIsPrintedInEveryModeAndSetsTheExitStatus)
{
    // The item is complete, with picture, description and price, so that in its row the package is
    // the one thing that goes wrong.
    const std::string img = "http://img.alicdn.com/i1/";
    const std::string item = "http://item.taobao.com/item.htm?id=7";
    server.serve(item,
                 "<title>Coat 7</title><ul><li class=\"tb-selected\"><img src=\"" + img +
                     "m7.jpg_60x60q90.jpg\"></ul>"
                     "<script>\"descUrl\":\"http://dsc.taobaocdn.com/d/7.js\"</script>"
                     "<span>&yen;17.00</span>",
                 200, "text/html");
    server.serve("http://dsc.taobaocdn.com/d/7.js", "var desc='<p>d7</p>';", 200, "text/plain");
    server.serve(img + "m7.jpg", "M7");
    // A seller-tool package (UTF-16 with its byte-order mark) that links no picture.
    const fs::path sellerPackage = scratch.path() / "pkg.csv";
    // The length of 10 is given because the text is full of NUL bytes: two for the mark and two
    // for each of t, i, CR and LF.
    std::ofstream(sellerPackage, std::ios::binary) << std::string("\xff\xfet\0i\0\r\0\n\0", 10);
    const fs::path notItem = scratch.path() / "not-an-item.json";
    std::ofstream(notItem) << "{\"hello\":1}";

    // The failure figures of the closing summary. In the table they stand in this order, so 0, 1,
    // 0 is one failed write.
    struct Figures {
        int fetchFailed = 0;
        int writeFailed = 0;
        int linesFailed = 0;
    };
    struct Case {
        std::string name;
        std::string line;          // the list's one line
        std::string printed;       // what the log line says, as printed
        Figures figures;           // the closing summary's failure figures
        std::string inBatchFolder; // made in the batch folder first, so that a write fails
        bool throughProxy = false; // the line is an item page served by the fixture
    };
    // Each row makes one thing fail and leaves the others at 0. Two rows put an obstacle in the
    // batch folder: a file under the name of the package's folder, and a folder under the name of
    // the CSV file.
    const std::vector<Case> cases{
        {"picture not fetched",
         server.url("/gone.jpg"),
         server.url("/gone.jpg") + "（下载失败：HTTP 404）",
         {1, 0, 0},
         "",
         false},
        {"folder not made",
         sellerPackage.string(),
         "无法创建文件夹：",
         {0, 1, 0},
         "pkgCSV文件淘图",
         false},
        {"saved page unreadable",
         (scratch.path() / "gone.html").string(),
         "无法读取保存的页面：" + (scratch.path() / "gone.html").string(),
         {1, 0, 0},
         "",
         false},
        {"saved object holds no item",
         notItem.string(),
         "不是宝贝数据：" + notItem.string(),
         {1, 0, 0},
         "",
         false},
        {"seller package missing",
         (scratch.path() / "goods.csv").string(),
         "找不到CSV数据包：" + (scratch.path() / "goods.csv").string(),
         {0, 0, 1},
         "",
         false},
        {"CSV package not written",
         item,
         "写入失败：",
         {0, 1, 0},
         "岚舟淘图CSV复合数据包.csv",
         true},
    };
    for (const Case& c : cases) {
        // Six rows in three modes are 18 runs, each in a fresh root because the obstacles and
        // results of one would disturb the next.
        for (const std::string mode : {"-q", "", "-v"}) {
            SCOPED_TRACE(c.name + " " + mode);
            TempFolder root;
            const fs::path batch = root.path() / "batch";
            // The batch folder is made beforehand and named with --batch, since the obstacle must
            // be in place before the program starts.
            fs::create_directories(batch);
            // A folder where a file goes, a file where a folder goes.
            if (c.inBatchFolder.ends_with(".csv"))
                fs::create_directories(batch / c.inBatchFolder);
            else if (!c.inBatchFolder.empty())
                std::ofstream(batch / c.inBatchFolder) << "in the way";
            std::vector<std::string> args{"download", "--batch", batch.string()};
            // The middle mode is no option at all; an empty word on the command line would be one
            // more argument.
            if (!mode.empty())
                args.push_back(mode);
            args.push_back(c.line);
            const Outcome o = taotu(args, "", c.throughProxy);
            EXPECT_EQ(o.status, 1) << o.out << o.err;
            // A log line, indented, in every mode.
            EXPECT_TRUE(has(o.out, "\n  " + c.printed) || o.out.starts_with("  " + c.printed))
                << o.out;
            // The two figures are matched together with the line ends around them, so 1 cannot
            // match the beginning of 10, and a failure counted under the wrong heading shows.
            const std::string figures = "\n下载失败：" + std::to_string(c.figures.fetchFailed) +
                                        "\n写入失败：" + std::to_string(c.figures.writeFailed) +
                                        "\n";
            EXPECT_TRUE(has(o.out, figures)) << o.out;
            // The line about unfinished lines is printed only when there are some, so its absence
            // is demanded in the other rows.
            EXPECT_EQ(has(o.out, "未完成的行："), c.figures.linesFailed > 0) << o.out;
            if (c.figures.linesFailed > 0) {
                EXPECT_TRUE(has(o.out, "未完成的行：" + std::to_string(c.figures.linesFailed)))
                    << o.out;
            }
            // Quiet prints nothing of what went well.
            EXPECT_EQ(has(o.out, "全部下载完毕"), mode != "-q") << o.out;
        }
    }
}

// An item page of five gallery pictures as the marketplace's CDN really answers them: a photo, a
// PNG, a WebP under a .jpg address, the limit page with status 200 under a .jpg address, a GIF.
TEST_F(CliTest, EveryFileIsWhatItSaysAndFitPutsShopReadyCopiesBesideTheOriginals)
{
    const std::string item = "http://item.taobao.com/item.htm?id=77";
    const std::string img = "http://img.alicdn.com/imgextra/";
    const std::string photo = testPicture(1200, 900, ".jpg");
    std::string page = "<title>Coat</title>";
    for (const char* name : {"a.jpg", "b.png", "c.jpg", "d.jpg", "e.gif"})
        page += "<img src=\"" + img + name + "\">";
    server.serve(item, page, 200, "text/html");
    server.serve(img + "a.jpg", photo, 200, "image/jpeg");
    server.serve(img + "b.png", testPicture(600, 600, ".png", true), 200, "image/png");
    server.serve(img + "c.jpg", testPicture(900, 900, ".webp"), 200, "image/jpeg");
    server.serve(img + "d.jpg",
                 "<!DOCTYPE html><html><head><title>您的访问受限</title></head></html>", 200,
                 "text/html; charset=utf-8");
    server.serve(img + "e.gif", testPicture(400, 300, ".gif"), 200, "image/gif");

    const Outcome o = taotu(
        {"download", "--csv", "off", "--fit", "800x800", "--save", save.str(), item}, "", true);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.out.find(img + "d.jpg（不是图片）"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("图片格式与扩展名不符（WebP），保存为 3.webp"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("下载失败：1"), std::string::npos) << o.out;
    const fs::path batch = batchFolder();
    const fs::path folder = batch / "77_岚舟淘图";
    const fs::path main = folder / "主图及属性图";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(main))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.jpg", "2.png", "3.webp", "5.gif"}));
    EXPECT_EQ(readFile(main / "1.jpg"), photo);

    // One 800 x 800 JPEG per picture, named after it.
    names.clear();
    for (const auto& e : fs::directory_iterator(folder / "上架图片")) {
        names.push_back(e.path().filename().string());
        const std::string bytes = readFile(e.path());
        EXPECT_EQ(runtime::pictureFormatOf(bytes), runtime::PictureFormat::Jpeg) << e.path();
        const Pixel corner = pixelOf(bytes, 0, 0);
        EXPECT_EQ(corner.width, 800) << e.path();
        EXPECT_EQ(corner.height, 800) << e.path();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "5.jpg"}));

    // The report shows thumbnails only, none larger than 400 pixels, and flags the small ones.
    const std::string report = readFile(batch / "淘图报告.html");
    std::size_t shown = 0;
    const std::regex source("<img src=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), source);
         it != std::sregex_iterator(); ++it) {
        const std::string link = (*it)[1];
        EXPECT_TRUE(link.starts_with("%E6%B7%98%E5%9B%BE%E6%8A%A5%E5%91%8A%E6%96%87%E4%BB%B6/"))
            << link;
        const Pixel p =
            pixelOf(readFile(batch / "淘图报告文件" / link.substr(link.rfind('/') + 1)), 0, 0);
        EXPECT_GT(p.width, 0) << link;
        EXPECT_LE(std::max(p.width, p.height), 400) << link;
        ++shown;
    }
    EXPECT_EQ(shown, 4u);
    EXPECT_NE(report.find("600×600 小于700像素"), std::string::npos);
    EXPECT_NE(report.find("3.webp"), std::string::npos);

    // A rerun into the batch finds the WebP under its own name and fetches only what failed.
    const Outcome again =
        taotu({"download", "--csv", "off", "--batch", batch.string(), item}, "", true);
    EXPECT_EQ(again.status, 1) << again.out;
    EXPECT_EQ(server.hits(img + "c.jpg"), 1);
    EXPECT_EQ(server.hits(img + "a.jpg"), 1);
    EXPECT_EQ(server.hits(img + "d.jpg"), 2);
    EXPECT_FALSE(fs::exists(main / "3.jpg"));
}

// The same product photo in two items, one of them at another size and format, is one group of
// the report.
TEST_F(CliTest, TheReportGroupsOnePhotoFoundInDifferentItems)
{
    const std::string img = "http://img.alicdn.com/imgextra/";
    std::vector<std::string> items;
    for (int id : {1, 2, 3}) {
        const std::string item = "http://item.taobao.com/item.htm?id=" + std::to_string(id);
        items.push_back(item);
        server.serve(item,
                     "<title>T</title><img src=\"" + img + "p" + std::to_string(id) + ".jpg\">",
                     200, "text/html");
    }
    server.serve(img + "p1.jpg", testPicture(1200, 900, ".jpg", false, 0), 200, "image/jpeg");
    server.serve(img + "p2.jpg", testPicture(800, 600, ".jpg", false, 0), 200, "image/jpeg");
    server.serve(img + "p3.jpg", testPicture(1200, 900, ".jpg", false, 1), 200, "image/jpeg");
    std::vector<std::string> args = {"download", "--csv", "off", "--save", save.str()};
    args.insert(args.end(), items.begin(), items.end());
    const Outcome o = taotu(args, "", true);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::string report = readFile(batchFolder() / "淘图报告.html");
    const std::size_t section = report.find("<section class=\"repeats\"");
    ASSERT_NE(section, std::string::npos) << report;
    const std::string group = report.substr(section, report.find("</section>", section) - section);
    EXPECT_NE(group.find("#line-1"), std::string::npos);
    EXPECT_NE(group.find("#line-2"), std::string::npos);
    EXPECT_EQ(group.find("#line-3"), std::string::npos);
    EXPECT_EQ(group.find("repeat-2"), std::string::npos);
}

// One limit page under a picture address is a failed fetch like any other; a few in one batch
// mean the marketplace holds the visitor back, and the batch stops for a check as an item page's
// check does: exit 3, the advice, and the next item not asked for.
TEST_F(CliTest, LimitPagesInPlaceOfPicturesStopTheBatchForACheck)
{
    const std::string first = "http://item.taobao.com/item.htm?id=81";
    const std::string next = "http://item.taobao.com/item.htm?id=82";
    const std::string img = "http://img.alicdn.com/imgextra/";
    const std::string limited =
        "<!DOCTYPE html><html><head><title>您的访问受限</title></head></html>";
    std::string page = "<title>Coat</title>";
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "limited" + std::to_string(n) + ".jpg";
        page += "<img src=\"" + img + name + "\">";
        server.serve(img + name, limited, 200, "text/html; charset=utf-8");
    }
    server.serve(first, page, 200, "text/html");
    server.serve(next, "<title>Next</title>", 200, "text/html");
    const Outcome o = taotu(
        {"download", "--csv", "off", "--jobs", "1", "--save", save.str(), first, next}, "", true);
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_NE(o.err.find("pass its check in your browser"), std::string::npos) << o.err;
    EXPECT_EQ(server.hits(next), 0) << o.out;
    EXPECT_EQ(o.out.find("全部下载完毕"), std::string::npos) << o.out;
}

// A picture whose pixels cannot be read (cut off on the server) stays as it came, is told at the
// batch's end and in the report, and nothing is made of it; the batch itself is not failed by it.
TEST_F(CliTest, APictureThatCannotBeReadIsToldAndNothingIsMadeOfIt)
{
    const std::string item = "http://item.taobao.com/item.htm?id=78";
    const std::string img = "http://img.alicdn.com/imgextra/";
    const std::string photo = testPicture(1200, 900, ".jpg");
    const std::string cut = photo.substr(0, photo.size() / 3);
    server.serve(item, "<title>T</title><img src=\"" + img + "cut.jpg\">", 200, "text/html");
    server.serve(img + "cut.jpg", cut, 200, "image/jpeg");
    const Outcome o = taotu(
        {"download", "--csv", "off", "--fit", "taobao", "--save", save.str(), item}, "", true);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("无法处理图片："), std::string::npos) << o.out;
    // In the catalogue's words, never the image library's own.
    EXPECT_NE(o.out.find("（图片数据已损坏、不完整或格式不受支持）"), std::string::npos) << o.out;
    EXPECT_FALSE(holdsEnglishWords(o.out)) << o.out;
    const fs::path folder = batchFolder() / "78_岚舟淘图";
    EXPECT_EQ(readFile(folder / "主图及属性图" / "1.jpg"), cut);
    EXPECT_FALSE(fs::exists(folder / "上架图片" / "1.jpg"));
    EXPECT_NE(readFile(batchFolder() / "淘图报告.html").find("无法读取"), std::string::npos);
}

// --format jpg: the WebP, AVIF and PNG main pictures again as JPEGs, the JPEG left alone; the
// description page names the description's WebP by the name it was saved under.
TEST_F(CliTest, FormatJpgWritesJpegsOfOtherFormatsAndTheDescriptionNamesTheSavedFile)
{
    const std::string item = "http://item.taobao.com/item.htm?id=79";
    const std::string img = "http://img.alicdn.com/imgextra/";
    server.serve(item,
                 "<title>T</title><img src=\"" + img + "a.jpg\"><img src=\"" + img +
                     "b.png\"><img src=\"" + img +
                     "c.jpg\"><script>\"descUrl\":\"http://dsc.taobaocdn.com/d/79.js\"</script>",
                 200, "text/html");
    server.serve("http://dsc.taobaocdn.com/d/79.js",
                 "var desc='<p><img src=\"" + img + "w.jpg\"></p>';", 200, "text/plain");
    server.serve(img + "a.jpg", testPicture(300, 200, ".jpg"), 200, "image/jpeg");
    server.serve(img + "b.png", testPicture(300, 200, ".png", true), 200, "image/png");
    server.serve(img + "c.jpg", testPicture(300, 200, ".webp"), 200, "image/jpeg");
    server.serve(img + "w.jpg", testPicture(300, 200, ".webp", false, 1), 200, "image/jpeg");
    const Outcome o = taotu({"download", "--csv", "off", "--format", "jpg", "--jpeg-quality", "70",
                             "--save", save.str(), item},
                            "", true);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const fs::path folder = batchFolder() / "79_岚舟淘图";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder / "上架图片")) {
        names.push_back(e.path().filename().string());
        const std::string bytes = readFile(e.path());
        EXPECT_EQ(runtime::pictureFormatOf(bytes), runtime::PictureFormat::Jpeg);
        EXPECT_EQ(pixelOf(bytes, 0, 0).width, 300);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"2.jpg", "3.jpg"}));
    // The PNG's transparent half is white in its JPEG.
    const Pixel left = pixelOf(readFile(folder / "上架图片" / "2.jpg"), 10, 100);
    EXPECT_GT(left.r + left.g + left.b, 3 * 245);
    EXPECT_TRUE(fs::exists(folder / "宝贝描述" / "A0.webp"));
    EXPECT_FALSE(fs::exists(folder / "宝贝描述" / "A0.jpg"));
    EXPECT_EQ(readFile(folder / "宝贝描述" / "详情.html"),
              "<p><img src=\"" +
                  runtime::LocalFileUrl(gbk((folder / "宝贝描述" / "A0.webp").string())) +
                  "\"></p>");
}

} // namespace
} // namespace taotu::testing
