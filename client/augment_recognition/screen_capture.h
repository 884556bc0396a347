#pragma once
// Which screen rectangle the recognition looks at (the game window's client area, else the
// primary monitor), and grabbing its pixels. All rectangles are physical screen pixels.

#include "augment_recognition/layout.h"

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

// The platform's screen-capture facility. One instance serves one thread.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // The rectangle's pixels as 8-bit blue, green, red, alpha. The result may point into the
    // grabber's own buffer and is valid until the next call. Throws on failure.
    virtual cv::Mat grab(const Rect& rect) = 0;
    // The primary monitor's rectangle.
    virtual Rect primary_monitor() = 0;
};

// The platform's grabber. `allow_shared_memory` lets the X11 grabber use MIT-SHM (the
// faster path); other platforms ignore it.
std::unique_ptr<ScreenGrabber> create_screen_grabber(bool allow_shared_memory = true);

// A visible top-level window as the game window search sees it.
struct WindowCandidate {
    std::string title;  // UTF-8
    Rect client;        // client area in screen pixels
};

inline constexpr int GAME_WINDOW_MIN_WIDTH = 800;
inline constexpr int GAME_WINDOW_MIN_HEIGHT = 450;

// The game's title contains "league of legends" and "client", in any letter case.
bool is_game_window_title(std::string_view title);
// The largest qualifying candidate (the first on equal areas), in enumeration order.
std::optional<Rect> choose_game_window(const std::vector<WindowCandidate>& windows);
// The platform's search over all top-level windows; absent on any failure and on systems
// without the game.
std::optional<Rect> find_game_window();

// Monotonic seconds.
double monotonic_seconds();

struct CaptureTarget {
    Rect rect;
    bool is_game = false;
    bool operator==(const CaptureTarget&) const = default;
};

struct CapturedFrame {
    cv::Mat frame;  // height x width x 3, blue, green, red, contiguous
    Rect rect;      // the screen rectangle it came from
};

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
