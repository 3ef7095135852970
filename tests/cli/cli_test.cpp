#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "runtime/files.h"

namespace taotu::testing
{
namespace
{

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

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
    Outcome taotu(const std::vector<std::string>& args, const std::string& input = "",
                  bool throughFixtureProxy = false)
    {
        const fs::path in = scratch.path() / "stdin", out = scratch.path() / "stdout",
                       err = scratch.path() / "stderr";
        std::ofstream(in, std::ios::binary) << input;
        std::string command =
            "env -u http_proxy -u HTTP_PROXY -u https_proxy -u no_proxy " +
            std::string(throughFixtureProxy ? "http_proxy=" + quote(server.baseUrl()) +
                                                  " https_proxy=" + quote(server.baseUrl()) + " "
                                            : "") +
            quote(TAOTU_BINARY);
        for (const auto& a : args)
            command += " " + quote(a);
        command +=
            " <" + quote(in.string()) + " >" + quote(out.string()) + " 2>" + quote(err.string());
        const int raw = std::system(command.c_str());
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.out = readFile(out);
        o.err = readFile(err);
        return o;
    }

    fs::path batchFolder()
    {
        std::vector<fs::path> all;
        for (const auto& e : fs::directory_iterator(save.path()))
            all.push_back(e.path());
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? fs::path{} : all.front();
    }

    FixtureServer server;
    TempFolder save;
    TempFolder scratch;
};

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
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).find("proxy=") == std::string::npos &&
            std::string(*e).find("PROXY=") == std::string::npos)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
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

TEST_F(CliTest, InterruptAndTerminateStopTheBatchCleanly)
{
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, expectedStatus] : cases) {
        SCOPED_TRACE(signal);
        const std::string hang = "/hang" + std::to_string(signal) + ".jpg";
        server.silent(hang);
        server.serve("/later.jpg", "LATER");
        TempFolder root;
        const fs::path out = scratch.path() / "out", err = scratch.path() / "err";
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t child = spawnTaotu(
            {"download", "--save", root.str(), server.url(hang), server.url("/later.jpg")}, outFd,
            errFd);
        ::close(outFd);
        ::close(errFd);
        ASSERT_GT(child, 0);
        // The signal arrives while the first picture's transfer is under way.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server.hits(hang) == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        ::kill(child, signal);
        int raw = 0;
        ::waitpid(child, &raw, 0);
        ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
        EXPECT_EQ(WEXITSTATUS(raw), expectedStatus);
        const std::string printed = readFile(out);
        EXPECT_NE(printed.find("已中断，批次停止下载。"), std::string::npos) << printed;
        EXPECT_NE(printed.find("批次文件夹："), std::string::npos) << printed;
        EXPECT_NE(printed.find("新下载文件：0"), std::string::npos) << printed;
        EXPECT_EQ(server.hits("/later.jpg"), 0);
        EXPECT_TRUE(temporariesUnder(root.path()).empty());
    }
}

TEST_F(CliTest, AClosedOutputPipeStopsThePrintingNotTheDownloading)
{
    // As with "taotu download ... | head -1": the reader is gone before most of the output.
    server.serve("/p.jpg", "PIPED");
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
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(readFile(batchFolder() / "p.jpg"), "PIPED");
}

TEST_F(CliTest, AnItemAddressLeavesItsFolderTreeAndFlatPutsThePicturesInTheBatchFolder)
{
    const std::string item = "http://item.taobao.com/item.htm?id=123";
    const std::string img = "http://img.alicdn.com/i1/";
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

    const Outcome o = taotu({"download", "--save", save.str(), item}, "", true);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const fs::path folder = batchFolder() / "123_岚舟淘图";
    EXPECT_EQ(readFile(folder / "淘图记录.txt"), "Coat (2014)\r\n" + item);
    EXPECT_EQ(readFile(folder / "主图及属性图" / "1.jpg"), "MAIN");
    EXPECT_EQ(readFile(folder / "宝贝描述" / "A0.gif"), "DESC");
    EXPECT_EQ(readFile(folder / "其他图片" / "1.png"), "BG");
    const std::string page = readFile(folder / "宝贝描述" / "详情.html");
    // The saved picture's address became its percent-encoded local file URL.
    EXPECT_EQ(page, "<p><img src=\"" +
                        runtime::LocalFileUrl(gbk((folder / "宝贝描述" / "A0.gif").string())) +
                        "\"></p>");
    EXPECT_NE(o.out.find("新下载文件：3"), std::string::npos) << o.out;

    TempFolder flatRoot;
    const Outcome flat = taotu({"download", "--flat", "--save", flatRoot.str(), item}, "", true);
    ASSERT_EQ(flat.status, 0) << flat.out << flat.err;
    std::vector<std::string> names;
    fs::path flatBatch;
    for (const auto& e : fs::directory_iterator(flatRoot.path()))
        flatBatch = e.path();
    for (const auto& e : fs::directory_iterator(flatBatch))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bg.png", "d.gif", "main.jpg"}));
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

TEST_F(CliTest, HelpExplainsEveryOption)
{
    const Outcome o = taotu({"download", "--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* option :
         {"--save", "--no-main", "--no-detail", "--no-other", "--flat", "--title", "--csv",
          "--keep-links", "--all-pictures", "--cookies", "TAOTU_COOKIES", "TAOTU_CA_BUNDLE"})
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
    const Outcome top = taotu({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("download"), std::string::npos);
}

TEST_F(CliTest, CookiesFromAFileOrTheEnvironmentGoWithEveryRequest)
{
    const std::string item = "http://item.taobao.com/item.htm?id=5";
    server.serve(item, "<img src=\"http://img.alicdn.com/i1/a.jpg\">", 200, "text/html");
    server.serve("http://img.alicdn.com/i1/a.jpg", "A");
    const fs::path cookies = scratch.path() / "cookies.txt";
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

    setenv("TAOTU_COOKIES", cookies.string().c_str(), 1);
    o = taotu({"download", "--save", save.str(), "--no-detail", "--no-other", "--csv", "off", item},
              "", true);
    unsetenv("TAOTU_COOKIES");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(server.hits(item), 2);
    EXPECT_EQ(server.lastHeader(item, "Cookie"), "cookie2=secret");
    // Read, never written.
    EXPECT_EQ(readFile(cookies), content);
}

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
    EXPECT_EQ(server.hits(item), 0);
    EXPECT_TRUE(fs::is_empty(save.path()));

    const Outcome missing = taotu(
        {"download", "--save", save.str(), "--cookies", (scratch.path() / "none").string(), item});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cookies"), std::string::npos) << missing.err;
}

} // namespace
} // namespace taotu::testing
