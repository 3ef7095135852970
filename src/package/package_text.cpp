/*
 * Brings texts of several encodings into the plain GBK of the package record and strips links from
 * descriptions. The decoders for numeric references and for UTF-16 gather the whole text as UTF-8
 * and convert it once at the end, so both treat characters GBK lacks alike. Percent decoding
 * yields bytes and leaves their encoding alone, so an escaped UTF-8 text needs Utf8ToAnsi
 * afterwards. The functions share no state.
 */
#include "package/package_text.h"

#include "runtime/encoding.h"

namespace taotu::package
{

using namespace runtime;

GbkText RemoveHyperlinks(std::string_view description)
{
    GbkText t(description);
    const TextList pieces = TxtSplit(description, "<a ");
    // Piece 0 is the text before the first tag. For "<a href=x>Shop</a>" piece 1 is
    // "href=x>Shop</a>", the part before ">" is "href=x", and the rebuilt "<a href=x>" is removed
    // wherever it stands, so a repeated tag finds nothing left.
    for (size_t i = 1; i < pieces.size(); ++i) {
        // "<a " right after "<a " leaves nothing to name a tag by.
        if (pieces[i].empty())
            continue;
        const TextList inner = TxtSplit(pieces[i], ">");
        const GbkText tag = TxtJoin("<a ", inner.empty() ? GbkText() : inner.front(), ">");
        t = TxtReplace(t, tag, "");
    }
    return TxtReplace(t, "</a>", "");
}

GbkText FormatTimeStamp(const LocalDateTime& when)
{
    return TxtJoin(IntToTxt(when.year), "-", IntToTxt(when.month), "-", IntToTxt(when.day), " ",
                   IntToTxt(when.hour), ":", IntToTxt(when.minute), ":", IntToTxt(when.second));
}

GbkText DecodeNumericEntities(std::string_view text, std::string_view start, std::string_view end)
{
    if (text.empty() || TxtFind(text, start) < 1)
        return {};
    std::string utf8;
    // "&#20320;&#22909;" becomes "20320;22909;" here and is then cut at each ";" into its numbers.
    for (const GbkText& piece : TxtSplit(TxtReplace(text, start, ""), end)) {
        const int32_t code = TxtToInt(piece);
        if (code == 0)
            continue;
        // A negative number names no character; CodePointToUtf8 gives U+FFFD for it, hence "?".
        utf8 += CodePointToUtf8(code < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(code));
    }
    return Utf8ToGbkReplacing(utf8).text;
}

GbkText WideToAnsi(std::string_view utf16le)
{
    std::string utf8;
    // A single byte left over at the end forms no unit and is ignored.
    for (size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        const auto unitAt = [&](size_t at) {
            return static_cast<uint32_t>(static_cast<unsigned char>(utf16le[at]) |
                                         static_cast<unsigned char>(utf16le[at + 1]) << 8);
        };
        const uint32_t unit = unitAt(i);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < utf16le.size()) {
            const uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                // step passes the low unit, which would otherwise be read again as a lone
                // surrogate.
                utf8 += CodePointToUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate becomes U+FFFD, which GBK lacks, hence "?".
        utf8 += CodePointToUtf8(unit);
    }
    return Utf8ToGbkReplacing(utf8).text;
}

namespace
{

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

GbkText PercentDecode(std::string_view text)
{
    ByteBlock out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        // Both digits must lie inside the text, so a "%" among the last two bytes is copied.
        // Decoded bytes are not scanned again: "%2541" gives "%41".
        if (text[pos] == '%' && pos + 2 < text.size() && hexValue(text[pos + 1]) >= 0 &&
            hexValue(text[pos + 2]) >= 0) {
            out.push_back(
                static_cast<char>(hexValue(text[pos + 1]) * 16 + hexValue(text[pos + 2])));
            pos += 3;
        } else {
            out.push_back(text[pos]);
            ++pos;
        }
    }
    return BinToTxt(out);
}

GbkText Utf8ToAnsi(std::string_view utf8)
{
    return Utf8ToGbkReplacing(BinToTxt(utf8)).text;
}

} // namespace taotu::package
