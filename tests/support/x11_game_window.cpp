/*
 * Puts an undecorated window on the X display and shows pictures in it by making them its
 * background. The window object keeps one connection open from constructor to destructor, and its
 * operations wait for the server before they return. Pointer and key input go the other way, as
 * XTest events on a separate connection opened for each call, so they need no window object.
 */
#include "support/x11_game_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace lanzhou::testing {

// Defined here so that the header needs no Xlib includes, whose macros would reach every user of
// it.
struct X11GameWindow::State {
    Display* display = nullptr;
    Window window = 0;
};

namespace {

// Runs `act` on a short-lived connection with XTest; false when either is missing.
template <typename Act>
bool with_xtest(Act act) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    const bool usable = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    if (usable) {
        act(display);
        // Waits until the server has handled the requests, so the input is in effect before the
        // connection closes and the caller goes on.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return usable;
}

}  // namespace

X11GameWindow::X11GameWindow(const std::string& utf8_title, const recognition::Rect& area)
    : state_(std::make_unique<State>()), area_(area) {
    Display* display = state_->display = XOpenDisplay(nullptr);
    // The destructor does not run after a throw from here, and nothing has been opened that it
    // would have to close.
    if (!display) throw std::runtime_error("no X display");
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed exactly, as the game places its own window
    attributes.background_pixel = BlackPixel(display, screen);
    state_->window =
        XCreateWindow(display, RootWindow(display, screen), area.left, area.top, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    // Readers differ in which title property they look at, so both are set; this one is marked as
    // UTF-8.
    XChangeProperty(display, state_->window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8_title.data()), static_cast<int>(utf8_title.size()));
    XStoreName(display, state_->window, utf8_title.c_str());
    XMapRaised(display, state_->window);
    XSync(display, False);
}

X11GameWindow::~X11GameWindow() {
    XDestroyWindow(state_->display, state_->window);
    XCloseDisplay(state_->display);
}

// Uploads the image to a pixmap and installs that as the window's background. This alone does not
// repaint what is already visible: the caller clears the window for that, as present does.
void set_window_picture(void* display_handle, unsigned long window, const cv::Mat& image) {
    Display* display = static_cast<Display*>(display_handle);
    const int screen = DefaultScreen(display);
    // A background pixmap must have the window's depth, so the window has to be of the screen's
    // default depth.
    const int depth = DefaultDepth(display, screen);
    cv::Mat bgra;
    cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
    const Pixmap pixmap = XCreatePixmap(display, window, static_cast<unsigned>(image.cols),
                                        static_cast<unsigned>(image.rows), static_cast<unsigned>(depth));
    XImage* ximage = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                                  reinterpret_cast<char*>(bgra.data), static_cast<unsigned>(bgra.cols),
                                  static_cast<unsigned>(bgra.rows), 32, static_cast<int>(bgra.step));
    if (!ximage) throw std::runtime_error("XCreateImage failed");
    // XCreateImage assumes the server's byte order, but the Mat's bytes have a fixed one; stating
    // it lets XPutImage swap where needed.
    ximage->byte_order = LSBFirst;  // blue, green, red, alpha
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, ximage, 0, 0, 0, 0, static_cast<unsigned>(bgra.cols),
              static_cast<unsigned>(bgra.rows));
    XFreeGC(display, gc);
    // XDestroyImage would otherwise free the pixel memory too.
    ximage->data = nullptr;  // owned by the Mat
    XDestroyImage(ximage);
    XSetWindowBackgroundPixmap(display, window, pixmap);
    XFreePixmap(display, pixmap);  // the window keeps it while it is the background
}

void X11GameWindow::present(const cv::Mat& frame) {
    // The X server tiles a background smaller than its window and cuts off a larger one, so other
    // sizes are refused.
    if (frame.cols != area_.width || frame.rows != area_.height || frame.type() != CV_8UC3)
        throw std::invalid_argument("a frame of the window's size, 8-bit blue, green, red");
    set_window_picture(state_->display, state_->window, frame);
    // Repaints the window with its new background; the sync then waits until that is done.
    XClearWindow(state_->display, state_->window);
    XSync(state_->display, False);
}

void X11GameWindow::raise() {
    XRaiseWindow(state_->display, state_->window);
    XSync(state_->display, False);
}

void X11GameWindow::minimise() {
    // The window keeps its background while unmapped, so restore brings back the last frame
    // without another present.
    XUnmapWindow(state_->display, state_->window);
    XSync(state_->display, False);
}

void X11GameWindow::restore() {
    XMapRaised(state_->display, state_->window);
    XSync(state_->display, False);
}

bool move_pointer(int x, int y) {
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event happens at
    // once.
    return with_xtest(
        [&](Display* display) { XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime); });
}

// Sends one half of a key stroke: a press needs a later call with false to let the key go.
bool press_escape(bool down) {
    return with_xtest([&](Display* display) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), down ? True : False, CurrentTime);
    });
}

}  // namespace lanzhou::testing
