#pragma once

#include <string_view>

#include "runtime/text.h"

namespace taotu::runtime
{

// MD5 of the bytes as 32 lowercase hexadecimal digits.
GbkText Md5Hex(std::string_view bytes);

} // namespace taotu::runtime
