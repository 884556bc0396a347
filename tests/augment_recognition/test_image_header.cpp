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
