#pragma once

#include <QImage>
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/main_window_model.h"
#include "app/queued_observer.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThreadPool;
class QToolButton;

// The main window. Its widgets sit at the designed positions and only mirror the window model:
// every user action goes to the model's handler, and every change of the model, made here or on a
// worker thread, comes back as a queued notification that refreshes the widgets concerned.
// Widgets carry the controls' names as object names.

namespace taotu::app
{
class EventLoop;
class Shell;
} // namespace taotu::app

namespace taotu::gui
{

class MainWindow : public QWidget
{
    Q_OBJECT

  public:
    // A window that opens from this one (the store window): shows itself modal over parent.
    using WindowOpener = std::function<void(QWidget* parent)>;

    MainWindow(app::MainWindowModel& model, app::EventLoop& loop, app::Shell& shell,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The folder the help file is written to; empty: the help cannot be opened.
    void setSystemFolder(const app::GbkText& folder) { m_systemFolder = folder; }
    // The StoreButton opens this window; until one is set the button is disabled.
    void setStoreWindowOpener(WindowOpener opener);
    // Runs when the window is closed, before the program ends.
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    // Asked before the window closes; false keeps it open.
    void setCloseQuestion(std::function<bool()> question) { m_closeQuestion = std::move(question); }
    // The report page of the latest batch: the report button opens it from now on.
    void setReportPage(const app::GbkText& page);

    // Puts up the tray icon with its tip and menu; false (and no icon) when the desktop has no
    // tray.
    bool showTrayIcon();
    // The tray icon's mouse events; a double-click hides or shows the window.
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    // Brings the window back from the tray or the task bar (a second copy asks for this).
    void restoreWindow();

    // The popup menu "右键菜单" shared by the window surface, the picture panel and the tray.
    QMenu* popupMenu() const { return m_menu; }
    // The tips label's action: writes the help file if missing and opens it.
    void openHelp();

  signals:
    // A control's widgets now show the model's state (after every refresh).
    void controlShown(int control);
    // The picture panel has read the batch's last saved picture: with a thumbnail, or without one
    // when the file is no picture it can read.
    void pictureShown(bool thumbnail);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenu();
    void refresh(const app::ModelChange& change);
    void refreshAll();
    void refreshText(app::Control control);
    void refreshLog();
    void refreshOptions();
    void refreshPicturePanel();
    void showPicture(const app::SavedPicture& saved, const QImage& thumbnail);
    void showNewMessages();
    void userEditedList();
    void userEditedStyleSheet();
    void dropOnList(const QMimeData* data);

    app::MainWindowModel& m_model;
    app::Shell& m_shell;
    app::GbkText m_systemFolder;
    WindowOpener m_storeOpener;
    std::function<void()> m_closeHandler;
    std::function<bool()> m_closeQuestion;

    QPlainTextEdit* m_urlList = nullptr;
    QLineEdit* m_saveFolder = nullptr;
    QPlainTextEdit* m_styleSheet = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_tips = nullptr;
    QLabel* m_panel = nullptr;
    QLabel* m_thumbnail = nullptr;      // in the panel: the last saved picture, when it is one
    QLabel* m_pictureAddress = nullptr; // in the panel, below the thumbnail: where it came from
    // Reads thumbnails off the window thread, one at a time; a picture saved meanwhile is read
    // when the current one is done, and every one in between is passed over.
    QThreadPool* m_thumbnailReader = nullptr;
    bool m_thumbnailReading = false;
    bool m_thumbnailWanted = false;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_store = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_openFolder = nullptr;
    QPushButton* m_report = nullptr;
    QToolButton* m_exports = nullptr;
    QComboBox* m_shelf = nullptr; // what 上架图片 receives
    app::GbkText m_reportPage;
    std::array<QAbstractButton*, app::kOptionCount>
        m_options{}; // the option boxes, in the order of app::Option
    QMenu* m_menu = nullptr;
    QSystemTrayIcon* m_tray = nullptr;

    bool m_refreshing = false; // widgets being set from the model: their signals are not the user
    app::LogCursor m_logCursor;
    std::size_t m_shownMessages = 0;
    std::unique_ptr<app::QueuedObserver> m_observer; // last: disconnects before the widgets go
};

} // namespace taotu::gui
