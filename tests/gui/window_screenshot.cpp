// Takes the README's pictures of the main window, at start and during a batch against the fixture
// server, and of the store window after a shop harvest. Run under a real X server
// (scripts/screenshot runs it under Xvfb).
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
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

namespace
{

// A picture of a coat's outline on a coloured ground, in a format's bytes.
std::string pictureBytes(int width, int height, const QColor& ground, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    QLinearGradient fill(0, 0, 0, height);
    fill.setColorAt(0, ground.lighter(130));
    fill.setColorAt(1, ground.darker(120));
    QPainter painter(&image);
    painter.fillRect(image.rect(), fill);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(250, 248, 240));
    painter.setPen(Qt::NoPen);
    const double w = width, h = height;
    const QPointF coat[] = {{w * 0.38, h * 0.15}, {w * 0.62, h * 0.15}, {w * 0.85, h * 0.35},
                            {w * 0.75, h * 0.45}, {w * 0.70, h * 0.40}, {w * 0.72, h * 0.88},
                            {w * 0.28, h * 0.88}, {w * 0.30, h * 0.40}, {w * 0.25, h * 0.45},
                            {w * 0.15, h * 0.35}};
    painter.drawPolygon(coat, static_cast<int>(std::size(coat)));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

} // namespace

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
    // Real pictures, so that the picture panel shows the last one saved.
    for (int i = 1; i <= 12; ++i) {
        std::string coat = pictureBytes(800, 800, QColor::fromHsv(i * 30 % 360, 120, 200), "JPEG");
        // Four pieces, each after a pause: the slow ones are still coming when the picture is
        // taken.
        const std::size_t piece = coat.size() / 4 + 1;
        server.slow(img + "coat" + std::to_string(i) + ".jpg", std::move(coat),
                    std::chrono::milliseconds(i > 6 ? 600 : 20), piece);
    }
    // The next item's page is slow in coming: the batch is still at work in the picture.
    server.slow("http://item.taobao.com/item.htm?id=40123456790", testing::gbk(page),
                std::chrono::milliseconds(2000), 256);
    server.serve(img + "scarf.jpg", pictureBytes(600, 400, QColor(200, 60, 60), "JPEG"));
    server.serve(img + "hat.png", pictureBytes(300, 300, QColor(60, 120, 200), "PNG"));
    const std::string shop = "http://shop123.taobao.com/search.htm?search=y";
    for (int page = 1; page <= 2; ++page) {
        std::string listing = "<b class=\"page-info\">" + std::to_string(page) + "/2</b>";
        for (int i = 0; i < 24; ++i)
            listing += "<a href=\"//item.taobao.com/item.htm?id=4012345" +
                       std::to_string(6000 + page * 100 + i) + "\">";
        server.serve(page == 1 ? shop : shop + "&pageNo=2", listing, 200, "text/html");
    }

    gui::DesktopProgram program;
    program.webSession().setPace({});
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
    // Several pictures may land between two looks at the counter: seven or more will do.
    const QString open = gui::toQt(app::texts().counterOpen);
    auto newFiles = [&] {
        const QString text = counter->text();
        if (!text.startsWith(open))
            return 0;
        int n = 0;
        for (qsizetype i = open.size(); i < text.size() && text[i].isDigit(); ++i)
            n = n * 10 + text[i].digitValue();
        return n;
    };
    if (!QTest::qWaitFor([&] { return newFiles() >= 7; }, 30000)) {
        std::fprintf(stderr, "the batch never got to seven pictures; its log:\n%s\n",
                     qPrintable(program.window()
                                    .findChild<QPlainTextEdit*>(QStringLiteral("LogBox"))
                                    ->toPlainText()));
        return 1;
    }
    // The picture panel reads its thumbnail a moment after the picture is saved.
    auto* shown = program.window().findChild<QLabel*>(QStringLiteral("PictureAddress"));
    if (!QTest::qWaitFor([&] { return shown->toolTip().contains(QStringLiteral("coat")); }, 5000))
        return 1;
    QTest::qWait(100);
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
