#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/text.h"

// Conversions at the edges (terminal, command line, file names, widgets) and of UCS-2 files.

namespace taotu::runtime
{

// GBK bytes to UTF-8; nullopt when the bytes are not valid GBK.
std::optional<Utf8Text> GbkToUtf8(std::string_view gbk);
// UTF-8 to GBK; nullopt when the text is not valid UTF-8 or holds a character GBK lacks.
std::optional<GbkText> Utf8ToGbk(std::string_view utf8);
// GBK to UTF-8 for display: bytes that do not convert are shown as U+FFFD instead of failing.
Utf8Text GbkToUtf8Lossy(std::string_view gbk);

// A conversion to GBK that puts "?" in place of what GBK cannot hold, and says whether it did.
struct ReplacedGbk {
    GbkText text;
    bool replaced = false;
};
// UTF-8 to GBK: a character GBK lacks, and each byte that starts no valid UTF-8 sequence, become
// "?". Nothing is dropped silently and the result never fails.
ReplacedGbk Utf8ToGbkReplacing(std::string_view utf8);
// The length of the well-formed UTF-8 sequence at the start of text (no overlong form, no
// surrogate, nothing above U+10FFFF); 0 when there is none, text empty included.
std::size_t Utf8SequenceLength(std::string_view text);
// The code point of the well-formed UTF-8 sequence at the start of text; none when there is none.
std::optional<char32_t> Utf8CodePoint(std::string_view text);
// One Unicode code point as UTF-8; a surrogate or a value above 10FFFF gives U+FFFD.
Utf8Text CodePointToUtf8(uint32_t codePoint);
// 16-bit units read as Ucs2BytesToGbk reads them (byte-order marks included), a high surrogate
// followed by a low one taken as one character, and converted with Utf8ToGbkReplacing. nullopt
// for an odd length or a surrogate without its partner: such bytes are no UTF-16 text at all.
std::optional<ReplacedGbk> Utf16BytesToGbkReplacing(std::string_view bytes);

// 16-bit units, big-endian by default, to GBK. FEFF is dropped; FFFE is dropped and switches to
// little-endian (at each occurrence). A unit in D800-DFFF, a character GBK cannot represent or an
// odd final byte makes the whole result empty.
GbkText Ucs2BytesToGbk(std::string_view bytes);

} // namespace taotu::runtime

namespace taotu::runtime
{

// What bytes declare of their character set, lower-case: a byte-order mark first, then the
// charset of an HTTP Content-Type, then a <meta charset> or <meta http-equiv> near the top; empty
// when nothing is declared.
std::string CharsetDeclaration(std::string_view bytes, std::string_view contentType);

// The character set a page, description or style sheet is read in, lower-case: its declaration
// (a <meta> naming GBK over bytes that read as UTF-8, as a browser saves a page, counts as
// UTF-8); without one, the inherited charset (that of the page that loads it) when given; else
// "utf-8" for bytes that read as UTF-8 on their own evidence, else "gbk". A short text whose few
// non-ASCII bytes happen to be valid UTF-8 is no such evidence.
std::string DeclaredCharset(std::string_view bytes, std::string_view contentType,
                            std::string_view inheritedCharset = {});

// The bytes as GBK text, decoded by their charset (as DeclaredCharset finds it) and converted
// once. A character GBK cannot hold becomes "?" in the text; inside an address it becomes its
// percent-encoded UTF-8, so the address still names the same resource. A charset iconv does not
// know is read as GBK.
GbkText PageBytesToGbk(std::string_view bytes, std::string_view contentType,
                       std::string_view inheritedCharset = {});
// The same bytes as UTF-8, decoded by the same charset, for what is read as UTF-8 (a page's JSON
// data object) without a round trip through GBK.
Utf8Text PageBytesToUtf8(std::string_view bytes, std::string_view contentType,
                         std::string_view inheritedCharset = {});

} // namespace taotu::runtime
