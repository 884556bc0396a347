// The X11 grabber against a real X display (Xvfb in the test run): what is drawn comes back.
#include "augment_recognition/screen_capture.h"
#include "support/skip.h"
#include "x11_canvas.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using namespace lanzhou::recognition;
using lanzhou::testing::X11Canvas;

// Draws random images on an X display and checks that the grabber returns the same pixels, through
// shared memory and without it. The fixture owns the canvas and skips the tests when no display
// can be used. Grabbed BGRA is converted to BGR before each comparison, since the drawn images
// have no alpha. The later checks cover the default ScreenCapture and rectangles reaching beyond
// the screen.
cv::Mat random_image(int width, int height, int seed) {
    cv::Mat image(height, width, CV_8UC3);
    cv::RNG(static_cast<std::uint64_t>(seed)).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    // Size and type come first because cv::norm throws on images that differ in either. A maximum
    // difference of 0 means that all channels of all pixels are equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class X11Capture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!canvas.unusable_reason().empty()) LANZHOU_SKIP(canvas.unusable_reason());
    }
    X11Canvas canvas;
};

TEST_F(X11Capture, DrawnPixelsComeBackUnchanged) {
    const cv::Mat drawn = random_image(321, 203, 1);
    canvas.show(drawn, 211, 97);
    const Rect where{211, 97, 321, 203};
    for (bool shared_memory : {true, false}) {
        auto grabber = create_screen_grabber(shared_memory);
        cv::Mat bgr;
        cv::cvtColor(lanzhou::recognition::bgra_mat(grabber->grab(where)), bgr, cv::COLOR_BGRA2BGR);
        EXPECT_TRUE(same_pixels(bgr, drawn)) << (shared_memory ? "MIT-SHM" : "XGetImage");
        // The same rectangle again, and a different size after it (the shared image is remade).
        cv::cvtColor(lanzhou::recognition::bgra_mat(grabber->grab(where)), bgr, cv::COLOR_BGRA2BGR);
        EXPECT_TRUE(same_pixels(bgr, drawn));
        // The inner rectangle starts 10 pixels right of and below the drawn one, 221 - 211 and 107
        // - 97, hence the offset of 10 in the comparison.
        cv::cvtColor(lanzhou::recognition::bgra_mat(grabber->grab(Rect{221, 107, 50, 40})), bgr, cv::COLOR_BGRA2BGR);
        EXPECT_TRUE(same_pixels(bgr, drawn(cv::Rect(10, 10, 50, 40))));
    }

    ScreenCapture capture;
    const CaptureTarget target = capture.target_rect();
    EXPECT_FALSE(target.is_game);
    EXPECT_EQ(target.rect, canvas.screen()) << "no primary output: the whole root window";
    const cv::Mat screen = capture.capture_primary();
    ASSERT_EQ(screen.size(), cv::Size(canvas.screen().width, canvas.screen().height));
    EXPECT_TRUE(same_pixels(screen(cv::Rect(211, 97, 321, 203)), drawn));
    const CapturedFrame frame = capture.capture_with_rect();
    EXPECT_EQ(frame.rect, target.rect);
    EXPECT_TRUE(same_pixels(frame.frame(cv::Rect(211, 97, 321, 203)), drawn));
}

TEST_F(X11Capture, PartsOffTheScreenAreBlack) {
    const Rect screen = canvas.screen();
    const cv::Mat drawn = random_image(30, 30, 2);
    canvas.show(drawn, screen.width - 30, screen.height - 30);
    auto grabber = create_screen_grabber();
    cv::Mat bgr;
    // Starts 20 pixels before the screen's corner, so only the top left 20 by 20 of the 40 by 50
    // result is on the screen. The drawing starts 30 before the corner, so that part matches it
    // from (10, 10).
    cv::cvtColor(lanzhou::recognition::bgra_mat(grabber->grab(Rect{screen.width - 20, screen.height - 20, 40, 50})),
                 bgr, cv::COLOR_BGRA2BGR);
    ASSERT_EQ(bgr.size(), cv::Size(40, 50));
    EXPECT_TRUE(same_pixels(bgr(cv::Rect(0, 0, 20, 20)), drawn(cv::Rect(10, 10, 20, 20))));
    // countNonZero takes one channel only, so reshape(1) spreads each pixel over three columns.
    // Pixel columns 20 to 39 become 60 to 119; the next check covers the rows from 20 down.
    EXPECT_EQ(cv::countNonZero(bgr.reshape(1)(cv::Rect(20 * 3, 0, 20 * 3, 50))), 0);
    EXPECT_EQ(cv::countNonZero(bgr.reshape(1)(cv::Rect(0, 20, 40 * 3, 30))), 0);
    // A rectangle wholly outside the screen gives a black image and no error.
    cv::cvtColor(lanzhou::recognition::bgra_mat(grabber->grab(Rect{-500, -500, 10, 10})), bgr, cv::COLOR_BGRA2BGR);
    EXPECT_EQ(cv::countNonZero(bgr.reshape(1)), 0);
}

}  // namespace
