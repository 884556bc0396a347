#pragma once
// Top-level windows of other processes on the X display, as a process test sees them: find
// one by its title, read back its pixels, and ask it to close as a window manager would.
//
//     auto window = wait_for_window("岚舟助手", std::chrono::seconds(20));
//     ASSERT_TRUE(window);
//     cv::Mat shot = grab_window(*window);
//     EXPECT_TRUE(close_window(*window));
//
// Each call opens its own connection to $DISPLAY and closes it before returning, so the
// helpers may be used from any thread of a test that also runs Qt. While a call runs, X
// errors (a window that vanishes between two requests) are ignored process-wide rather than
// ending the process, as Xlib's default handler would.

#include <opencv2/core.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace lanzhou::testing {

struct X11Window {
    unsigned long id = 0;  // the X window id
    int x = 0, y = 0;      // top-left corner of its inside, in root coordinates
    int width = 0, height = 0;
};

// A viewable window among the root's children or their children (the level where a
// reparenting window manager puts clients) whose `_NET_WM_NAME` (UTF-8) or `WM_NAME` equals
// `utf8_title` exactly. Absent when there is none or no display can be opened.
std::optional<X11Window> find_top_level_window(const std::string& utf8_title);

// Polls `find_top_level_window` until it finds the window or `timeout` has passed.
std::optional<X11Window> wait_for_window(const std::string& utf8_title, std::chrono::milliseconds timeout);

// What the screen shows in the window's rectangle (clipped to the screen) as 8-bit blue, green,
// red: other windows on top of it are included, as in a screenshot. Empty when it cannot be read.
cv::Mat grab_window(const X11Window& window);

// Sends WM_PROTOCOLS / WM_DELETE_WINDOW as a ClientMessage. False when the window is gone or
// does not take part in that protocol.
bool close_window(const X11Window& window);

}  // namespace lanzhou::testing
