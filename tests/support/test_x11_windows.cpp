// The X11 window helpers against windows this test makes itself with Xlib, titled in Chinese
// as the assistant's are, both directly under the root and inside a frame window as a
// reparenting window manager would put them.
#include "support/skip.h"
#include "support/x11_windows.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using lanzhou::testing::close_window;
using lanzhou::testing::find_top_level_window;
using lanzhou::testing::grab_window;
using lanzhou::testing::wait_for_window;

namespace {

const std::string TITLE = "岚舟助手 · 窗口测试";

// Holds the test's own connection, separate from the ones the helpers open, so what they see has
// really reached the server. Tests build a window with make_window, title it with name and put it
// on the screen with show.
class X11WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) LANZHOU_SKIP("no X display");
        // Tries for about five seconds (50 times 100 ms), since a server that is resetting after
        // its last client left can refuse connections for a moment.
        for (int attempt = 0; attempt < 50 && !display; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(display) << "cannot open $DISPLAY";
        const int screen = DefaultScreen(display);
        // make_window passes 0xRRGGBB straight through as a pixel value, which only means that
        // colour on such a visual.
        if (DefaultDepth(display, screen) < 24 || DefaultVisual(display, screen)->c_class != TrueColor)
            LANZHOU_SKIP("the display is not 24-bit true colour");
    }
    void TearDown() override {
        if (!display) return;
        // Only windows directly under the root are listed: destroying one destroys its subwindows
        // too.
        for (Window window : windows) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    Window make_window(Window parent, int x, int y, int width, int height, unsigned long rgb) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = rgb;  // 24-bit true colour: the pixel is 0xRRGGBB
        // Without this selection no Expose would arrive and show would wait forever.
        attributes.event_mask = ExposureMask;
        const Window window =
            XCreateWindow(display, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        if (parent == DefaultRootWindow(display)) windows.push_back(window);
        return window;
    }
    void name(Window window, const std::string& title) {
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        // close_window looks for this entry in WM_PROTOCOLS before it sends anything.
        Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &delete_window, 1);
    }
    void show(Window window) {
        XMapRaised(display, window);
        XEvent event;
        // Blocks until the server reports the window exposed, so a grab afterwards finds its
        // background painted. The call searches the queue for this window alone and leaves the
        // events of others in place.
        do XWindowEvent(display, window, ExposureMask, &event);
        while (event.type != Expose);
        XSync(display, False);
    }

    Display* display = nullptr;
    std::vector<Window> windows;
};

TEST_F(X11WindowsTest, FindsGrabsAndClosesAWindowByItsUtf8Title) {
    struct Case {
        const char* what;
        bool framed;  // inside a frame window one level below the root
        int x, y;     // of the titled window, in root coordinates
    };
    const Case cases[] = {{"top level", false, 150, 90}, {"framed", true, 410, 260}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Window root = DefaultRootWindow(display);
        Window frame = 0, window = 0;
        if (c.framed) {
            // The frame's corner is at 404, 232 for the framed case; the titled window sits 6, 28
            // inside it and so lands on 410, 260 of the root.
            frame = make_window(root, c.x - 6, c.y - 28, 252, 184, 0x202020);
            window = make_window(frame, 6, 28, 240, 150, 0x3366CC);
        } else {
            window = make_window(root, c.x, c.y, 240, 150, 0x3366CC);
        }
        name(window, TITLE);

        // The window exists and has its title by now, but the search accepts viewable windows
        // only.
        EXPECT_FALSE(find_top_level_window(TITLE)) << "found before it was mapped";
        // A mapped child stays unviewable until its frame is mapped as well, so both appear with
        // the next line.
        if (frame) XMapWindow(display, window);
        show(frame ? frame : window);
        if (frame) show(window);

        const auto found = wait_for_window(TITLE, std::chrono::seconds(20));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->id, window);
        EXPECT_EQ(found->x, c.x);
        EXPECT_EQ(found->y, c.y);
        EXPECT_EQ(found->width, 240);
        EXPECT_EQ(found->height, 150);
        // One is the title cut short, the other has a space added: only an exact match may count.
        for (const char* near_miss : {"岚舟助手", "岚舟助手 · 窗口测试 "})
            EXPECT_FALSE(find_top_level_window(near_miss)) << near_miss;

        const cv::Mat shot = grab_window(*found);
        ASSERT_EQ(shot.type(), CV_8UC3);
        ASSERT_EQ(shot.size(), cv::Size(240, 150));
        const cv::Mat painted(shot.size(), CV_8UC3, cv::Scalar(0xCC, 0x66, 0x33));  // blue, green, red
        // The infinity norm is the largest difference in any channel of any pixel, so zero means
        // that the whole grab has the painted colour.
        EXPECT_EQ(cv::norm(shot, painted, cv::NORM_INF), 0.0) << "corner " << shot.at<cv::Vec3b>(0, 0);

        // This only sends a request. The window stays, and the test reads the message from its own
        // queue below.
        ASSERT_TRUE(close_window(*found));
        XEvent event{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool received = false;
        while (!received && std::chrono::steady_clock::now() < deadline) {
            // This check returns at once when nothing is queued, which lets the deadline end the
            // loop.
            if (XCheckTypedWindowEvent(display, window, ClientMessage, &event)) received = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(received);
        EXPECT_EQ(event.xclient.message_type, XInternAtom(display, "WM_PROTOCOLS", False));
        EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[0]), XInternAtom(display, "WM_DELETE_WINDOW", False));

        // A window that does not take part in the protocol is not sent the message.
        if (frame) {
            // The frame never had WM_PROTOCOLS set. close_window uses only the id, so the position
            // and size here do not matter.
            EXPECT_FALSE(close_window({frame, 0, 0, 1, 1}));
        }

        XDestroyWindow(display, frame ? frame : window);
        // Each round adds one root-level window. Left in the list, it would be destroyed a second
        // time in TearDown, an X error that ends the process by default.
        windows.pop_back();
        // The next round searches for the same title over another connection, so this window must
        // be gone from the server first.
        XSync(display, False);
    }
}

}  // namespace
