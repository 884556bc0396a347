#pragma once
// Decides from colour statistics whether the three augment cards are on screen, before any OCR.

#include "augment_recognition/layout.h"

#include <opencv2/core.hpp>

#include <array>
#include <string>

namespace lanzhou::recognition {

// One measurement. A title sample sets bright_ratio and dark_ratio; a reroll sample sets
// dark_ratio, button_like_ratio and active. A default sample stands for "not measured".
struct GateSample {
    double bright_ratio = 0.0;
    double dark_ratio = 0.0;
    double button_like_ratio = 0.0;
    bool active = false;
    bool operator==(const GateSample&) const = default;
};

inline constexpr double TITLE_ACTIVE_BRIGHT_RATIO = 0.012;
inline constexpr double TITLE_WEAK_BRIGHT_RATIO = 0.004;
inline constexpr double TITLE_DARK_RATIO = 0.72;
inline constexpr double REROLL_BUTTON_MIN_RATIO = 0.08;
inline constexpr int REROLL_BUTTON_MIN_VISIBLE_SLOTS = 2;

// Fixed sample sizes, so that the ratios do not depend on the resolution.
inline constexpr int TITLE_SAMPLE_WIDTH = 160;
inline constexpr int TITLE_SAMPLE_HEIGHT = 50;
inline constexpr int REROLL_SAMPLE_WIDTH = 120;
inline constexpr int REROLL_SAMPLE_HEIGHT = 48;

inline constexpr const char* GATE_NO_TITLE_ACTIVITY = "no-likely-title-activity";
inline constexpr const char* GATE_NO_REROLL_BUTTONS = "no-visible-reroll-buttons";

// Bright text and dark background in a title rectangle (8-bit blue, green, red image).
GateSample measure_title_activity(const cv::Mat& image, const Rect& rect);
// Button-coloured pixels in a reroll-button rectangle.
GateSample measure_reroll_button(const cv::Mat& image, const Rect& rect);

// The per-pixel rules, exposed for tests of the thresholds.
bool is_bright_title_pixel(int r, int g, int b);
bool is_dark_title_pixel(int r, int g, int b);
bool is_button_like_pixel(int r, int g, int b);
bool is_dark_reroll_pixel(int r, int g, int b);

// The decision on the three slots of one frame.
struct GateDecision {
    bool is_augment_screen = false;
    std::string reason;  // empty when the screen was found
    std::array<GateSample, 3> title_samples{};
    std::array<GateSample, 3> reroll_samples{};  // defaults when not measured
};

// Measures the three titles and, once they pass, the three reroll buttons (those samples are
// reported even when two strong titles settle the question on their own).
GateDecision decide_augment_screen(const cv::Mat& image, const CardLayout& layout);

}  // namespace lanzhou::recognition
