#pragma once

#include <QPointer>
#include <memory>
#include <optional>

#include "app/main_window_model.h"
#include "app/sign_in_settings.h"
#include "app/update_check.h"
#include "batch/batch_driver.h"
#include "gui/main_window.h"
#include "gui/qt_event_loop.h"
#include "gui/qt_shell.h"
#include "gui/store_link_window.h"
#include "lines/marketplace_api.h"
#include "runtime/workers.h"
#include "wiring/batch_wiring.h"

// The desktop program's parts, wired: the window model, the window thread's loop, the batch
// driver with its workers and the CSV package export, the main window, the store window it opens
// and the update check. Built after the toolkit's
// application object; destroyed before it.

namespace taotu::gui
{

class DesktopProgram : public QObject
{
    Q_OBJECT

  public:
    // shell: the desktop services to use; null uses the toolkit's own.
    explicit DesktopProgram(app::Shell* shell = nullptr);
    // Stops a running batch and a running shop harvest and waits for their workers, whose fetches
    // end at once.
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // What the window's creation does once this copy is known to be the only one: the drop target
    // (already on), the help folder, the update notice, the default save folder and the tray.
    void OnMainWindowCreated();

    app::MainWindowModel& model() { return m_model; }
    batch::BatchDriver& driver() { return m_batch.driver(); }
    // The session every request of the window's batches and shop harvests goes out as.
    runtime::WebSession& webSession() { return m_batch.webSession(); }
    MainWindow& window() { return *m_window; }
    app::Shell& shell() { return *m_shell; }
    // The open store window; null while none is open.
    StoreLinkWindow* storeWindow() const { return m_storeWindow.data(); }
    runtime::WorkerRunner& storeWorkers() { return m_storeWorkers; }

    // The sign-in settings in force, and what the status line's sign-in piece says.
    const app::SignInSettings& signInSettings() const { return m_signIn; }
    // Opens the sign-in settings; a confirmed choice is saved and applied at once.
    void openSignInSettings();
    // Makes the settings the ones in force: the cookies are read (again), the user agent and the
    // API set; the settings file is written when save is set.
    void applySignIn(const app::SignInSettings& settings, bool save);
    // After the user has passed the marketplace's check in the browser: the batch that stopped
    // starts again in its own folder, where what it already has is skipped.
    void continueAfterCheck();

    // The save folder chosen last with the folder picker: the window starts there next time.
    static std::string WindowSettingsPath();

  private:
    void onControlShown(int control);
    void buildStop();
    bool askBeforeClosing();
    void showCheckBox();

    app::MainWindowModel m_model;
    QtEventLoop m_loop;
    QtShell m_qtShell;
    // What the window opens goes through this shell, which says so when the desktop cannot open
    // it (a report, help page or folder that is gone, no program for it).
    std::unique_ptr<app::Shell> m_tellingShell;
    app::Shell* m_shell;
    std::unique_ptr<item::MarketplaceApi> m_api; // outlives the batch, whose workers call it
    wiring::BatchWiring m_batch;
    batch::BatchDriver& m_driver; // m_batch's
    // Shop harvests; destroyed after the windows, so a harvest cut off by its window's closing
    // has ended when the program does.
    runtime::WorkerRunner m_storeWorkers;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<app::UpdateCheck> m_update;
    QPointer<StoreLinkWindow> m_storeWindow;
    std::string m_settingsPath;
    app::SignInSettings m_signIn;
    bool m_apiPending = false;         // the API changed during a batch: rewired at its end
    std::uint64_t m_checkShownFor = 0; // the batch whose check box has been shown
};

// Qt's own texts (file dialog, context menus, OK and Cancel) in Chinese as the window's are:
// Debian's translation, carried in the program, else the system's copy. False when neither is
// there.
bool InstallQtTranslations();

// The program's entry sequence: the single-copy guard, the window and its message loop. Returns
// the process's exit status when the window has been closed.
int StartUp(int argc, char** argv);

} // namespace taotu::gui
