#pragma once

#include <QPointer>
#include <memory>

#include "app/main_window_model.h"
#include "app/update_check.h"
#include "batch/batch_driver.h"
#include "gui/main_window.h"
#include "gui/qt_event_loop.h"
#include "gui/qt_shell.h"
#include "gui/store_link_window.h"
#include "runtime/workers.h"
#include "wiring/batch_wiring.h"

// The desktop program's parts, wired: the window model, the window thread's loop, the batch
// driver with its workers and the CSV package export, the main window, the store window it opens
// and the update check. Built after the toolkit's
// application object; destroyed before it.

namespace taotu::gui
{

class DesktopProgram
{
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
    MainWindow& window() { return *m_window; }
    app::Shell& shell() { return *m_shell; }
    // The open store window; null while none is open.
    StoreLinkWindow* storeWindow() const { return m_storeWindow.data(); }
    runtime::WorkerRunner& storeWorkers() { return m_storeWorkers; }

  private:
    app::MainWindowModel m_model;
    QtEventLoop m_loop;
    QtShell m_qtShell;
    app::Shell* m_shell;
    wiring::BatchWiring m_batch;
    batch::BatchDriver& m_driver; // m_batch's
    // Shop harvests; destroyed after the windows, so a harvest cut off by its window's closing
    // has ended when the program does.
    runtime::WorkerRunner m_storeWorkers;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<app::UpdateCheck> m_update;
    QPointer<StoreLinkWindow> m_storeWindow;
};

// The program's entry sequence: the single-copy guard, the window and its message loop. Returns
// the process's exit status when the window has been closed.
int StartUp(int argc, char** argv);

} // namespace taotu::gui
