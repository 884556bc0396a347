/*
 * Decides whether a frame shows the augment screen by counting pixels of certain colours in small
 * resampled crops. Three title crops are measured first, and a frame without enough title activity
 * is rejected before the reroll crops are touched. The reroll buttons then confirm the weaker
 * title evidence. The code keeps no state between frames, so each decision rests on the given
 * image and layout alone.
 */
#include "augment_recognition/screen_gate.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>

namespace lanzhou::recognition {

namespace {

// The crop of `rect`, resized bilinearly to a fixed sample size.
cv::Mat sample_of(const cv::Mat& image, const Rect& rect, int width, int height) {
    // The pixel loop reads raw bytes at offsets 0 to 2, so another depth or fewer channels would
    // give wrong colours or reads past the pixel. A fourth channel is accepted.
    if (image.depth() != CV_8U || image.channels() < 3) throw std::invalid_argument("截图必须是 8 位蓝绿红图像");
    cv::Mat sample;
    cv::resize(crop_rect(image, rect), sample, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return sample;
}

// Calls visit(r, g, b) for every pixel of an 8-bit image whose first channels are b, g, r.
template <typename Visit>
void for_each_pixel(const cv::Mat& sample, Visit visit) {
    const int channels = sample.channels();
    for (int y = 0; y < sample.rows; ++y) {
        const unsigned char* p = sample.ptr<unsigned char>(y);
        // The step is the real channel count, so a fourth byte is skipped rather than read as the
        // next pixel's blue.
        for (int x = 0; x < sample.cols; ++x, p += channels) visit(int{p[2]}, int{p[1]}, int{p[0]});
    }
}

}  // namespace

bool is_bright_title_pixel(int r, int g, int b) { return r > 180 && g > 180 && b > 170; }

bool is_dark_title_pixel(int r, int g, int b) { return std::max({r, g, b}) < 55; }

// The four colour ranges overlap and one match is enough. For example, (200, 150, 60) is too
// bright for grey but passes as gold, while pure white passes only as border.
bool is_button_like_pixel(int r, int g, int b) {
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    const int spread = high - low;
    const bool grey = high >= 65 && high <= 190 && spread <= 60;
    const bool gold = r >= 100 && g >= 70 && g <= 190 && b <= 135;
    const bool cyan = g >= 105 && b >= 105 && r <= 120;
    const bool border = high >= 145 && low >= 105 && spread <= 85;
    return grey || gold || cyan || border;
}

bool is_dark_reroll_pixel(int r, int g, int b) { return std::max({r, g, b}) < 45; }

GateSample measure_title_activity(const cv::Mat& image, const Rect& rect) {
    const cv::Mat sample = sample_of(image, rect, TITLE_SAMPLE_WIDTH, TITLE_SAMPLE_HEIGHT);
    int bright = 0, dark = 0;
    for_each_pixel(sample, [&](int r, int g, int b) {
        bright += is_bright_title_pixel(r, g, b);
        dark += is_dark_title_pixel(r, g, b);
    });
    // With 160 x 50 = 8000 samples, a bright ratio of 0.012 means 96 pixels. Mid-tones count as
    // neither bright nor dark, so the two ratios need not add up to 1.
    const double total = TITLE_SAMPLE_WIDTH * TITLE_SAMPLE_HEIGHT;
    GateSample result;
    result.bright_ratio = bright / total;
    result.dark_ratio = dark / total;
    return result;
}

GateSample measure_reroll_button(const cv::Mat& image, const Rect& rect) {
    const cv::Mat sample = sample_of(image, rect, REROLL_SAMPLE_WIDTH, REROLL_SAMPLE_HEIGHT);
    int button_like = 0, dark = 0;
    for_each_pixel(sample, [&](int r, int g, int b) {
        button_like += is_button_like_pixel(r, g, b);
        dark += is_dark_reroll_pixel(r, g, b);
    });
    const double total = REROLL_SAMPLE_WIDTH * REROLL_SAMPLE_HEIGHT;
    GateSample result;
    result.dark_ratio = dark / total;
    result.button_like_ratio = button_like / total;
    // Of 5760 samples, 461 must look like a button; the dark ratio has no part in this.
    result.active = result.button_like_ratio >= REROLL_BUTTON_MIN_RATIO;
    return result;
}

GateDecision decide_augment_screen(const cv::Mat& image, const CardLayout& layout) {
    GateDecision decision;
    int strong = 0, weak = 0;
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const GateSample sample = measure_title_activity(image, layout.title_rects[slot]);
        decision.title_samples[slot] = sample;
        strong += sample.bright_ratio >= TITLE_ACTIVE_BRIGHT_RATIO;
        // A slot can count as both strong and weak. Strong needs no dark background, so one strong
        // slot on a light background plus one weak slot leaves both counts at 1 and fails.
        weak += sample.bright_ratio >= TITLE_WEAK_BRIGHT_RATIO && sample.dark_ratio >= TITLE_DARK_RATIO;
    }
    if (strong < 2 && weak < 2) {
        decision.reason = GATE_NO_TITLE_ACTIVITY;
        return decision;
    }
    int visible = 0;
    for (std::size_t slot = 0; slot < 3; ++slot) {
        decision.reroll_samples[slot] = measure_reroll_button(image, layout.reroll_rects[slot]);
        visible += decision.reroll_samples[slot].active;
    }
    // Two strong titles pass even with no button visible; two weak ones also need two active
    // buttons.
    if (visible < REROLL_BUTTON_MIN_VISIBLE_SLOTS && strong < 2) {
        decision.reason = GATE_NO_REROLL_BUTTONS;
        return decision;
    }
    decision.is_augment_screen = true;
    return decision;
}

}  // namespace lanzhou::recognition
