// The desktop program reduced to one batch, for the test that runs it under wine: the list and
// the save folder come from the command line, the download button is pressed as a user presses
// it, and the program ends when the batch has. Prints the save folder as the window shows it, and
// the status line at the end. Usage: gui_batch_probe [-platform P] SAVE_FOLDER LINE...
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/shell.h"
#include "gui/desktop_program.h"
#include "gui/qt_text.h"

namespace
{

// Nothing is opened and nothing picked: the probe runs where no desktop may be.
class NoShell : public taotu::app::Shell
{
  public:
    taotu::app::GbkText ShellPickFolder(std::string_view) override { return {}; }
    bool ShellOpen(std::string_view) override { return false; }
};

void print(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
#ifdef _WIN32
    // Lines end in LF on both systems, as the test reads them.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const QStringList args = QApplication::arguments();
    if (args.size() < 3)
        return 2;
    NoShell shell;
    taotu::gui::DesktopProgram program(&shell);
    auto& window = program.window();
    window.show();
    auto& model = program.model();
    model.setText(taotu::app::Control::SaveFolderBox, taotu::gui::toGbk(args[1]));
    model.setText(taotu::app::Control::UrlListBox,
                  taotu::gui::toGbk(args.mid(2).join(QStringLiteral("\r\n"))));
    QTimer::singleShot(0, [&] {
        print(window.findChild<QLineEdit*>(QStringLiteral("SaveFolderBox"))->text());
        window.findChild<QPushButton*>(QStringLiteral("DownloadButton"))->click();
    });
    // The batch's end is the driver's state, which the window follows; checked on the loop. The
    // window shows the model's last changes from tasks the batch's end has already posted, and a
    // timer may come before them (Windows delivers its timers and posted tasks in no fixed order):
    // the status is read from a task posted behind them.
    bool started = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (program.driver().running()) {
            started = true;
        } else if (started) {
            watch.stop();
            QMetaObject::invokeMethod(
                &application,
                [&] {
                    print(window.findChild<QLabel*>(QStringLiteral("StatusLabel"))->text());
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
    });
    watch.start(20);
    // A batch that went wrong must not leave this process behind.
    QTimer::singleShot(120000, [] { QCoreApplication::exit(1); });
    return application.exec();
}
