#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text, byte and number primitives over GBK byte strings.
//
// Every page, address, path and record is a GBK byte string. A byte of value 0x80 or above starts
// a two-byte character together with the byte that follows it, whatever that byte is; operations
// called "character-stepped" try candidate positions one character at a time, so a match never
// begins on the second byte of a two-byte character. Positions are 1-based and count bytes.

namespace taotu::runtime
{

using GbkText = std::string;           // GBK bytes, no zero bytes; empty and absent are one value
using ByteBlock = std::string;         // any bytes, zeros included
using Utf8Text = std::string;          // UTF-8 text: the edges (terminal, files, widgets, JSON)
using TextList = std::vector<GbkText>; // items numbered from 1 in the domain, index 0 here

// Number of bytes.
int TxtLength(std::string_view t);
// First / last min(n, length) bytes; empty when n <= 0. May cut a two-byte character.
GbkText TxtLeft(std::string_view t, int n);
GbkText TxtRight(std::string_view t, int n);
// n bytes from 1-based start, clipped at the end; empty when start < 1, start > length or n <= 0.
GbkText TxtMid(std::string_view t, int start, int n);
// 1-based position of the first occurrence, character-stepped; -1 when absent. An empty sought
// text gives 1 in a non-empty t and -1 in an empty t.
int TxtFind(std::string_view t, std::string_view sought);
// Every occurrence replaced, left to right, character-stepped, without overlap; inserted text is
// never rescanned. caseSensitive false compares ASCII letters without regard to case. An empty t
// or sought gives t unchanged.
GbkText TxtReplace(std::string_view t, std::string_view sought, std::string_view replacement,
                   bool caseSensitive = true);
// Pieces between occurrences of delimiter (character-stepped). Empty leading and middle pieces
// are kept, a delimiter at the very end adds no trailing piece, an empty t gives no items and an
// empty delimiter gives t as the only item.
TextList TxtSplit(std::string_view t, std::string_view delimiter);
// The text after the first start up to the first stop after it, cut short at the next start when
// no stop comes first. Absent when start is missing or nothing follows it before its next
// occurrence or the end; present and possibly empty otherwise. One scan, no copy of t.
std::optional<GbkText> TextBetween(std::string_view t, std::string_view start,
                                   std::string_view stop);
// The text after the last "/"; an address ending in "/" gives the piece before that "/", an
// address without "/" gives itself.
GbkText lastAddressPart(std::string_view address);
// Without leading and trailing ASCII spaces and full-width spaces (A1 A1); tabs, CR, LF stay.
GbkText TxtTrim(std::string_view t);
// ASCII a-z to A-Z; both bytes of every two-byte character untouched.
GbkText TxtUpper(std::string_view t);
bool TxtEqual(std::string_view a, std::string_view b);

// Concatenation of any number of texts.
template <typename... Parts> GbkText TxtJoin(const Parts&... parts)
{
    GbkText out;
    out.reserve((std::string_view(parts).size() + ... + 0));
    (out.append(std::string_view(parts)), ...);
    return out;
}

// Leading number after full-width forms (A3 A1..A3 FE, A1 A1) are read as ASCII: white space
// skipped, optional sign, digits (the real also point, fraction, exponent); 0 without a number.
double TxtToReal(std::string_view t);
int32_t TxtToInt(std::string_view t);
// Decimal digits, minus sign before negatives.
GbkText IntToTxt(int64_t value);
// "%.13g".
GbkText RealToTxt(double value);
// One-byte text of the low byte of code; code 0 gives the empty text.
GbkText TxtFromCode(int code);
// First byte as a signed 8-bit value; 0 for the empty text.
int TxtCodeAt(std::string_view t);
// n ASCII spaces; empty when n < 1.
GbkText TxtSpaces(int n);
// Every control byte (below 0x20, and 0x7F) written as "\x" and two upper-case hex digits, so that
// text from a page can be shown on a terminal without moving the cursor, clearing the screen or
// setting the window title. No GBK character holds such a byte, so the rest stays as it is.
GbkText TxtEscapeControls(std::string_view t);

// Bytes of t, no terminator.
ByteBlock BinFromTxt(std::string_view t);
// Bytes of b up to, not including, the first zero byte.
GbkText BinToTxt(std::string_view b);
// 4 bytes, least significant first.
ByteBlock BinFromInt(int32_t value);
int BinLength(std::string_view b);
// Last min(n, length) bytes; empty when n <= 0.
ByteBlock BinRight(std::string_view b, int n);
// Equality of the first n bytes (false when either block is shorter than n).
bool BinEqual(std::string_view a, std::string_view b, int n);
ByteBlock BinZeros(int n);
// 32-bit integer stored least significant byte first; missing bytes count as zero.
int32_t BinReadInt(std::string_view b);

// a - b * trunc(a / b): the sign follows a.
double RealModulo(double a, double b);
// Greatest integer not above x, after moving x to the neighbouring integer away from zero when its
// fractional part exceeds 0.999999999999 in magnitude.
double RealFloor(double x);

// In-memory text accumulator.
class TxtBuffer
{
  public:
    void Append(std::string_view t);
    // Everything appended, cut before the first byte 0 or 0x1A that is not the second byte of a
    // two-byte character.
    GbkText ReadBack() const;

  private:
    std::string m_bytes;
};

} // namespace taotu::runtime
