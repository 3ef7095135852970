#include "runtime/encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/charset_converter.h"

namespace taotu::runtime
{

namespace
{

// One converter per direction and thread: a converter carries shift state and must not be used
// by two threads at once, and opening one per call would cost a module look-up each time.
class Converter
{
  public:
    Converter(const char* to, const char* from) : m_converter(OpenCharsetConverter(to, from)) {}

    bool valid() const { return m_converter != nullptr; }

    // Converts as much of `in` as converts cleanly, appending to `out`. Returns the number of
    // input bytes consumed.
    size_t convert(std::string_view in, std::string& out) { return m_converter->convert(in, out); }

  private:
    std::unique_ptr<CharsetConverter> m_converter;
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

std::optional<Utf8Text> GbkToUtf8(std::string_view gbk)
{
    return convertStrict(gbkToUtf8Converter(), gbk);
}

std::optional<GbkText> Utf8ToGbk(std::string_view utf8)
{
    return convertStrict(utf8ToGbkConverter(), utf8);
}

Utf8Text GbkToUtf8Lossy(std::string_view gbk)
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
        utf8.remove_prefix(std::max<size_t>(Utf8SequenceLength(utf8), cutSequenceLength(utf8)));
    }
    return out;
}

std::size_t Utf8SequenceLength(std::string_view t)
{
    if (t.empty())
        return 0;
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

std::optional<char32_t> Utf8CodePoint(std::string_view text)
{
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0)
        return std::nullopt;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = b(0) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i)
        value = value << 6 | (b(i) & 0x3Fu);
    return value;
}

Utf8Text CodePointToUtf8(uint32_t codePoint)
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
GbkText Ucs2BytesToGbk(std::string_view bytes)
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

namespace taotu::runtime
{

namespace
{

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view t)
{
    std::string out(t);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// The value after "charset=" in t (already lower-case), without quotes; empty when absent.
std::string charsetAfterMark(std::string_view t)
{
    const auto mark = t.find("charset");
    if (mark == std::string_view::npos)
        return {};
    std::size_t i = mark + 7;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    if (i >= t.size() || t[i] != '=')
        return {};
    ++i;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '"' || t[i] == '\''))
        ++i;
    std::size_t end = i;
    while (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '-' ||
                              t[end] == '_' || t[end] == ':' || t[end] == '.'))
        ++end;
    return std::string(t.substr(i, end - i));
}

// The charset a <meta> element declares within the head of the page.
std::string metaCharset(std::string_view bytes)
{
    // Browsers look at the first 1024 bytes; real pages put long scripts first, so look further.
    const std::string head = lowered(bytes.substr(0, 16 * 1024));
    std::size_t from = 0;
    while ((from = head.find("<meta", from)) != std::string::npos) {
        const auto close = head.find('>', from);
        std::string_view element = std::string_view(head).substr(
            from, close == std::string::npos ? std::string::npos : close - from);
        if (std::string charset = charsetAfterMark(element); !charset.empty())
            return charset;
        from += 5;
    }
    return {};
}

// Whether bytes are well-formed UTF-8; nonAscii tells whether any byte was above 0x7F.
bool validUtf8(std::string_view bytes, bool& nonAscii)
{
    nonAscii = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (extra == 3 && (point < 0x10000 || point > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// Whether bytes that declare nothing (or declare GBK over what a browser saved) read as UTF-8 on
// their own evidence. GBK text is valid UTF-8 by accident mostly through two-byte sequences (GBK
// "一" is D2 BB), and a short text often is; Chinese written in UTF-8 takes three bytes a
// character. So only characters of three or four bytes count, at least two of them and at least
// as many as those of two.
bool readsAsUtf8(std::string_view bytes)
{
    bool nonAscii = false;
    if (!validUtf8(bytes, nonAscii) || !nonAscii)
        return false;
    std::size_t twoByte = 0;
    std::size_t longer = 0;
    for (const char c : bytes) {
        const auto lead = static_cast<unsigned char>(c);
        if (lead >= 0xC0 && lead < 0xE0)
            ++twoByte;
        else if (lead >= 0xE0)
            ++longer;
    }
    return longer >= 2 && longer >= twoByte;
}

bool isGbkFamily(std::string_view charset)
{
    for (std::string_view name : {"gbk", "gb2312", "x-gbk", "cp936", "windows-936", "gb_2312-80",
                                  "euc-cn", "x-euc-cn", "csgb2312", "iso-ir-58", "chinese"})
        if (charset == name)
            return true;
    return false;
}

// Whether the text just written ends inside an address: its last token (since white space, a
// quote, "<", ">", "(" or ")") holds "://" or begins with "//". All these marks are ASCII below
// 0x40, which is never the second byte of a GBK character.
bool endsInsideAddress(std::string_view written)
{
    constexpr std::size_t kLongestLook = 2048;
    std::size_t start = written.size();
    const std::size_t floor = written.size() > kLongestLook ? written.size() - kLongestLook : 0;
    while (start > floor) {
        const char c = written[start - 1];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' ||
            c == '>' || c == '(' || c == ')')
            break;
        --start;
    }
    std::string_view token = written.substr(start);
    return token.find("://") != std::string_view::npos || token.rfind("//", 0) == 0;
}

// UTF-8 to GBK, a character at a time only where the fast path stops.
GbkText utf8ToGbkMarked(std::string_view utf8)
{
    Converter& converter = utf8ToGbkConverter();
    GbkText out;
    out.reserve(utf8.size());
    if (!converter.valid())
        return out;
    std::size_t at = 0;
    while (at < utf8.size()) {
        at += converter.convert(utf8.substr(at), out);
        if (at >= utf8.size())
            break;
        const std::string_view rest = utf8.substr(at);
        const std::size_t length = std::max(Utf8SequenceLength(rest), cutSequenceLength(rest));
        if (endsInsideAddress(out)) {
            static const char kHex[] = "0123456789ABCDEF";
            for (std::size_t k = 0; k < length; ++k) {
                const auto byte = static_cast<unsigned char>(utf8[at + k]);
                out.push_back('%');
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0x0F]);
            }
        } else {
            out.push_back('?');
        }
        at += length;
    }
    return out;
}

// Any charset to UTF-8, an undecodable byte skipped as U+FFFD would be (it then becomes "?").
std::optional<std::string> toUtf8(std::string_view bytes, const std::string& charset)
{
    Converter converter("UTF-8", charset.c_str());
    if (!converter.valid())
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t at = 0;
    while (at < bytes.size()) {
        at += converter.convert(bytes.substr(at), out);
        if (at >= bytes.size())
            break;
        out.append("\xEF\xBF\xBD");
        ++at;
    }
    return out;
}

} // namespace

std::string CharsetDeclaration(std::string_view bytes, std::string_view contentType)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return "utf-8";
    if (bytes.substr(0, 2) == "\xFF\xFE")
        return "utf-16le";
    if (bytes.substr(0, 2) == "\xFE\xFF")
        return "utf-16be";
    if (std::string declared = charsetAfterMark(lowered(contentType)); !declared.empty())
        return declared;
    return metaCharset(bytes);
}

std::string DeclaredCharset(std::string_view bytes, std::string_view contentType,
                            std::string_view inherited)
{
    const bool marked = bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 2) == "\xFF\xFE" ||
                        bytes.substr(0, 2) == "\xFE\xFF";
    const bool inHeader = !charsetAfterMark(lowered(contentType)).empty();
    if (std::string declared = CharsetDeclaration(bytes, contentType); !declared.empty()) {
        // A page saved from a browser is written out as UTF-8 with its original <meta> left in;
        // Chinese text in GBK is practically never valid UTF-8, so the bytes tell the truth.
        if (!marked && !inHeader && isGbkFamily(declared) && readsAsUtf8(bytes))
            return "utf-8";
        return declared;
    }
    // What a page loads without saying takes the page's charset, as a browser reads a script.
    if (!inherited.empty())
        return lowered(inherited);
    return readsAsUtf8(bytes) ? "utf-8" : "gbk";
}

namespace
{

// The bytes as UTF-8 by their charset; absent when that charset is GBK (the bytes are then the
// text) or unknown to the system.
std::optional<std::string> pageUtf8(std::string_view bytes, std::string charset)
{
    if (isGbkFamily(charset))
        return std::nullopt;
    // A byte-order mark is no part of the text.
    if (charset == "utf-8" && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    else if ((charset == "utf-16le" || charset == "utf-16be") && bytes.size() >= 2 &&
             (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF"))
        bytes.remove_prefix(2);
    if (charset == "utf8")
        charset = "utf-8";
    std::optional<std::string> utf8 = charset == "utf-8"
                                          ? std::optional<std::string>(std::string(bytes))
                                          : toUtf8(bytes, charset);
    if (!utf8)
        return std::nullopt;
    bool nonAscii = false;
    if (charset == "utf-8" && !validUtf8(*utf8, nonAscii)) {
        // Declared UTF-8 but not valid: clean it through the same lossy path.
        if (std::optional<std::string> cleaned = toUtf8(*utf8, "UTF-8"))
            utf8 = std::move(cleaned);
    }
    return utf8;
}

} // namespace

GbkText PageBytesToGbk(std::string_view bytes, std::string_view contentType,
                       std::string_view inheritedCharset)
{
    // A broken or unknown declaration: the marketplaces' own encoding is the best guess.
    std::optional<std::string> utf8 =
        pageUtf8(bytes, DeclaredCharset(bytes, contentType, inheritedCharset));
    if (!utf8)
        return BinToTxt(bytes);
    return BinToTxt(utf8ToGbkMarked(*utf8));
}

Utf8Text PageBytesToUtf8(std::string_view bytes, std::string_view contentType,
                         std::string_view inheritedCharset)
{
    std::optional<std::string> utf8 =
        pageUtf8(bytes, DeclaredCharset(bytes, contentType, inheritedCharset));
    if (utf8)
        return std::move(*utf8);
    return GbkToUtf8Lossy(bytes);
}

} // namespace taotu::runtime
