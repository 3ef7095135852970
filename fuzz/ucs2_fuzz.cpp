// The UCS-2 conversion of seller-tool files: any GBK text written out as UCS-2, in either byte
// order and with or without a byte-order mark, comes back as the same GBK bytes; and whatever the
// input, a non-empty result is valid GBK.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "runtime/encoding.h"

using namespace taotu::runtime;

namespace
{

// Code points of valid UTF-8 (as iconv wrote it); nullopt for one outside the 16-bit range.
std::optional<std::vector<uint16_t>> units(std::string_view utf8)
{
    std::vector<uint16_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (len == 4 || i + len > utf8.size())
            return std::nullopt;
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
        for (size_t k = 1; k < len; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(static_cast<uint16_t>(cp));
        i += len;
    }
    return out;
}

std::string encode(const std::vector<uint16_t>& code, bool littleEndian, bool mark)
{
    std::string out;
    std::vector<uint16_t> all;
    if (mark)
        all.push_back(0xFEFF);
    all.insert(all.end(), code.begin(), code.end());
    for (uint16_t u : all) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out.push_back(littleEndian ? low : high);
        out.push_back(littleEndian ? high : low);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const ByteBlock converted = Ucs2BytesToGbk(bytes);
    if (size % 2 != 0)
        TAOTU_FUZZ_CHECK(converted.empty());
    if (!converted.empty())
        TAOTU_FUZZ_CHECK(GbkToUtf8(converted).has_value());

    // The input as GBK text, when it is one that survives the trip through Unicode.
    const std::optional<std::string> utf8 = GbkToUtf8(bytes);
    if (!utf8 || Utf8ToGbk(*utf8) != std::optional<std::string>(std::string(bytes)))
        return 0;
    const std::optional<std::vector<uint16_t>> code = units(*utf8);
    if (!code)
        return 0;
    for (uint16_t u : *code)
        if (u == 0xFEFF || u == 0xFFFE)
            return 0; // byte-order marks are dropped wherever they stand
    TAOTU_FUZZ_CHECK(Ucs2BytesToGbk(encode(*code, false, false)) == bytes);
    TAOTU_FUZZ_CHECK(Ucs2BytesToGbk(encode(*code, false, true)) == bytes);
    TAOTU_FUZZ_CHECK(Ucs2BytesToGbk(encode(*code, true, true)) == bytes);
    return 0;
}
