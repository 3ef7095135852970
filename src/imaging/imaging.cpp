#include "imaging/imaging.h"

#include <bit>
#include <memory>
#include <mutex>

#include <vips/vips.h>

#include "runtime/picture_format.h"

namespace taotu::imaging
{

namespace
{

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

struct FreeArea {
    void operator()(VipsArrayDouble* array) const { vips_area_unref(VIPS_AREA(array)); }
};

// Starts libvips once for the process. Only the loaders of the marketplaces' formats are ever
// reached (the signature is checked first); the ones libvips itself calls unsafe for untrusted
// input are blocked all the same. Operations are not cached: every picture is new, and a cache
// would only hold their memory.
bool started(std::string& error)
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = VIPS_INIT("taotu") == 0;
        if (ok) {
            // A broken picture is answered with why; libvips' own warnings about it would only
            // clutter the program's output.
            g_log_set_handler(
                "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
            // This blocks ImageMagick's loader too, libvips' only way to BMP: a BMP is saved as it
            // came, but nothing is made of it (ImageMagick leaks on broken ones, found by the
            // picture reader's fuzz target).
            vips_block_untrusted_set(TRUE);
            vips_cache_set_max(0);
            // The callers run pictures side by side on their own threads.
            vips_concurrency_set(1);
        }
    });
    if (!ok)
        error = "libvips could not be started";
    return ok;
}

// libvips' message of the latest failure, plain printable ASCII on one line.
std::string lastError()
{
    char* copied = vips_error_buffer_copy();
    std::string words;
    for (const char* c = copied; c != nullptr && *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u == '\n') {
            if (!words.empty() && words.back() != ' ')
                words += "; ";
        } else if (u >= 0x20 && u < 0x7F) {
            words.push_back(*c);
        }
    }
    g_free(copied);
    while (!words.empty() && (words.back() == ' ' || words.back() == ';'))
        words.pop_back();
    return words.empty() ? std::string("unreadable picture") : words;
}

unsigned littleEndian16(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

// Whether every frame of a GIF lies within its logical screen. GIF's decoder makes room for a
// frame as large as the frame claims, whatever the screen: a few bytes claiming a frame of
// 10000 x 40000 would take gigabytes (found by the picture reader's fuzz target).
bool gifFramesInsideScreen(std::string_view gif)
{
    if (gif.size() < 13)
        return false;
    const unsigned screenWidth = littleEndian16(gif, 6);
    const unsigned screenHeight = littleEndian16(gif, 8);
    auto colourTable = [](unsigned flags) -> std::size_t {
        return (flags & 0x80) != 0 ? 3u << ((flags & 0x07) + 1) : 0;
    };
    std::size_t at = 13 + colourTable(static_cast<unsigned char>(gif[10]));
    // Data sub-blocks: a length byte and that many bytes, until a zero length.
    auto skipSubBlocks = [&gif](std::size_t& pos) {
        while (pos < gif.size()) {
            const std::size_t length = static_cast<unsigned char>(gif[pos]);
            ++pos;
            if (length == 0)
                return true;
            pos += length;
        }
        return false;
    };
    while (at < gif.size()) {
        const unsigned char kind = static_cast<unsigned char>(gif[at]);
        if (kind == 0x3B)
            return true;
        if (kind == 0x21) {
            at += 2;
            if (!skipSubBlocks(at))
                return true; // cut off: the decoder says so
            continue;
        }
        if (kind != 0x2C || at + 10 > gif.size())
            return true; // not a frame: the decoder answers for what it is
        const unsigned left = littleEndian16(gif, at + 1);
        const unsigned top = littleEndian16(gif, at + 3);
        const unsigned width = littleEndian16(gif, at + 5);
        const unsigned height = littleEndian16(gif, at + 7);
        if (left + width > screenWidth || top + height > screenHeight)
            return false;
        at += 10 + colourTable(static_cast<unsigned char>(gif[at + 9]));
        ++at; // the LZW code size
        if (!skipSubBlocks(at))
            return true;
    }
    return true;
}

// Refuses what is no picture of a marketplace format, and a header that claims more pixels than
// any shop picture has, before the decoding starts.
bool admitted(std::string_view bytes, std::string& error)
{
    if (!started(error))
        return false;
    const runtime::PictureFormat format =
        runtime::pictureFormatOf(bytes.substr(0, runtime::kPictureSignatureBytes));
    if (format == runtime::PictureFormat::None) {
        error = "no picture of a known format";
        return false;
    }
    if (format == runtime::PictureFormat::Gif && !gifFramesInsideScreen(bytes)) {
        error = "GIF frame outside its screen";
        return false;
    }
    Image header(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                            VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) {
        error = lastError();
        return false;
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(vips_image_get_width(header.get())) *
                                 static_cast<std::uint64_t>(vips_image_get_height(header.get()));
    if (pixels == 0 || pixels > kMaxPixels) {
        error = "picture too large";
        return false;
    }
    return true;
}

// A truncated or corrupt picture is an error, not a picture with a grey end.
constexpr const char* kStrict = "fail_on=truncated";

std::unique_ptr<VipsArrayDouble, FreeArea> white()
{
    return std::unique_ptr<VipsArrayDouble, FreeArea>(
        vips_array_double_newv(3, 255.0, 255.0, 255.0));
}

// sRGB with 8 bits a band, any transparency flattened on white: what a JPEG holds.
Image onWhite(Image image)
{
    VipsImage* out = nullptr;
    if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return nullptr;
    image.reset(out);
    if (vips_image_hasalpha(image.get())) {
        auto background = white();
        if (vips_flatten(image.get(), &out, "background", background.get(), nullptr) != 0)
            return nullptr;
        image.reset(out);
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.get(), &out, nullptr) != 0)
            return nullptr;
        image.reset(out);
    }
    return image;
}

Made saved(Image image, int quality)
{
    Made made;
    void* buffer = nullptr;
    std::size_t length = 0;
    if (!image || vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", quality, "strip", TRUE,
                                       nullptr) != 0) {
        made.error = lastError();
        return made;
    }
    made.bytes.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    made.width = vips_image_get_width(image.get());
    made.height = vips_image_get_height(image.get());
    made.ok = true;
    return made;
}

int clampQuality(int quality)
{
    return quality < 1 ? 1 : quality > 100 ? 100 : quality;
}

Image thumbnailOf(std::string_view bytes, int width, int height, VipsSize size)
{
    VipsImage* out = nullptr;
    if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, width, "height",
                              height, "size", size, "option_string", kStrict, nullptr) != 0)
        return nullptr;
    return Image(out);
}

// The picture scaled into width x height as size says, flattened on white; empty with made's
// error set when it cannot be read.
Image scaledOnWhite(std::string_view bytes, int width, int height, VipsSize size, Made& made)
{
    if (!admitted(bytes, made.error))
        return {};
    Image image = thumbnailOf(bytes, width, height, size);
    if (image)
        image = onWhite(std::move(image));
    if (!image)
        made.error = lastError();
    return image;
}

} // namespace

Reading pictureSize(std::string_view bytes)
{
    Reading reading;
    if (!admitted(bytes, reading.error))
        return reading;
    Image header(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                            VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) {
        reading.error = lastError();
        return reading;
    }
    reading.width = vips_image_get_width(header.get());
    reading.height = vips_image_get_height(header.get());
    reading.ok = true;
    return reading;
}

Reading readPicture(std::string_view bytes)
{
    Reading reading;
    if (!admitted(bytes, reading.error))
        return reading;
    Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), kStrict, "access",
                                           VIPS_ACCESS_SEQUENTIAL, nullptr));
    double average = 0;
    if (!image || vips_avg(image.get(), &average, nullptr) != 0) {
        reading.error = lastError();
        return reading;
    }
    reading.width = vips_image_get_width(image.get());
    reading.height = vips_image_get_height(image.get());
    reading.ok = true;
    return reading;
}

Made fitOnWhite(std::string_view bytes, int width, int height, int quality)
{
    Made made;
    if (width < 1 || height < 1) {
        made.error = "no size to fit";
        return made;
    }
    Image image = scaledOnWhite(bytes, width, height, VIPS_SIZE_BOTH, made);
    if (!image)
        return made;
    VipsImage* out = nullptr;
    auto background = white();
    if (vips_gravity(image.get(), &out, VIPS_COMPASS_DIRECTION_CENTRE, width, height, "extend",
                     VIPS_EXTEND_BACKGROUND, "background", background.get(), nullptr) != 0) {
        made.error = lastError();
        return made;
    }
    return saved(Image(out), clampQuality(quality));
}

Made asJpeg(std::string_view bytes, int quality)
{
    Made made;
    if (!admitted(bytes, made.error))
        return made;
    Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), kStrict, "access",
                                           VIPS_ACCESS_SEQUENTIAL, nullptr));
    VipsImage* out = nullptr;
    if (image && vips_autorot(image.get(), &out, nullptr) == 0)
        image.reset(out);
    else
        image.reset();
    if (image)
        image = onWhite(std::move(image));
    if (!image) {
        made.error = lastError();
        return made;
    }
    return saved(std::move(image), clampQuality(quality));
}

Made thumbnail(std::string_view bytes, int longSide, int quality)
{
    Made made;
    if (longSide < 1) {
        made.error = "no size";
        return made;
    }
    Image image = scaledOnWhite(bytes, longSide, longSide, VIPS_SIZE_DOWN, made);
    if (!image)
        return made;
    return saved(std::move(image), clampQuality(quality));
}

std::optional<std::uint64_t> differenceHash(std::string_view bytes)
{
    std::string error;
    if (!admitted(bytes, error))
        return std::nullopt;
    Image image = thumbnailOf(bytes, 9, 8, VIPS_SIZE_FORCE);
    if (image)
        image = onWhite(std::move(image));
    VipsImage* out = nullptr;
    if (!image || vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_B_W, nullptr) != 0)
        return std::nullopt;
    image.reset(out);
    if (vips_image_get_width(image.get()) != 9 || vips_image_get_height(image.get()) != 8)
        return std::nullopt;
    std::size_t length = 0;
    void* memory = vips_image_write_to_memory(image.get(), &length);
    if (memory == nullptr)
        return std::nullopt;
    const int bands = vips_image_get_bands(image.get());
    const auto* pixels = static_cast<const unsigned char*>(memory);
    std::uint64_t hash = 0;
    if (length >= static_cast<std::size_t>(9 * 8 * bands)) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const unsigned char left = pixels[(y * 9 + x) * bands];
                const unsigned char right = pixels[(y * 9 + x + 1) * bands];
                hash = (hash << 1) | (left < right ? 1u : 0u);
            }
    }
    g_free(memory);
    return hash;
}

int hashDistance(std::uint64_t a, std::uint64_t b)
{
    return std::popcount(a ^ b);
}

} // namespace taotu::imaging
