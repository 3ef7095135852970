#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "app/text_catalogue.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "gui/desktop_program.h"
#include "gui/qt_text.h"

namespace taotu::testing
{

using app::Control;
using gui::DesktopProgram;
using gui::StoreLinkWindow;

namespace
{

const std::string kShop = "http://shop123.taobao.com";
// Page 1 is asked for without a page number; later pages add pageNo to this same address.
const std::string kFirstPage = kShop + "/search.htm?search=y";
const std::string kItem = "http://item.taobao.com/item.htm?id=";

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The count is the page's number over the number of pages, so 1/2 makes the harvest go on to page
// 2. The links carry no scheme, yet the harvested ones are expected with http in front.
std::string listingPage(const std::string& count, const std::vector<std::string>& ids)
{
    std::string page = "<html><body><b class=\"page-info\">" + count + "</b>";
    for (const auto& id : ids)
        page += "<a href=\"//item.taobao.com/item.htm?id=" + id + "\">x</a>\r\n";
    return page + "</body></html>";
}

// The message box is opened by the program and no pointer to it is handed out, so it is looked for
// among the top-level windows. Null means none is showing yet, which lets the caller poll.
QMessageBox* visibleMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// The desktop program with its main window shown and the store window opened by its button.
struct Program {
    DesktopProgram program;
    StoreLinkWindow* store = nullptr;

    Program()
    {
        // The tests' listing pages come at once, not at a person's pace.
        program.webSession().setPace({});
        program.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&program.window()));
        QTest::mouseClick(program.window().findChild<QPushButton*>(QStringLiteral("StoreButton")),
                          Qt::LeftButton);
        store = program.storeWindow();
        QVERIFY(store != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(store));
    }
    template <typename W> W* get(const char* name)
    {
        W* w = store->findChild<W*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // Types an address into the box and presses the fetch button, as a user does.
    void fetch(const QString& typed)
    {
        auto* box = get<QLineEdit>("StoreAddressBox");
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, typed);
        QTest::mouseClick(get<QPushButton>("StoreFetchButton"), Qt::LeftButton);
    }
    QString links() { return get<QPlainTextEdit>("StoreLinkBox")->toPlainText(); }
    QString count() { return get<QLabel>("StoreCountLabel")->text(); }
};

} // namespace

class StoreLinkWindowTest : public QObject
{
    Q_OBJECT

  private slots:
    void opensAsDesignedOverTheMainWindow()
    {
        Program p;
        QCOMPARE(p.store->windowTitle(), q("批量获取宝贝链接"));
        QCOMPARE(p.store->size(), QSize(591, 475));
        QCOMPARE(p.store->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), p.store);

        // Places are x, y, width and height within the parent widget. An empty text is checked and
        // must be empty; only nullptr skips the check, as for the progress bar, which is none of
        // the widget types read below.
        const struct {
            const char* name;
            QRect place;
            const char* text; // nullptr: not checked here
        } controls[] = {
            {"StoreAddressBox", {168, 16, 360, 24}, ""},
            {"StoreFetchButton", {536, 16, 40, 24}, "获取"},
            {"StoreExampleLabel",
             {8, 48, 424, 56},
             "店铺地址输入示例：\n天猫店铺：http://xyz.tmall.com\n淘宝店铺：http://"
             "shop123.taobao.com\n"
             "1688店铺：http://abc.1688.com"},
            {"StoreProgressBar", {440, 64, 136, 24}, nullptr},
            {"StoreCountLabel", {136, 112, 256, 24}, ""},
            {"StoreClearButton", {400, 104, 48, 32}, "清空"},
            {"StoreConfirmButton", {480, 104, 88, 32}, "确定"},
            {"StoreLinkBox", {8, 140, 568, 300}, ""},
        };
        for (const auto& c : controls) {
            QWidget* widget = p.get<QWidget>(c.name);
            QVERIFY2(widget->geometry() == c.place, c.name);
            if (!c.text)
                continue;
            QString shown;
            if (auto* button = qobject_cast<QPushButton*>(widget))
                shown = button->text();
            else if (auto* label = qobject_cast<QLabel*>(widget))
                shown = label->text();
            else if (auto* line = qobject_cast<QLineEdit*>(widget))
                shown = line->text();
            else if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
                shown = box->toPlainText();
            QVERIFY2(shown == q(c.text), c.name);
        }
        // These two captions are found by text and place together, not by object name, so a right
        // text in the wrong place fails as well.
        for (auto [text, place] : {std::pair{"淘宝、天猫、阿里店铺地址：", QRect(8, 16, 176, 24)},
                                   std::pair{"整店宝贝链接：", QRect(8, 112, 112, 24)}}) {
            bool found = false;
            for (QLabel* label : p.store->findChildren<QLabel*>())
                found |= label->text() == q(text) && label->geometry() == place;
            QVERIFY2(found, text);
        }
        QVERIFY(!p.get<QProgressBar>("StoreProgressBar")->isVisible());

        // Confirming an empty list is refused with a message; the window stays open.
        QTest::mouseClick(p.get<QPushButton>("StoreConfirmButton"), Qt::LeftButton);
        QMessageBox* box = nullptr;
        // The assignment inside the macro is run again on each poll, so box holds the message box
        // once it shows.
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), q("信息："));
        QCOMPARE(box->text(), q("您还未获取一个链接呢！"));
        box->button(QMessageBox::Ok)->click();
        QVERIFY(p.store->isVisible());
        QCOMPARE(p.program.storeWindow(), p.store);
    }

    void harvestClearHarvestAgainAndConfirm()
    {
        FixtureServer server;
        // Server and proxy are declared before Program and so are destroyed after it, staying up
        // for any fetch still running while the windows go.
        ProxyEnvironment proxy(server);
        // Item 2 stands on both pages: four links are read, but the repeat is dropped and 1, 2 and
        // 3 remain.
        server.serve(kFirstPage, listingPage("1/2", {"1", "2"}));
        server.serve(kFirstPage + "&pageNo=2", listingPage("2/2", {"2", "3"}));

        Program p;
        const QString three = QString::fromStdString(kItem + "1\n" + kItem + "2\n" + kItem + "3\n");
        p.fetch(QStringLiteral("shop123.taobao.com/some/path?x=1"));
        // The count can reach 3 before the harvest is over, so the fetch button must be enabled
        // again too.
        QTRY_VERIFY_WITH_TIMEOUT(p.count() == q("共获得 3 个宝贝链接！") &&
                                     p.get<QPushButton>("StoreFetchButton")->isEnabled(),
                                 20000);
        QTRY_COMPARE(p.links(), three);
        // The typed address is cut down to the shop's root: scheme added, path and query dropped.
        QCOMPARE(p.get<QLineEdit>("StoreAddressBox")->text(), QString::fromStdString(kShop));
        QVERIFY(!p.get<QProgressBar>("StoreProgressBar")->isVisible());

        // Clear empties both boxes and keeps the count; the next harvest counts on from it.
        QTest::mouseClick(p.get<QPushButton>("StoreClearButton"), Qt::LeftButton);
        QTRY_VERIFY(p.links().isEmpty() && p.get<QLineEdit>("StoreAddressBox")->text().isEmpty());
        QCOMPARE(p.count(), q("共获得 3 个宝贝链接！"));
        p.fetch(QString::fromStdString(kShop));
        // Clearing also forgets which links were seen: the same three count as new, so 3 + 3 gives
        // 6, while the box lists just three.
        QTRY_VERIFY_WITH_TIMEOUT(p.count() == q("共获得 6 个宝贝链接！") &&
                                     p.get<QPushButton>("StoreFetchButton")->isEnabled(),
                                 20000);
        QTRY_COMPARE(p.links(), three);
        QCOMPARE(server.hits(kFirstPage), 2); // page 1 is fetched once per harvest

        // What the user types into the box reaches the model and goes with the harvest.
        auto* linkBox = p.get<QPlainTextEdit>("StoreLinkBox");
        linkBox->setFocus();
        // The harvested text ends with a line break, so typing at the end starts a fourth line
        // instead of lengthening the third.
        linkBox->moveCursor(QTextCursor::End);
        QTest::keyClicks(linkBox, QString::fromStdString(kItem + "9"));
        // The widget's text has \n between lines, the model's \r\n.
        QCOMPARE(p.store->model().text(store::StoreControl::StoreLinkBox),
                 kItem + "1\r\n" + kItem + "2\r\n" + kItem + "3\r\n" + kItem + "9");

        // Confirm replaces the main window's list and closes the store window.
        p.program.model().urlListFocusIn();
        // This line is planted to tell replacing from appending: the expected text below has no
        // trace of it.
        p.program.model().setText(Control::UrlListBox, "http://old/line.jpg");
        QTest::mouseClick(p.get<QPushButton>("StoreConfirmButton"), Qt::LeftButton);
        // The program has let go of the store window from here on, so p.store must not be used any
        // more.
        QTRY_VERIFY(p.program.storeWindow() == nullptr);
        const std::string expected =
            kItem + "1\r\n" + kItem + "2\r\n" + kItem + "3\r\n" + kItem + "9";
        QCOMPARE(p.program.model().text(Control::UrlListBox), expected);
        auto* list = p.program.window().findChild<QPlainTextEdit*>(QStringLiteral("UrlListBox"));
        QTRY_COMPARE(list->toPlainText(), gui::toQt(expected));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void closingMidHarvestStopsIt()
    {
        FixtureServer server;
        ProxyEnvironment proxy(server);
        server.serve(kFirstPage, listingPage("1/3", {"1"}));
        // Page 2 never answers: only the closing ends its fetch.
        server.silent(kFirstPage + "&pageNo=2");
        // Page 3 would answer at once, so no hits on it show that the harvest stopped at page 2.
        server.serve(kFirstPage + "&pageNo=3", listingPage("3/3", {"3"}));

        Program p;
        p.fetch(QString::fromStdString(kShop));
        // Closing must wait until page 2 has been asked for; only then is there a fetch under way
        // to be broken off.
        QTRY_VERIFY_WITH_TIMEOUT(server.hits(kFirstPage + "&pageNo=2") == 1, 20000);
        QTRY_COMPARE(p.count(), q("共获得 1 个宝贝链接！"));
        QCOMPARE(p.program.storeWorkers().running(), 1);

        p.store->close();
        QTRY_VERIFY(p.program.storeWindow() == nullptr);
        // Without the stop the fetch would wait for the stall time-out (30 s).
        QTRY_VERIFY_WITH_TIMEOUT(p.program.storeWorkers().running() == 0, 10000);
        // Checked after the last worker has ended, when no late request can follow.
        QCOMPARE(server.hits(kFirstPage + "&pageNo=3"), 0);
        // Nothing reached the main window's list, and a new store window starts afresh.
        QCOMPARE(p.program.model().text(Control::UrlListBox), app::texts().urlListPlaceholder);
        QTest::mouseClick(p.program.window().findChild<QPushButton*>(QStringLiteral("StoreButton")),
                          Qt::LeftButton);
        QVERIFY(p.program.storeWindow() != nullptr);
        // The closed window had counted one link, so zero here shows that the count isn't carried
        // over, unlike after a clear.
        QCOMPARE(p.program.storeWindow()->model().linkCount(), 0);
    }
};

} // namespace taotu::testing

QTEST_MAIN(taotu::testing::StoreLinkWindowTest)
#include "store_link_window_test.moc"
