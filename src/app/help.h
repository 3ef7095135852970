#pragma once

#include <string_view>

#include "runtime/text.h"

// The help page stored in the program.

namespace taotu::app
{

class Shell;
using runtime::GbkText;

// systemFolder + "/lzqp7_help.html".
GbkText HelpFilePath(std::string_view systemFolder);

// Writes the help page into systemFolder when no file of that name is there, and opens the file.
// An existing file is opened as it is, never replaced; a file that cannot be written is still
// asked to open, and the failure is not reported.
void OpenHelp(std::string_view systemFolder, Shell& shell);

} // namespace taotu::app
