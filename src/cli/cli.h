#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The command-line front end: `taotu download [options] [SOURCE...]` fills the window model,
// presses the download button through it and runs the batch to its end; `taotu shop ADDRESS...`
// runs the store window's harvest and prints the item addresses, one per line.

namespace taotu::cli
{

enum ExitCode {
    kAllFetched = 0,
    kSomeFailed = 1, // some fetch failed; for shop, a shop's first listing page
    kBadUsage = 2,   // bad usage, or input refused by the batch's start checks
    kNeedsUser = 3,  // the marketplace asks the user to sign in or pass a check in a browser
};

// "taotu" and the version of the build, with the git description of its tree when it was built
// from a git checkout.
std::string VersionText();

// Runs the program with the given arguments (argv[0] included). Log lines, status changes and the
// summary go to out, messages and errors to err; the progress bar is drawn on err when
// showProgress is set. With handleSignals, SIGINT and SIGTERM stop a running batch cleanly (no
// new transfer, the summary printed) and the exit status is 128 + the signal's number; a second
// one ends the process at once.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, bool showProgress, bool handleSignals = false);

} // namespace taotu::cli
