#include "runtime/digest.h"

#include "runtime/platform/md5.h"

namespace taotu::runtime
{

GbkText Md5Hex(std::string_view bytes)
{
    // Callers use the digest as a name, so an empty text is the safe answer when the system
    // refuses.
    const auto digest = Md5Bytes(bytes);
    if (!digest)
        return {};
    static constexpr char kHexDigits[] = "0123456789abcdef";
    GbkText hex;
    hex.reserve(digest->size() * 2);
    for (unsigned char byte : *digest) {
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0F]);
    }
    return hex;
}

} // namespace taotu::runtime
