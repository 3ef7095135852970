#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The path language of the data-object rows (see sites.h), read in one place for the item line
// and the package record alike. A path is steps joined by ".":
//   name          the member of that name of an object
//   name[]        every element of the array that member holds
//   *             every member of an object or element of an array
//   *[key=value]  of those, the objects whose member key is the text value
//   *[key]        of those, the objects that have a member key, whatever it holds
// A "." inside the brackets of a filter belongs to the filter ("*[type=a.b]"), and an empty step
// ("a..b", a leading or trailing ".") is no step: the empty path names the object itself. A step
// that meets a value of another kind (a name on an array, "[]" on an object) names nothing there,
// and so does a "*" followed by anything but a filter in brackets.

namespace taotu::sites
{

// The values path names in root, in document order.
std::vector<const nlohmann::json*> objectValuesAt(const nlohmann::json& root,
                                                  std::string_view path);

// A byte no address holds: an address in a page or a data object ends at it, or is refused.
bool breaksAddress(unsigned char c);

// An address as a data object writes it, made absolute ("//host/…" becomes https), spaces and
// tabs around it dropped; absent when it is no http or https address, is longer than 2,000 bytes
// or holds a byte breaksAddress refuses. The bytes stay UTF-8, as the object gave them.
std::optional<std::string> objectAddress(std::string_view text);

} // namespace taotu::sites
