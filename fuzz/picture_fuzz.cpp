// The picture reader over any bytes: a picture that cannot be read is an answer with why, never a
// crash; what is read has a size within the reader's limit, and what is made of it is a JPEG of
// the size asked for.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "imaging/imaging.h"
#include "runtime/picture_format.h"

using namespace taotu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const imaging::Reading reading = imaging::readPicture(bytes);
    TAOTU_FUZZ_CHECK(reading.ok == reading.error.empty());
    if (!reading.ok)
        return 0;
    TAOTU_FUZZ_CHECK(reading.width > 0 && reading.height > 0);
    TAOTU_FUZZ_CHECK(static_cast<std::uint64_t>(reading.width) *
                         static_cast<std::uint64_t>(reading.height) <=
                     imaging::kMaxPixels);
    TAOTU_FUZZ_CHECK(runtime::pictureFormatOf(bytes.substr(0, runtime::kPictureSignatureBytes)) !=
                     runtime::PictureFormat::None);
    const imaging::Made thumb = imaging::thumbnail(bytes, 64);
    if (thumb.ok) {
        TAOTU_FUZZ_CHECK(thumb.width <= 64 && thumb.height <= 64);
        TAOTU_FUZZ_CHECK(runtime::pictureFormatOf(thumb.bytes) == runtime::PictureFormat::Jpeg);
    }
    const imaging::Made fitted = imaging::fitOnWhite(bytes, 48, 32, 75);
    if (fitted.ok)
        TAOTU_FUZZ_CHECK(fitted.width == 48 && fitted.height == 32);
    return 0;
}
