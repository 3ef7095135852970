#include "runtime/charset_converter.h"
#include "runtime/encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>
#include <windows.h>

// Windows converts through UTF-16 with the code-page functions. UTF-8 and UTF-16 are read and
// written here rather than by the system, so that their strictness (no overlong forms, no lone
// surrogates) is exactly that of every other system; the national code pages are the system's.

namespace taotu::runtime
{

namespace
{

constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;
constexpr UINT kGbk = 936;
constexpr UINT kGb18030 = 54936;

std::optional<UINT> codePageOf(std::string_view name)
{
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    struct Row {
        std::string_view name;
        UINT codePage;
    };
    static constexpr Row kRows[] = {
        {"utf-8", CP_UTF8},     {"utf8", CP_UTF8},      {"gbk", kGbk},
        {"gb2312", kGbk},       {"cp936", kGbk},        {"x-gbk", kGbk},
        {"euc-cn", kGbk},       {"gb_2312-80", kGbk},   {"gb18030", kGb18030},
        {"big5", 950},          {"big5-hkscs", 950},    {"cp950", 950},
        {"shift_jis", 932},     {"sjis", 932},          {"windows-31j", 932},
        {"euc-jp", 20932},      {"euc-kr", 949},        {"ks_c_5601-1987", 949},
        {"iso-8859-1", 28591},  {"latin1", 28591},      {"iso-8859-2", 28592},
        {"iso-8859-5", 28595},  {"iso-8859-15", 28605}, {"us-ascii", 20127},
        {"ascii", 20127},       {"koi8-r", 20866},      {"windows-1250", 1250},
        {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"windows-1256", 1256}, {"utf-16le", kUtf16Le},
        {"utf-16be", kUtf16Be}, {"utf-16", kUtf16Be},
    };
    for (const Row& row : kRows)
        if (row.name == lower)
            return row.codePage;
    return std::nullopt;
}

// Bytes of the character at the start of `in` in the code page (at least 1, at most in.size()).
std::size_t characterLength(UINT codePage, std::string_view in)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    std::size_t length = 1;
    if (codePage == CP_UTF8) {
        const unsigned char lead = b(0);
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    } else if (codePage == kUtf16Le || codePage == kUtf16Be) {
        length = 2;
        if (in.size() >= 2) {
            const unsigned unit = codePage == kUtf16Le ? (b(1) << 8 | b(0)) : (b(0) << 8 | b(1));
            if (unit >= 0xD800 && unit <= 0xDBFF)
                length = 4;
        }
    } else if (codePage == kGb18030 && in.size() >= 2 && b(0) >= 0x81 && b(1) >= 0x30 &&
               b(1) <= 0x39) {
        length = 4;
    } else if (IsDBCSLeadByteEx(codePage, b(0))) {
        length = 2;
    }
    return std::min(length, in.size());
}

// Code page 936 is GBK plus its user-defined areas, which it maps to the private-use characters
// E000-F8FF; GBK proper, as iconv reads it, has none. Without them the two agree on every
// character both ways.
bool holdsPrivateUse(const std::wstring& wide)
{
    return std::any_of(wide.begin(), wide.end(), [](wchar_t unit) {
        return static_cast<unsigned>(unit) >= 0xE000 && static_cast<unsigned>(unit) <= 0xF8FF;
    });
}

class CodePageConverter final : public CharsetConverter
{
  public:
    CodePageConverter(UINT to, UINT from) : m_to(to), m_from(from) {}

    std::size_t convert(std::string_view in, std::string& out) override
    {
        if (std::optional<std::string> whole = convertClean(in)) {
            out += *whole;
            return in.size();
        }
        // Character boundaries, then the longest clean prefix by halving: a prefix of a clean
        // text is clean, as none of these code pages carries state across characters.
        std::vector<std::size_t> ends;
        for (std::size_t at = 0; at < in.size();) {
            at += characterLength(m_from, in.substr(at));
            ends.push_back(at);
        }
        std::size_t good = 0;          // characters known to convert
        std::size_t bad = ends.size(); // characters known not to
        while (bad - good > 1) {
            const std::size_t middle = good + (bad - good) / 2;
            if (convertClean(in.substr(0, ends[middle - 1])))
                good = middle;
            else
                bad = middle;
        }
        const std::size_t consumed = good == 0 ? 0 : ends[good - 1];
        if (std::optional<std::string> prefix = convertClean(in.substr(0, consumed)))
            out += *prefix;
        return consumed;
    }

  private:
    std::optional<std::wstring> toWide(std::string_view in) const
    {
        std::wstring wide;
        if (in.empty())
            return wide;
        if (m_from == CP_UTF8) {
            for (std::size_t at = 0; at < in.size();) {
                // The one UTF-8 reading of the program: no overlong form, no surrogate, nothing
                // above U+10FFFF, no sequence cut short.
                const std::size_t length = Utf8SequenceLength(in.substr(at));
                const std::optional<char32_t> c = Utf8CodePoint(in.substr(at));
                if (length == 0 || !c)
                    return std::nullopt;
                if (*c >= 0x10000) {
                    wide.push_back(static_cast<wchar_t>(0xD800 + ((*c - 0x10000) >> 10)));
                    wide.push_back(static_cast<wchar_t>(0xDC00 + ((*c - 0x10000) & 0x3FF)));
                } else {
                    wide.push_back(static_cast<wchar_t>(*c));
                }
                at += length;
            }
            return wide;
        }
        if (m_from == kUtf16Le || m_from == kUtf16Be) {
            if (in.size() % 2 != 0)
                return std::nullopt;
            for (std::size_t i = 0; i < in.size(); i += 2) {
                const auto first = static_cast<unsigned char>(in[i]);
                const auto second = static_cast<unsigned char>(in[i + 1]);
                wide.push_back(static_cast<wchar_t>(m_from == kUtf16Le ? (second << 8 | first)
                                                                       : (first << 8 | second)));
            }
            return validUtf16(wide) ? std::optional<std::wstring>(wide) : std::nullopt;
        }
        const int size = MultiByteToWideChar(m_from, MB_ERR_INVALID_CHARS, in.data(),
                                             static_cast<int>(in.size()), nullptr, 0);
        if (size <= 0)
            return std::nullopt;
        wide.resize(static_cast<std::size_t>(size));
        if (MultiByteToWideChar(m_from, MB_ERR_INVALID_CHARS, in.data(),
                                static_cast<int>(in.size()), wide.data(), size) != size)
            return std::nullopt;
        if (m_from == kGbk && holdsPrivateUse(wide))
            return std::nullopt;
        return wide;
    }

    static bool validUtf16(const std::wstring& wide)
    {
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const auto unit = static_cast<unsigned>(wide[i]);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= wide.size() || static_cast<unsigned>(wide[i + 1]) < 0xDC00 ||
                    static_cast<unsigned>(wide[i + 1]) > 0xDFFF)
                    return false;
                ++i;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
        }
        return true;
    }

    std::optional<std::string> fromWide(const std::wstring& wide) const
    {
        std::string out;
        if (wide.empty())
            return out;
        if (m_to == CP_UTF8) {
            if (!validUtf16(wide))
                return std::nullopt;
            for (std::size_t i = 0; i < wide.size(); ++i) {
                uint32_t c = static_cast<uint32_t>(wide[i]);
                if (c >= 0xD800 && c <= 0xDBFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) +
                        (static_cast<uint32_t>(wide[i + 1]) - 0xDC00);
                    ++i;
                }
                out += CodePointToUtf8(c);
            }
            return out;
        }
        if (m_to == kGbk && holdsPrivateUse(wide))
            return std::nullopt;
        // What the code page lacks would come out as its default character or a look-alike:
        // both count as a failure, as a character that does not convert.
        BOOL usedDefault = FALSE;
        const int size =
            WideCharToMultiByte(m_to, WC_NO_BEST_FIT_CHARS, wide.data(),
                                static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
        if (size <= 0 || usedDefault)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(size));
        if (WideCharToMultiByte(m_to, WC_NO_BEST_FIT_CHARS, wide.data(),
                                static_cast<int>(wide.size()), out.data(), size, nullptr,
                                &usedDefault) != size ||
            usedDefault)
            return std::nullopt;
        return out;
    }

    std::optional<std::string> convertClean(std::string_view in) const
    {
        std::optional<std::wstring> wide = toWide(in);
        if (!wide)
            return std::nullopt;
        return fromWide(*wide);
    }

    UINT m_to;
    UINT m_from;
};

} // namespace

std::unique_ptr<CharsetConverter> OpenCharsetConverter(const char* to, const char* from)
{
    const std::optional<UINT> toPage = codePageOf(to);
    const std::optional<UINT> fromPage = codePageOf(from);
    if (!toPage || !fromPage || *toPage == kUtf16Le || *toPage == kUtf16Be)
        return nullptr;
    for (UINT page : {*toPage, *fromPage})
        if (page != CP_UTF8 && page != kUtf16Le && page != kUtf16Be && !IsValidCodePage(page))
            return nullptr;
    return std::make_unique<CodePageConverter>(*toPage, *fromPage);
}

} // namespace taotu::runtime

// With mingw-w64's threads, the C++ runtime destroys a thread's thread-local objects (the
// converters this file opens, held per thread, among them) from one thread key, and the emulated
// TLS frees their storage from another. A thread's keys are handed to their destructors in the
// order the keys were made, and the emulated-TLS key is made at the first touch of any thread
// local, before the first destructor is registered: so every thread's locals were destroyed in
// freed memory, a double free that corrupted the heap until a thread's exit called through a freed
// cleanup record. One destructor registered before anything else runs makes the C++ runtime's key
// the first, and the locals go while their storage is still there. Every program that holds a
// converter links this file, so the registration comes with them.
extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* module);

namespace
{

void nothingToDestroy(void*) {}

__attribute__((constructor(101))) void makeThreadExitKeyFirst()
{
    __cxa_thread_atexit(nothingToDestroy, nullptr, nullptr);
}

} // namespace
