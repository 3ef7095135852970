// The window's Windows build, run by wine against the fixture server of this (Linux) process:
// a batch started from the window writes the tree the Linux window writes, file by file, and the
// save folder shows with the system's separators. Runs where TAOTU_WINDOWS_GUI_PROBE names the
// Windows build of gui_batch_probe (scripts/test --windows sets it).
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"

namespace taotu::testing
{

namespace fs = std::filesystem;

namespace
{

struct Run {
    QStringList printed; // the probe's lines: the save folder as shown, the last status
    std::map<std::string, std::string> tree;
};

// Every file of the one batch folder under save, by its path relative to it, with its bytes; the
// root (as root, and as each system writes it) and the batch folder's clock name written as fixed
// words, so that two runs into different folders at different times compare.
std::map<std::string, std::string> treeOf(const fs::path& save,
                                          const std::vector<std::string>& roots)
{
    fs::path batch;
    for (const auto& entry : fs::directory_iterator(save))
        batch = entry.path();
    std::map<std::string, std::string> tree;
    if (batch.empty())
        return tree;
    const std::string batchName = batch.filename().string();
    std::vector<std::string> fixed = roots;
    fixed.push_back(batchName);
    fixed.push_back(gbk(batchName));
    for (const auto& entry : fs::recursive_directory_iterator(batch)) {
        const std::string name = fs::relative(entry.path(), batch).string();
        if (entry.is_directory()) {
            tree[name + "/"] = "";
            continue;
        }
        std::string bytes = readFile(entry.path());
        for (const std::string& from : fixed)
            for (std::size_t at = bytes.find(from); at != std::string::npos;
                 at = bytes.find(from, at + 1))
                bytes.replace(at, from.size(),
                              &from == &fixed.back() || &from == &fixed.end()[-2] ? "BATCH"
                                                                                  : "ROOT");
        static const std::regex stamp(R"(\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2})");
        static const std::regex duration(R"(用时：<b>[0-9.]+</b>)");
        tree[name] = std::regex_replace(std::regex_replace(bytes, stamp, "TIME"), duration, "TIME");
    }
    return tree;
}

} // namespace

class WindowsBatchTest : public QObject
{
    Q_OBJECT

  private slots:
    void aBatchFromTheWindowUnderWineWritesTheLinuxTree()
    {
        const QString windowsProbe = qEnvironmentVariable("TAOTU_WINDOWS_GUI_PROBE");
        if (windowsProbe.isEmpty())
            QSKIP("TAOTU_WINDOWS_GUI_PROBE does not name the Windows build of gui_batch_probe "
                  "(scripts/test --windows sets it)");
        FixtureServer server;
        const std::string img = "http://img.alicdn.com/p/";
        const std::string item = "http://item.taobao.com/item.htm?id=123";
        server.serve(img + "a.jpg", "A");
        server.serve(item,
                     "<title>Coat-\xcc\xd4\xb1\xa6\xcd\xf8</title><img src=\"" + img +
                         "main.jpg_60x60.jpg\">",
                     200, "text/html");
        server.serve(img + "main.jpg", "MAIN");
        const std::string gone = "http://item.taobao.com/item.htm?id=404";
        server.serve(gone, "gone", 404, "text/plain");
        const QStringList lines{QString::fromStdString(img + "a.jpg"), QString::fromStdString(item),
                                QString::fromStdString(gone)};

        Run runs[2];
        TempFolder roots[2];
        for (int run = 0; run < 2; ++run) {
            const bool windows = run == 1;
            const fs::path save = roots[run].path() / "save";
            fs::create_directory(save);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "no_proxy"})
                environment.remove(QLatin1String(name));
            environment.insert(QStringLiteral("http_proxy"),
                               QString::fromStdString(server.baseUrl()));
            // The Linux copy keeps its settings and help in the test's folder.
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                               QString::fromStdString(roots[run].str()));
            environment.insert(QStringLiteral("XDG_DATA_HOME"),
                               QString::fromStdString(roots[run].str()));
            QProcess probe;
            probe.setProcessEnvironment(environment);
            probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // wine passes no variable whose name starts with QT_: the platform goes as an
            // argument. wine shows the Linux file system as drive Z:.
            QStringList args{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                             (windows ? QStringLiteral("Z:") : QString()) +
                                 QString::fromStdString(save.string())};
            args += lines;
            if (windows)
                probe.start(QStringLiteral("wine"), QStringList{windowsProbe} + args);
            else
                probe.start(QStringLiteral(TAOTU_GUI_BATCH_PROBE), args);
            QVERIFY(probe.waitForFinished(180000));
            QCOMPARE(probe.exitCode(), 0);
            runs[run].printed =
                QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
            runs[run].tree =
                treeOf(save, {"file:///Z:" + save.parent_path().string(),
                              "file://" + save.parent_path().string(),
                              "Z:" + save.parent_path().string(), save.parent_path().string()});
        }
        // The save folder as each system writes its paths.
        QCOMPARE(runs[0].printed.value(0),
                 QString::fromStdString((roots[0].path() / "save").string()));
        QString windowsSave =
            QStringLiteral("Z:") + QString::fromStdString((roots[1].path() / "save").string());
        windowsSave.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QCOMPARE(runs[1].printed.value(0), windowsSave);
        // The same end of the batch in the status line.
        QVERIFY(!runs[0].printed.value(1).isEmpty());
        QCOMPARE(runs[1].printed.value(1), runs[0].printed.value(1));

        QVERIFY(!runs[0].tree.empty());
        for (const auto& [name, bytes] : runs[0].tree) {
            const auto there = runs[1].tree.find(name);
            QVERIFY2(there != runs[1].tree.end(), name.c_str());
            QVERIFY2(there->second == bytes,
                     (name + ":\n" + there->second + "\n---\n" + bytes).c_str());
        }
        QCOMPARE(runs[1].tree.size(), runs[0].tree.size());
    }
};

} // namespace taotu::testing

QTEST_GUILESS_MAIN(taotu::testing::WindowsBatchTest)
#include "windows_batch_test.moc"
