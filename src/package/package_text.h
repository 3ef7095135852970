#pragma once

#include <string_view>

#include "runtime/clock.h"
#include "runtime/text.h"

// The text-encoding helpers of the package record: item pages hand the export texts in several
// encodings at once (a GBK page, a percent-escaped UTF-8 nick, a brand written as numeric
// character references), and the record is plain GBK.

namespace taotu::package
{

using runtime::ByteBlock;
using runtime::GbkText;

// The anchor tags of a description gone, their inner texts kept: every opening tag "<a ...>" that
// the text holds and every "</a>", exact and case-sensitive ("<A " stays).
GbkText RemoveHyperlinks(std::string_view description);

// year-month-day hour:minute:second, without leading zeros: 2014-3-5 9:7:2.
GbkText FormatTimeStamp(const runtime::LocalDateTime& when);

// A text made of numeric references only ("&#20320;&#22909;") as GBK. Text around the references
// is lost; a text without the start marker gives the empty text. A number is the one character of
// that code point, "?" when GBK cannot hold it; 0 gives nothing.
GbkText DecodeNumericEntities(std::string_view text, std::string_view start = "&#",
                              std::string_view end = ";");

// UTF-16LE units up to the first zero unit or the end as GBK; a character GBK cannot hold, or a
// surrogate without its partner, becomes "?".
GbkText WideToAnsi(std::string_view utf16le);

// "%" and two hexadecimal digits become that byte; any other "%" stays as it is. A decoded zero
// byte ends the result.
GbkText PercentDecode(std::string_view text);

// UTF-8 bytes up to the first zero byte as GBK; what GBK cannot hold, and what is no UTF-8,
// becomes "?".
GbkText Utf8ToAnsi(std::string_view utf8);

} // namespace taotu::package
