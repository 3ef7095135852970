// Takes the README's pictures of the main window, at start and during a batch against the fixture
// server, and of the store window after a shop harvest. Run under a real X server
// (scripts/screenshot runs it under Xvfb).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "app/text_catalogue.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "gui/desktop_program.h"
#include "gui/look.h"
#include "gui/qt_text.h"

using namespace taotu;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_screenshot START.png BATCH.png [STORE.png]\n");
        return 2;
    }
    QApplication application(argc, argv);
    gui::ApplyLook(application);

    testing::FixtureServer server;
    testing::ProxyEnvironment proxy(server);
    testing::TempFolder root;
    const std::filesystem::path save = root.path() / "店铺图片";
    std::filesystem::create_directory(save);

    const std::string img = "http://img.alicdn.com/imgextra/i1/";
    std::string page = "<title>2014秋冬新款羊毛呢大衣-淘宝网</title>";
    for (int i = 1; i <= 12; ++i)
        page += "<img src=\"" + img + "coat" + std::to_string(i) + ".jpg_60x60.jpg\">";
    server.serve("http://item.taobao.com/item.htm?id=40123456789", testing::gbk(page), 200,
                 "text/html");
    for (int i = 1; i <= 12; ++i)
        server.slow(img + "coat" + std::to_string(i) + ".jpg", std::string(4096, 'x'),
                    std::chrono::milliseconds(i > 6 ? 600 : 20));
    server.serve(img + "scarf.jpg", "x");
    server.serve(img + "hat.png", "x");
    const std::string shop = "http://shop123.taobao.com/search.htm?search=y";
    for (int page = 1; page <= 2; ++page) {
        std::string listing = "<b class=\"page-info\">" + std::to_string(page) + "/2</b>";
        for (int i = 0; i < 24; ++i)
            listing += "<a href=\"//item.taobao.com/item.htm?id=4012345" +
                       std::to_string(6000 + page * 100 + i) + "\">";
        server.serve(page == 1 ? shop : shop + "&pageNo=2", listing, 200, "text/html");
    }

    gui::DesktopProgram program;
    program.window().show();
    if (!QTest::qWaitForWindowExposed(&program.window()))
        return 1;
    program.model().setText(app::Control::SaveFolderBox, testing::gbk(save.string()));
    QTest::qWait(300);
    if (!program.window().grab().save(QString::fromLocal8Bit(argv[1])))
        return 1;

    auto* list = program.window().findChild<QPlainTextEdit*>(QStringLiteral("UrlListBox"));
    list->setFocus();
    list->setPlainText(QString::fromStdString(img + "scarf.jpg\n" + img + "hat.png\n" +
                                              "http://item.taobao.com/item.htm?id=40123456789\n" +
                                              "http://item.taobao.com/item.htm?id=40123456790"));
    program.window().findChild<QPushButton*>(QStringLiteral("DownloadButton"))->click();
    auto* counter = program.window().findChild<QLabel*>(QStringLiteral("CounterLabel"));
    // Mid-way through the item: some of its pictures are in, the slow ones still coming.
    const QString wanted = gui::toQt(app::texts().counterOpen) + QStringLiteral("7");
    if (!QTest::qWaitFor([&] { return counter->text().startsWith(wanted); }, 30000))
        return 1;
    if (!program.window().grab().save(QString::fromLocal8Bit(argv[2])))
        return 1;
    program.driver().requestStop(batch::BatchDriver::StopReason::Interrupted);
    if (argc < 4)
        return 0;

    program.window().findChild<QPushButton*>(QStringLiteral("StoreButton"))->click();
    gui::StoreLinkWindow* store = program.storeWindow();
    if (!store || !QTest::qWaitForWindowExposed(store))
        return 1;
    QTest::keyClicks(store->findChild<QLineEdit*>(QStringLiteral("StoreAddressBox")),
                     QStringLiteral("shop123.taobao.com"));
    store->findChild<QPushButton*>(QStringLiteral("StoreFetchButton"))->click();
    auto* count = store->findChild<QLabel*>(QStringLiteral("StoreCountLabel"));
    if (!QTest::qWaitFor([&] { return count->text().contains(QStringLiteral("48")); }, 30000))
        return 1;
    QTest::qWait(300);
    return store->grab().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
