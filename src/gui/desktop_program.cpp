#include "gui/desktop_program.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

namespace
{

// The download archive, right of the shop-picture choice below the report button: ticked, a batch
// skips the items whose pictures all landed in an earlier one and records those that land now, in
// one file of the user's application data folder.
void addArchiveBox(QWidget& window, app::MainWindowModel& model)
{
    auto* archive = new QCheckBox(toQt(app::texts().archiveBoxCaption), &window);
    archive->setObjectName(QStringLiteral("ArchiveBox"));
    archive->setFocusPolicy(Qt::NoFocus);
    // As wide as its text: a click beside the text would miss it.
    archive->setGeometry(934, 623, std::min(archive->sizeHint().width(), 126), 20);
    const app::GbkText folder = app::SystemFolder();
    const app::GbkText archivePath =
        folder.empty() ? app::GbkText() : runtime::PathJoin(folder, "download-archive.txt");
    archive->setEnabled(!archivePath.empty());
    archive->setToolTip(toQt(runtime::TxtJoin(app::texts().archiveBoxTip, archivePath)));
    // The choice stays for the next start, beside the sign-in settings.
    const std::u8string settingsName =
        (std::filesystem::path(app::SignInSettingsPath()).parent_path() / "window.conf").u8string();
    const QString windowSettings = QString::fromUtf8(
        reinterpret_cast<const char*>(settingsName.data()), qsizetype(settingsName.size()));
    QObject::connect(archive, &QCheckBox::toggled, archive,
                     [&model, archivePath, windowSettings](bool on) {
                         model.setDownloadArchive(on ? archivePath : app::GbkText());
                         QSettings(windowSettings, QSettings::IniFormat)
                             .setValue(QStringLiteral("download-archive"), on);
                     });
    archive->setChecked(!archivePath.empty() &&
                        QSettings(windowSettings, QSettings::IniFormat)
                            .value(QStringLiteral("download-archive"), false)
                            .toBool());
}

// Opens through another shell and, when that fails, says so in a message box: a local target
// that is not there (a batch folder moved away, a report deleted) is not handed on at all.
class TellingShell : public app::Shell
{
  public:
    TellingShell(app::Shell& inner, app::MainWindowModel& model) : m_inner(inner), m_model(model) {}
    app::GbkText ShellPickFolder(std::string_view title) override
    {
        return m_inner.ShellPickFolder(title);
    }
    bool ShellOpen(std::string_view target) override
    {
        const bool web = target.starts_with("http://") || target.starts_with("https://");
        const bool there = web || runtime::PathExists(target);
        if (there && m_inner.ShellOpen(target))
            return true;
        const auto& t = app::texts();
        m_model.showMessage(t.cannotOpen +
                                (web ? app::GbkText(target)
                                     : toGbk(QDir::toNativeSeparators(toQt(app::GbkText(target))))),
                            t.messageCaption);
        return false;
    }

  private:
    app::Shell& m_inner;
    app::MainWindowModel& m_model;
};

constexpr char kSaveFolderKey[] = "saveFolder";

} // namespace

std::string DesktopProgram::WindowSettingsPath()
{
    return (std::filesystem::path(app::SignInSettingsPath()).parent_path() / "window.conf")
        .string();
}

DesktopProgram::DesktopProgram(app::Shell* shell)
    : m_tellingShell(std::make_unique<TellingShell>(shell ? *shell : m_qtShell, m_model)),
      m_shell(m_tellingShell.get()), m_batch(m_model, m_loop), m_driver(m_batch.driver())
{
    // The same workers, package export, report and session as the command line's batches.
    m_model.setPace(m_batch.webSession().pace());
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
        m_storeWindow =
            new StoreLinkWindow(m_model, m_storeWorkers, parent, m_batch.sharedWebSession());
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
    addArchiveBox(*m_window, m_model);
    QMenu* menu = m_window->popupMenu();
    auto* signInAction = new QAction(toQt(app::texts().menuSignIn), menu);
    signInAction->setObjectName(QStringLiteral("SignInAction"));
    menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().first(), signInAction);
    connect(signInAction, &QAction::triggered, this, &DesktopProgram::openSignInSettings);
    connect(m_window.get(), &MainWindow::controlShown, this, &DesktopProgram::onControlShown);
    m_settingsPath = app::SignInSettingsPath();
    applySignIn(app::LoadSignInSettings(m_settingsPath), false);

    buildStop();
    // The folder picked is remembered for the next start.
    if (auto* browse = m_window->findChild<QPushButton*>(QStringLiteral("BrowseButton")))
        connect(browse, &QPushButton::clicked, this, [this] {
            const app::GbkText folder = m_model.text(app::Control::SaveFolderBox);
            if (folder.empty())
                return;
            QSettings settings(QString::fromStdString(WindowSettingsPath()), QSettings::IniFormat);
            settings.setValue(QLatin1String(kSaveFolderKey), toQt(folder));
        });

    // Closing the window ends the program, after a question while a batch runs; the batch stops
    // at its next fetch and leaves its report.
    m_window->setCloseQuestion([this] { return askBeforeClosing(); });
    m_window->setCloseHandler([this] {
        m_driver.requestStop(batch::BatchDriver::StopReason::Interrupted);
        QCoreApplication::quit();
    });
}

// The order matters. The update check goes first because it works on the model, shell and loop.
// The stop is requested before the wait, which would otherwise last as long as the batch. The
// model lets go of the shell last, when the window is gone.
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
    // The folder picked last, while it is there; else the user's pictures folder where the system
    // has one (Windows); else the working folder.
    const QSettings settings(QString::fromStdString(WindowSettingsPath()), QSettings::IniFormat);
    app::GbkText folder = toGbk(settings.value(QLatin1String(kSaveFolderKey)).toString());
    if (folder.empty() || !runtime::FolderExists(folder))
        folder = app::PicturesFolder();
    if (folder.empty())
        folder = app::DefaultSaveFolder(runtime::WorkingFolder(), app::HomeFolder());
    m_model.setText(app::Control::SaveFolderBox, folder);
    m_window->showTrayIcon();
}

void DesktopProgram::buildStop()
{
    // The running batch stops as the window's closing stops it, and still writes its report: from
    // the popup menu and with Esc. The download button keeps its captions.
    QMenu* menu = m_window->popupMenu();
    auto* stop = new QAction(toQt(app::texts().menuStop), menu);
    stop->setObjectName(QStringLiteral("StopAction"));
    stop->setEnabled(false);
    const QList<QAction*> actions = menu->actions();
    // Before the help and quit entries, after the separator.
    QAction* before = nullptr;
    for (QAction* action : actions)
        if (action->isSeparator())
            before = action;
    const int at = static_cast<int>(actions.indexOf(before));
    menu->insertAction(before && at + 1 < actions.size() ? actions[at + 1] : nullptr, stop);
    auto stopBatch = [this] {
        if (m_driver.running())
            m_driver.requestStop(batch::BatchDriver::StopReason::Interrupted);
    };
    connect(stop, &QAction::triggered, this, stopBatch);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_window.get());
    escape->setObjectName(QStringLiteral("StopShortcut"));
    connect(escape, &QShortcut::activated, this, stopBatch);
    connect(menu, &QMenu::aboutToShow, stop,
            [this, stop] { stop->setEnabled(m_driver.running()); });
    connect(m_window.get(), &MainWindow::controlShown, stop, [this, stop](int control) {
        if (control == static_cast<int>(app::Control::DownloadButton))
            stop->setEnabled(m_driver.running());
    });
}

bool DesktopProgram::askBeforeClosing()
{
    if (!m_driver.running())
        return true;
    const auto& t = app::texts();
    QMessageBox box(QMessageBox::Question, toQt(t.messageCaption), toQt(t.closeDuringBatch),
                    QMessageBox::Yes | QMessageBox::No, m_window.get());
    box.setObjectName(QStringLiteral("CloseQuestion"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void DesktopProgram::openSignInSettings()
{
    SignInDialog dialog(m_signIn, runtime::FindBrowserProfiles(), m_window.get());
    m_model.setPace(m_batch.webSession().pace());
    dialog.showPace(toQt(m_model.paceLine()));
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
    // The reader's own words are English; the line says it in the window's language.
    if (!build.error.empty())
        shown = toQt(app::SignInProblemText(settings, build));
    else if (build.session.signedInAs.empty())
        shown = toQt(t.notSignedIn);
    else
        shown = toQt(t.signedInAs) + QString::fromStdString(build.session.signedInAs);
    if (auto* button = m_window->findChild<QPushButton*>(QStringLiteral("SignInButton"))) {
        button->setText(shown);
        button->setToolTip(shown);
    }
    wiring::UseIdentity(m_batch.webSession(), build.session);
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

// Called for each control the window has refreshed. What gets past the first test is a change of
// the download button while no batch runs, which is how the end of a batch is noticed.
void DesktopProgram::onControlShown(int control)
{
    if (control != static_cast<int>(app::Control::DownloadButton) || m_driver.running())
        return;
    if (m_apiPending)
        applySignIn(m_signIn, false);
    // The button can change again after the same stop, so the batch's number is remembered and its
    // box comes up once.
    if (batch::WaitsForUser(m_driver.stopReason()) && m_checkShownFor != m_driver.batchNumber()) {
        m_checkShownFor = m_driver.batchNumber();
        showCheckBox();
    }
}

// The box is opened without a nested event loop, so this returns at once and the answer arrives in
// the finished handler. The address is copied into that handler, which keeps it whatever the
// driver does meanwhile.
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
            // Every button closes a message box, so after opening the browser the same box is
            // opened again and still offers to continue.
            box->open();
            return;
        }
        // The box is the sender of the signal being handled, so its deletion is left to the event
        // loop.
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

bool InstallQtTranslations()
{
    auto* qtTexts = new QTranslator(QCoreApplication::instance());
    if (qtTexts->load(QStringLiteral("qtbase_zh_CN"), QStringLiteral(":/translations")) ||
        qtTexts->load(QStringLiteral("qtbase_zh_CN"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtTexts);
        return true;
    }
    delete qtTexts;
    return false;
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
    InstallQtTranslations();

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
