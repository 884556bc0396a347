#include "augment_recognition/image_header.h"

#include <algorithm>
#include <cstring>

namespace lanzhou::recognition {

namespace {

using Bytes = std::span<const unsigned char>;

std::uint32_t big16(Bytes d, std::size_t at) { return (std::uint32_t{d[at]} << 8) | d[at + 1]; }
std::uint32_t big32(Bytes d, std::size_t at) { return (big16(d, at) << 16) | big16(d, at + 2); }
std::uint32_t little16(Bytes d, std::size_t at) { return d[at] | (std::uint32_t{d[at + 1]} << 8); }
std::uint32_t little24(Bytes d, std::size_t at) { return little16(d, at) | (std::uint32_t{d[at + 2]} << 16); }
std::uint32_t little32(Bytes d, std::size_t at) { return little16(d, at) | (little16(d, at + 2) << 16); }

bool starts_with(Bytes d, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return d.size() >= at + n && std::memcmp(d.data() + at, text, n) == 0;
}

std::optional<ImageSize> png_size(Bytes d) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (d.size() < 24 || !starts_with(d, 12, "IHDR")) return std::nullopt;
    return ImageSize{big32(d, 16), big32(d, 20)};
}

// The markers as libjpeg finds them, since libjpeg is the decoder behind both OpenCV and Qt:
// bytes other than 0xFF between segments and a stuffed "FF 00" are skipped, runs of 0xFF are
// fill, and the first frame header gives the size (a second one is an error there). Reading the
// markers any other way would let a file declare one size here and decode to another.
std::optional<ImageSize> jpeg_size(Bytes d) {
    std::size_t at = 2;
    while (true) {
        while (at < d.size() && d[at] != 0xFF) ++at;
        while (at < d.size() && d[at] == 0xFF) ++at;
        if (at >= d.size()) return std::nullopt;
        const unsigned marker = d[at++];
        if (marker == 0x00) continue;                                        // stuffed zero: skipped
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length field
        // A second start, the end or a scan before any frame header: libjpeg decodes nothing.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (at + 2 > d.size()) return std::nullopt;
        const std::uint32_t length = big16(d, at);
        if (length < 2) return std::nullopt;
        const bool frame_header =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame_header) {  // length, precision, height, width
            if (at + 7 > d.size()) return std::nullopt;
            return ImageSize{big16(d, at + 5), big16(d, at + 3)};
        }
        at += length;
    }
}

std::optional<ImageSize> bmp_size(Bytes d) {
    if (d.size() < 26) return std::nullopt;
    if (little32(d, 14) == 12) return ImageSize{little16(d, 18), little16(d, 20)};  // OS/2 core header
    const auto height = static_cast<std::int32_t>(little32(d, 22));                 // negative: stored top-down
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    return ImageSize{little32(d, 18), static_cast<std::uint32_t>(std::min<std::int64_t>(rows, UINT32_MAX))};
}

std::optional<ImageSize> webp_size(Bytes d) {
    if (d.size() < 30) return std::nullopt;
    if (starts_with(d, 12, "VP8 ")) return ImageSize{little16(d, 26) & 0x3FFF, little16(d, 28) & 0x3FFF};
    if (starts_with(d, 12, "VP8L")) {
        const std::uint32_t bits = little32(d, 21);
        return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (starts_with(d, 12, "VP8X")) return ImageSize{little24(d, 24) + 1, little24(d, 27) + 1};
    return std::nullopt;
}

}  // namespace

std::optional<ImageSize> encoded_image_size(std::span<const unsigned char> data) {
    if (starts_with(data, 0, "\x89PNG\r\n\x1a\n")) return png_size(data);
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return jpeg_size(data);
    if (starts_with(data, 0, "BM")) return bmp_size(data);
    if (starts_with(data, 0, "RIFF") && starts_with(data, 8, "WEBP")) return webp_size(data);
    return std::nullopt;
}

}  // namespace lanzhou::recognition
