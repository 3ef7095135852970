#include "cli/cli.h"

#include "cli/commands.h"
#include "cli/options.h"

namespace taotu::cli
{

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, bool showProgress, bool handleSignals)
{
    CommandLine line;
    if (const std::optional<int> ended = ParseCommandLine(args, out, err, line))
        return *ended;
    switch (line.command) {
    case CommandLine::Command::Gui:
        return startDesktopWindow(line.guiArguments, err);
    case CommandLine::Command::Shop:
        return runShop(line.shopAddresses, line.shopIdentity, out, err, showProgress);
    case CommandLine::Command::Download:
        break;
    }
    return runDownload(line.download, in, out, err, showProgress, handleSignals);
}

} // namespace taotu::cli
