#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "app/desktop.h"
#include "app/text_catalogue.h"
#ifndef _WIN32
// A Linux program (fork, POSIX sockets): the Windows build runs the batches from the Linux side.
#include "fixture/fixture_server.h"
#endif
#include "fixture/test_paths.h"
#ifndef _WIN32
// Made with libvips, which the Windows build does not have.
#include "fixture/test_pictures.h"
#endif
#include "gui/desktop_program.h"
#include "gui/qt_text.h"
#include "gui/thumbnail.h"
#include "runtime/encoding.h"

namespace taotu::testing
{

namespace fs = std::filesystem;
using app::Control;
using gui::DesktopProgram;

namespace
{

// Stands in for the desktop: the folder dialog answers at once with a prepared text, and requests
// to open something are written down instead of starting another program.
class RecordingShell : public app::Shell
{
  public:
    // GBK text, as the program expects from the shell; an empty text plays a cancelled dialog.
    std::string picked;
    // Targets in call order, byte for byte as the program passed them. Tests compare the whole
    // list, so an extra or repeated call fails as well as a missing one.
    std::vector<std::string> opened;
    // Held by ShellOpen while it appends to opened.
    std::mutex mutex;

    app::GbkText ShellPickFolder(std::string_view) override { return picked; }
    bool ShellOpen(std::string_view target) override
    {
        std::lock_guard lock(mutex);
        opened.emplace_back(target);
        return true;
    }
};

// Makes a QString from a UTF-8 literal. Expected Chinese texts go through here, while gbk() is
// used where the program's own GBK bytes are meant.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The list box's model text shown the way a test writes it: UTF-8.
std::string u8(const std::string& gbkText)
{
    return runtime::GbkToUtf8Lossy(gbkText);
}

// The text an unused list shows. Tests compare with the full sentence because the program tells
// its placeholder from a user's text by exact match, as the near miss in
// placeholderAndTidyingOnFocusChanges shows.
const QString kPlaceholder = q("复制淘宝、天猫、阿里的商品连接地址粘贴到此文本框里，每行一个。");

// One window of the program with its widgets at hand, shown and active.
struct Window {
    // Declared before program, which is given its address: members are destroyed in reverse order,
    // so the shell is still there while the program shuts down.
    RecordingShell shell;
    DesktopProgram program{&shell};
    gui::MainWindow& window = program.window();

    Window()
    {
        // The tests' items come at once, not at a person's pace.
        program.webSession().setPace({});
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    template <typename W> W* get(const char* name)
    {
        W* w = window.findChild<W*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QPlainTextEdit* list() { return get<QPlainTextEdit>("UrlListBox"); }
    QAbstractButton* option(const char* name) { return get<QAbstractButton>(name); }
    // Focus moves to another control that takes the focus on click, as a user's click would.
    void focusAway() { get<QPushButton>("DownloadButton")->setFocus(Qt::MouseFocusReason); }
};

// Plays a drag from a file manager onto target: an enter followed by a drop, both delivered before
// the function returns, so the caller can check the result at once and mime may live on the stack.
void drop(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    // The enter has to come first, because QApplication hands a drop to the widget that accepted
    // the drag. If the enter is refused, the drop reaches nobody, which is also what a user would
    // see.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
}

// Returns the first message box on screen, or null when there is none. The program keeps its boxes
// to itself, so the search goes over all top-level widgets; callers poll it, since a box may open
// or close a little later.
QMessageBox* visibleMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Answers the question the window asks before it closes during a batch, once it is up.
void answerCloseQuestion(QMessageBox::StandardButton answer)
{
    auto* look = new QTimer;
    QObject::connect(look, &QTimer::timeout, [look, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->objectName() == QStringLiteral("CloseQuestion")) {
                box->button(answer)->click();
                look->deleteLater();
                return;
            }
    });
    look->start(10);
}

// A picture of the given size in a format's bytes, as a picture host would send it.
std::string pictureBytes(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Where each control of the window sits (the popup menu is a window of its own).
std::map<QString, QRect> controlPlaces(QWidget& window)
{
    std::map<QString, QRect> places;
    int unnamed = 0;
    for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow())
            continue;
        QString name = w->objectName();
        if (name.isEmpty() || name == QStringLiteral("label"))
            name += QString::number(unnamed++);
        places[name] = w->geometry();
    }
    return places;
}

#ifdef _WIN32
int setenv(const char* name, const char* value, int)
{
    return _putenv_s(name, value);
}
int unsetenv(const char* name)
{
    return _putenv_s(name, "");
}
#endif

// Sets an environment variable, or removes it when value is nullopt, and puts the earlier state
// back at the end of the scope. Declare it before the Window that should see the value.
class EnvScope
{
  public:
    EnvScope(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // The old value is copied before the variable changes, because the pointer from getenv may
        // no longer be valid after setenv.
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    ~EnvScope() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

  private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* m_name;
    // Holds no value when the variable was not set before, so that the destructor removes it
    // instead of leaving it set to an empty text.
    std::optional<std::string> m_old;
};

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

  private:
    // Lives as long as the test object, so the data folder is there for every Window of the run.
    TempFolder m_dataHome;

  private slots:
    void initTestCase()
    {
        setenv("XDG_DATA_HOME", m_dataHome.str().c_str(), 1);
        // The settings the window keeps (the last save folder) in the test's own folder.
        setenv("XDG_CONFIG_HOME", m_dataHome.str().c_str(), 1);
        unsetenv("TAOTU_UPDATE_HOST");
        unsetenv("TAOTU_WEBSITE_HOST");
    }

    void startsAsDesigned()
    {
        Window w;
        QCOMPARE(w.window.windowTitle(),
                 q("《岚舟淘宝图片搬家工具》 淘宝、天猫、1688阿里图片批量下载器 "
                   "（包含CSS图片分析并下载）店铺宝贝复制 V8.0"));
        QCOMPARE(w.window.pos(), QPoint(50, 50));
        QCOMPARE(w.window.size(), QSize(1068, 648));

        const struct {
            const char* name;
            QRect place;
            const char* text; // nullptr: not checked here
        } controls[] = {
            {"UrlListBox", {72, 3, 816, 309}, nullptr},
            {"StoreButton", {920, 272, 120, 32}, "整店宝贝下载"},
            {"TipsLabel", {904, 12, 147, 278}, nullptr},
            {"DownloadMainImages", {16, 325, 88, 24}, "下载主图"},
            {"DownloadDetailImages", {111, 325, 98, 24}, "下载细节图"},
            {"DownloadOtherImages", {220, 325, 100, 24}, "下载其他图"},
            {"SmartFolders", {334, 325, 113, 24}, "智能分类保存"},
            {"ShowItemTitle", {448, 325, 112, 24}, "显示宝贝标题"},
            {"ExportCsvPackage", {568, 325, 116, 24}, "导出CSV数据包"},
            {"SeparatePackages", {676, 325, 80, 24}, "独立包"},
            {"CombinedPackage", {748, 329, 72, 16}, "复合包"},
            {"StripHyperlinks", {827, 325, 128, 24}, "自动删除超链接"},
            {"AllPictures", {962, 325, 98, 24}, "全部图片"},
            {"DownloadVideo", {962, 305, 104, 20}, "下载主图视频"},
            {"SaveFolderBox", {72, 358, 512, 24}, nullptr},
            {"BrowseButton", {592, 358, 56, 24}, "浏览"},
            {"OpenFolderButton", {656, 358, 72, 24}, "打开文件夹"},
            {"PicturePanel", {736, 358, 320, 233}, nullptr},
            {"StyleSheetBox", {72, 388, 656, 58}, nullptr},
            {"LogBox", {72, 453, 488, 120}, nullptr},
            {"DownloadButton", {579, 479, 145, 40}, "立即下载"},
            {"CounterLabel", {565, 533, 168, 49}, nullptr},
            {"ProgressBar", {16, 582, 704, 9}, nullptr},
            {"StatusLabel",
             {16, 599, 456, 16},
             "欢迎使用《岚舟淘宝图片搬家工具》，快速打造您的网络商城！"},
        };
        for (const auto& c : controls) {
            QWidget* widget = w.get<QWidget>(c.name);
            QVERIFY2(widget->geometry() == c.place, c.name);
            if (!c.text)
                continue;
            QString shown;
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                shown = button->text();
            else if (auto* label = qobject_cast<QLabel*>(widget))
                shown = label->text();
            QVERIFY2(shown == q(c.text), c.name);
        }

        const struct {
            const char* text;
            QRect place;
        } labels[] = {{"淘宝地址：", {8, 145, 88, 24}},
                      {"保存位置：", {8, 358, 88, 24}},
                      {"CSS地址：", {15, 405, 64, 24}},
                      {"图片文件：", {8, 501, 88, 24}}};
        for (const auto& l : labels) {
            bool found = false;
            for (QLabel* label : w.window.findChildren<QLabel*>())
                found |= label->text() == q(l.text) && label->geometry() == l.place;
            QVERIFY2(found, l.text);
        }

        QCOMPARE(w.list()->toPlainText(), kPlaceholder);
        QVERIFY(w.list()->isEnabled());
        QVERIFY(!w.get<QLineEdit>("SaveFolderBox")->isEnabled());
        QVERIFY(w.get<QPlainTextEdit>("LogBox")->toPlainText().isEmpty());
        QVERIFY(w.get<QPlainTextEdit>("StyleSheetBox")->toPlainText().isEmpty());
        QCOMPARE(w.get<QProgressBar>("ProgressBar")->value(), 0);
        QCOMPARE(w.get<QProgressBar>("ProgressBar")->minimum(), 0);
        QCOMPARE(w.get<QProgressBar>("ProgressBar")->maximum(), 100);
        QCOMPARE(w.get<QLabel>("CounterLabel")->text(), gui::toQt(app::texts().counterIdle));
        QVERIFY(w.get<QPushButton>("DownloadButton")->isEnabled());
        QVERIFY(w.get<QPushButton>("StoreButton")->isEnabled());

        const std::pair<const char*, bool> ticks[] = {
            {"DownloadMainImages", true},  {"DownloadDetailImages", true},
            {"DownloadOtherImages", true}, {"SmartFolders", true},
            {"ShowItemTitle", false},      {"ExportCsvPackage", true},
            {"SeparatePackages", false},   {"CombinedPackage", true},
            {"StripHyperlinks", true},     {"AllPictures", false},
            {"DownloadVideo", true}};
        for (auto [name, on] : ticks) {
            QVERIFY2(w.option(name)->isChecked() == on, name);
            QVERIFY2(w.option(name)->isEnabled(), name);
        }

        // Tips: a heading and four tips, each set off by an empty line and indented by two
        // full-width spaces.
        const QString tips = w.get<QLabel>("TipsLabel")->text();
        const QStringList lines = tips.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], q("您知道吗？"));
        for (int i = 1; i < 9; i += 2)
            QVERIFY(lines[i].isEmpty());
        QCOMPARE(
            lines[2],
            q("　　1、可以复制淘宝、天猫、阿里的商品描述地址，或图片地址，或淘宝加密的图片地址。"));
        QCOMPARE(lines[8],
                 q("　　4、可以把包含淘宝助理导出的外部链接的CSV数据包直接拖进来下载图片到本地。"));
        QCOMPARE(app::texts().tipsText.substr(app::texts().tipsText.find("\r\n\r\n") + 4, 4),
                 std::string("\xA1\xA1\xA1\xA1"));

        // The two boxes the workers write are grey.
        for (const char* name : {"StyleSheetBox", "LogBox"})
            QCOMPARE(w.get<QPlainTextEdit>(name)->palette().color(QPalette::Base),
                     QColor(236, 236, 236));
    }

    // The video box sits in the strip between the store button and the option row, over nothing
    // else of the window and wholly inside it, with room for its whole caption.
    void videoBoxOverlapsNothing()
    {
        Window w;
        QAbstractButton* video = w.option("DownloadVideo");
        QVERIFY(video->isVisible());
        QVERIFY(QRect(QPoint(0, 0), w.window.size()).contains(video->geometry()));
        for (QWidget* other : w.window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == video || !other->isVisible())
                continue;
            QVERIFY2(!other->geometry().intersects(video->geometry()),
                     qPrintable(other->objectName() + QLatin1String(" ") +
                                other->metaObject()->className()));
        }
        QVERIFY(video->sizeHint().width() <= video->width());
    }

    void tabOrderVisitsTheListTheOptionsAndTheButtons()
    {
        Window w;
        w.list()->setFocus(Qt::TabFocusReason);
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 18; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        const QStringList expected{
            "UrlListBox",          "StoreButton",     "DownloadMainImages", "DownloadDetailImages",
            "DownloadOtherImages", "SmartFolders",    "ShowItemTitle",      "ExportCsvPackage",
            "SeparatePackages",    "CombinedPackage", "StripHyperlinks",    "AllPictures",
            "DownloadVideo",       "BrowseButton",    "OpenFolderButton",   "DownloadButton",
            "UrlListBox",          "StoreButton",     "DownloadMainImages"};
        QCOMPARE(visited, expected);
        QCOMPARE(QApplication::focusWidget(), w.option("DownloadMainImages"));
    }

#ifndef _WIN32
    // The panel's thumbnail of every marketplace format, AVIF and WebP among them, fits its box
    // and is never enlarged.
    void thumbnailsOfEveryFormatFitThePanel()
    {
        const QSize box(312, 203);
        for (const char* format : {".jpg", ".png", ".gif", ".webp", ".avif"}) {
            const QImage wide = gui::ReadThumbnail(testPicture(1200, 900, format), box);
            QVERIFY2(!wide.isNull(), format);
            QCOMPARE(wide.height(), 203);
            QVERIFY(wide.width() <= 312);
            const QImage small = gui::ReadThumbnail(testPicture(40, 30, format), box);
            QCOMPARE(small.size(), QSize(40, 30));
        }
        QVERIFY(gui::ReadThumbnail("<html>您的访问受限</html>", box).isNull());
    }
#endif

    // The shop-ready pictures box sets what every batch makes of its main pictures.
    void theShelfBoxChoosesThePreset()
    {
        Window w;
        auto* shelf = w.get<QComboBox>("ShelfPictures");
        QCOMPARE(shelf->count(), 4);
        QCOMPARE(shelf->currentIndex(), 0);
        QCOMPARE(w.program.model().pictureSettings().fitWidth, 0);
        struct Case {
            int index;
            int side;
            bool jpeg;
        };
        for (const Case c :
             {Case{1, 800, false}, Case{2, 2048, false}, Case{3, 0, true}, Case{0, 0, false}}) {
            shelf->setCurrentIndex(c.index);
            const app::PictureSettings settings = w.program.model().pictureSettings();
            QCOMPARE(settings.fitWidth, c.side);
            QCOMPARE(settings.fitHeight, c.side);
            QCOMPARE(settings.jpeg, c.jpeg);
            QCOMPARE(settings.jpegQuality, 90);
        }
        QVERIFY(QRect(QPoint(0, 0), w.window.size()).contains(shelf->geometry()));
    }

    void optionInterplayThroughClicks_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<bool>("packageKindsEnabled");
        QTest::newRow("folders off takes the package and the title")
            << QStringList{"ShowItemTitle", "SmartFolders"}
            << QStringList{"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                           "CombinedPackage",    "StripHyperlinks",      "DownloadVideo"}
            << false;
        QTest::newRow("title back on brings the folders but not the package")
            << QStringList{"ShowItemTitle", "SmartFolders", "ShowItemTitle"}
            << QStringList{"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                           "SmartFolders",       "ShowItemTitle",        "CombinedPackage",
                           "StripHyperlinks",    "DownloadVideo"}
            << false;
        QTest::newRow("detail off takes the package and the link stripping")
            << QStringList{"DownloadDetailImages"}
            << QStringList{"DownloadMainImages", "DownloadOtherImages", "SmartFolders",
                           "CombinedPackage", "DownloadVideo"}
            << false;
        QTest::newRow("package on brings detail back but not link stripping")
            << QStringList{"DownloadDetailImages", "ExportCsvPackage"}
            << QStringList{"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                           "SmartFolders",       "ExportCsvPackage",     "CombinedPackage",
                           "DownloadVideo"}
            << true;
        QTest::newRow("package off disables the kinds, which keep their choice")
            << QStringList{"SeparatePackages", "ExportCsvPackage"}
            << QStringList{"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                           "SmartFolders",       "SeparatePackages",     "StripHyperlinks",
                           "DownloadVideo"}
            << false;
        QTest::newRow("detail back on restores nothing")
            << QStringList{"DownloadDetailImages", "DownloadDetailImages"}
            << QStringList{"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                           "SmartFolders",       "CombinedPackage",      "DownloadVideo"}
            << false;
        QTest::newRow("a radio click selects one kind only")
            << QStringList{"SeparatePackages", "CombinedPackage", "SeparatePackages"}
            << QStringList{"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                           "SmartFolders",       "ExportCsvPackage",     "SeparatePackages",
                           "StripHyperlinks",    "DownloadVideo"}
            << true;
        QTest::newRow("unrelated boxes only flip")
            << QStringList{"DownloadMainImages", "StripHyperlinks"}
            << QStringList{"DownloadDetailImages", "DownloadOtherImages", "SmartFolders",
                           "ExportCsvPackage",     "CombinedPackage",     "DownloadVideo"}
            << true;
        QTest::newRow("all pictures only flips")
            << QStringList{"AllPictures"}
            << QStringList{"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                           "SmartFolders",       "ExportCsvPackage",     "CombinedPackage",
                           "StripHyperlinks",    "AllPictures",          "DownloadVideo"}
            << true;
        QTest::newRow("the video box only flips")
            << QStringList{"DownloadVideo"}
            << QStringList{"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                           "SmartFolders",       "ExportCsvPackage",     "CombinedPackage",
                           "StripHyperlinks"}
            << true;
    }

    void optionInterplayThroughClicks()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, ticked);
        QFETCH(bool, packageKindsEnabled);
        Window w;
        for (const QString& name : clicks) {
            auto* box = w.option(name.toLatin1().constData());
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        }
        // In the order of app::Option.
        const char* names[] = {"DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages",
                               "SmartFolders",       "ShowItemTitle",        "ExportCsvPackage",
                               "SeparatePackages",   "CombinedPackage",      "StripHyperlinks",
                               "AllPictures",        "DownloadVideo"};
        static_assert(std::size(names) == app::kOptionCount);
        QStringList shown;
        for (const char* name : names) {
            if (w.option(name)->isChecked())
                shown << QLatin1String(name);
        }
        QCOMPARE(shown, ticked);
        QCOMPARE(w.option("SeparatePackages")->isEnabled(), packageKindsEnabled);
        QCOMPARE(w.option("CombinedPackage")->isEnabled(), packageKindsEnabled);
        // The widgets mirror the model, which the workers read.
        for (int i = 0; i < app::kOptionCount; ++i) {
            const auto option = static_cast<app::Option>(i);
            QCOMPARE(w.program.model().checked(option), w.option(names[i])->isChecked());
            QCOMPARE(w.program.model().optionEnabled(option), w.option(names[i])->isEnabled());
        }
    }

    // Checks what the list does when the focus comes and goes, in the widget and in the model. The
    // widget shows plain line feeds where the model keeps CR LF.
    void placeholderAndTidyingOnFocusChanges()
    {
        Window w;
        auto& model = w.program.model();
        // Start from a known state: the list is out of focus and shows the placeholder, whichever
        // widget got the focus when the window opened.
        w.focusAway();
        QCOMPARE(w.list()->toPlainText(), kPlaceholder);

        // Focus in on the placeholder empties the list; focus out of an empty list restores it.
        w.list()->setFocus(Qt::MouseFocusReason);
        QVERIFY(w.list()->toPlainText().isEmpty());
        w.focusAway();
        QCOMPARE(w.list()->toPlainText(), kPlaceholder);

        // Typed text: runs of empty lines collapse on focus out; one leading break stays.
        w.list()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(w.list(), QStringLiteral("A"));
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(w.list(), Qt::Key_Return);
        QTest::keyClicks(w.list(), QStringLiteral("B"));
        // The model follows the typing as it happens and still holds all five breaks; tidying
        // waits until the focus leaves, so that it does not disturb someone who is typing.
        QCOMPARE(u8(model.text(Control::UrlListBox)), std::string("A\r\n\r\n\r\n\r\n\r\nB"));
        w.focusAway();
        QCOMPARE(w.list()->toPlainText(), QStringLiteral("A\nB"));
        QCOMPARE(model.text(Control::UrlListBox), std::string("A\r\nB"));

        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(QStringLiteral("\nA"));
        w.focusAway();
        // Only the empty lines between entries are collapsed to a single break; a break at the
        // very start is kept.
        QCOMPARE(model.text(Control::UrlListBox), std::string("\r\nA"));

        // A text one character off the placeholder is the user's and stays on focus in.
        const QString nearly = kPlaceholder.chopped(1);
        // The list still holds the user's text here, so focus in leaves it alone and the new text
        // simply replaces it.
        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(nearly);
        w.focusAway();
        w.list()->setFocus(Qt::MouseFocusReason);
        QCOMPARE(w.list()->toPlainText(), nearly);
    }

    void dropsOnTheList_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("listBefore");
        QTest::addColumn<QString>("listAfter"); // "$1" stands for the first file's path
        QTest::newRow("txt replaces the placeholder")
            << QStringList{"urls.txt"} << QString()
            << QStringLiteral("http://a/1.jpg\nhttp://b/2.jpg\n");
        QTest::newRow("txt replaces a list") << QStringList{"urls.txt"} << QStringLiteral("old")
                                             << QStringLiteral("http://a/1.jpg\nhttp://b/2.jpg\n");
        QTest::newRow("capital TXT changes nothing")
            << QStringList{"CAPS.TXT"} << QStringLiteral("old") << QStringLiteral("old");
        QTest::newRow("csv onto the placeholder is the path alone")
            << QStringList{"package.csv"} << QString() << QStringLiteral("$1");
        QTest::newRow("csv onto a list becomes a new line")
            << QStringList{"package.csv"} << QStringLiteral("A") << QStringLiteral("A\n$1");
        QTest::newRow("two txt files change nothing")
            << QStringList{"urls.txt", "more.txt"} << QStringLiteral("old")
            << QStringLiteral("old");
        QTest::newRow("a folder changes nothing")
            << QStringList{"folder"} << QStringLiteral("old") << QStringLiteral("old");
        QTest::newRow("an unreadable txt empties the list")
            << QStringList{"missing.txt"} << QStringLiteral("old") << QString();
    }

    void dropsOnTheList()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, listBefore);
        QFETCH(QString, listAfter);
        TempFolder folder;
        {
            // A Linux text file: LF line ends, which become the list's CR LF.
            std::ofstream(folder.path() / "urls.txt", std::ios::binary)
                << "http://a/1.jpg\nhttp://b/2.jpg\n";
            // Another name than urls.txt's in any case: the Windows file system does not tell
            // case apart.
            std::ofstream(folder.path() / "CAPS.TXT", std::ios::binary) << "x";
            std::ofstream(folder.path() / "more.txt", std::ios::binary) << "y";
            std::ofstream(folder.path() / "package.csv", std::ios::binary) << "z";
            fs::create_directory(folder.path() / "folder");
        }
        Window w;
        w.focusAway();
        if (!listBefore.isNull()) {
            w.list()->setFocus(Qt::MouseFocusReason);
            w.list()->setPlainText(listBefore);
            w.focusAway();
        }
        QList<QUrl> urls;
        for (const QString& name : files)
            urls << QUrl::fromLocalFile(
                QString::fromStdString((folder.path() / name.toStdString()).string()));
        drop(w.list()->viewport(), urls);

        QString expected = listAfter;
        expected.replace(QStringLiteral("$1"), urls.first().toLocalFile());
        QCOMPARE(w.list()->toPlainText(), expected);
        QCOMPARE(w.program.model().text(Control::UrlListBox), gui::toGbk(expected));
        if (listBefore != listAfter) {
            // An accepted drop leaves the focus in the list.
            QCOMPARE(QApplication::focusWidget(), w.list());
        }
    }

    // A double-click empties the list and the log, and the model with them. The event is handled
    // before mouseDClick returns, so these checks need no polling, unlike text appended through
    // the model.
    void doubleClicksEmptyTheListAndTheLog()
    {
        Window w;
        auto& model = w.program.model();
        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(QStringLiteral("A\nB"));
        QTest::mouseDClick(w.list()->viewport(), Qt::LeftButton);
        QVERIFY(w.list()->toPlainText().isEmpty());
        // An empty list that loses the focus shows the placeholder again, just as if the user had
        // deleted the text by hand.
        w.focusAway();
        QCOMPARE(w.list()->toPlainText(), kPlaceholder);

        // The log follows appended pieces; after a double-click it starts again empty and the
        // next pieces still arrive.
        auto* log = w.get<QPlainTextEdit>("LogBox");
        model.appendText(Control::LogBox, "http://a/1.jpg\r\n");
        model.appendText(Control::LogBox, "http://a/2.jpg");
        QTRY_COMPARE(log->toPlainText(), QStringLiteral("http://a/1.jpg\nhttp://a/2.jpg"));
        QTest::mouseDClick(log->viewport(), Qt::LeftButton);
        QVERIFY(log->toPlainText().isEmpty());
        // The model must be emptied along with the widget, or the cleared text would still be
        // there for the next update.
        QVERIFY(model.text(Control::LogBox).empty());
        model.appendText(Control::LogBox, "x");
        QTRY_COMPARE(log->toPlainText(), QStringLiteral("x"));
    }

    void styleSheetBoxEmptiesItself()
    {
        Window w;
        auto* box = w.get<QPlainTextEdit>("StyleSheetBox");
        // The box takes the focus by mouse only, which is why it is missing from the round in
        // tabOrderVisitsTheListTheOptionsAndTheButtons.
        QCOMPARE(box->focusPolicy(), Qt::ClickFocus);
        box->setFocus(Qt::MouseFocusReason);
        for (const char* key : {"a", "b", "{"}) {
            QTest::keyClicks(box, QLatin1String(key));
            QVERIFY(box->toPlainText().isEmpty());
        }
        // Text inserted without the keyboard must vanish too, so the emptying cannot depend on key
        // events.
        box->insertPlainText(QStringLiteral("pasted text"));
        QVERIFY(box->toPlainText().isEmpty());
        // A worker's append empties it as well.
        w.program.model().appendText(Control::StyleSheetBox, "http://x/y.css");
        QTRY_VERIFY(box->toPlainText().isEmpty());
        QVERIFY(w.program.model().text(Control::StyleSheetBox).empty());
    }

    void folderButtonsUseTheShell()
    {
        TempFolder home;
        const fs::path pictures = home.path() / fs::path(u8"图片");
        fs::create_directory(pictures);
        // The path's characters as UTF-8 on both systems (a narrow path is the code page's on
        // Windows).
        const std::u8string chars = pictures.u8string();
        const std::string picturesUtf8(chars.begin(), chars.end());
        Window w;
        auto* save = w.get<QLineEdit>("SaveFolderBox");
        // The box shows the system's separators (backslashes on Windows).
        w.program.model().setText(Control::SaveFolderBox, "/start");
        QTRY_COMPARE(save->text(), QDir::toNativeSeparators(QStringLiteral("/start")));

        w.shell.picked.clear(); // cancelled
        QTest::mouseClick(w.get<QPushButton>("BrowseButton"), Qt::LeftButton);
        QCOMPARE(save->text(), QDir::toNativeSeparators(QStringLiteral("/start")));
        w.shell.picked = gbk(picturesUtf8);
        QTest::mouseClick(w.get<QPushButton>("BrowseButton"), Qt::LeftButton);
        QCOMPARE(save->text(), QDir::toNativeSeparators(q(picturesUtf8.c_str())));

        QTest::mouseClick(w.get<QPushButton>("OpenFolderButton"), Qt::LeftButton);
        QCOMPARE(w.shell.opened, std::vector<std::string>{gbk(picturesUtf8)});
    }

    void theFolderPickedLastIsWhereTheNextWindowStarts()
    {
#ifdef _WIN32
        // Beside the other settings, in %APPDATA%\taotu.
        QCOMPARE(fs::path(DesktopProgram::WindowSettingsPath()),
                 fs::path(std::getenv("APPDATA")) / "taotu" / "window.conf");
#else
        QCOMPARE(fs::path(DesktopProgram::WindowSettingsPath()),
                 m_dataHome.path() / "taotu" / "window.conf");
#endif
        fs::remove(DesktopProgram::WindowSettingsPath());
        TempFolder picked;
        {
            Window w;
            w.program.OnMainWindowCreated();
            w.shell.picked = gbk(picked.str());
            QTest::mouseClick(w.get<QPushButton>("BrowseButton"), Qt::LeftButton);
        }
        {
            Window w;
            w.program.OnMainWindowCreated();
            QTRY_COMPARE(w.get<QLineEdit>("SaveFolderBox")->text(),
                         QDir::toNativeSeparators(q(picked.str().c_str())));
        }
        QVERIFY(fs::exists(DesktopProgram::WindowSettingsPath()));
        // A remembered folder that is gone is not offered again.
        const std::string gone = picked.str();
        fs::remove_all(picked.path());
        Window w;
        w.program.OnMainWindowCreated();
        QTRY_VERIFY(!w.get<QLineEdit>("SaveFolderBox")->text().isEmpty());
        QVERIFY(w.get<QLineEdit>("SaveFolderBox")->text() !=
                QDir::toNativeSeparators(q(gone.c_str())));
        fs::remove(DesktopProgram::WindowSettingsPath());
    }

    void whatCannotBeOpenedIsSaid()
    {
        TempFolder scratch;
        const std::string missing = (scratch.path() / "gone").string();
        Window w;
        w.program.model().setText(Control::SaveFolderBox, missing);
        QTest::mouseClick(w.get<QPushButton>("OpenFolderButton"), Qt::LeftButton);
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->text(), q("无法打开：") + QDir::toNativeSeparators(q(missing.c_str())));
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(visibleMessageBox() == nullptr);
        // Nothing was handed to the desktop.
        QVERIFY(w.shell.opened.empty());
    }

    void qtsOwnTextsAreChinese()
    {
        QVERIFY(gui::InstallQtTranslations());
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), q("取消"));
    }

    void startUpDefaultsMenuHelpAndTray()
    {
        fs::remove(DesktopProgram::WindowSettingsPath());
        Window w;
        w.program.OnMainWindowCreated();
#ifdef _WIN32
        // The save folder is the user's pictures folder, shown with backslashes.
        const QString pictures = gui::toQt(app::PicturesFolder());
        QVERIFY(pictures.endsWith(QStringLiteral("/Pictures")) ||
                pictures.endsWith(QStringLiteral("/Desktop")));
        QTRY_COMPARE(w.get<QLineEdit>("SaveFolderBox")->text(), QDir::toNativeSeparators(pictures));
#else
        // The save folder is the working folder.
        QTRY_COMPARE(w.get<QLineEdit>("SaveFolderBox")->text(),
                     QString::fromStdString(fs::current_path().string()));
#endif

        QMenu* menu = w.window.popupMenu();
        QCOMPARE(menu->title(), q("右键菜单"));
        QList<QAction*> actions = menu->actions();
        // The sign-in settings come first; the designed entries follow in their order, the stop
        // entry before help.
        QCOMPARE(actions.size(), 7);
        QCOMPARE(actions[0]->objectName(), QStringLiteral("SignInAction"));
        actions.removeFirst();
        QCOMPARE(actions[0]->text(), q("打开官方网站"));
        QCOMPARE(actions[1]->text(), q("下载新版本"));
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(actions[3]->text(), q("停止下载"));
        QCOMPARE(actions[4]->text(), q("使用帮助"));
        QCOMPARE(actions[5]->text(), q("关闭程序"));
        // No web site is configured: its entries cannot be chosen.
        QVERIFY(!actions[0]->isEnabled());
        QVERIFY(!actions[1]->isEnabled());

        // Help: written once into the data folder, opened every time.
#ifdef _WIN32
        // %APPDATA%\taotu
        const std::string appData = std::getenv("APPDATA");
        QCOMPARE(fs::path(u8(app::SystemFolder())), fs::path(appData) / "taotu");
        const fs::path help = u8(app::SystemFolder()) + "/lzqp7_help.html";
#else
        const fs::path help = m_dataHome.path() / "taotu" / "lzqp7_help.html";
#endif
        fs::remove(help);
        actions[4]->trigger();
        QVERIFY(fs::exists(help));
        std::ofstream(help, std::ios::binary | std::ios::trunc) << "kept";
        QTest::mouseClick(w.get<QLabel>("TipsLabel"), Qt::LeftButton);
        QCOMPARE(readFile(help), std::string("kept"));
        QCOMPARE(w.shell.opened, (std::vector<std::string>{help.string(), help.string()}));

        // The menu opens on the window's surface and on the picture panel.
        for (QWidget* target : {static_cast<QWidget*>(&w.window),
                                static_cast<QWidget*>(w.get<QLabel>("PicturePanel"))}) {
            QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    target->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(target, &press);
            QTRY_VERIFY(menu->isVisible());
            menu->hide();
        }

        // Tray double-clicks hide and show the window; a single click does nothing.
        w.window.trayActivated(QSystemTrayIcon::Trigger);
        QVERIFY(w.window.isVisible());
        w.window.trayActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!w.window.isVisible());
        w.window.trayActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w.window.isVisible());

        // "关闭程序" closes the window, which stops any batch.
        actions[5]->trigger();
        QVERIFY(!w.window.isVisible());
        QVERIFY(w.program.driver().stopRequested());
    }

    void webEntriesOpenTheConfiguredSite()
    {
        // Must come before the Window, so that the variable is already set when the program is
        // built, and it is restored only after the Window is gone.
        EnvScope site("TAOTU_WEBSITE_HOST", std::string("www.example"));
        Window w;
        QList<QAction*> actions = w.window.popupMenu()->actions();
        QCOMPARE(actions[0]->objectName(), QStringLiteral("SignInAction"));
        actions.removeFirst();
        QVERIFY(actions[0]->isEnabled());
        actions[0]->trigger();
        actions[1]->trigger();
        // The variable holds a bare host name; the program adds the scheme, and for the second
        // entry the path of the download page.
        QCOMPARE(w.shell.opened, (std::vector<std::string>{"http://www.example",
                                                           "http://www.example/content.asp?id=2"}));
    }

    void refusedStartShowsAModalMessageBox()
    {
        Window w;
        QTest::mouseClick(w.get<QPushButton>("DownloadButton"), Qt::LeftButton);
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), q("信息："));
        QCOMPARE(box->text(), q("宝贝链接还未输入！"));
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(visibleMessageBox() == nullptr);
    }

#ifndef _WIN32
    void wholeBatchIsSeenInTheWidgets()
    {
        FixtureServer server;
        ProxyEnvironment proxy(server);
        TempFolder save;
        const std::string img = "http://img.alicdn.com/p/";
        const std::string item = "http://item.taobao.com/item.htm?id=123";
        server.serve(img + "a.jpg", "A");
        server.serve(img + "b.png", "B");
        server.serve(item,
                     "<title>Coat-\xcc\xd4\xb1\xa6\xcd\xf8</title><img src=\"" + img +
                         "main.jpg_60x60.jpg\">",
                     200, "text/html");
        server.serve(img + "main.jpg", "MAIN");

        Window w;
        auto& model = w.program.model();
        model.setText(Control::SaveFolderBox, save.str());
        std::map<Control, QStringList> seen;
        QList<bool> listEnabled;
        QObject::connect(&w.window, &gui::MainWindow::controlShown, [&](int control) {
            const auto c = static_cast<Control>(control);
            if (c == Control::StatusLabel)
                seen[c] << w.get<QLabel>("StatusLabel")->text();
            else if (c == Control::CounterLabel)
                seen[c] << w.get<QLabel>("CounterLabel")->text();
            else if (c == Control::DownloadButton)
                seen[c] << w.get<QPushButton>("DownloadButton")->text();
            else if (c == Control::UrlListBox)
                listEnabled << w.list()->isEnabled();
        });
        QSignalSpy progress(w.get<QProgressBar>("ProgressBar"), &QProgressBar::valueChanged);

        // No batch has left a report yet.
        QVERIFY(!w.get<QPushButton>("ReportButton")->isEnabled());
        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(QString::fromStdString(img + "a.jpg\n" + img + "b.png\n" + item));
        QTest::mouseClick(w.get<QPushButton>("DownloadButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.get<QLabel>("StatusLabel")->text() == q("（3/3）全部下载完毕！"),
                                 60000);

        const QStringList& statuses = seen[Control::StatusLabel];
        QVERIFY(statuses.contains(q("（1/3）正在下载，请稍等……")));
        QVERIFY(statuses.contains(q("（2/3）正在下载，请稍等……")));
        QVERIFY(seen[Control::CounterLabel].contains(q("新下载：1个文件")));
        QCOMPARE(w.get<QLabel>("CounterLabel")->text(), gui::toQt(app::texts().counterIdle));
        QVERIFY(seen[Control::DownloadButton].contains(q("正在下载中……")));
        QCOMPARE(w.get<QPushButton>("DownloadButton")->text(), q("立即下载"));
        // The list is disabled while the batch runs and enabled again at its end.
        QVERIFY(listEnabled.contains(false));
        QVERIFY(w.list()->isEnabled());

        QList<int> positions;
        for (const auto& args : progress)
            positions << args.at(0).toInt();
        QVERIFY(positions.contains(50));
        QVERIFY(positions.contains(100));
        QCOMPARE(positions.last(), 0);
        QCOMPARE(w.get<QProgressBar>("ProgressBar")->value(), 0);

        const QString log = w.get<QPlainTextEdit>("LogBox")->toPlainText();
        for (const std::string& address : {img + "a.jpg", img + "b.png", img + "main.jpg"})
            QVERIFY2(log.contains(QString::fromStdString(address)), qPrintable(log));

        fs::path batch;
        for (const auto& e : fs::directory_iterator(save.path()))
            batch = e.path();
        QCOMPARE(readFile(batch / "a.jpg"), std::string("A"));
        QCOMPARE(readFile(batch / "b.png"), std::string("B"));
        QCOMPARE(readFile(batch / "123_岚舟淘图" / "主图及属性图" / "1.jpg"), std::string("MAIN"));

        // The batch's report opens in the browser through the desktop shell.
        auto* report = w.get<QPushButton>("ReportButton");
        QCOMPARE(report->text(), q("查看报告"));
        QVERIFY(report->isEnabled());
        QTest::mouseClick(report, Qt::LeftButton);
        std::lock_guard lock(w.shell.mutex);
        QVERIFY(!w.shell.opened.empty());
        QCOMPARE(u8(w.shell.opened.back()), (batch / "淘图报告.html").string());
        QVERIFY(fs::exists(batch / "淘图报告.html"));
    }

    void thePicturePanelShowsTheLastSavedPicture()
    {
        FixtureServer server;
        ProxyEnvironment proxy(server);
        TempFolder save;
        const std::string img = "http://img.alicdn.com/p/";
        server.serve(img + "wide.jpg", pictureBytes(2400, 1200, "JPEG"), 200, "image/jpeg");
        server.serve(img + "tall.png", pictureBytes(300, 900, "PNG"), 200, "image/png");
        // Bytes of no format the panel can show (a page would not be saved at all).
        server.serve(img + "notapicture.jpg", "\x7F busy, try later", 200, "image/jpeg");

        Window w;
        auto& model = w.program.model();
        model.setText(Control::SaveFolderBox, save.str());
        const std::map<QString, QRect> designed = controlPlaces(w.window);
        auto* panel = w.get<QLabel>("PicturePanel");
        auto* thumbnail = w.get<QLabel>("PictureThumbnail");
        auto* address = w.get<QLabel>("PictureAddress");
        // At start the panel shows its own picture only.
        QVERIFY(!thumbnail->isVisible());
        QVERIFY(!address->isVisible());
        QVERIFY(!panel->pixmap().isNull());
        QSignalSpy shown(&w.window, &gui::MainWindow::pictureShown);

        auto runBatch = [&](const std::string& list, int lines) {
            shown.clear();
            w.list()->setFocus(Qt::MouseFocusReason);
            w.list()->setPlainText(QString::fromStdString(list));
            QTest::mouseClick(w.get<QPushButton>("DownloadButton"), Qt::LeftButton);
            const QString done = q("（%1/%1）全部下载完毕！").arg(lines);
            QTRY_VERIFY_WITH_TIMEOUT(w.get<QLabel>("StatusLabel")->text() == done, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
        };

        runBatch(img + "wide.jpg", 1);
        QTRY_VERIFY(thumbnail->isVisible());
        QCOMPARE(shown.last().at(0).toBool(), true);
        const QPixmap wide = thumbnail->pixmap();
        QVERIFY(!wide.isNull());
        // Scaled into the panel with its aspect kept: twice as wide as it is high.
        QVERIFY(wide.width() <= thumbnail->width() && wide.height() <= thumbnail->height());
        QVERIFY(wide.width() >= thumbnail->width() / 2);
        QVERIFY(qAbs(wide.width() - 2 * wide.height()) <= 2);
        // The thumbnail and its address sit inside the panel, which stays where it was designed.
        QVERIFY(panel->rect().contains(thumbnail->geometry()));
        QVERIFY(panel->rect().contains(address->geometry()));
        QVERIFY(address->isVisible());
        QCOMPARE(address->toolTip(), QString::fromStdString(img + "wide.jpg"));
        QVERIFY(address->text().endsWith(QStringLiteral("wide.jpg")));
        QCOMPARE(controlPlaces(w.window), designed);
        // The popup menu still opens on the panel where the thumbnail covers it.
        QMenu* menu = w.window.popupMenu();
        for (QWidget* target : {static_cast<QWidget*>(thumbnail), static_cast<QWidget*>(address)}) {
            QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    target->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(target, &press);
            QTRY_VERIFY(menu->isVisible());
            menu->hide();
        }

        // Of two pictures in one batch, the later one stays; a tall one keeps its aspect too.
        runBatch(img + "wide.jpg\n" + img + "tall.png", 2);
        QTRY_COMPARE(address->toolTip(), QString::fromStdString(img + "tall.png"));
        const QPixmap tall = thumbnail->pixmap();
        QVERIFY(!tall.isNull());
        QVERIFY(tall.width() <= thumbnail->width() && tall.height() <= thumbnail->height());
        QVERIFY(qAbs(3 * tall.width() - tall.height()) <= 3);
        QCOMPARE(controlPlaces(w.window), designed);

        // A saved file that is no picture: no thumbnail, no address, the window carries on.
        runBatch(img + "notapicture.jpg", 1);
        QTRY_VERIFY(!shown.isEmpty() && shown.last().at(0).toBool() == false);
        QVERIFY(!thumbnail->isVisible());
        QVERIFY(thumbnail->pixmap().isNull());
        QVERIFY(!address->isVisible());
        QVERIFY(!panel->pixmap().isNull());
        QCOMPARE(controlPlaces(w.window), designed);

        // A burst of saves, faster than pictures are read: the panel ends on the last one.
        fs::path notAPicture;
        for (const auto& e : fs::recursive_directory_iterator(save.path()))
            if (e.path().filename() == "notapicture.jpg")
                notAPicture = e.path();
        QVERIFY(!notAPicture.empty());
        const fs::path small = save.path() / "small.gif";
        std::ofstream(small, std::ios::binary) << pictureBytes(120, 40, "PNG");
        for (int i = 0; i < 200; ++i) {
            const fs::path file = i % 2 ? notAPicture : small;
            model.setLastSavedPicture(gbk(file.string()),
                                      "http://img.alicdn.com/p/" + std::to_string(i));
        }
        model.setLastSavedPicture(gbk(small.string()), "http://img.alicdn.com/p/last");
        QTRY_COMPARE(address->toolTip(), QStringLiteral("http://img.alicdn.com/p/last"));
        // Small pictures are not blown up.
        QCOMPARE(thumbnail->pixmap().size(), QSize(120, 40));
        // An address that looks like markup is shown as the text it is.
        model.setLastSavedPicture(gbk(small.string()), "http://x/<b>bold</b>.png");
        QTRY_VERIFY(address->text().contains(QStringLiteral("<b>bold</b>")));
        QCOMPARE(address->textFormat(), Qt::PlainText);
        QVERIFY(address->toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")));
        // A path that names nothing at all.
        shown.clear();
        model.setLastSavedPicture(gbk((save.path() / "missing.jpg").string()),
                                  "http://x/missing.jpg");
        QTRY_VERIFY(!shown.isEmpty() && shown.last().at(0).toBool() == false);
        QVERIFY(!thumbnail->isVisible());
    }

    // Follows one item from its page through the separate description script into the CSV package,
    // with the separate kind chosen instead of the default combined one.
    void csvOptionsWriteThePackage()
    {
        FixtureServer server;
        ProxyEnvironment proxy(server);
        server.servePicturesForAnyAddress();
        TempFolder save;
        const std::string item = "http://item.taobao.com/item.htm?id=77";
        // The page holds only the address of its description; the text comes from the script
        // served next. Finding that text in the package proves that the second fetch happened and
        // was read.
        server.serve(item,
                     gbk("<html><head><title>陶瓷 马克杯-淘宝网</title></head><body>"
                         "<ul id=\"J_UlThumb\"><li class=\"tb-selected\"><img "
                         "src=\"http://img01.taobaocdn.com/bao/"
                         "uploaded/i1/T1cup.jpg_60x60q90.jpg\" /></li></ul><script>\"descUrl\":"
                         "\"http://dsc.taobaocdn.com/i1/77/desc.js\"</script></body></html>"),
                     200, "text/html");
        server.serve("http://dsc.taobaocdn.com/i1/77/desc.js", gbk("var desc='<p>杯子说明</p>';"),
                     200, "text/plain");

        Window w;
        w.program.model().setText(Control::SaveFolderBox, save.str());
        // The separate kind, chosen with a click: one package in the item's folder.
        auto* separate = w.option("SeparatePackages");
        QTest::mouseClick(separate, Qt::LeftButton, {}, QPoint(8, separate->height() / 2));
        // Makes sure the click reached the model before the batch starts, so that a missed click
        // is not mistaken for a fault in the package.
        QVERIFY(w.program.model().checked(app::Option::SeparatePackages));
        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(QString::fromStdString(item));
        QTest::mouseClick(w.get<QPushButton>("DownloadButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.get<QLabel>("StatusLabel")->text() == q("（1/1）全部下载完毕！"),
                                 60000);

        fs::path batch;
        for (const auto& e : fs::directory_iterator(save.path()))
            batch = e.path();
        const fs::path folder = batch / "77_岚舟淘图";
        // Read as raw bytes. The package is written in GBK, so the texts looked for below are
        // converted to GBK too.
        const std::string package = readFile(folder / "岚舟淘图CSV独立数据包.csv");
        QVERIFY2(package.find(gbk("陶瓷 马克杯")) != std::string::npos, package.c_str());
        QVERIFY(package.find(gbk("杯子说明")) != std::string::npos);
        QVERIFY(!fs::is_empty(folder / "岚舟淘图CSV独立数据包"));
        // The kinds exclude each other, so no combined package may appear at the top of the batch
        // folder.
        QVERIFY(!fs::exists(batch / "岚舟淘图CSV复合数据包.csv"));
    }

    // The exports beside the package: a menu of the formats, each entry the model's choice, which
    // the next batch takes.
    void exportChoiceWritesTheChosenFiles()
    {
        FixtureServer server;
        ProxyEnvironment proxy(server);
        server.servePicturesForAnyAddress();
        TempFolder save;
        const std::string item = "http://item.taobao.com/item.htm?id=78";
        server.serve(
            item, gbk("<html><head><title>陶瓷 马克杯-淘宝网</title></head><body></body></html>"),
            200, "text/html");

        Window w;
        w.program.model().setText(Control::SaveFolderBox, save.str());
        auto* button = w.get<QToolButton>("ExportChoiceButton");
        QCOMPARE(button->text(), q("导出格式"));
        QVERIFY(button->isEnabled());
        QVERIFY(!w.program.model().exportChoice().any());
        const QList<QAction*> formats = button->menu()->actions();
        QCOMPARE(formats.size(), 3);
        QCOMPARE(formats[0]->text(), QStringLiteral("JSON"));
        formats[0]->trigger();
        formats[1]->trigger();
        QVERIFY(w.program.model().exportChoice().json);
        QVERIFY(w.program.model().exportChoice().shopify);
        QVERIFY(!w.program.model().exportChoice().wooCommerce);
        formats[1]->trigger();
        QVERIFY(!w.program.model().exportChoice().shopify);

        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(QString::fromStdString(item));
        QTest::mouseClick(w.get<QPushButton>("DownloadButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.get<QLabel>("StatusLabel")->text() == q("（1/1）全部下载完毕！"),
                                 60000);
        fs::path batch;
        for (const auto& e : fs::directory_iterator(save.path()))
            batch = e.path();
        const std::string record = readFile(batch / "78_岚舟淘图" / "宝贝数据.json");
        QVERIFY2(record.find("陶瓷 马克杯") != std::string::npos, record.c_str());
        QVERIFY(!fs::exists(batch / "shopify_products.csv"));
    }

    void theMenuAndEscStopARunningBatchWhichLeavesItsReport_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("停止下载 in the popup menu") << true;
        QTest::newRow("Esc") << false;
    }

    void theMenuAndEscStopARunningBatchWhichLeavesItsReport()
    {
        QFETCH(bool, byMenu);
        FixtureServer server;
        ProxyEnvironment proxy(server);
        TempFolder save;
        const std::string endless = "http://img.alicdn.com/p/endless.jpg";
        const std::string next = "http://img.alicdn.com/p/next.jpg";
        server.endless(endless);
        server.serve(next, "NEXT");

        Window w;
        auto* stop = w.window.popupMenu()->findChild<QAction*>(QStringLiteral("StopAction"));
        QVERIFY(stop);
        QCOMPARE(stop->text(), q("停止下载"));
        QVERIFY(!stop->isEnabled()); // nothing runs yet
        w.program.model().setText(Control::SaveFolderBox, save.str());
        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(QString::fromStdString(endless + "\n" + next));
        QTest::mouseClick(w.get<QPushButton>("DownloadButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.hits(endless) == 1, 10000);
        QTRY_VERIFY(stop->isEnabled());
        // The button keeps its captions: it says the batch is running and cannot be pressed.
        QCOMPARE(w.get<QPushButton>("DownloadButton")->text(), q("正在下载中……"));
        if (byMenu)
            stop->trigger();
        else
            QTest::keyClick(&w.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!w.program.driver().running(), 10000);
        QTRY_COMPARE(w.get<QPushButton>("DownloadButton")->text(), q("立即下载"));
        QVERIFY(!stop->isEnabled());
        QCOMPARE(server.hits(next), 0);
        // The window stays, and the stopped batch wrote its report.
        QVERIFY(w.window.isVisible());
        fs::path batch;
        for (const auto& e : fs::directory_iterator(save.path()))
            batch = e.path();
        QVERIFY(fs::exists(batch / "淘图报告.html"));
        QTRY_VERIFY(w.get<QPushButton>("ReportButton")->isEnabled());
    }

    void closingMidBatchStopsCleanly()
    {
        FixtureServer server;
        ProxyEnvironment proxy(server);
        TempFolder save;
        const std::string endless = "http://img.alicdn.com/p/endless.jpg";
        const std::string next = "http://img.alicdn.com/p/next.jpg";
        server.endless(endless);
        server.serve(next, "NEXT");

        Window w;
        w.program.model().setText(Control::SaveFolderBox, save.str());
        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(QString::fromStdString(endless + "\n" + next));
        QTest::mouseClick(w.get<QPushButton>("DownloadButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.hits(endless) == 1, 10000);
        QVERIFY(w.program.driver().running());

        // The window asks first; "no" keeps it and the batch.
        answerCloseQuestion(QMessageBox::No);
        w.window.close();
        QVERIFY(w.window.isVisible());
        QVERIFY(w.program.driver().running());
        QVERIFY(!w.program.driver().stopRequested());
        answerCloseQuestion(QMessageBox::Yes);
        w.window.close();
        QVERIFY(!w.window.isVisible());
        // Without the stop this fetch would run until the size cap; with it the worker ends at
        // its next progress check.
        QTRY_VERIFY_WITH_TIMEOUT(w.program.driver().runningWorkers() == 0, 10000);
        QTRY_VERIFY(!w.program.driver().running());
        QCOMPARE(server.hits(next), 0);
        fs::path batch;
        for (const auto& e : fs::directory_iterator(save.path()))
            batch = e.path();
        // No picture: only the report of the stopped batch.
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(batch))
            left.push_back(e.path().filename());
        QCOMPARE(left, std::vector<fs::path>{fs::path("淘图报告.html")});
    }

    void closingWhileTheNextItemRunsAheadStopsCleanly()
    {
        FixtureServer server;
        ProxyEnvironment proxy(server);
        TempFolder save;
        // Two items, each with a picture that never ends: the second starts while the first
        // downloads, and both are in flight when the window closes.
        std::vector<std::string> items, pictures;
        for (const std::string n : {"31", "32"}) {
            items.push_back("http://item.taobao.com/item.htm?id=" + n);
            pictures.push_back("http://img.alicdn.com/p/endless" + n + ".jpg");
            server.serve(items.back(), "<img src=\"" + pictures.back() + "\">", 200, "text/html");
            server.endless(pictures.back());
        }

        Window w;
        w.program.model().setText(Control::SaveFolderBox, save.str());
        w.list()->setFocus(Qt::MouseFocusReason);
        w.list()->setPlainText(QString::fromStdString(items[0] + "\n" + items[1]));
        QTest::mouseClick(w.get<QPushButton>("DownloadButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.hits(pictures[0]) == 1 && server.hits(pictures[1]) == 1,
                                 10000);
        QVERIFY(w.program.driver().running());

        answerCloseQuestion(QMessageBox::Yes);
        w.window.close();
        QTRY_VERIFY_WITH_TIMEOUT(w.program.driver().runningWorkers() == 0, 10000);
        QTRY_VERIFY(!w.program.driver().running());
        // The batch's last log lines are posted before its end; some dispatchers (Windows) let a
        // timer come first.
        QCoreApplication::sendPostedEvents();
        // Nothing half-written, and the item ahead was shown in its turn.
        for (const auto& e : fs::recursive_directory_iterator(save.path()))
            QVERIFY2(!e.is_regular_file() || e.path().extension() != ".jpg", e.path().c_str());
        const QString log = w.get<QPlainTextEdit>("LogBox")->toPlainText();
        const auto first = log.indexOf(q(pictures[0].c_str()));
        const auto second = log.indexOf(q(pictures[1].c_str()));
        QVERIFY2(second < 0 || (first >= 0 && first < second), qPrintable(log));
    }
#endif
};

} // namespace taotu::testing

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The generated
// file included below belongs to the Q_OBJECT class, which is declared in this source file and not
// in a header.
QTEST_MAIN(taotu::testing::MainWindowTest)
#include "main_window_test.moc"
