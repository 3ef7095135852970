// A copy of the program reduced to its single-copy guard, for the two-process test: prints
// "first" and waits for a later copy's restore request ("restored"), or prints "second" and asks
// the first copy to restore its window ("asked" or "unreached").
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "gui/single_copy_guard.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
#ifdef _WIN32
    // Lines end in LF on both systems, as the test reads them.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2)
        return 2;
    taotu::gui::SingleCopyGuard guard(QString::fromLocal8Bit(argv[1]));
    if (!guard.claim()) {
        std::puts("second");
        std::puts(guard.askFirstCopyToRestore() ? "asked" : "unreached");
        return 0;
    }
    std::puts("first");
    std::fflush(stdout);
    QObject::connect(&guard, &taotu::gui::SingleCopyGuard::restoreRequested, [] {
        std::puts("restored");
        QCoreApplication::exit(0);
    });
    // A test that went wrong must not leave this process behind.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });
    return application.exec();
}
