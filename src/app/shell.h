#pragma once

#include <string_view>

#include "runtime/text.h"

// The desktop services the window asks for: a folder picker and "open this" (a folder in the file
// browser, a page or address in the web browser). The desktop window fills it with its toolkit's
// dialogs, the command line and the tests without one.

namespace taotu::app
{

using runtime::GbkText;

class Shell
{
  public:
    virtual ~Shell() = default;
    // The folder the user picked, without a trailing separator unless it is the root; empty when
    // the picker was cancelled or no picker exists.
    virtual GbkText ShellPickFolder(std::string_view title) = 0;
    // Opens a local path or an http(s) address with the desktop's program for it. False when that
    // program could not be started; whether it then shows anything is not known.
    virtual bool ShellOpen(std::string_view target) = 0;
};

// A shell without a picker that opens through the desktop's xdg-open, started directly (no
// command interpreter sees the target) and not waited for.
class DesktopShell : public Shell
{
  public:
    GbkText ShellPickFolder(std::string_view title) override;
    bool ShellOpen(std::string_view target) override;
};

} // namespace taotu::app
