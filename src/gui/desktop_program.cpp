#include "gui/desktop_program.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/desktop.h"
#include "app/settings.h"
#include "app/text_catalogue.h"
#include "gui/look.h"
#include "gui/qt_text.h"
#include "gui/sign_in_dialog.h"
#include "gui/single_copy_guard.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::gui
{

DesktopProgram::DesktopProgram(app::Shell* shell)
    : m_shell(shell ? shell : &m_qtShell), m_batch(m_model, m_loop), m_driver(m_batch.driver())
{
    // The same workers, package export, report and fetching as the command line's batches.
    wiring::UseBatchFetching();
    m_model.setShell(m_shell);
    m_window = std::make_unique<MainWindow>(m_model, m_loop, *m_shell);
    m_qtShell.setParent(m_window.get());
    m_batch.reportWriter().setWrittenHandler(
        [this](const app::GbkText& page) { m_window->setReportPage(page); });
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
    // Signing in: from the popup menu and from its piece of the status line, which says whether
    // and as which browser the requests go out, never a cookie.
    auto* signIn = new QPushButton(m_window.get());
    signIn->setObjectName(QStringLiteral("SignInButton"));
    signIn->setFlat(true);
    signIn->setFocusPolicy(Qt::NoFocus);
    signIn->setGeometry(480, 596, 240, 20);
    connect(signIn, &QPushButton::clicked, this, &DesktopProgram::openSignInSettings);
    QMenu* menu = m_window->popupMenu();
    auto* signInAction = new QAction(toQt(app::texts().menuSignIn), menu);
    signInAction->setObjectName(QStringLiteral("SignInAction"));
    menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().first(), signInAction);
    connect(signInAction, &QAction::triggered, this, &DesktopProgram::openSignInSettings);
    connect(m_window.get(), &MainWindow::controlShown, this, &DesktopProgram::onControlShown);
    m_settingsPath = app::SignInSettingsPath();
    applySignIn(app::LoadSignInSettings(m_settingsPath), false);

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

void DesktopProgram::openSignInSettings()
{
    SignInDialog dialog(m_signIn, runtime::FindBrowserProfiles(), m_window.get());
    if (dialog.exec() == QDialog::Accepted)
        applySignIn(dialog.settings(), true);
}

void DesktopProgram::applySignIn(const app::SignInSettings& settings, bool save)
{
    m_signIn = settings;
    if (save)
        app::SaveSignInSettings(m_settingsPath, settings);
    const app::SessionBuild build = app::SessionFromSettings(settings);
    const auto& t = app::texts();
    QString shown;
    if (!build.error.empty())
        shown = toQt(runtime::TxtJoin(t.signInFailed, app::SessionFaultText(build.fault)));
    else if (build.session.signedInAs.empty())
        shown = toQt(t.notSignedIn);
    else
        shown = toQt(t.signedInAs) + QString::fromStdString(build.session.signedInAs);
    if (auto* button = m_window->findChild<QPushButton*>(QStringLiteral("SignInButton"))) {
        button->setText(shown);
        button->setToolTip(shown);
    }
    runtime::SetWebCookies(build.session.cookies);
    runtime::SetWebClientOptions({build.session.userAgent, {}});
    // The running batch's workers call the API they were handed: it stays until the batch ends.
    m_apiPending = m_driver.running();
    if (m_apiPending)
        return;
    m_batch.useApi(nullptr);
    m_api.reset();
    if (settings.api && !build.session.cookies.empty())
        m_api = std::make_unique<item::MarketplaceApi>(
            build.session.cookies,
            std::chrono::milliseconds(static_cast<long long>(settings.apiPause * 1000)));
    m_batch.useApi(m_api.get());
}

void DesktopProgram::onControlShown(int control)
{
    if (control != static_cast<int>(app::Control::DownloadButton) || m_driver.running())
        return;
    if (m_apiPending)
        applySignIn(m_signIn, false);
    if (batch::WaitsForUser(m_driver.stopReason()) && m_checkShownFor != m_driver.batchNumber()) {
        m_checkShownFor = m_driver.batchNumber();
        showCheckBox();
    }
}

void DesktopProgram::showCheckBox()
{
    const auto& t = app::texts();
    const bool signIn = m_driver.stopReason() == batch::BatchDriver::StopReason::SignInRequired;
    const app::GbkText address = m_driver.stoppedAt();
    auto* box = new QMessageBox(QMessageBox::Warning, toQt(t.checkCaption),
                                toQt(signIn ? t.stoppedForSignIn : t.stoppedForCheck) +
                                    QStringLiteral("\n\n") + toQt(address),
                                QMessageBox::Cancel, m_window.get());
    box->setObjectName(QStringLiteral("CheckBox"));
    QPushButton* open = box->addButton(toQt(t.checkOpen), QMessageBox::ActionRole);
    open->setObjectName(QStringLiteral("CheckOpenButton"));
    open->setEnabled(!address.empty());
    QPushButton* resume = box->addButton(toQt(t.checkContinue), QMessageBox::AcceptRole);
    resume->setObjectName(QStringLiteral("CheckContinueButton"));
    connect(box, &QMessageBox::finished, this, [this, box, open, resume, address](int) {
        QAbstractButton* clicked = box->clickedButton();
        if (clicked == open) {
            // The check is passed where the marketplace sees a person: the user's own browser.
            m_shell->ShellOpen(runtime::GbkToUtf8Lossy(address));
            box->open();
            return;
        }
        box->deleteLater();
        if (clicked == resume)
            continueAfterCheck();
    });
    box->open();
}

void DesktopProgram::continueAfterCheck()
{
    if (m_driver.running())
        return;
    // The cookies are read again: the check was passed in the browser after they were read.
    applySignIn(m_signIn, false);
    m_driver.ContinueBatch();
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
