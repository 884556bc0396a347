#pragma once
// Shows images on the X display in borderless windows of our own, so that capture tests
// can compare what they grab with what was drawn.

#include "augment_recognition/layout.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace lanzhou::testing {

// One connection to $DISPLAY for the whole test process, never closed; null without a display.
Display* shared_test_display();

class X11Canvas {
public:
    X11Canvas();  // uses the process's connection to $DISPLAY
    ~X11Canvas();
    X11Canvas(const X11Canvas&) = delete;
    X11Canvas& operator=(const X11Canvas&) = delete;

    // Why the display cannot serve pixel-exact tests, or empty when it can.
    const std::string& unusable_reason() const { return reason_; }
    recognition::Rect screen() const;

    // Shows an 8-bit blue, green, red image at (x, y) above every other window, and returns
    // once its pixels are on the screen.
    void show(const cv::Mat& image, int x, int y);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string reason_;
};

}  // namespace lanzhou::testing
