#pragma once

#include <string>
#include <string_view>

namespace taotu::app
{

// The host that publishes the newest version number and the host of the product's web site.
// This project runs no such servers, so both are empty unless the environment names them in
// TAOTU_UPDATE_HOST and TAOTU_WEBSITE_HOST: without an update host nothing is fetched at start,
// without a web site the menu's web entries are disabled.
std::string UpdateHost();
std::string WebSiteHost();

} // namespace taotu::app
