#include "item/sign_in_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace taotu::item
{

namespace
{

// The hosts the marketplaces send a visitor to for signing in.
constexpr std::array<std::string_view, 5> kLoginHosts{
    "login.taobao.com", "login.tmall.com", "login.tmall.hk", "login.1688.com", "login.alibaba.com"};

// Markers of the page itself. A normal item page links to the login host in its top bar, so the
// host's name in a page proves nothing; the login form and a punish address do.
constexpr std::array<std::string_view, 3> kPageMarkers{"J_QRCodeLogin", "x5secdata",
                                                       "_____tmd_____/punish"};

std::string hostOf(std::string_view address)
{
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = address.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    rest = rest.substr(0, rest.find(':'));
    std::string host(rest);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

} // namespace

bool IsSignInPage(std::string_view finalAddress, std::string_view page)
{
    const std::string host = hostOf(finalAddress);
    if (std::find(kLoginHosts.begin(), kLoginHosts.end(), host) != kLoginHosts.end())
        return true;
    for (std::string_view marker : kPageMarkers)
        if (finalAddress.find(marker) != std::string_view::npos ||
            page.find(marker) != std::string_view::npos)
            return true;
    return false;
}

} // namespace taotu::item
