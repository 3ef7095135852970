#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/options.h"

// The command line's commands: a batch, the desktop window, a shop harvest. Each returns the exit
// status.

namespace taotu::cli
{

// Runs one batch over the request's list to its end and prints its summary.
int runDownload(const DownloadRequest& request, std::istream& in, std::ostream& out,
                std::ostream& err, bool showProgress, bool handleSignals);
// The desktop window is a program of its own beside this one; the rest of the arguments go to it.
int startDesktopWindow(const std::vector<std::string>& extra, std::ostream& err);
// Every shop's item addresses on out, one per line, each address once over all shops; progress,
// messages and the count on err. All addresses are checked before the first fetch; the listing
// pages go out as identity says (user agent, cookies, proxy) at its pace.
int runShop(const std::vector<std::string>& addresses, const IdentityWords& identity,
            std::ostream& out, std::ostream& err, bool showProgress);

} // namespace taotu::cli
