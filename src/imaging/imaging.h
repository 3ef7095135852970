#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Everything that reads or writes a picture's pixels: the marketplace presets, the report's
// thumbnails and the fingerprint that finds one photo in many items. Pictures come in and go out
// as bytes, so that the callers keep their own paths and files; only the formats a marketplace
// serves (JPEG, PNG, GIF, WebP, AVIF, BMP) are read, told by their first bytes, and anything
// else is refused before a decoder sees it. No call throws or ends the process on a bad picture:
// it answers with why.

namespace taotu::imaging
{

// A picture made from another: its JPEG bytes and size, or why it could not be made.
struct Made {
    bool ok = false;
    std::string bytes;
    int width = 0;
    int height = 0;
    std::string error; // the decoder's words (plain ASCII), empty when made
};

// A picture's size as its header gives it, or why it cannot be read.
struct Reading {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::string error;
};

// The largest picture read, in pixels: a header that claims more is refused rather than decoded
// (a decompression bomb). A GIF, decoded whole, at 4 bytes a pixel, stays within 400 MB.
inline constexpr std::uint64_t kMaxPixels = 10000ull * 10000ull;

// The picture's size from its header alone, nothing decoded: a cut-off picture may still answer;
// the operations below find out.
Reading pictureSize(std::string_view bytes);
// Reads the picture whole (every pixel decoded), as the presets will: what a bad picture does to
// the decoder shows here.
Reading readPicture(std::string_view bytes);

// The picture resized to fit inside width x height (enlarged or reduced, its proportions kept),
// transparency flattened on white, centred on a white canvas of exactly width x height, as a
// JPEG of the quality given (1 to 100) without metadata.
Made fitOnWhite(std::string_view bytes, int width, int height, int quality);
// The picture at its own size as a JPEG: transparency flattened on white, no metadata.
Made asJpeg(std::string_view bytes, int quality);
// A JPEG no larger than longSide on its longer side (never enlarged), for showing many at once.
Made thumbnail(std::string_view bytes, int longSide, int quality = 80);

// A 64-bit difference hash: the picture reduced to 9 x 8 grey pixels, one bit per neighbouring
// pair's order. The same photo resized, recompressed or lightly retouched keeps (almost) the same
// bits. Absent for a picture that cannot be read.
std::optional<std::uint64_t> differenceHash(std::string_view bytes);
// How many bits two hashes differ in.
int hashDistance(std::uint64_t a, std::uint64_t b);

} // namespace taotu::imaging
