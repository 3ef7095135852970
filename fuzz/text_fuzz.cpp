// The text primitives against a plain, obviously correct reference: one character at a time,
// where a byte of 0x80 or above starts a two-byte character with whatever byte follows it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "runtime/text.h"

using namespace taotu::runtime;

namespace
{

// The cast matters where char is signed: there a byte such as 0x81 is negative and would compare
// below 0x80.
bool isLead(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// A lead byte that ends the text counts as one, so a step from any pos inside t never goes past
// t.size(). Needs pos < t.size().
size_t charLength(std::string_view t, size_t pos)
{
    return isLead(t[pos]) && pos + 1 < t.size() ? 2 : 1;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether sought stands at pos; without case, only one-byte letters of sought are folded.
bool matchesAt(std::string_view t, size_t pos, std::string_view sought, bool caseSensitive)
{
    // Needs pos <= t.size(), or the unsigned subtraction wraps. It also keeps every t[pos + i]
    // below inside the text.
    if (t.size() - pos < sought.size())
        return false;
    for (size_t i = 0; i < sought.size(); ++i) {
        // A two-byte character is compared exactly even without case: sought 81 41 does not match
        // 81 61, though 41 and 61 are "A" and "a". A lead byte that ends sought is compared alone,
        // so it can match the first half of a character in t.
        if (isLead(sought[i])) {
            if (t[pos + i] != sought[i] ||
                (i + 1 < sought.size() && t[pos + i + 1] != sought[i + 1]))
                return false;
            ++i;
        } else if (caseSensitive ? t[pos + i] != sought[i]
                                 : lower(t[pos + i]) != lower(sought[i])) {
            return false;
        }
    }
    return true;
}

// Positions count from 1. The empty text is tested first, so an empty sought gives -1 there and 1
// in any other text.
int referenceFind(std::string_view t, std::string_view sought)
{
    if (t.empty())
        return -1;
    if (sought.empty())
        return 1;
    // Stepping by characters skips second bytes: in 81 22 22 the sought 22 is found at 3, not at
    // 2.
    for (size_t pos = 0; pos < t.size(); pos += charLength(t, pos))
        if (matchesAt(t, pos, sought, true))
            return static_cast<int>(pos) + 1;
    return -1;
}

std::string referenceReplace(std::string_view t, std::string_view sought,
                             std::string_view replacement, bool caseSensitive)
{
    // An empty sought would match everywhere and move pos by nothing, so the loop would never end.
    if (t.empty() || sought.empty())
        return std::string(t);
    std::string out;
    for (size_t pos = 0; pos < t.size();) {
        if (matchesAt(t, pos, sought, caseSensitive)) {
            out.append(replacement);
            pos += sought.size();
        } else {
            const size_t len = charLength(t, pos);
            out.append(t.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

// A delimiter at the start or two in a row give empty pieces, one at the end gives none: ",a,,"
// split at "," is "", "a", "".
TextList referenceSplit(std::string_view t, std::string_view delimiter)
{
    TextList pieces;
    if (t.empty())
        return pieces;
    if (delimiter.empty())
        return {std::string(t)};
    size_t start = 0;
    for (size_t pos = 0; pos < t.size();) {
        if (matchesAt(t, pos, delimiter, true)) {
            pieces.emplace_back(t.substr(start, pos - start));
            pos += delimiter.size();
            start = pos;
        } else {
            pos += charLength(t, pos);
        }
    }
    if (start < t.size())
        pieces.emplace_back(t.substr(start));
    return pieces;
}

std::string referenceUpper(std::string_view t)
{
    std::string out;
    for (size_t pos = 0; pos < t.size();) {
        const size_t len = charLength(t, pos);
        // The length test keeps the second byte of a two-byte character as it is, even when it
        // equals a small letter.
        if (len == 1 && t[pos] >= 'a' && t[pos] <= 'z')
            out.push_back(static_cast<char>(t[pos] - 'a' + 'A'));
        else
            out.append(t.substr(pos, len));
        pos += len;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Two length bytes cut the input into the sought text, the replacement and the text.
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    // Lengths run from 0 to 7, and substr cuts them to what is left, so remove_prefix never takes
    // too much.
    const std::string_view sought = rest.substr(0, data[0] % 8);
    rest.remove_prefix(sought.size());
    const std::string_view replacement = rest.substr(0, data[1] % 8);
    rest.remove_prefix(replacement.size());
    const std::string_view t = rest;

    TAOTU_FUZZ_CHECK(TxtFind(t, sought) == referenceFind(t, sought));
    TAOTU_FUZZ_CHECK(TxtReplace(t, sought, replacement) ==
                     referenceReplace(t, sought, replacement, true));
    TAOTU_FUZZ_CHECK(TxtReplace(t, sought, replacement, false) ==
                     referenceReplace(t, sought, replacement, false));
    TAOTU_FUZZ_CHECK(TxtSplit(t, sought) == referenceSplit(t, sought));
    TAOTU_FUZZ_CHECK(TxtUpper(t) == referenceUpper(t));

    // Cutting and joining: the pieces of a split, joined by the delimiter, give the text back
    // (a delimiter at the very end left no piece of its own).
    const TextList pieces = TxtSplit(t, sought);
    if (!sought.empty() && !pieces.empty()) {
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i)
            joined += (i ? std::string(sought) : std::string()) + pieces[i];
        // "a,b," splits into "a" and "b", which join to "a,b"; the second comparison adds the lost
        // delimiter.
        TAOTU_FUZZ_CHECK(joined == t || joined + std::string(sought) == t);
    }

    // Runs from -8 to 55, so counts below zero, zero and past the end of a short text all occur.
    const int n = data[0] % 64 - 8;
    const int length = static_cast<int>(t.size());
    TAOTU_FUZZ_CHECK(TxtLeft(t, n) == (n <= 0 ? std::string() : std::string(t.substr(0, n))));
    // Without the min, a count above the length would make the offset negative: 3 bytes and n = 5
    // must give the whole text.
    TAOTU_FUZZ_CHECK(
        TxtRight(t, n) ==
        (n <= 0 ? std::string() : std::string(t.substr(length - std::min(n, length)))));
    const int start = data[1] % 64 - 8;
    // start counts from 1: start 2 and n 3 on "abcdef" give "bcd". The range tests come first
    // because substr throws on an offset past the end.
    const std::string mid =
        start < 1 || n <= 0 || start > length ? std::string() : std::string(t.substr(start - 1, n));
    TAOTU_FUZZ_CHECK(TxtMid(t, start, n) == mid);

    const std::string trimmed = TxtTrim(t);
    TAOTU_FUZZ_CHECK(t.find(trimmed) != std::string_view::npos);
    TAOTU_FUZZ_CHECK(TxtTrim(trimmed) == trimmed);
    // With no zero byte find gives npos, and substr then keeps the whole text.
    TAOTU_FUZZ_CHECK(BinToTxt(t) == std::string(t.substr(0, t.find('\0'))));
    return 0;
}
