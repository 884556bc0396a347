// The size a picture declares, read from its header before any decoding.
#include "augment_recognition/image_header.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace {

using lanzhou::recognition::encoded_image_size;
using lanzhou::recognition::ImageSize;

std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ImageHeader, SizeOfEveryReadableFormatMatchesTheDecoder) {
    const cv::Mat picture(5, 7, CV_8UC3, cv::Scalar(10, 200, 30));
    for (const char* extension : {".png", ".jpg", ".bmp", ".webp"}) {
        std::vector<unsigned char> encoded;
        ASSERT_TRUE(cv::imencode(extension, picture, encoded)) << extension;
        EXPECT_EQ(encoded_image_size(encoded), (ImageSize{7, 5})) << extension;
        // A lossless WebP, too, where the encoder makes one.
        if (std::string(extension) == ".webp") {
            ASSERT_TRUE(cv::imencode(extension, picture, encoded, {cv::IMWRITE_WEBP_QUALITY, 101}));
            EXPECT_EQ(encoded_image_size(encoded), (ImageSize{7, 5}));
        }
    }
}

TEST(ImageHeader, JpegMarkersAreFoundAsTheDecoderFindsThem) {
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(5, 7, CV_8UC3, cv::Scalar(90, 20, 200)), jpeg));
    const std::vector<unsigned char> rest(jpeg.begin() + 2, jpeg.end());  // after the start marker
    auto with = [&](std::vector<unsigned char> lead) {
        lead.insert(lead.end(), rest.begin(), rest.end());
        return lead;
    };
    // The decoder skips "FF 00", so the 1×1 frame header hides inside an APP1 segment.
    const auto hidden_frame = with({0xFF, 0xD8, 0xFF, 0x00, 0x00, 0x06, 0xFF, 0xE1, 0x00, 0x0F, 0xFF, 0xC0,
                                    0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00});
    // Stray bytes and fill bytes between segments are skipped.
    ASSERT_EQ(rest.at(1), 0xE0);  // the encoder's APP0 segment comes first
    const std::size_t app0_end = 2 + (std::size_t{rest.at(2)} << 8 | rest.at(3));
    std::vector<unsigned char> stray{0xFF, 0xD8};
    stray.insert(stray.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(app0_end));
    stray.insert(stray.end(), {0x00, 0x01, 0x02, 0xFF, 0xFF});
    stray.insert(stray.end(), rest.begin() + static_cast<std::ptrdiff_t>(app0_end), rest.end());
    for (const auto& data : {hidden_frame, stray}) {
        const cv::Mat decoded = cv::imdecode(data, cv::IMREAD_COLOR);
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(encoded_image_size(data),
                  (ImageSize{static_cast<std::uint32_t>(decoded.cols), static_cast<std::uint32_t>(decoded.rows)}));
    }
}

TEST(ImageHeader, UnknownShortOrDamagedHeadersTellNothing) {
    std::vector<unsigned char> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)), png));
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)), jpeg));
    const std::vector<std::vector<unsigned char>> unreadable{
        {},
        bytes("GIF89a"),
        {png.begin(), png.begin() + 20},       // cut inside IHDR
        {jpeg.begin(), jpeg.begin() + 4},      // markers but no frame header
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01},  // a segment length below its own size
        bytes("BM"),
        bytes(std::string("RIFF\x10\0\0\0WEBPVP8Z", 16) + std::string(20, '\0')),
    };
    for (const auto& data : unreadable) EXPECT_FALSE(encoded_image_size(data)) << data.size();
}

}  // namespace
