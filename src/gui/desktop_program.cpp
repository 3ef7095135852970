#include "gui/desktop_program.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

#include "app/desktop.h"
#include "app/settings.h"
#include "app/text_catalogue.h"
#include "gui/look.h"
#include "gui/qt_text.h"
#include "gui/single_copy_guard.h"
#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::gui
{

DesktopProgram::DesktopProgram(app::Shell* shell)
    : m_shell(shell ? shell : &m_qtShell), m_batch(m_model, m_loop), m_driver(m_batch.driver())
{
    // The same workers, package export and fetching as the command line's batches.
    wiring::UseBatchFetching();
    m_model.setShell(m_shell);
    m_window = std::make_unique<MainWindow>(m_model, m_loop, *m_shell);
    m_qtShell.setParent(m_window.get());
    m_window->setStoreWindowOpener([this](QWidget* parent) {
        if (m_storeWindow) {
            m_storeWindow->raise();
            m_storeWindow->activateWindow();
            return;
        }
        m_storeWindow = new StoreLinkWindow(m_model, m_storeWorkers, parent);
        m_storeWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_storeWindow->show();
    });
    // Closing the window ends the program; a running batch stops at its next fetch.
    m_window->setCloseHandler([this] {
        m_driver.requestStop(batch::BatchDriver::StopReason::Interrupted);
        QCoreApplication::quit();
    });
}

DesktopProgram::~DesktopProgram()
{
    m_update.reset();
    m_driver.requestStop(batch::BatchDriver::StopReason::Interrupted);
    m_driver.waitForWorker();
    // The store window goes with the main window, its parent; its harvest stops then.
    m_window.reset();
    m_model.setShell(nullptr);
}

void DesktopProgram::OnMainWindowCreated()
{
    m_window->setSystemFolder(app::SystemFolder());
    m_update = std::make_unique<app::UpdateCheck>(m_model, *m_shell, m_loop);
    m_update->start(app::UpdateHost(), app::WebSiteHost());
    m_model.setText(app::Control::SaveFolderBox,
                    app::DefaultSaveFolder(runtime::WorkingFolder(), app::HomeFolder()));
    m_window->showTrayIcon();
}

int StartUp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("taotu-gui %s\n", TAOTU_VERSION);
            return 0;
        }
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("taotu"));
    QApplication::setApplicationVersion(QStringLiteral(TAOTU_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("taotu"));
    // The program ends when the main window is closed, not when a message box is, and hiding the
    // window to the tray does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    ApplyLook(application);

    SingleCopyGuard guard(SingleCopyGuard::programKey());
    if (!guard.claim()) {
        guard.askFirstCopyToRestore();
        const auto& t = app::texts();
        QMessageBox box(QMessageBox::NoIcon, toQt(t.secondCopyCaption), toQt(t.secondCopy),
                        QMessageBox::Ok);
        box.exec();
        return 0;
    }

    DesktopProgram program;
    QObject::connect(&guard, &SingleCopyGuard::restoreRequested, &program.window(),
                     &MainWindow::restoreWindow);
    program.window().show();
    program.OnMainWindowCreated();
    return application.exec();
}

} // namespace taotu::gui
