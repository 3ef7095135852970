#pragma once

#include <string_view>

#include "runtime/text.h"

// Where the program keeps and starts things on the desktop.

namespace taotu::app
{

using runtime::GbkText;

// The per-user application data folder ($XDG_DATA_HOME/taotu, else ~/.local/share/taotu; on
// Windows %APPDATA%\taotu), made when missing, without a trailing separator. The help file lives
// there. Empty when no home folder is known or the path cannot be written as GBK.
GbkText SystemFolder();

// The user's home folder ($HOME; on Windows the user's profile folder), without a trailing
// separator; empty when unknown.
GbkText HomeFolder();

// Where a new user of the window expects the pictures to go, where the system names such a
// folder: on Windows the user's Pictures folder, else the Desktop. Empty on Linux, where the
// window starts in the working folder (DefaultSaveFolder).
GbkText PicturesFolder();

// The save folder a new window starts with: the working folder. A working folder inside an
// archive tool's temporary extraction folder ("Rar$") vanishes when the tool closes, so the home
// folder is taken instead.
GbkText DefaultSaveFolder(std::string_view workingFolder, std::string_view homeFolder);

} // namespace taotu::app
