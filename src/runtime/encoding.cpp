#include "runtime/encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace taotu::runtime
{

namespace
{

// One iconv descriptor per direction and thread: a descriptor carries shift state and must not be
// used by two threads at once, and opening one per call would cost a module look-up each time.
class Converter
{
  public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of `in` as converts cleanly, appending to `out`. Returns the number of
    // input bytes consumed; errno tells why it stopped short (EILSEQ or EINVAL).
    size_t convert(std::string_view in, std::string& out)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (result == static_cast<size_t>(-1) && errno != E2BIG)
                break;
        }
        if (inLeft == 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
        }
        return in.size() - inLeft;
    }

  private:
    iconv_t m_cd;
};

Converter& gbkToUtf8Converter()
{
    thread_local Converter converter("UTF-8", "GBK");
    return converter;
}

Converter& utf8ToGbkConverter()
{
    thread_local Converter converter("GBK", "UTF-8");
    return converter;
}

std::optional<std::string> convertStrict(Converter& converter, std::string_view in)
{
    if (!converter.valid())
        return std::nullopt;
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    if (converter.convert(in, out) != in.size())
        return std::nullopt;
    return out;
}

void appendUtf8(std::string& out, uint32_t unit)
{
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (unit < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (unit >> 18)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence at the start of t, 0 when there is none.
size_t utf8SequenceLength(std::string_view t)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
    const auto trail = [&](size_t i) { return i < t.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return trail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!trail(1) || !trail(2))
            return 0;
        if ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) >= 0xA0))
            return 0; // overlong, or a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!trail(1) || !trail(2) || !trail(3))
            return 0;
        if ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// The lead byte of a multi-byte sequence and the continuation bytes that follow it, at most as
// many as the lead announces less one: a sequence cut short counts as one bad character.
size_t cutSequenceLength(std::string_view t)
{
    const auto lead = static_cast<unsigned char>(t[0]);
    size_t wanted = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        wanted = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        wanted = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        wanted = 4;
    size_t length = 1;
    while (length + 1 < wanted && length < t.size() &&
           (static_cast<unsigned char>(t[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

} // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk)
{
    return convertStrict(gbkToUtf8Converter(), gbk);
}

std::optional<GbkText> Utf8ToGbk(std::string_view utf8)
{
    return convertStrict(utf8ToGbkConverter(), utf8);
}

std::string GbkToUtf8Lossy(std::string_view gbk)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    Converter& converter = gbkToUtf8Converter();
    std::string out;
    if (!converter.valid()) {
        out.reserve(gbk.size());
        for (char c : gbk)
            out.append(static_cast<unsigned char>(c) < 0x80 ? std::string_view(&c, 1)
                                                            : kReplacement);
        return out;
    }
    out.reserve(gbk.size() + gbk.size() / 2);
    while (!gbk.empty()) {
        gbk.remove_prefix(converter.convert(gbk, out));
        if (gbk.empty())
            break;
        out.append(kReplacement);
        // A pair whose second byte lies in GBK's trail range is one unknown character; otherwise
        // only the stray first byte is dropped, so an ASCII byte after it still shows.
        const auto lead = static_cast<unsigned char>(gbk[0]);
        const auto trail = gbk.size() > 1 ? static_cast<unsigned char>(gbk[1]) : 0;
        const bool pair =
            lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
        gbk.remove_prefix(pair ? 2 : 1);
    }
    return out;
}

ReplacedGbk Utf8ToGbkReplacing(std::string_view utf8)
{
    ReplacedGbk out;
    Converter& converter = utf8ToGbkConverter();
    out.text.reserve(utf8.size());
    while (!utf8.empty()) {
        if (converter.valid())
            utf8.remove_prefix(converter.convert(utf8, out.text));
        if (utf8.empty())
            break;
        // A character GBK lacks is skipped whole; so is a sequence cut short, as one character.
        out.text.push_back('?');
        out.replaced = true;
        utf8.remove_prefix(std::max<size_t>(utf8SequenceLength(utf8), cutSequenceLength(utf8)));
    }
    return out;
}

std::string CodePointToUtf8(uint32_t codePoint)
{
    std::string out;
    const bool valid = codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    appendUtf8(out, valid ? codePoint : 0xFFFD);
    return out;
}

std::optional<ReplacedGbk> Utf16BytesToGbkReplacing(std::string_view bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2);
    bool littleEndian = false;
    uint32_t high = 0; // a high surrogate waiting for its low partner
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        const uint32_t unit = littleEndian ? (second << 8 | first) : (first << 8 | second);
        const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high != 0 && !isLow)
            return std::nullopt;
        if (unit == 0xFEFF)
            continue;
        if (unit == 0xFFFE) {
            littleEndian = true;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
        } else if (isLow) {
            if (high == 0)
                return std::nullopt;
            appendUtf8(utf8, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            high = 0;
        } else {
            appendUtf8(utf8, unit);
        }
    }
    if (high != 0)
        return std::nullopt;
    return Utf8ToGbkReplacing(utf8);
}

// The units are read here rather than by iconv's "UCS-2" decoder, whose byte-order handling
// differs: a mark is honoured wherever it stands and every FFFE switches to little-endian.
ByteBlock Ucs2BytesToGbk(std::string_view bytes)
{
    if (bytes.size() % 2 != 0)
        return {};
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2);
    bool littleEndian = false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        const uint32_t unit = littleEndian ? (second << 8 | first) : (first << 8 | second);
        if (unit == 0xFEFF)
            continue;
        if (unit == 0xFFFE) {
            littleEndian = true;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            return {};
        appendUtf8(utf8, unit);
    }
    auto gbk = Utf8ToGbk(utf8);
    return gbk ? std::move(*gbk) : ByteBlock();
}

} // namespace taotu::runtime
