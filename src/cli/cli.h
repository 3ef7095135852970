#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The command-line front end: `taotu download [options] [SOURCE...]` fills the window model,
// presses the download button through it and runs the batch to its end.

namespace taotu::cli
{

enum ExitCode {
    kAllFetched = 0,
    kSomeFailed = 1,
    kBadUsage = 2, // bad usage, or input refused by the batch's start checks
};

// Runs the program with the given arguments (argv[0] included). Log lines, status changes and the
// summary go to out, messages and errors to err; the progress bar is drawn on err when
// showProgress is set. With handleSignals, SIGINT and SIGTERM stop a running batch cleanly (no
// new transfer, the summary printed) and the exit status is 128 + the signal's number; a second
// one ends the process at once.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, bool showProgress, bool handleSignals = false);

} // namespace taotu::cli
