#include "app/desktop.h"

#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "runtime/encoding.h"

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

} // namespace

std::string UpdateHost()
{
    return environment("TAOTU_UPDATE_HOST");
}

std::string WebSiteHost()
{
    return environment("TAOTU_WEBSITE_HOST");
}

GbkText DefaultSaveFolder(std::string_view workingFolder, std::string_view homeFolder)
{
    if (TxtFind(workingFolder, "Rar$") >= 1)
        return GbkText(homeFolder);
    return GbkText(workingFolder);
}

} // namespace taotu::app
