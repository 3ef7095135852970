#pragma once

#include <memory>
#include <string>
#include <string_view>

// The system's own character-set conversion: iconv on Linux, the code-page functions on Windows.
// Both stop at the first character that does not convert cleanly; every rule about what then
// becomes "?" or U+FFFD lives above this, in encoding.cpp, so it is the same on every system.

namespace taotu::runtime
{

class CharsetConverter
{
  public:
    virtual ~CharsetConverter() = default;
    // Converts the longest prefix of `in` that converts cleanly, appending to `out`, and returns
    // the number of input bytes consumed: in.size() when all of it converted.
    virtual std::size_t convert(std::string_view in, std::string& out) = 0;
};

// A converter between two charsets named as on the web ("UTF-8", "GBK", "big5", ...); nullptr when
// the system does not know one of them.
std::unique_ptr<CharsetConverter> OpenCharsetConverter(const char* to, const char* from);

} // namespace taotu::runtime
