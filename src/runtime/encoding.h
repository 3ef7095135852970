#pragma once

#include <optional>
#include <string_view>

#include "runtime/text.h"

// Conversions at the edges (terminal, command line, file names, widgets) and of UCS-2 files.

namespace taotu::runtime
{

// GBK bytes to UTF-8; nullopt when the bytes are not valid GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);
// UTF-8 to GBK; nullopt when the text is not valid UTF-8 or holds a character GBK lacks.
std::optional<GbkText> Utf8ToGbk(std::string_view utf8);
// GBK to UTF-8 for display: bytes that do not convert are shown as U+FFFD instead of failing.
std::string GbkToUtf8Lossy(std::string_view gbk);

// 16-bit units, big-endian by default, to GBK. FEFF is dropped; FFFE is dropped and switches to
// little-endian (at each occurrence). A unit in D800-DFFF, a character GBK cannot represent or an
// odd final byte makes the whole result empty.
ByteBlock Ucs2BytesToGbk(std::string_view bytes);

} // namespace taotu::runtime
