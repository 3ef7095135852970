#include <iostream>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

#include "cli/cli.h"

int main(int argc, char** argv)
{
    // Output into a closed pipe (taotu ... | head) must stop the printing, not the downloading:
    // the write then fails and the stream stops taking text.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    return taotu::cli::Run(args, std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, true);
}
