#pragma once

#include <array>
#include <optional>
#include <string_view>

// The system's MD5: OpenSSL where it is present, the system's own cryptography on Windows.

namespace taotu::runtime
{

// The 16 digest bytes; nullopt when the system refuses (MD5 disabled by its configuration).
std::optional<std::array<unsigned char, 16>> Md5Bytes(std::string_view bytes);

} // namespace taotu::runtime
