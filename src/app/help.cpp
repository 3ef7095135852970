#include "app/help.h"

#include "app/shell.h"
#include "app/text_catalogue.h"
#include "runtime/files.h"

namespace taotu::app
{

using namespace runtime;

GbkText HelpFilePath(std::string_view systemFolder)
{
    return PathJoin(systemFolder, "lzqp7_help.html");
}

void OpenHelp(std::string_view systemFolder, Shell& shell)
{
    const GbkText path = HelpFilePath(systemFolder);
    if (!PathExists(path)) {
        // A page that cannot be written is opened all the same: the shell then says it is missing.
        [[maybe_unused]] const bool written = FileWriteAll(path, {HelpPageText()});
    }
    shell.ShellOpen(path);
}

} // namespace taotu::app
