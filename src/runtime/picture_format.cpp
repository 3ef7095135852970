#include "runtime/picture_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace taotu::runtime
{

namespace
{

bool startsWith(std::string_view bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// An ISO base media file ("....ftyp") whose major brand or first compatible brand is AV1's
// still picture or sequence.
bool isAvif(std::string_view head)
{
    if (head.size() < 12 || head.substr(4, 4) != "ftyp")
        return false;
    const std::string_view major = head.substr(8, 4);
    if (major == "avif" || major == "avis")
        return true;
    // Some encoders write "mif1" first and name AVIF among the compatible brands after the
    // minor version.
    if (major == "mif1" || major == "msf1")
        for (std::size_t at = 16; at + 4 <= head.size(); at += 4)
            if (head.substr(at, 4) == "avif" || head.substr(at, 4) == "avis")
                return true;
    return false;
}

// "BM" begins many texts too: the file header's reserved words are zero and its info header has
// one of the sizes the format's versions define.
bool isBmp(std::string_view head)
{
    if (head.size() < 18 || !startsWith(head, "BM") || littleEndian32(head, 6) != 0)
        return false;
    constexpr std::array<std::uint32_t, 6> kInfoHeaderSizes = {12, 40, 52, 56, 108, 124};
    const std::uint32_t infoSize = littleEndian32(head, 14);
    for (std::uint32_t size : kInfoHeaderSizes)
        if (infoSize == size)
            return true;
    return false;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

PictureFormat pictureFormatOf(std::string_view head)
{
    using namespace std::string_view_literals;
    if (startsWith(head, "\xFF\xD8\xFF"sv))
        return PictureFormat::Jpeg;
    if (startsWith(head, "\x89PNG\r\n\x1A\n"sv))
        return PictureFormat::Png;
    if (startsWith(head, "GIF87a"sv) || startsWith(head, "GIF89a"sv))
        return PictureFormat::Gif;
    if (head.size() >= 12 && startsWith(head, "RIFF"sv) && head.substr(8, 4) == "WEBP"sv)
        return PictureFormat::WebP;
    if (isAvif(head.substr(0, std::min(head.size(), kPictureSignatureBytes))))
        return PictureFormat::Avif;
    if (isBmp(head))
        return PictureFormat::Bmp;
    return PictureFormat::None;
}

bool isDocumentBody(std::string_view head, std::string_view contentType)
{
    if (head.empty())
        return true;
    std::string type;
    for (char c : contentType.substr(0, contentType.find(';')))
        if (c != ' ' && c != '\t')
            type.push_back(lower(c));
    if (type == "image/svg+xml")
        return false;
    if (type.starts_with("text/") || type.ends_with("/json") || type.ends_with("+json") ||
        type.ends_with("/xml") || type.ends_with("/javascript") || type.ends_with("/xhtml+xml"))
        return true;
    std::string_view rest = head;
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                             rest.front() == '\n'))
        rest.remove_prefix(1);
    return !rest.empty() && (rest.front() == '<' || rest.front() == '{' || rest.front() == '[');
}

std::string_view pictureFormatExtension(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg:
        return ".jpg";
    case PictureFormat::Png:
        return ".png";
    case PictureFormat::Gif:
        return ".gif";
    case PictureFormat::WebP:
        return ".webp";
    case PictureFormat::Avif:
        return ".avif";
    case PictureFormat::Bmp:
        return ".bmp";
    case PictureFormat::None:
        break;
    }
    return {};
}

std::string_view pictureFormatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg:
        return "JPEG";
    case PictureFormat::Png:
        return "PNG";
    case PictureFormat::Gif:
        return "GIF";
    case PictureFormat::WebP:
        return "WebP";
    case PictureFormat::Avif:
        return "AVIF";
    case PictureFormat::Bmp:
        return "BMP";
    case PictureFormat::None:
        break;
    }
    return {};
}

PictureFormat pictureFormatOfName(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return PictureFormat::None;
    std::string extension;
    for (char c : name.substr(dot))
        extension.push_back(lower(c));
    struct Row {
        std::string_view extension;
        PictureFormat format;
    };
    constexpr Row kRows[] = {
        {".jpg", PictureFormat::Jpeg},  {".jpeg", PictureFormat::Jpeg},
        {".jpe", PictureFormat::Jpeg},  {".png", PictureFormat::Png},
        {".gif", PictureFormat::Gif},   {".webp", PictureFormat::WebP},
        {".avif", PictureFormat::Avif}, {".bmp", PictureFormat::Bmp},
    };
    for (const Row& row : kRows)
        if (row.extension == extension)
            return row.format;
    return PictureFormat::None;
}

} // namespace taotu::runtime
