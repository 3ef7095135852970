#pragma once

#include <string_view>

// What a picture's bytes are, from their first bytes alone: the signature every format of the
// marketplaces' pictures begins with. A body that begins with none of them (an HTML page, JSON,
// text, nothing) is no picture, whatever its address or Content-Type says.

namespace taotu::runtime
{

enum class PictureFormat { None, Jpeg, Png, Gif, WebP, Avif, Bmp };

// How many first bytes pictureFormatOf looks at, at most.
inline constexpr std::size_t kPictureSignatureBytes = 32;

// The format whose signature head begins with; None for bytes that are no picture of these
// formats (too short ones included).
PictureFormat pictureFormatOf(std::string_view head);

// Whether a body that begins with no known picture signature is a document rather than a picture
// of some other format: empty, declared as text, JSON, XML or a script by its Content-Type, or
// beginning (after a byte-order mark and blanks) with "<", "{" or "[" as every HTML, XML and JSON
// answer does. An SVG picture, declared as one, is no document. Bytes of neither kind (a TIFF, an
// HEIC, a format not known here) are not called no picture on a guess.
bool isDocumentBody(std::string_view head, std::string_view contentType);

// The file-name extension a picture of the format is saved under (".jpg", ".webp", ...); empty
// for None.
std::string_view pictureFormatExtension(PictureFormat format);
// The format's name as a log shows it ("JPEG", "WebP", ...); empty for None.
std::string_view pictureFormatName(PictureFormat format);
// The format a file name's extension stands for (".jpg", ".JPEG", ".webp", ...), case ignored;
// None for a name whose extension names none of them.
PictureFormat pictureFormatOfName(std::string_view name);

} // namespace taotu::runtime
