#include "app/shell.h"

#include <cerrno>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "runtime/encoding.h"

namespace taotu::app
{

GbkText DesktopShell::ShellPickFolder(std::string_view)
{
    return {};
}

bool DesktopShell::ShellOpen(std::string_view target)
{
    auto utf8 = runtime::GbkToUtf8(target);
    if (target.empty() || !utf8 || utf8->find('\0') != std::string::npos)
        return false;
    // A target that starts with "-" would read as an option of xdg-open.
    if (utf8->front() == '-')
        utf8->insert(0, "./");
    char program[] = "xdg-open";
    char* argv[] = {program, utf8->data(), nullptr};

    // Two forks: the opener is adopted by init and reaped there, so the program neither waits
    // for the browser nor leaves a zombie behind. Only async-signal-safe calls after fork.
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execvp(program, argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace taotu::app
