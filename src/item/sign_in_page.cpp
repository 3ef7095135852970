#include "item/sign_in_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sites/sites.h"

namespace taotu::item
{

bool IsSignInPage(std::string_view finalAddress, std::string_view page)
{
    // A normal item page links to the login host in its top bar, so the host's name in a page
    // proves nothing; the login form and a punish address do.
    const std::vector<std::string_view> loginHosts = sites::loginHosts();
    if (std::find(loginHosts.begin(), loginHosts.end(), sites::hostOf(finalAddress)) !=
        loginHosts.end())
        return true;
    for (std::string_view marker : sites::signInPageMarks())
        if (finalAddress.find(marker) != std::string_view::npos ||
            page.find(marker) != std::string_view::npos)
            return true;
    return false;
}

} // namespace taotu::item
