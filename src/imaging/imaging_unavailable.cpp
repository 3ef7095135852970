#include <bit>

#include "imaging/imaging.h"

// A build without libvips: no picture's pixels can be read.

namespace taotu::imaging
{

namespace
{

constexpr const char* kUnavailable = "pictures cannot be read in this build (no libvips)";

} // namespace

Reading pictureSize(std::string_view)
{
    return {false, 0, 0, kUnavailable};
}

Reading readPicture(std::string_view)
{
    return {false, 0, 0, kUnavailable};
}

Made fitOnWhite(std::string_view, int, int, int)
{
    return {false, {}, 0, 0, kUnavailable};
}

Made asJpeg(std::string_view, int)
{
    return {false, {}, 0, 0, kUnavailable};
}

Made thumbnail(std::string_view, int, int)
{
    return {false, {}, 0, 0, kUnavailable};
}

std::optional<std::uint64_t> differenceHash(std::string_view)
{
    return std::nullopt;
}

int hashDistance(std::uint64_t a, std::uint64_t b)
{
    return std::popcount(a ^ b);
}

} // namespace taotu::imaging
