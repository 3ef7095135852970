#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/session.h"
#include "app/sign_in_settings.h"
#include "app/text_catalogue.h"
#include "fixture/test_paths.h"

namespace taotu::testing
{
namespace
{

// A session that cannot be built says why in the catalogue's words for the window; the English
// of the cookie reader stays for the command line's standard error.
TEST(SessionFault, ACookiesFileThatCannotBeUsedIsWordedFromTheCatalogue)
{
    TempFolder folder;
    const std::string notCookies = (folder.path() / "notes.txt").string();
    std::ofstream(notCookies) << "this is no cookies file\n";
    using Fault = app::SessionBuild::Fault;
    struct Case {
        std::string file;
        Fault fault;
        const std::string& text;
    };
    const Case cases[] = {
        {(folder.path() / "missing.txt").string(), Fault::CookiesFileUnreadable,
         app::texts().cookiesFileUnreadable},
        {notCookies, Fault::CookiesFileNotCookies, app::texts().cookiesFileNotCookies},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        app::SignInSettings settings;
        settings.source = app::SignInSettings::Source::CookiesFile;
        settings.cookiesFile = c.file;
        const app::SessionBuild build = app::SessionFromSettings(settings);
        EXPECT_FALSE(build.error.empty());
        EXPECT_EQ(build.fault, c.fault);
        const std::string shown = app::SignInProblemText(settings, build);
        EXPECT_EQ(shown.rfind(c.text, 0), 0u) << shown;
        EXPECT_EQ(shown.find("cannot"), std::string::npos);
        EXPECT_EQ(shown.find("line"), std::string::npos);
    }
    EXPECT_TRUE(app::SignInProblemText({}, app::SessionBuild{}).empty());
}

} // namespace
} // namespace taotu::testing
