#include "x11_canvas.h"

#include "support/x11_game_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lanzhou::testing {

struct X11Canvas::State {
    Display* display = nullptr;
    std::vector<Window> windows;
};

// Never closed: Xvfb resets itself when its last client leaves, and refuses connections for a
// moment while it does (seen under load), so a connection made right after another process
// left is retried for a few seconds.
Display* shared_test_display() {
    static Display* display = [] {
        Display* opened = nullptr;
        for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
            opened = XOpenDisplay(nullptr);
            if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return opened;
    }();
    return display;
}

X11Canvas::X11Canvas() : state_(std::make_unique<State>()) {
    state_->display = shared_test_display();
    if (!state_->display) {
        reason_ = "no X display";
        return;
    }
    const int screen = DefaultScreen(state_->display);
    if (DefaultDepth(state_->display, screen) < 24 || DefaultVisual(state_->display, screen)->c_class != TrueColor)
        reason_ = "the X display is not 24-bit true colour";
}

X11Canvas::~X11Canvas() {
    if (!state_->display) return;
    for (Window window : state_->windows) XDestroyWindow(state_->display, window);
    XSync(state_->display, False);
}

recognition::Rect X11Canvas::screen() const {
    const int screen = DefaultScreen(state_->display);
    return {0, 0, DisplayWidth(state_->display, screen), DisplayHeight(state_->display, screen)};
}

void X11Canvas::show(const cv::Mat& image, int x, int y) {
    Display* display = state_->display;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // no window manager decorations or placement
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(image.cols),
                                        static_cast<unsigned>(image.rows), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    state_->windows.push_back(window);

    // The picture becomes the window's background, so the server itself repaints whatever
    // another window (an overlay that hides) uncovers.
    set_window_picture(display, window, image);

    XSelectInput(display, window, ExposureMask);
    XMapRaised(display, window);
    XEvent event;
    do XWindowEvent(display, window, ExposureMask, &event);
    while (event.type != Expose);
    XSync(display, False);
}

}  // namespace lanzhou::testing
