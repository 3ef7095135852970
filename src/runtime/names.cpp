#include "runtime/files.h"

#include <array>
#include <utility>
#include <vector>

#include "runtime/encoding.h"

// Names made from outside input. Every rule here is pure, so that the rules of every system are
// tested on every system; which of them apply is the platform's choice.

namespace taotu::runtime
{

namespace
{

bool isWindowsReservedCharacter(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
           c == '*';
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The device names Windows reserves in every folder, whatever the case and extension.
bool isWindowsDeviceName(std::string_view base)
{
    static constexpr std::array<std::string_view, 22> kDevices = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (std::string_view device : kDevices) {
        if (device.size() != base.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < base.size() && same; ++i)
            same = asciiUpper(base[i]) == device[i];
        if (same)
            return true;
    }
    return false;
}

} // namespace

GbkText PathJoin(std::string_view parent, std::string_view name)
{
    if (parent.empty())
        return GbkText(name);
    const std::string_view between = TxtRight(parent, 1) == kPathSeparator ? "" : kPathSeparator;
    return TxtJoin(parent, between, name);
}

GbkText FolderPrefix(std::string_view path)
{
    return path.empty() ? GbkText() : PathJoin(path, "");
}

std::string_view WithoutTrailingSeparator(std::string_view path)
{
    if (path.size() > kPathSeparator.size() && TxtRight(path, 1) == kPathSeparator)
        path.remove_suffix(kPathSeparator.size());
    return path;
}

GbkText WindowsSafeName(std::string_view name)
{
    GbkText out(name);
    // Character-stepped: "|" may be the second byte of a two-byte character, and is then no
    // separator of anything.
    for (size_t i = 0; i < out.size();) {
        if (static_cast<unsigned char>(out[i]) >= 0x80 && i + 1 < out.size()) {
            i += 2;
            continue;
        }
        if (isWindowsReservedCharacter(out[i]))
            out[i] = '_';
        ++i;
    }
    // Windows drops trailing dots and spaces from a name, so "a." and "a" would be one file.
    for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i)
        out[i - 1] = '_';
    // "CON", "nul.jpg", "Com1 .txt": the part before the first dot, less trailing spaces.
    size_t baseEnd = std::min(out.find('.'), out.size());
    while (baseEnd > 0 && out[baseEnd - 1] == ' ')
        --baseEnd;
    if (isWindowsDeviceName(std::string_view(out).substr(0, baseEnd)))
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(baseEnd), '_');
    return out;
}

GbkText SafePathComponent(std::string_view name)
{
    GbkText out(name);
    for (size_t i = 0; i < out.size();) {
        // "/" and NUL are never part of a GBK character, but the file system reads them wherever
        // they stand (0x80 alone converts as the euro sign, and "/" after it stays a separator).
        if (out[i] == '/' || out[i] == '\0') {
            out[i] = '_';
            ++i;
            continue;
        }
        // A backslash may be the second byte of a two-byte character; only one of its own counts.
        if (static_cast<unsigned char>(out[i]) >= 0x80) {
            if (i + 1 < out.size() && (out[i + 1] == '/' || out[i + 1] == '\0'))
                out[i + 1] = '_';
            i += 2;
            continue;
        }
        if (out[i] == '\\')
            out[i] = '_';
        ++i;
    }
    if (out == ".")
        return "_";
    if (out == "..")
        return "__";
#ifdef _WIN32
    return WindowsSafeName(out);
#else
    return out;
#endif
}

GbkText FitName(std::string_view name)
{
    // File-system bytes of each character; one that does not convert counts as its own bytes.
    std::vector<std::pair<size_t, size_t>> characters; // start, file-system length
    size_t total = 0;
    size_t lastDot = std::string_view::npos;
    for (size_t i = 0; i < name.size();) {
        const size_t len =
            static_cast<unsigned char>(name[i]) >= 0x80 && i + 1 < name.size() ? 2 : 1;
        const auto converted = GbkToUtf8(name.substr(i, len));
        const size_t bytes = converted ? converted->size() : len;
        if (len == 1 && name[i] == '.')
            lastDot = characters.size();
        characters.emplace_back(i, bytes);
        total += bytes;
        i += len;
    }
    if (total <= kMaxNameBytes)
        return GbkText(name);
    size_t keepFrom = characters.size(); // first character of the kept extension
    if (lastDot != std::string_view::npos && lastDot > 0 &&
        name.size() - characters[lastDot].first <= 16)
        keepFrom = lastDot;
    size_t extensionBytes = 0;
    for (size_t c = keepFrom; c < characters.size(); ++c)
        extensionBytes += characters[c].second;
    size_t stemEnd = 0;
    size_t used = extensionBytes;
    while (stemEnd < keepFrom && used + characters[stemEnd].second <= kMaxNameBytes)
        used += characters[stemEnd++].second;
    const size_t stemBytes = stemEnd < characters.size() ? characters[stemEnd].first : name.size();
    const size_t extensionStart =
        keepFrom < characters.size() ? characters[keepFrom].first : name.size();
    return TxtJoin(name.substr(0, stemBytes), name.substr(extensionStart));
}

} // namespace taotu::runtime
