#pragma once

#include <string_view>

#include "runtime/text.h"

// Reading a package that the seller desktop tool exported, as pure functions over bytes: its rows
// and columns are not parsed; the picture addresses are found by two markers in the whole text.

namespace taotu::lines
{

// The package's name: the line's last path component with every ".csv" removed (letters in any
// case), made into exactly one path component.
runtime::GbkText sellerPackageName(std::string_view line);

// The description pictures: every "http://" right after a double quote, up to the next double
// quote. In text order; a marker followed directly by its end names nothing and is left out.
runtime::TextList descriptionPictureAddresses(std::string_view text);
// The picture-column entries: every "http://" right after "|", up to the next ";".
runtime::TextList pictureColumnAddresses(std::string_view text);

} // namespace taotu::lines
