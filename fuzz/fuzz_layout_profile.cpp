// A layout profile file (hand-edited, or written by the calibration tool) as the recognizer
// reads it: parsed from disk, then turned into the card layout of frames of several sizes and
// aspect ratios, and every rectangle cropped out of a frame of that size. Reading never throws;
// a crop is never empty and always inside its frame.

#include "augment_recognition/layout.h"
#include "fuzz_support.h"

#include <opencv2/core.hpp>

using namespace lanzhou;
using namespace lanzhou::recognition;

namespace {

struct Frame {
    int width, height;
};
constexpr Frame FRAMES[] = {{1920, 1080}, {2560, 1080}, {1280, 1024}, {800, 600}, {37, 11}, {1, 1}};

const cv::Mat& frame_image(std::size_t index) {
    static const std::vector<cv::Mat> images = [] {
        std::vector<cv::Mat> list;
        for (const Frame& frame : FRAMES) list.emplace_back(frame.height, frame.width, CV_8UC3, cv::Scalar(1, 2, 3));
        return list;
    }();
    return images[index];
}

void check_crop(const cv::Mat& image, const Rect& rect) {
    const cv::Mat crop = crop_rect(image, rect);
    if (crop.empty() || crop.cols > image.cols || crop.rows > image.rows) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file("ocr_layout.json");
    file.write(fuzz::as_text(data, size));
    const SharedLayoutProfile profile = load_layout_profile(file.path());
    if (!profile) __builtin_trap();
    for (std::size_t i = 0; i < std::size(FRAMES); ++i) {
        const CardLayout layout = create_card_layout(FRAMES[i].width, FRAMES[i].height, profile.get());
        const cv::Mat& image = frame_image(i);
        for (int slot = 0; slot < 3; ++slot) {
            check_crop(image, layout.card_rects[slot]);
            check_crop(image, layout.title_rects[slot]);
            check_crop(image, layout.reroll_rects[slot]);
        }
    }
    return 0;
}
