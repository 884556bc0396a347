#pragma once
// Which screen rectangle the recognition looks at (the game window's client area, else the
// primary monitor), and grabbing its pixels. All rectangles are physical screen pixels.

#include "augment_recognition/desktop.h"
#include "augment_recognition/layout.h"
#include "common/clock.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanzhou::recognition {

// The grabbed pixels as an image header over the same memory (no copy).
inline cv::Mat bgra_mat(const BgraView& view) {
    return cv::Mat(view.height, view.width, CV_8UC4, const_cast<std::uint8_t*>(view.pixels), view.stride);
}

struct CaptureTarget {
    Rect rect;
    bool is_game = false;
    bool operator==(const CaptureTarget&) const = default;
};

struct CapturedFrame {
    cv::Mat frame;         // height x width x 3, blue, green, red, contiguous
    Rect rect;             // the screen rectangle it came from
    bool is_game = false;  // the rectangle is the game window's client area
};

// True when every pixel of a non-empty frame is black (each channel at most 8): what a game in
// exclusive fullscreen gives other programs.
bool is_black_frame(const cv::Mat& frame);

class ScreenCapture {
public:
    static constexpr double LEAGUE_RECT_CACHE_SECONDS = 2.0;

    // The platform's window search, grabber and clock; tests pass their own.
    struct Platform {
        std::function<std::optional<Rect>()> find_game_window = recognition::find_game_window;
        std::function<std::unique_ptr<ScreenGrabber>()> create_grabber = [] { return create_screen_grabber(); };
        std::function<double()> monotonic_clock = monotonic_seconds;
    };

    ScreenCapture();
    explicit ScreenCapture(Platform platform);
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // The game window's client area (is_game true), else the primary monitor.
    CaptureTarget target_rect();
    // The frame of target_rect()'s rectangle, and that rectangle.
    CapturedFrame capture_with_rect();
    cv::Mat capture_game_or_primary();
    cv::Mat capture_primary();

private:
    struct GrabberTable;
    std::optional<Rect> cached_game_window();
    ScreenGrabber& thread_grabber();
    Rect primary_rect();
    cv::Mat grab(const Rect& rect);

    Platform platform_;
    std::mutex cache_mutex_;
    std::optional<Rect> cached_rect_;
    double cached_at_;
    std::shared_ptr<GrabberTable> grabbers_;
};

}  // namespace lanzhou::recognition
