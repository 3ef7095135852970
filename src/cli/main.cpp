#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/cli.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    return taotu::cli::Run(args, std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
