#pragma once
// A stand-in for the game's window on the X display: a top-level window with the game
// client's title whose inside shows the frames a test presents, and the desktop input a
// player would give (the pointer, the Escape key) through the XTest extension.
//
//     X11GameWindow game("League of Legends (TM) Client", {160, 90, 1600, 900});
//     game.present(render_augment_screen(plan));  // on the screen when this returns
//     move_pointer(game.area().left + 400, game.area().top + 450);
//
// The window keeps its frame as its background, so the X server repaints what another
// window uncovers without the test's help. One connection of its own; interface thread
// or any other, one at a time.

#include "augment_recognition/layout.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace lanzhou::testing {

class X11GameWindow {
public:
    // Throws std::runtime_error when there is no display.
    X11GameWindow(const std::string& utf8_title, const recognition::Rect& area);
    ~X11GameWindow();
    X11GameWindow(const X11GameWindow&) = delete;
    X11GameWindow& operator=(const X11GameWindow&) = delete;

    const recognition::Rect& area() const { return area_; }
    // Shows an 8-bit blue, green, red frame of the window's size; on the screen on return.
    void present(const cv::Mat& frame);
    // Puts the window above every other one.
    void raise();
    // Takes the window off the screen (as minimising does) and brings it back, raised.
    void minimise();
    void restore();

private:
    struct State;
    std::unique_ptr<State> state_;
    recognition::Rect area_;
};

// Makes an 8-bit blue, green, red image the background of `window` (an X Window id on
// `display`, a Display*), so that the server repaints whatever another window uncovers.
void set_window_picture(void* display, unsigned long window, const cv::Mat& image);

// Moves the real pointer to root coordinates (x, y), as a mouse would. False without XTest.
bool move_pointer(int x, int y);
// Presses or releases Escape on the real keyboard. False without XTest.
bool press_escape(bool down);

}  // namespace lanzhou::testing
