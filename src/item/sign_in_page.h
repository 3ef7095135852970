#pragma once

#include <string_view>

namespace taotu::item
{

// Whether an item page that arrived is a marketplace's sign-in or check page instead: the
// address it ended at is a login host or a punish address (one carrying "x5secdata"), or the page
// holds the QR-code login form or a punish address. Such a page has no pictures of the item; the
// user has to sign in or pass the check in a browser.
bool IsSignInPage(std::string_view finalAddress, std::string_view page);

} // namespace taotu::item
