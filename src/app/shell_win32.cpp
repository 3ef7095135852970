#include "app/shell.h"

#include <string>
#include <windows.h>

#include <shellapi.h>

#include "runtime/encoding.h"

namespace taotu::app
{

GbkText DesktopShell::ShellPickFolder(std::string_view)
{
    return {};
}

// The shell's "open" verb: the target goes to the program registered for it, never through a
// command interpreter.
bool DesktopShell::ShellOpen(std::string_view target)
{
    const auto utf8 = runtime::GbkToUtf8(target);
    if (target.empty() || !utf8 || utf8->find('\0') != std::string::npos)
        return false;
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8->data(),
                                         static_cast<int>(utf8->size()), nullptr, 0);
    if (size <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8->data(), static_cast<int>(utf8->size()),
                        wide.data(), size);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32.
    return result > 32;
}

} // namespace taotu::app
