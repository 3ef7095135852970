#include "app/list_reader.h"

#include "runtime/encoding.h"

namespace taotu::app
{

namespace
{

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";
// LF, CR and NUL each end a line; CR LF ends one line.
constexpr std::string_view kLineEnds{"\r\n\0", 3};

// Blanks that a copied address brings along at its ends: no-break space, ideographic space and
// a stray byte-order mark (two UTF-8 files pasted together). Only read in UTF-8 text; in GBK the
// same bytes may be the second half of a character.
constexpr std::string_view kUtf8Blanks[] = {"\xC2\xA0", "\xE3\x80\x80", "\xEF\xBB\xBF"};

bool isAsciiBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view line, bool utf8)
{
    bool changed = true;
    while (changed && !line.empty()) {
        changed = false;
        while (!line.empty() && isAsciiBlank(line.front())) {
            line.remove_prefix(1);
            changed = true;
        }
        while (!line.empty() && isAsciiBlank(line.back())) {
            line.remove_suffix(1);
            changed = true;
        }
        if (!utf8)
            break;
        for (std::string_view blank : kUtf8Blanks) {
            if (line.starts_with(blank)) {
                line.remove_prefix(blank.size());
                changed = true;
            }
            if (line.ends_with(blank)) {
                line.remove_suffix(blank.size());
                changed = true;
            }
        }
    }
    return line;
}

bool isAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = runtime::Utf8SequenceLength(text.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// UTF-16 code units to UTF-8. An unpaired surrogate or an odd final byte becomes U+FFFD, which
// GBK lacks, so only the line that holds it is refused.
std::string utf16ToUtf8(std::string_view bytes, bool littleEndian)
{
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    auto unitAt = [&](std::size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? (second << 8 | first) : (first << 8 | second);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out +=
                    runtime::CodePointToUtf8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate comes out as U+FFFD.
        out += runtime::CodePointToUtf8(unit);
    }
    if (i < bytes.size())
        out += runtime::CodePointToUtf8(kReplacement);
    return out;
}

} // namespace

ListReading ReadList(std::string_view bytes)
{
    ListReading reading;
    std::string decoded; // only UTF-16 needs a copy of its own
    std::string_view text = bytes;
    bool utf8 = true;
    if (bytes.starts_with(kUtf8Mark)) {
        reading.encoding = ListEncoding::Utf8WithMark;
        text.remove_prefix(kUtf8Mark.size());
    } else if (bytes.starts_with(kUtf16LittleMark) || bytes.starts_with(kUtf16BigMark)) {
        const bool little = bytes.starts_with(kUtf16LittleMark);
        reading.encoding = little ? ListEncoding::Utf16LittleEndian : ListEncoding::Utf16BigEndian;
        decoded = utf16ToUtf8(bytes.substr(2), little);
        text = decoded;
    } else if (isValidUtf8(bytes)) {
        reading.encoding = ListEncoding::Utf8;
    } else {
        reading.encoding = ListEncoding::Gbk;
        utf8 = false;
    }

    // Each line gains at most one byte (LF becomes CR LF), so one reservation holds the result.
    std::size_t breaks = 0;
    for (char c : text)
        breaks += c == '\n' || c == '\r' || c == '\0';
    reading.lines.reserve(text.size() + breaks + 2);

    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of(kLineEnds, pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        ++lineNumber;
        pos = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++pos;

        line = trim(line, utf8);
        if (line.empty() || line.front() == '#')
            continue;
        if (!utf8 || isAscii(line)) {
            reading.lines.append(line);
        } else if (auto converted = runtime::Utf8ToGbk(line)) {
            reading.lines.append(*converted);
        } else {
            reading.refused.push_back({lineNumber, std::string(line)});
            continue;
        }
        reading.lines.append("\r\n");
        ++reading.lineCount;
    }
    return reading;
}

std::string_view ListEncodingName(ListEncoding encoding)
{
    switch (encoding) {
    case ListEncoding::Gbk:
        return "GBK";
    case ListEncoding::Utf8:
        return "UTF-8";
    case ListEncoding::Utf8WithMark:
        return "UTF-8 with byte-order mark";
    case ListEncoding::Utf16LittleEndian:
        return "UTF-16LE";
    case ListEncoding::Utf16BigEndian:
        return "UTF-16BE";
    }
    return "GBK";
}

} // namespace taotu::app
