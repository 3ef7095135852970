#pragma once

#include <string_view>

namespace taotu::item
{

// Whether an item page that arrived is a marketplace's sign-in or check page instead. It is one
// when the address it ended at is a login host or a check address (a punish or slider path), or
// when the page carries a mark of those pages (the QR-code login form, a punish address, the
// slider) and holds no item: no item data object, no gallery, no item title. An item page names
// the login host and the punish address in its scripts, its mini-login frame and its links, so
// those marks alone prove nothing. Such a page has no pictures of the item; the user has to sign
// in or pass the check in a browser.
bool IsSignInPage(std::string_view finalAddress, std::string_view page);

// Whether the page shows an item: an item data object, the gallery of a known page generation,
// or a title the marketplace gives its item pages.
bool HoldsItem(std::string_view page);

} // namespace taotu::item
