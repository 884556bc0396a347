// A saved frame's bytes: the size the header reader declares against the picture OpenCV decodes
// from them (IMREAD_COLOR, as analyze-frame reads a frame, with the EXIF orientation left out so
// that the stored size is compared). The reader stands guard before the decoder, so for the four
// formats it knows every picture OpenCV decodes must have had exactly its size declared, or none
// (a refusal): another size, and a header could pass the pixel check while the decoder makes
// something else.
//
// OpenCV is kept to small pictures by its own limit, OPENCV_IO_MAX_IMAGE_PIXELS, which it reads
// once while the library is loaded, before any code of ours runs: the process starts itself again
// with the limit set. A picture over the limit is refused before any pixel is allocated, with a
// cv::Exception naming the limit; the reader must then not have declared a size within it.

#include "augment_recognition/image_header.h"

#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

using lanzhou::recognition::encoded_image_size;
using lanzhou::recognition::ImageSize;

namespace {

constexpr const char* PIXEL_LIMIT_VARIABLE = "OPENCV_IO_MAX_IMAGE_PIXELS";
// A megapixel decodes in a few milliseconds; larger declared sizes are refused by both sides.
constexpr std::uint64_t PIXEL_LIMIT = 1u << 20;
constexpr std::uint64_t SIDE_LIMIT = 1u << 20;  // OpenCV's default for each side, unchanged

bool starts_with(std::span<const unsigned char> bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The signatures by which OpenCV picks its PNG, JPEG, BMP and WebP decoders; other formats are
// not the reader's to size. When the WebP decoder refuses a header OpenCV asks its other decoders,
// and the DICOM one claims "DICM" at offset 128 (and aborts on a damaged file): not a WebP picture.
bool known_format(std::span<const unsigned char> bytes) {
    if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return !starts_with(bytes, 128, "DICM");
    return starts_with(bytes, 0, "\x89PNG\r\n\x1a\n") || starts_with(bytes, 0, "\xFF\xD8\xFF") ||
           starts_with(bytes, 0, "BM");
}

bool within_limit(const ImageSize& size) {
    return size.width <= SIDE_LIMIT && size.height <= SIDE_LIMIT &&
           std::uint64_t{size.width} * size.height <= PIXEL_LIMIT;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    const std::string limit = std::to_string(PIXEL_LIMIT);
    const char* set = std::getenv(PIXEL_LIMIT_VARIABLE);
    if (set != nullptr && limit == set) return 0;
    ::setenv(PIXEL_LIMIT_VARIABLE, limit.c_str(), 1);
    ::execv("/proc/self/exe", *argv);
    std::perror("fuzz_image_header: cannot start again with the decoder's pixel limit");
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> bytes(data, size);
    if (!known_format(bytes)) return 0;
    const auto declared = encoded_image_size(bytes);
    cv::Mat picture;
    try {
        // imdecode only reads its input.
        const cv::Mat encoded(1, static_cast<int>(size), CV_8UC1, const_cast<std::uint8_t*>(data));
        picture = cv::imdecode(encoded, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    } catch (const cv::Exception& refused) {
        // The decoder read a size over its limit from the header: the reader declared another.
        if (std::strstr(refused.what(), "CV_IO_MAX_IMAGE") != nullptr && declared && within_limit(*declared))
            __builtin_trap();
        return 0;
    }
    // Refusing a picture the decoder could read is safe (a RIFF file with a bare VP8 stream, say);
    // declaring another size than the decoder's is what would let a picture past the bound.
    if (picture.empty() || !declared) return 0;
    if (declared->width != static_cast<std::uint32_t>(picture.cols) ||
        declared->height != static_cast<std::uint32_t>(picture.rows))
        __builtin_trap();
    return 0;
}
