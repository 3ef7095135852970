#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"

// Turning the bytes of an address list (a file, standard input, an argument) into the list's
// lines. A list is read by its encoding: a byte-order mark names UTF-8 or UTF-16, otherwise text
// that is valid UTF-8 is UTF-8 and anything else is taken as GBK bytes. Every line is trimmed;
// blank lines and lines starting with "#" are dropped before the batch counts its lines.

namespace taotu::app
{

using runtime::GbkText;

enum class ListEncoding {
    Gbk,
    Utf8,
    Utf8WithMark,
    Utf16LittleEndian,
    Utf16BigEndian,
};

// A line that GBK cannot hold. It is left out by itself; the rest of the list runs.
struct RefusedListLine {
    std::size_t lineNumber = 0; // 1-based, counting every line of the source as an editor does
    std::string text;           // the line as read, in UTF-8, for the message
};

struct ListReading {
    GbkText lines;             // the kept lines, each followed by CR LF
    std::size_t lineCount = 0; // the number of kept lines
    std::vector<RefusedListLine> refused;
    ListEncoding encoding = ListEncoding::Gbk;
};

// Reads a whole list. A NUL byte ends a line, as LF, CR LF and a lone CR do; it never ends the
// list. The result holds each kept line once, so its size stays near the source's.
ListReading ReadList(std::string_view bytes);

// The name of an encoding for messages ("UTF-16LE", "GBK" ...).
std::string_view ListEncodingName(ListEncoding encoding);

} // namespace taotu::app
