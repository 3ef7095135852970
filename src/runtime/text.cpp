#include "runtime/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace taotu::runtime
{

namespace
{

bool isLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// Whether `pos` starts a character, given that `boundary` (<= pos) does. A byte below 0x80 is
// either a one-byte character or the trail of a pair, so the byte after it always starts a
// character; the run of lead-range bytes between that point and `pos` pairs up from its start.
// Looking back only to `boundary` keeps a whole scan linear as long as callers move `boundary`
// forward past every candidate they have judged.
bool startsCharacter(std::string_view t, size_t boundary, size_t pos)
{
    size_t runStart = pos;
    while (runStart > boundary && isLeadByte(t[runStart - 1]))
        --runStart;
    return (pos - runStart) % 2 == 0;
}

// Length of the character starting at `pos`, clipped at the end of t.
size_t charLength(std::string_view t, size_t pos)
{
    return (isLeadByte(t[pos]) && pos + 1 < t.size()) ? 2 : 1;
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

size_t findByte(std::string_view t, char c, size_t from)
{
    if (from >= t.size())
        return std::string_view::npos;
    const void* hit = std::memchr(t.data() + from, c, t.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - t.data())
               : std::string_view::npos;
}

// Position of the next occurrence of one byte, searched again only once the caller has moved past
// it; callers ask with positions that never decrease.
struct NextByte {
    size_t at = 0;
    bool known = false;

    void advance(std::string_view t, char c, size_t from)
    {
        if (!known || (at != std::string_view::npos && at < from)) {
            at = findByte(t, c, from);
            known = true;
        }
    }
};

// Finds occurrences of one sought text in t from left to right, character-stepped. Each call
// to next() continues from the position the caller says is the next character boundary, so a
// replacement or split resumes behind the occurrence it consumed.
class Scanner
{
  public:
    Scanner(std::string_view t, std::string_view sought, bool caseSensitive)
        : m_text(t), m_sought(sought),
          m_folding(!caseSensitive && std::any_of(sought.begin(), sought.end(), isAsciiLetter))
    {
        if (m_folding && isAsciiLetter(sought.front())) {
            m_firstLower = asciiLower(sought.front());
            m_firstUpper = static_cast<char>(m_firstLower - 'a' + 'A');
        }
    }

    // First occurrence at or after `from`, which must start a character; npos when none.
    size_t next(size_t from)
    {
        size_t boundary = from;
        size_t searchFrom = from;
        while (true) {
            const size_t candidate = m_folding ? nextFolded(searchFrom) : nextExact(searchFrom);
            if (candidate == std::string_view::npos)
                return candidate;
            if (startsCharacter(m_text, boundary, candidate))
                return candidate;
            // The candidate is the trail byte of a pair, so the byte after it starts a character.
            boundary = candidate + 1;
            searchFrom = candidate + 1;
        }
    }

  private:
    // The library find costs nothing to set up and is quickest over the short stretches between
    // frequent delimiters; memmem pays a little per call but keeps long scans fast and linear
    // whatever the text. The window's last m-1 bytes are searched again by memmem, so an
    // occurrence that straddles the window's end is still found.
    size_t nextExact(size_t from) const
    {
        static constexpr size_t kWindow = 4096;
        if (from >= m_text.size() || m_text.size() - from < m_sought.size())
            return std::string_view::npos;
        const size_t inWindow = m_text.substr(from, kWindow).find(m_sought);
        if (inWindow != std::string_view::npos)
            return from + inWindow;
        if (m_text.size() - from <= kWindow)
            return std::string_view::npos;
        const size_t rest = from + kWindow - (m_sought.size() - 1);
#ifdef _WIN32
        // The Windows C library has no memmem.
        return m_text.find(m_sought, rest);
#else
        const void* hit =
            memmem(m_text.data() + rest, m_text.size() - rest, m_sought.data(), m_sought.size());
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - m_text.data())
                   : std::string_view::npos;
#endif
    }

    // Candidates come from a byte search for the first sought byte (both cases of it when it is a
    // letter); each is then compared character by character, folding only one-byte letters so
    // that the trail byte of a pair is always compared exactly.
    size_t nextFolded(size_t from)
    {
        if (m_text.size() < m_sought.size())
            return std::string_view::npos;
        const size_t last = m_text.size() - m_sought.size();
        for (size_t pos = from; pos <= last;) {
            const size_t candidate = nextFirstByte(pos);
            if (candidate == std::string_view::npos || candidate > last)
                return std::string_view::npos;
            if (matchesFolded(candidate))
                return candidate;
            pos = candidate + 1;
        }
        return std::string_view::npos;
    }

    size_t nextFirstByte(size_t from)
    {
        if (m_firstLower == 0)
            return findByte(m_text, m_sought.front(), from);
        // The next hit of each case is remembered, so the text is searched once per case in all.
        m_nextLower.advance(m_text, m_firstLower, from);
        m_nextUpper.advance(m_text, m_firstUpper, from);
        return std::min(m_nextLower.at, m_nextUpper.at);
    }

    bool matchesFolded(size_t at) const
    {
        for (size_t i = 0; i < m_sought.size(); ++i) {
            const char s = m_sought[i];
            const char c = m_text[at + i];
            if (isLeadByte(s)) {
                const size_t pairEnd = std::min(i + 2, m_sought.size());
                if (std::memcmp(m_sought.data() + i, m_text.data() + at + i, pairEnd - i) != 0)
                    return false;
                i = pairEnd - 1;
            } else if (asciiLower(s) != asciiLower(c)) {
                return false;
            }
        }
        return true;
    }

    std::string_view m_text;
    std::string_view m_sought;
    bool m_folding;
    char m_firstLower = 0;
    char m_firstUpper = 0;
    NextByte m_nextLower;
    NextByte m_nextUpper;
};

// Full-width forms read as their ASCII counterparts, for the number readers.
std::string halfWidth(std::string_view t)
{
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        const size_t len = charLength(t, i);
        const auto lead = static_cast<unsigned char>(t[i]);
        const auto trail = len == 2 ? static_cast<unsigned char>(t[i + 1]) : 0;
        if (len == 2 && lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)
            out.push_back(static_cast<char>(trail - 0x80));
        else if (len == 2 && lead == 0xA1 && trail == 0xA1)
            out.push_back(' ');
        else
            out.append(t.substr(i, len));
        i += len;
    }
    return out;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips leading white space and an optional sign; returns whether the number is negative.
bool skipToDigits(std::string_view s, size_t& pos)
{
    while (pos < s.size() && isSpace(s[pos]))
        ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    return negative;
}

} // namespace

int TxtLength(std::string_view t)
{
    return static_cast<int>(t.size());
}

GbkText TxtLeft(std::string_view t, int n)
{
    if (n <= 0)
        return {};
    return GbkText(t.substr(0, static_cast<size_t>(n)));
}

GbkText TxtRight(std::string_view t, int n)
{
    if (n <= 0)
        return {};
    const size_t count = std::min(t.size(), static_cast<size_t>(n));
    return GbkText(t.substr(t.size() - count));
}

GbkText TxtMid(std::string_view t, int start, int n)
{
    if (start < 1 || n <= 0 || static_cast<size_t>(start) > t.size())
        return {};
    return GbkText(t.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

int TxtFind(std::string_view t, std::string_view sought)
{
    if (t.empty())
        return -1;
    if (sought.empty())
        return 1;
    const size_t at = Scanner(t, sought, true).next(0);
    return at == std::string_view::npos ? -1 : static_cast<int>(at) + 1;
}

GbkText TxtReplace(std::string_view t, std::string_view sought, std::string_view replacement,
                   bool caseSensitive)
{
    if (t.empty() || sought.empty())
        return GbkText(t);
    Scanner scanner(t, sought, caseSensitive);
    size_t at = scanner.next(0);
    if (at == std::string_view::npos)
        return GbkText(t);
    GbkText out;
    out.reserve(t.size() + (replacement.size() > sought.size() ? t.size() / 8 : 0));
    size_t copied = 0;
    for (; at != std::string_view::npos; at = scanner.next(copied)) {
        out.append(t.data() + copied, at - copied);
        out.append(replacement);
        copied = at + sought.size();
    }
    out.append(t.data() + copied, t.size() - copied);
    return out;
}

TextList TxtSplit(std::string_view t, std::string_view delimiter)
{
    TextList pieces;
    if (t.empty())
        return pieces;
    if (delimiter.empty()) {
        pieces.emplace_back(t);
        return pieces;
    }
    Scanner scanner(t, delimiter, true);
    size_t start = 0;
    for (size_t at = scanner.next(0); at != std::string_view::npos; at = scanner.next(start)) {
        pieces.emplace_back(t.substr(start, at - start));
        start = at + delimiter.size();
    }
    if (start < t.size())
        pieces.emplace_back(t.substr(start));
    return pieces;
}

std::optional<GbkText> TextBetween(std::string_view t, std::string_view start,
                                   std::string_view stop)
{
    const int at = TxtFind(t, start);
    if (start.empty() || at < 1)
        return std::nullopt;
    std::string_view piece = t.substr(static_cast<size_t>(at - 1) + start.size());
    // The split this mirrors resumes behind the start it consumed, at a character boundary.
    if (const int next = TxtFind(piece, start); next >= 1)
        piece = piece.substr(0, static_cast<size_t>(next - 1));
    if (piece.empty())
        return std::nullopt;
    if (stop.empty())
        return GbkText(piece);
    const int end = TxtFind(piece, stop);
    return GbkText(end >= 1 ? piece.substr(0, static_cast<size_t>(end - 1)) : piece);
}

GbkText lastAddressPart(std::string_view address)
{
    TextList pieces = TxtSplit(address, "/");
    return pieces.empty() ? GbkText() : pieces.back();
}

GbkText TxtTrim(std::string_view t)
{
    auto blankAt = [&](size_t i, size_t len) {
        return (len == 1 && t[i] == ' ') || (len == 2 && static_cast<unsigned char>(t[i]) == 0xA1 &&
                                             static_cast<unsigned char>(t[i + 1]) == 0xA1);
    };
    size_t begin = 0;
    while (begin < t.size() && blankAt(begin, charLength(t, begin)))
        begin += charLength(t, begin);
    // The end is found walking forward, so a trailing A1 A1 that straddles two characters is
    // never taken for a full-width space.
    size_t end = begin;
    for (size_t i = begin; i < t.size();) {
        const size_t len = charLength(t, i);
        if (!blankAt(i, len))
            end = i + len;
        i += len;
    }
    return GbkText(t.substr(begin, end - begin));
}

GbkText TxtEscapeControls(std::string_view t)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    GbkText out;
    out.reserve(t.size());
    for (char c : t) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out.append("\\x");
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

GbkText TxtUpper(std::string_view t)
{
    GbkText out(t);
    for (size_t i = 0; i < out.size(); i += charLength(out, i)) {
        if (out[i] >= 'a' && out[i] <= 'z')
            out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    return out;
}

bool TxtEqual(std::string_view a, std::string_view b)
{
    return a == b;
}

double TxtToReal(std::string_view t)
{
    const std::string s = halfWidth(t);
    size_t pos = 0;
    const bool negative = skipToDigits(s, pos);
    const size_t mantissaStart = pos;
    size_t digits = 0;
    while (pos < s.size() && isDigit(s[pos])) {
        ++pos;
        ++digits;
    }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && isDigit(s[pos])) {
            ++pos;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    size_t end = pos;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        size_t exponent = pos + 1;
        if (exponent < s.size() && (s[exponent] == '+' || s[exponent] == '-'))
            ++exponent;
        if (exponent < s.size() && isDigit(s[exponent])) {
            while (exponent < s.size() && isDigit(s[exponent]))
                ++exponent;
            end = exponent;
        }
    }
    // The C locale keeps the decimal point a point whatever locale the process has set; the
    // prefix handed over holds nothing but the digits, point and exponent checked above.
    const std::string number = s.substr(mantissaStart, end - mantissaStart);
#ifdef _WIN32
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    const double value = _strtod_l(number.c_str(), nullptr, cLocale);
#else
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t());
    const double value = strtod_l(number.c_str(), nullptr, cLocale);
#endif
    return negative ? -value : value;
}

// Values beyond the 32-bit range saturate at its ends, so an absurdly long digit run reads as the
// largest number rather than wrapping to an unrelated one.
int32_t TxtToInt(std::string_view t)
{
    const std::string s = halfWidth(t);
    size_t pos = 0;
    const bool negative = skipToDigits(s, pos);
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; pos < s.size() && isDigit(s[pos]); ++pos)
        magnitude = std::min(limit, magnitude * 10 + (s[pos] - '0'));
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

GbkText IntToTxt(int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return GbkText(buffer, result.ptr);
}

// to_chars with general format and a precision is defined as printf's "%.13g" in the C locale,
// which keeps the decimal point a point under any process locale.
GbkText RealToTxt(double value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    return GbkText(buffer, result.ptr);
}

// A low byte of zero also gives the empty text: a text never holds a zero byte.
GbkText TxtFromCode(int code)
{
    const char byte = static_cast<char>(code & 0xFF);
    return byte == 0 ? GbkText() : GbkText(1, byte);
}

int TxtCodeAt(std::string_view t)
{
    return t.empty() ? 0 : static_cast<int>(static_cast<signed char>(t.front()));
}

GbkText TxtSpaces(int n)
{
    return n < 1 ? GbkText() : GbkText(static_cast<size_t>(n), ' ');
}

ByteBlock BinFromTxt(std::string_view t)
{
    return ByteBlock(t);
}

GbkText BinToTxt(std::string_view b)
{
    return GbkText(b.substr(0, b.find('\0')));
}

ByteBlock BinFromInt(int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    ByteBlock out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

int BinLength(std::string_view b)
{
    return static_cast<int>(b.size());
}

ByteBlock BinRight(std::string_view b, int n)
{
    return TxtRight(b, n);
}

bool BinEqual(std::string_view a, std::string_view b, int n)
{
    if (n <= 0)
        return true;
    const auto count = static_cast<size_t>(n);
    if (a.size() < count || b.size() < count)
        return false;
    return std::memcmp(a.data(), b.data(), count) == 0;
}

ByteBlock BinZeros(int n)
{
    return n <= 0 ? ByteBlock() : ByteBlock(static_cast<size_t>(n), '\0');
}

int32_t BinReadInt(std::string_view b)
{
    uint32_t bits = 0;
    for (size_t i = 0; i < 4 && i < b.size(); ++i)
        bits |= static_cast<uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    return static_cast<int32_t>(bits);
}

double RealModulo(double a, double b)
{
    return a - b * std::trunc(a / b);
}

// A value such as 2.9999999999995 is an integer that arithmetic has nudged down; it is taken as
// that integer before rounding down, while an honest fraction keeps its floor.
double RealFloor(double x)
{
    const double whole = std::trunc(x);
    if (std::fabs(x - whole) > 0.999999999999)
        x = whole + (x > 0 ? 1.0 : -1.0);
    return std::floor(x);
}

void TxtBuffer::Append(std::string_view t)
{
    m_bytes.append(t);
}

GbkText TxtBuffer::ReadBack() const
{
    const std::string_view all(m_bytes);
    NextByte zero;
    NextByte endOfFile;
    size_t boundary = 0;
    while (boundary < all.size()) {
        zero.advance(all, '\0', boundary);
        endOfFile.advance(all, '\x1A', boundary);
        const size_t candidate = std::min(zero.at, endOfFile.at);
        if (candidate == std::string_view::npos)
            break;
        if (startsCharacter(all, boundary, candidate))
            return GbkText(all.substr(0, candidate));
        boundary = candidate + 1;
    }
    return GbkText(all);
}

} // namespace taotu::runtime
