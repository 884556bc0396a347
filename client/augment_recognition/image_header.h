#pragma once
// The size an encoded picture declares, read from its header alone. A saved frame is outside
// input: a few hundred kilobytes of PNG may declare 20000 × 20000 pixels and take gigabytes to
// decode, so the size is checked before the decoder sees the data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lanzhou::recognition {

// Pixels a frame read from a file may have: an 8K screen (7680 × 4320) is 33.2 million.
inline constexpr std::uint64_t MAX_FRAME_PIXELS = 50'000'000;

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// Width and height declared by a PNG, JPEG, BMP or WebP header; nothing for any other data or
// a header too short or damaged to tell.
std::optional<ImageSize> encoded_image_size(std::span<const unsigned char> data);

}  // namespace lanzhou::recognition
