#include <cstdlib>
#include <string>

#include "app/desktop.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

// The user's folders as the desktop window finds them on Linux (XDG base directories).

namespace taotu::app
{

using namespace runtime;

namespace
{

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Makes every missing level of an absolute folder path; below a level that cannot be made
// nothing can be.
void createFolders(std::string_view path)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if ((at == path.size() || path.substr(at, kPathSeparator.size()) == kPathSeparator) &&
            !FolderEnsure(path.substr(0, at)))
            return;
    }
}

} // namespace

GbkText HomeFolder()
{
    const auto home = Utf8ToGbk(environment("HOME"));
    if (!home || home->empty() || TxtLeft(*home, 1) != kPathSeparator)
        return {};
    return GbkText(WithoutTrailingSeparator(*home));
}

GbkText SystemFolder()
{
    GbkText base;
    const auto dataHome = Utf8ToGbk(environment("XDG_DATA_HOME"));
    // XDG base directories: a relative value is to be ignored.
    if (dataHome && !dataHome->empty() && TxtLeft(*dataHome, 1) == kPathSeparator) {
        base = *dataHome;
    } else {
        const GbkText home = HomeFolder();
        if (home.empty())
            return {};
        base = PathJoin(PathJoin(home, ".local"), "share");
    }
    GbkText folder = PathJoin(base, "taotu");
    createFolders(folder);
    return folder;
}

GbkText PicturesFolder()
{
    return {};
}

} // namespace taotu::app
