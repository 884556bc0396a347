// The augment screen gate: pixel rules, sample ratios and the decision.
#include "augment_recognition/screen_gate.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

using namespace lanzhou::recognition;

// One table row: the channels in red, green, blue order, the reverse of the cv::Vec3b values
// further down, and the verdict. Three predicates share this type, so what expected stands for
// depends on the loop that reads the row.
struct Pixel {
    int r, g, b;
    bool expected;
};

TEST(ScreenGate, PixelRulesAtTheirLimits) {
    // Each false row lowers a single channel of the passing row by one, so loosening the bound of
    // any one channel fails on a row of its own.
    for (auto [r, g, b, bright] : {Pixel{181, 181, 171, true}, Pixel{180, 181, 171, false}, Pixel{181, 180, 171, false},
                                   Pixel{181, 181, 170, false}})
        EXPECT_EQ(is_bright_title_pixel(r, g, b), bright) << r << "," << g << "," << b;
    // The channels are judged singly, not added up: (10, 54, 20) sums to 84 and is still dark,
    // while blue at 55 is enough to fail alone.
    for (auto [r, g, b, dark] : {Pixel{54, 0, 0, true}, Pixel{0, 0, 55, false}, Pixel{10, 54, 20, true}})
        EXPECT_EQ(is_dark_title_pixel(r, g, b), dark) << r << "," << g << "," << b;
    // The reroll limit is ten lower than the title limit: 44 passes and 45 does not.
    for (auto [r, g, b, dark] : {Pixel{44, 0, 0, true}, Pixel{45, 0, 0, false}, Pixel{0, 0, 54, false}})
        EXPECT_EQ(is_dark_reroll_pixel(r, g, b), dark) << r << "," << g << "," << b;
    // A pixel counts as soon as one class accepts it. (121, 200, 200) misses cyan by one in red
    // and still passes as border, so a false row has to miss every class at once.
    const Pixel button[] = {
        {120, 105, 105, true},   // cyan at its limits
        {121, 200, 200, true},   // not cyan, but border: max 200, min 121, spread 79
        {0, 104, 200, false},    // cyan needs G >= 105; too bright for grey
        {100, 70, 135, true},    // gold at its lower limits
        {200, 191, 0, false},    // gold needs G <= 190
        {65, 65, 65, true},      // grey at its lower limit
        {64, 64, 64, false},     //  ... and just under it
        {191, 191, 191, true},   // too bright for grey, but border
        {255, 150, 170, false},  // spread 105: no class
        {255, 255, 255, true},   // border
        {0, 0, 0, false},
    };
    for (auto [r, g, b, like] : button) EXPECT_EQ(is_button_like_pixel(r, g, b), like) << r << "," << g << "," << b;
}

// A 160 x 50 title sample (or 120 x 48 reroll sample) is not resized, so pixel counts are exact.
cv::Mat sample_image(int width, int height, int painted, cv::Vec3b colour, cv::Vec3b rest = {0, 0, 0}) {
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(rest[0], rest[1], rest[2]));
    // Fills row by row from the top left: 461 pixels at width 120 are three full rows and 101
    // pixels of the fourth. painted must not exceed width * height, or the index leaves the image.
    for (int i = 0; i < painted; ++i) image.at<cv::Vec3b>(i / width, i % width) = colour;
    return image;
}

TEST(ScreenGate, RatiosCountPixelsOfTheFixedSample) {
    const cv::Vec3b white(255, 255, 255), button(40, 110, 150);  // blue, green, red
    const GateSample title = measure_title_activity(sample_image(160, 50, 48, white), Rect{0, 0, 160, 50});
    EXPECT_DOUBLE_EQ(title.bright_ratio, 48 / 8000.0);
    EXPECT_DOUBLE_EQ(title.dark_ratio, (8000 - 48) / 8000.0);
    // White passes the button rule as border, yet the ratio is zero: the title measurement leaves
    // this field at its default.
    EXPECT_DOUBLE_EQ(title.button_like_ratio, 0.0);
    EXPECT_FALSE(title.active);

    // The activity limit lies between these two counts: 461 / 5760 is just above 0.08 and 460 /
    // 5760 just below, so one pixel flips the result.
    const GateSample on = measure_reroll_button(sample_image(120, 48, 461, button), Rect{0, 0, 120, 48});
    EXPECT_NEAR(on.button_like_ratio, 0.0800347, 1e-7);
    EXPECT_TRUE(on.active);
    EXPECT_DOUBLE_EQ(on.dark_ratio, (5760 - 461) / 5760.0);
    EXPECT_DOUBLE_EQ(on.bright_ratio, 0.0);
    const GateSample off = measure_reroll_button(sample_image(120, 48, 460, button), Rect{0, 0, 120, 48});
    EXPECT_NEAR(off.button_like_ratio, 0.0798611, 1e-7);
    EXPECT_FALSE(off.active);
}

TEST(ScreenGate, SamplesDoNotDependOnTheResolution) {
    // The same picture at twice the size gives the same ratios (within resampling at edges).
    cv::Mat small = sample_image(160, 50, 0, {}, {20, 20, 20});
    cv::rectangle(small, cv::Rect(40, 15, 80, 20), cv::Scalar(240, 240, 240), cv::FILLED);
    cv::Mat large;
    // Nearest-neighbour doubling turns each pixel into a 2 x 2 block and adds no new colours, so
    // any difference comes from the measurement's own resampling.
    cv::resize(small, large, cv::Size(), 2, 2, cv::INTER_NEAREST);
    const GateSample a = measure_title_activity(small, Rect{0, 0, 160, 50});
    const GateSample b = measure_title_activity(large, Rect{0, 0, 320, 100});
    // The rectangle covers 80 x 20 = 1600 of 8000 pixels. The tolerance of 0.01 below allows for
    // 80 sample pixels.
    EXPECT_DOUBLE_EQ(a.bright_ratio, 0.2);
    EXPECT_NEAR(b.bright_ratio, a.bright_ratio, 0.01);
    EXPECT_NEAR(b.dark_ratio, a.dark_ratio, 0.01);
}

// A frame whose title rectangles are 160 x 50 and reroll rectangles 120 x 48, so each
// sample is exactly the painted pixels.
struct GateFrame {
    // cv::Mat takes rows before columns, so this is the 600 x 400 viewport set below.
    cv::Mat image{400, 600, CV_8UC3, cv::Scalar::all(0)};
    CardLayout layout;
    GateFrame() {
        layout.viewport = Rect{0, 0, 600, 400};
        // Slots are 200 apart, wider than any rectangle, and rerolls start at y = 300, below the
        // titles, so painting one region never touches another.
        for (int i = 0; i < 3; ++i) {
            layout.card_rects[i] = Rect{i * 200, 0, 180, 300};
            layout.title_rects[i] = Rect{i * 200, 0, 160, 50};
            layout.reroll_rects[i] = Rect{i * 200, 300, 120, 48};
        }
    }
    void title(int slot, int bright_pixels, cv::Vec3b rest = {0, 0, 0}) {
        const Rect& r = layout.title_rects[slot];
        // The region shares its pixels with the frame, so the copy lands in image itself. The
        // whole rectangle is repainted, background included.
        sample_image(160, 50, bright_pixels, {255, 255, 255}, rest).copyTo(image(cv::Rect(r.left, r.top, 160, 50)));
    }
    void reroll(int slot, int button_pixels) {
        const Rect& r = layout.reroll_rects[slot];
        sample_image(120, 48, button_pixels, {40, 110, 150}).copyTo(image(cv::Rect(r.left, r.top, 120, 48)));
    }
};

TEST(ScreenGate, DecisionCases) {
    struct Case {
        const char* name;
        std::array<int, 3> bright;   // bright pixels per title (of 8000)
        cv::Vec3b title_background;  // the rest of each title
        std::array<int, 3> buttons;  // button-like pixels per reroll (of 5760)
        bool expected;
        const char* reason;
        bool rerolls_measured;
    };
    // Mid-grey is too bright for the dark rule and too dark for the bright one, so it adds to
    // neither title ratio.
    const cv::Vec3b black(0, 0, 0), midgrey(100, 100, 100);
    // Two strong titles (160 / 8000 = 0.02) are enough alone. Two weak ones (48 / 8000 = 0.006,
    // the rest dark) also need two active rerolls. A painted reroll has 1000 / 5760, about 0.17,
    // well over its limit, so those cases turn on how many slots are active.
    const Case cases[] = {
        {"black frame", {0, 0, 0}, black, {0, 0, 0}, false, GATE_NO_TITLE_ACTIVITY, false},
        {"weak titles, two buttons", {48, 48, 48}, black, {1000, 1000, 0}, true, "", true},
        {"weak titles, one button", {48, 48, 48}, black, {1000, 0, 0}, false, GATE_NO_REROLL_BUTTONS, true},
        {"two strong titles, no buttons", {160, 160, 0}, midgrey, {0, 0, 0}, true, "", true},
        {"one strong title", {160, 0, 0}, midgrey, {1000, 1000, 1000}, false, GATE_NO_TITLE_ACTIVITY, false},
        {"bright titles on a light background are not weak",
         {48, 48, 48},
         midgrey,
         {1000, 1000, 1000},
         false,
         GATE_NO_TITLE_ACTIVITY,
         false},
        {"a strong title on a dark background is weak too", {48, 160, 0}, black, {1000, 1000, 0}, true, "", true},
        {"one weak and one strong, one button", {48, 160, 0}, black, {1000, 0, 0}, false, GATE_NO_REROLL_BUTTONS, true},
    };
    for (const auto& c : cases) {
        // A fresh frame for each case, so no pixels carry over from the one before.
        GateFrame frame;
        for (int i = 0; i < 3; ++i) {
            frame.title(i, c.bright[i], c.title_background);
            frame.reroll(i, c.buttons[i]);
        }
        const GateDecision decision = decide_augment_screen(frame.image, frame.layout);
        EXPECT_EQ(decision.is_augment_screen, c.expected) << c.name;
        EXPECT_EQ(decision.reason, c.reason) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(decision.title_samples[i].bright_ratio, c.bright[i] / 8000.0) << c.name;
            // Title ratios are reported even on refusal. Rerolls are measured only once the titles
            // pass, and until then their samples must equal a default GateSample, even where
            // buttons were painted.
            if (c.rerolls_measured)
                EXPECT_DOUBLE_EQ(decision.reroll_samples[i].button_like_ratio, c.buttons[i] / 5760.0) << c.name;
            else EXPECT_EQ(decision.reroll_samples[i], GateSample{}) << c.name;
        }
    }
}

// The gate weighs colour ratios, not content: three fully bright titles count as strong, so a
// blank white picture qualifies.
TEST(ScreenGate, AWhiteFrameIsTheAugmentScreen) {
    cv::Mat white(1080, 1920, CV_8UC3, cv::Scalar::all(255));
    const GateDecision decision = decide_augment_screen(white, create_card_layout(1920, 1080, &DEFAULT_LAYOUT_PROFILE));
    EXPECT_TRUE(decision.is_augment_screen);
    for (const auto& sample : decision.title_samples) EXPECT_DOUBLE_EQ(sample.bright_ratio, 1.0);
}

}  // namespace
