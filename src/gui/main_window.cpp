#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>

#include "app/help.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/text_catalogue.h"
#include "gui/look.h"
#include "gui/qt_text.h"
#include "gui/thumbnail.h"

namespace taotu::gui
{

using app::Control;
using app::Option;

namespace
{

// Every option of app::Option has its box: the nine of the designed row, the all-pictures box
// where the row ends and the video box above it.
constexpr int kBoxCount = app::kOptionCount;

// The designed place of each control in the client area: left, top, width, height.
struct Place {
    int left, top, width, height;
};

constexpr Place kUrlList{72, 3, 816, 309};
constexpr Place kUrlListLabel{8, 145, 88, 24};
constexpr Place kStore{920, 272, 120, 32};
constexpr Place kTips{904, 12, 147, 278};
constexpr Place kOptionPlaces[kBoxCount] = {
    {16, 325, 88, 24},
    {111, 325, 98, 24},
    {220, 325, 100, 24},
    {334, 325, 113, 24},
    {448, 325, 112, 24},
    {568, 325, 116, 24},
    {676, 325, 80, 24},
    {748, 329, 72, 16},
    {827, 325, 128, 24},
    // Not in the designed row: the free room right of it, below the store button.
    {962, 325, 98, 24},
    // Above the all-pictures box, in the strip between the store button and the row.
    {962, 305, 104, 20},
};
constexpr const char* kOptionNames[kBoxCount] = {
    "DownloadMainImages", "DownloadDetailImages", "DownloadOtherImages", "SmartFolders",
    "ShowItemTitle",      "ExportCsvPackage",     "SeparatePackages",    "CombinedPackage",
    "StripHyperlinks",    "AllPictures",          "DownloadVideo"};
constexpr Place kSaveFolderLabel{8, 358, 88, 24};
constexpr Place kSaveFolder{72, 358, 512, 24};
constexpr Place kBrowse{592, 358, 56, 24};
constexpr Place kOpenFolder{656, 358, 72, 24};
constexpr Place kPanel{736, 358, 320, 233};
constexpr Place kStyleSheetLabel{15, 405, 64, 24};
constexpr Place kStyleSheet{72, 388, 656, 58};
constexpr Place kLogLabel{8, 501, 88, 24};
constexpr Place kLog{72, 453, 488, 120};
constexpr Place kDownload{579, 479, 145, 40};
constexpr Place kCounter{565, 533, 168, 49};
constexpr Place kProgress{16, 582, 704, 9};
constexpr Place kStatus{16, 599, 456, 16};
// Not in the designed window: free room below the picture panel, right of the sign-in line.
constexpr Place kReport{736, 596, 120, 24};
// Right of it: the exports beside the CSV package, a button with a menu of the formats.
constexpr Place kExports{862, 596, 96, 24};
// Below the report button: what each main picture is made into for a shop.
constexpr Place kShelf{736, 622, 192, 22};
// Inside the picture panel, in its own coordinates: the last saved picture over the stored one,
// and its address on a line below it.
constexpr Place kThumbnail{0, 0, 320, 211};
constexpr Place kPictureAddress{0, 211, 320, 22};
constexpr int kThumbnailMargin = 4;

// The two boxes the workers write and nobody types into are set apart in grey.
const QColor kBoxGrey(236, 236, 236);

// Returns the widget it was given, with its own type, so that a control is created, named and
// placed in one expression. The object name is what findChild looks for.
template <typename W> W* placed(W* widget, const char* name, const Place& at)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(at.left, at.top, at.width, at.height);
    return widget;
}

QLabel* label(QWidget* parent, const app::GbkText& text, const Place& at)
{
    auto* l = placed(new QLabel(toQt(text), parent), "label", at);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

// Starts from the box's own palette, so its text colours stay as they are and just the background
// changes.
void paintGrey(QPlainTextEdit* box)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, kBoxGrey);
    palette.setColor(QPalette::Disabled, QPalette::Base, kBoxGrey);
    box->setPalette(palette);
}

} // namespace

// An empty page disables the button again. The click handler reads m_reportPage at the time of the
// click, so it opens the page set last.
void MainWindow::setReportPage(const app::GbkText& page)
{
    m_reportPage = page;
    m_report->setEnabled(!page.empty());
}

// The order matters: the widgets and the menu are built, then filled from the model, and the
// observer comes last, so no change is delivered to a widget that does not exist yet.
MainWindow::MainWindow(app::MainWindowModel& model, app::EventLoop& loop, app::Shell& shell,
                       QWidget* parent)
    : QWidget(parent), m_model(model), m_shell(shell)
{
    const auto& t = app::texts();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(toQt(t.windowTitle));
    setWindowIcon(ProgramIcon());
    // The designed size is that of the window's area; the controls have fixed places in it.
    setFixedSize(1068, 648);
    move(50, 50);
    buildControls();
    buildMenu();
    refreshAll();
    m_observer = std::make_unique<app::QueuedObserver>(
        m_model, loop, [this](const app::ModelChange& change) { refresh(change); });
}

MainWindow::~MainWindow()
{
    // No queued change may reach widgets that are about to go.
    m_observer.reset();
    // A thumbnail being read posts to this window when done; it must not find it half gone.
    m_thumbnailReader->waitForDone();
}

void MainWindow::buildControls()
{
    const auto& t = app::texts();

    m_urlList = placed(new QPlainTextEdit(this), "UrlListBox", kUrlList);
    m_urlList->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_urlList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_urlList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_urlList->setTabChangesFocus(true);
    m_urlList->installEventFilter(this);
    m_urlList->viewport()->installEventFilter(this);
    m_urlList->setAcceptDrops(true);
    connect(m_urlList, &QPlainTextEdit::textChanged, this, &MainWindow::userEditedList);

    label(this, t.urlListLabel, kUrlListLabel)->lower();

    m_store = placed(new QPushButton(toQt(t.storeCaption), this), "StoreButton", kStore);
    m_store->setEnabled(false);
    connect(m_store, &QPushButton::clicked, this, [this] {
        if (m_storeOpener)
            m_storeOpener(this);
    });

    m_tips = placed(new QLabel(toQt(t.tipsText), this), "TipsLabel", kTips);
    m_tips->setWordWrap(true);
    m_tips->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_tips->setAttribute(Qt::WA_TranslucentBackground);
    m_tips->setCursor(Qt::PointingHandCursor);
    m_tips->installEventFilter(this);
    // The designed label holds the four tips in its narrow column only in a smaller type.
    QFont small = m_tips->font();
    small.setPixelSize(11);
    m_tips->setFont(small);
    m_store->raise();

    for (int i = 0; i < kBoxCount; ++i) {
        const auto option = static_cast<Option>(i);
        const QString caption = toQt(t.optionCaptions[i]);
        QAbstractButton* box =
            option == Option::SeparatePackages || option == Option::CombinedPackage
                ? static_cast<QAbstractButton*>(new QRadioButton(caption, this))
                : new QCheckBox(caption, this);
        placed(box, kOptionNames[i], kOptionPlaces[i]);
        if (option == Option::AllPictures)
            box->setToolTip(toQt(t.allPicturesTip));
        // The model keeps the two package kinds exclusive; left to the toolkit, its radio group
        // would also let Tab stop at the selected kind only, where each is a tab stop here.
        box->setAutoExclusive(false);
        connect(box, &QAbstractButton::clicked, this, [this, option] {
            if (m_refreshing)
                return;
            m_model.clickOption(option);
            refreshOptions();
        });
        m_options[i] = box;
    }

    label(this, t.saveFolderLabel, kSaveFolderLabel);
    m_saveFolder = placed(new QLineEdit(this), "SaveFolderBox", kSaveFolder);
    // The save folder is chosen with the picker only.
    m_saveFolder->setEnabled(false);

    m_browse = placed(new QPushButton(toQt(t.browseCaption), this), "BrowseButton", kBrowse);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        m_model.clickBrowse();
        refreshText(Control::SaveFolderBox);
    });
    m_openFolder =
        placed(new QPushButton(toQt(t.openFolderCaption), this), "OpenFolderButton", kOpenFolder);
    connect(m_openFolder, &QPushButton::clicked, this, [this] { m_model.clickOpenFolder(); });
    m_report = placed(new QPushButton(toQt(t.reportCaption), this), "ReportButton", kReport);
    // Enabled once a batch has left its report.
    m_report->setEnabled(false);
    connect(m_report, &QPushButton::clicked, this, [this] {
        if (!m_reportPage.empty())
            m_shell.ShellOpen(m_reportPage);
    });

    // Each format a checkable entry; the choice is the model's, taken at the next batch's start.
    m_exports = placed(new QToolButton(this), "ExportChoiceButton", kExports);
    m_exports->setText(toQt(t.exportChoiceCaption));
    m_exports->setPopupMode(QToolButton::InstantPopup);
    // Outside the designed tab order, as the report button is until a batch has run.
    m_exports->setFocusPolicy(Qt::ClickFocus);
    auto* formats = new QMenu(m_exports);
    const struct {
        const char* name;
        bool app::ExportChoice::*on;
    } kFormats[] = {{"JSON", &app::ExportChoice::json},
                    {"Shopify", &app::ExportChoice::shopify},
                    {"WooCommerce", &app::ExportChoice::wooCommerce}};
    for (const auto& format : kFormats) {
        QAction* action = formats->addAction(QLatin1String(format.name));
        action->setCheckable(true);
        action->setChecked(m_model.exportChoice().*format.on);
        connect(action, &QAction::toggled, this, [this, on = format.on](bool checked) {
            app::ExportChoice choice = m_model.exportChoice();
            choice.*on = checked;
            m_model.setExportChoice(choice);
        });
    }
    m_exports->setMenu(formats);
    m_shelf = placed(new QComboBox(this), "ShelfPictures", kShelf);
    for (const app::GbkText* choice : {&t.shelfNone, &t.shelfTaobao, &t.shelfShopify, &t.shelfJpeg})
        m_shelf->addItem(toQt(*choice));
    // Not in the designed window: reached by the mouse, outside the designed tab order.
    m_shelf->setFocusPolicy(Qt::ClickFocus);
    connect(m_shelf, &QComboBox::currentIndexChanged, this, [this](int index) {
        app::PictureSettings settings = m_model.pictureSettings();
        settings.fitWidth = settings.fitHeight = index == 1 ? 800 : index == 2 ? 2048 : 0;
        settings.jpeg = index == 3;
        m_model.setPictureSettings(settings);
    });

    m_panel = placed(new QLabel(this), "PicturePanel", kPanel);
    m_panel->setPixmap(PanelPicture(kPanel.width, kPanel.height));
    m_thumbnail = placed(new QLabel(m_panel), "PictureThumbnail", kThumbnail);
    m_thumbnail->setAlignment(Qt::AlignCenter);
    m_thumbnail->setAutoFillBackground(true);
    m_thumbnail->hide();
    m_pictureAddress = placed(new QLabel(m_panel), "PictureAddress", kPictureAddress);
    m_pictureAddress->setAutoFillBackground(true);
    // An address comes from a page: shown as text, never read as markup.
    m_pictureAddress->setTextFormat(Qt::PlainText);
    m_pictureAddress->setContentsMargins(kThumbnailMargin, 0, kThumbnailMargin, 0);
    QFont addressFont = m_pictureAddress->font();
    addressFont.setPixelSize(11);
    m_pictureAddress->setFont(addressFont);
    m_pictureAddress->hide();
    m_thumbnailReader = new QThreadPool(this);
    m_thumbnailReader->setMaxThreadCount(1);

    label(this, t.styleSheetLabel, kStyleSheetLabel);
    m_styleSheet = placed(new QPlainTextEdit(this), "StyleSheetBox", kStyleSheet);
    m_styleSheet->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_styleSheet->setFocusPolicy(Qt::ClickFocus);
    paintGrey(m_styleSheet);
    connect(m_styleSheet, &QPlainTextEdit::textChanged, this, &MainWindow::userEditedStyleSheet);

    label(this, t.logLabel, kLogLabel);
    m_log = placed(new QPlainTextEdit(this), "LogBox", kLog);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setFocusPolicy(Qt::ClickFocus);
    // Only the workers write the log.
    m_log->setReadOnly(true);
    m_log->setUndoRedoEnabled(false);
    m_log->viewport()->installEventFilter(this);
    paintGrey(m_log);

    m_download = placed(new QPushButton(this), "DownloadButton", kDownload);
    QFont big = m_download->font();
    big.setPixelSize(16);
    big.setBold(true);
    m_download->setFont(big);
    connect(m_download, &QPushButton::clicked, this, [this] { m_model.clickDownload(); });

    m_counter = placed(new QLabel(this), "CounterLabel", kCounter);
    m_counter->setWordWrap(true);
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setAttribute(Qt::WA_TranslucentBackground);

    m_progress = placed(new QProgressBar(this), "ProgressBar", kProgress);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);

    m_status = placed(new QLabel(this), "StatusLabel", kStatus);

    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QLabel*>(w) || w == m_progress)
            w->setFocusPolicy(Qt::NoFocus);

    // The tab order of the designed window: the list, the store button, the option boxes in a row,
    // the folder buttons and the download button.
    QWidget* order[] = {m_urlList,     m_store,      m_options[0], m_options[1],
                        m_options[2],  m_options[3], m_options[4], m_options[5],
                        m_options[6],  m_options[7], m_options[8], m_options[9],
                        m_options[10], m_browse,     m_openFolder, m_download};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The list shows its placeholder at start; focus in it would empty it at once.
    m_download->setFocus();
}

// The same menu serves the right click in the window and the tray icon. Without a web site host
// its first two entries stay but are disabled.
void MainWindow::buildMenu()
{
    const auto& t = app::texts();
    m_menu = new QMenu(toQt(t.menuTitle), this);
    m_menu->setObjectName(QStringLiteral("PopupMenu"));
    const std::string site = app::WebSiteHost();
    QAction* webSite = m_menu->addAction(toQt(t.menuWebSite));
    QAction* newVersion = m_menu->addAction(toQt(t.menuNewVersion));
    webSite->setEnabled(!site.empty());
    newVersion->setEnabled(!site.empty());
    connect(webSite, &QAction::triggered, this,
            [this, site] { m_shell.ShellOpen("http://" + site); });
    connect(newVersion, &QAction::triggered, this,
            [this, site] { m_shell.ShellOpen("http://" + site + "/content.asp?id=2"); });
    m_menu->addSeparator();
    connect(m_menu->addAction(toQt(t.menuHelp)), &QAction::triggered, this, &MainWindow::openHelp);
    // Quitting closes the window, so it takes the same path through closeEvent as the title bar's
    // button.
    connect(m_menu->addAction(toQt(t.menuQuit)), &QAction::triggered, this, &QWidget::close);
}

// An empty opener disables the store button again.
void MainWindow::setStoreWindowOpener(WindowOpener opener)
{
    m_storeOpener = std::move(opener);
    m_store->setEnabled(static_cast<bool>(m_storeOpener));
}

// Returns false where the desktop has no tray. The icon is created on the first call; a later call
// just shows it again.
bool MainWindow::showTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(ProgramIcon(), this);
        m_tray->setObjectName(QStringLiteral("TrayIcon"));
        m_tray->setToolTip(toQt(app::texts().programName));
        m_tray->setContextMenu(m_menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
    }
    m_tray->show();
    return true;
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    // Hiding does not stop a running batch.
    if (isVisible())
        hide();
    else
        restoreWindow();
}

// Clears just the minimised bit, so the rest of the window's state is kept. show covers a window
// hidden to the tray, raise and activateWindow one that lies behind others.
void MainWindow::restoreWindow()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::openHelp()
{
    if (!m_systemFolder.empty())
        app::OpenHelp(m_systemFolder, m_shell);
    else
        m_model.showMessage(app::texts().cannotOpen + app::HelpFilePath({}).substr(1),
                            app::texts().menuHelp);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // popup returns at once, without a nested event loop of its own.
    m_menu->popup(event->globalPos());
    event->accept();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeQuestion && !m_closeQuestion()) {
        event->ignore();
        return;
    }
    if (m_tray)
        m_tray->hide();
    if (m_closeHandler)
        m_closeHandler();
    event->accept();
}

// Returning true swallows the event, returning false lets the widget handle it as usual. After
// each call into the model the control is refreshed directly, so the user sees the effect without
// waiting for the queue.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_urlList && watched == m_urlList) {
        if (type == QEvent::FocusIn)
            m_model.urlListFocusIn();
        else if (type == QEvent::FocusOut)
            m_model.urlListFocusOut();
        if (type == QEvent::FocusIn || type == QEvent::FocusOut)
            refreshText(Control::UrlListBox);
        // The editor still needs its focus events, for the text cursor among other things, so they
        // are passed on.
        return false;
    }
    if (m_urlList && watched == m_urlList->viewport()) {
        if (type == QEvent::MouseButtonDblClick) {
            m_model.urlListDoubleClick();
            refreshText(Control::UrlListBox);
            // Swallowed, or the editor would select the word under the pointer.
            return true;
        }
        // Files dropped onto the list go to the model; dropped text is the editor's own business.
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
            // Drag-enter and drag-move events derive from QDropEvent, so one cast serves all three
            // types. The move must be accepted as well as the enter, or the drop would be refused.
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls())
                return false;
            drop->acceptProposedAction();
            if (type == QEvent::Drop)
                dropOnList(drop->mimeData());
            return true;
        }
        return false;
    }
    if (m_log && watched == m_log->viewport() && type == QEvent::MouseButtonDblClick) {
        m_model.logDoubleClick();
        refreshLog();
        return true;
    }
    // The type is tested before the cast, which is valid for mouse events alone.
    if (watched == m_tips && type == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openHelp();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Paths are converted to GBK, the model's encoding. One file gives just its path; two files a and
// b give "a", CR LF, "b", CR LF, with a line end after the last one too. A URL that is no local
// file is passed on as its full text.
void MainWindow::dropOnList(const QMimeData* data)
{
    // One path, or several each followed by CR LF, as the desktop's drop reports them.
    const QList<QUrl> urls = data->urls();
    app::GbkText text;
    for (const QUrl& url : urls) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        text += toGbk(path);
        if (urls.size() > 1)
            text += "\r\n";
    }
    m_model.dropFiles(text);
    // Focus moves after the drop has reached the model, because it calls urlListFocusIn through
    // the event filter.
    if (!m_urlList->hasFocus())
        m_urlList->setFocus(Qt::OtherFocusReason);
    refreshText(Control::UrlListBox);
}

// Runs on every change of the text, including those made by refreshText, which m_refreshing
// filters out. Nothing is refreshed here, since the list already shows what was typed.
void MainWindow::userEditedList()
{
    if (m_refreshing)
        return;
    m_model.setText(Control::UrlListBox, toGbk(m_urlList->toPlainText()));
}

void MainWindow::userEditedStyleSheet()
{
    if (m_refreshing)
        return;
    m_model.setText(Control::StyleSheetBox, toGbk(m_styleSheet->toPlainText()));
    // Brings the box in line with what the model now holds; if the two agree, refreshText leaves
    // the text and the cursor alone.
    refreshText(Control::StyleSheetBox);
}

void MainWindow::refresh(const app::ModelChange& change)
{
    switch (change.control) {
    case Control::LogBox:
        refreshLog();
        break;
    case Control::ProgressBar:
        m_progress->setValue(change.progress);
        break;
    case Control::Options:
        refreshOptions();
        break;
    case Control::Message:
        showNewMessages();
        break;
    case Control::PicturePanel:
        refreshPicturePanel();
        break;
    case Control::DispatchTimer:
    case Control::ScratchBox:
        break;
    default:
        refreshText(change.control);
        break;
    }
    emit controlShown(static_cast<int>(change.control));
}

// Fills the window once, before the observer exists. Later updates come one control at a time.
void MainWindow::refreshAll()
{
    for (Control c : {Control::UrlListBox, Control::SaveFolderBox, Control::StyleSheetBox,
                      Control::StatusLabel, Control::CounterLabel, Control::DownloadButton})
        refreshText(c);
    refreshLog();
    refreshOptions();
    m_progress->setValue(m_model.progress());
}

void MainWindow::refreshText(Control control)
{
    const QString text = toQt(m_model.text(control));
    m_refreshing = true;
    switch (control) {
    case Control::UrlListBox:
        // The widget already shows what the user typed; setting it again would move the cursor.
        if (m_urlList->toPlainText() != text)
            m_urlList->setPlainText(text);
        m_urlList->setEnabled(m_model.enabled(Control::UrlListBox));
        break;
    case Control::SaveFolderBox:
        // The system's own separators, as its file browser shows the path.
        m_saveFolder->setText(QDir::toNativeSeparators(text));
        break;
    case Control::StyleSheetBox:
        if (m_styleSheet->toPlainText() != text)
            m_styleSheet->setPlainText(text);
        break;
    case Control::StatusLabel:
        m_status->setText(text);
        break;
    case Control::CounterLabel:
        m_counter->setText(text);
        break;
    case Control::DownloadButton:
        m_download->setText(text);
        m_download->setEnabled(m_model.enabled(Control::DownloadButton));
        break;
    default:
        break;
    }
    m_refreshing = false;
}

// Fetches just what the log has gained since m_logCursor. A replaced log is set as a whole; an
// addition is inserted at the end, so a long log is not laid out anew for each line.
void MainWindow::refreshLog()
{
    const app::LogPiece piece = m_model.logSince(m_logCursor);
    if (piece.replaced) {
        m_log->setPlainText(toQt(piece.text));
    } else if (!piece.text.empty()) {
        QScrollBar* bar = m_log->verticalScrollBar();
        // Read before the insertion, which raises the maximum. With the bar at 40 of 40 and a new
        // maximum of 43, a later test would find 40 of 43 and stop following.
        const bool atEnd = bar->value() == bar->maximum();
        // A cursor of its own can write although the box is read-only, which stops just the user's
        // typing, and the box's visible cursor is not used for it.
        QTextCursor end(m_log->document());
        end.movePosition(QTextCursor::End);
        end.insertText(toQt(piece.text));
        // Follow the newest line unless the user has scrolled back to read.
        if (atEnd)
            bar->setValue(bar->maximum());
    }
}

// Sets every box from the model, checked state and enabled state together, because one option can
// affect others.
void MainWindow::refreshOptions()
{
    m_refreshing = true;
    for (int i = 0; i < kBoxCount; ++i) {
        const auto option = static_cast<Option>(i);
        m_options[i]->setChecked(m_model.checked(option));
        m_options[i]->setEnabled(m_model.optionEnabled(option));
    }
    m_refreshing = false;
}

// m_shownMessages counts the boxes already put up, and ShowNewMessages moves it on. Two queued
// message changes therefore do not show a message twice: the first call takes all that are there,
// the second finds none left.
void MainWindow::showNewMessages()
{
    ShowNewMessages(this, m_model.messages(), m_shownMessages);
}

void MainWindow::refreshPicturePanel()
{
    if (m_thumbnailReading) {
        m_thumbnailWanted = true;
        return;
    }
    const app::SavedPicture saved = m_model.lastSavedPicture();
    if (saved.path.empty())
        return;
    m_thumbnailReading = true;
    m_thumbnailWanted = false;
    const QSize box(kThumbnail.width - 2 * kThumbnailMargin,
                    kThumbnail.height - 2 * kThumbnailMargin);
    // A picture of many megapixels takes long enough to read that the window would stutter
    // through a batch of them.
    m_thumbnailReader->start([this, saved, box] {
        const QImage thumbnail = ReadThumbnailFile(saved.path, box);
        QMetaObject::invokeMethod(
            this, [this, saved, thumbnail] { showPicture(saved, thumbnail); },
            Qt::QueuedConnection);
    });
}

void MainWindow::showPicture(const app::SavedPicture& saved, const QImage& thumbnail)
{
    m_thumbnailReading = false;
    if (thumbnail.isNull()) {
        // A file that is no picture shows nothing rather than the picture before it.
        m_thumbnail->clear();
        m_thumbnail->hide();
        m_pictureAddress->clear();
        m_pictureAddress->hide();
    } else {
        m_thumbnail->setPixmap(QPixmap::fromImage(thumbnail));
        m_thumbnail->show();
        const QString address = toQt(saved.address);
        const int room = m_pictureAddress->contentsRect().width();
        m_pictureAddress->setText(
            m_pictureAddress->fontMetrics().elidedText(address, Qt::ElideMiddle, room));
        m_pictureAddress->setToolTip(Qt::mightBeRichText(address)
                                         ? QStringLiteral("<p style=\"white-space:pre\">") +
                                               address.toHtmlEscaped() + QStringLiteral("</p>")
                                         : address);
        m_pictureAddress->show();
    }
    emit pictureShown(!thumbnail.isNull());
    if (m_thumbnailWanted)
        refreshPicturePanel();
}

} // namespace taotu::gui
