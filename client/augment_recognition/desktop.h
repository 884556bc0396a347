#pragma once
// What the platform layer offers recognition of the desktop: the game window among the
// top-level windows, and copies of screen pixels. Plain types and the standard library only:
// the portable caller turns a BgraView into an image.

#include "augment_recognition/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::recognition {

// Pixels as 8-bit blue, green, red, alpha (alpha unused), rows `stride` bytes apart.
struct BgraView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

// The platform's screen-capture facility. One instance serves one thread.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // The rectangle's pixels; parts off every monitor are black. The view may point into the
    // grabber's own buffer and is valid until the next call. Throws on failure.
    virtual BgraView grab(const Rect& rect) = 0;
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

// Whether the window the player is using (the foreground window) is titled like the game's.
// Absent where the system cannot tell: on systems other than Windows, and on any failure.
std::optional<bool> game_window_in_foreground();

}  // namespace lanzhou::recognition
