#include <iostream>
#include <string>
#include <vector>

#include <io.h>
#include <windows.h>

#include "cli/cli.h"

// The arguments as the system has them, in UTF-16, made UTF-8 as on Linux: the code page's own
// argv would already have lost what it cannot hold.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int length = static_cast<int>(wcslen(argv[i]));
        std::string utf8;
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, argv[i], length, nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            utf8.resize(static_cast<std::size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, argv[i], length, utf8.data(), size, nullptr, nullptr);
        }
        args.push_back(std::move(utf8));
    }
    // The program writes UTF-8, as on Linux; a console shows it as such.
    SetConsoleOutputCP(CP_UTF8);
    const bool terminal = _isatty(_fileno(stderr)) != 0;
    return taotu::cli::Run(args, std::cin, std::cout, std::cerr, terminal, true);
}
