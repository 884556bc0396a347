// The X11 desktop queries against a real X display (Xvfb in the test run): the game window
// search over windows made here, the cursor moved and Escape pressed through XTest.
#include "augment_recognition/cursor.h"
#include "augment_recognition/key_state.h"
#include "augment_recognition/screen_capture.h"
#include "augment_recognition/x11_canvas.h"
#include "support/skip.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib defines macros (None, True, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace lanzhou::recognition {
// Readable values in failure messages.
void PrintTo(const Rect& r, std::ostream* out) {
    *out << r.width << "x" << r.height << " at (" << r.left << ", " << r.top << ")";
}
void PrintTo(const ScreenPoint& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
}  // namespace lanzhou::recognition

namespace {

using namespace lanzhou::recognition;

Display* test_display() { return lanzhou::testing::shared_test_display(); }

// Fake input goes through the server's input queue, so its effect shows a little after the
// request; waits until `done` holds, with a bound far above what it takes.
bool eventually(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs `work` on a thread of its own, which gets its own connection.
template <typename Work>
auto on_new_thread(Work work) {
    decltype(work()) result{};
    std::thread([&] { result = work(); }).join();
    return result;
}

constexpr const char* GAME_TITLE = "League of Legends (TM) Client";

// How a test window is made. Framed, the window sits inside an untitled frame window at
// `frame` beside an untitled title bar, as a reparenting window manager puts it, and carries
// WM_STATE as the manager sets it; some managers nest it one window deeper, at (2, 3).
struct WindowPlan {
    std::string net_wm_name;  // empty: no _NET_WM_NAME
    std::string wm_name;      // empty: no WM_NAME; sent as Latin-1 STRING
    Rect area;                // within the frame when there is one
    int border = 0;
    bool mapped = true;
    std::optional<std::pair<int, int>> frame;
    bool frame_mapped = true;
    bool nested_deeper = false;
    bool wm_state = true;

    WindowPlan with_wm_name(std::string name) const {
        return changed([&](WindowPlan& s) { s.wm_name = std::move(name); });
    }
    WindowPlan with_border(int width) const {
        return changed([&](WindowPlan& s) { s.border = width; });
    }
    WindowPlan unmapped() const {
        return changed([](WindowPlan& s) { s.mapped = false; });
    }
    WindowPlan framed_at(int x, int y, bool shown = true) const {
        return changed([&](WindowPlan& s) {
            s.frame = std::pair{x, y};
            s.frame_mapped = shown;
        });
    }
    WindowPlan deeper() const {
        return changed([](WindowPlan& s) { s.nested_deeper = true; });
    }
    WindowPlan without_wm_state() const {
        return changed([](WindowPlan& s) { s.wm_state = false; });
    }

private:
    template <typename Change>
    WindowPlan changed(Change change) const {
        WindowPlan copy = *this;
        change(copy);
        return copy;
    }
};

WindowPlan titled(std::string net_wm_name, Rect area) {
    WindowPlan plan;
    plan.net_wm_name = std::move(net_wm_name);
    plan.area = area;
    return plan;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) LANZHOU_SKIP("DISPLAY is not set");
        display = test_display();
        if (!display) LANZHOU_SKIP("no X display");
        int event_base, error_base, major, minor;
        if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
            LANZHOU_SKIP("the X display has no XTEST extension");
    }

    void TearDown() override {
        if (!display) return;
        for (KeyCode key : held_keys) XTestFakeKeyEvent(display, key, False, CurrentTime);
        for (Window window : windows) XDestroyWindow(display, window);
        XSync(display, False);
    }

    Window root() const { return DefaultRootWindow(display); }

    Window create(Window parent, int x, int y, int width, int height, int border = 0, unsigned long colour = 0) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = colour;
        const Window window = XCreateWindow(display, parent, x, y, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), static_cast<unsigned>(border),
                                            CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
        if (parent == root()) windows.push_back(window);
        return window;
    }

    void set_titles(Window window, const std::string& net_wm_name, const std::string& wm_name) {
        if (!net_wm_name.empty())
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(net_wm_name.data()),
                            static_cast<int>(net_wm_name.size()));
        if (!wm_name.empty())
            XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(wm_name.data()), static_cast<int>(wm_name.size()));
    }

    void set_wm_state(Window window) {
        const Atom wm_state = XInternAtom(display, "WM_STATE", False);
        const long state[2] = {NormalState, static_cast<long>(None)};
        XChangeProperty(display, window, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
    }

    // Made, titled and mapped once this returns: the server has handled every request, so the
    // search's own connection sees the result.
    Window show(const WindowPlan& plan, unsigned long colour = 0) {
        Window parent = root();
        Window frame = None;
        if (plan.frame) {
            const int width = plan.area.right() + 10, height = plan.area.bottom() + 10;
            frame = parent = create(root(), plan.frame->first, plan.frame->second, width, height);
            XMapWindow(display, create(frame, 0, 0, width, 20));  // the title bar
            if (plan.nested_deeper) {
                parent = create(frame, 2, 3, width, height);
                XMapWindow(display, parent);
            }
        }
        const Window window =
            create(parent, plan.area.left, plan.area.top, plan.area.width, plan.area.height, plan.border, colour);
        set_titles(window, plan.net_wm_name, plan.wm_name);
        if (plan.frame && plan.wm_state) set_wm_state(window);
        if (plan.mapped) XMapWindow(display, window);
        if (frame != None && plan.frame_mapped) XMapWindow(display, frame);
        XSync(display, False);
        return window;
    }

    KeyCode keycode(KeySym symbol) const { return XKeysymToKeycode(display, symbol); }

    void key(KeySym symbol, bool down) {
        const KeyCode code = keycode(symbol);
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
        if (down) held_keys.push_back(code);
        else std::erase(held_keys, code);
        XSync(display, False);
    }

    // The key as the server's key map has it, read on the test's own connection.
    bool server_says_down(KeySym symbol) {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        const KeyCode code = keycode(symbol);
        return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1U;
    }

    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
    }

    Display* display = nullptr;
    std::vector<Window> windows;
    std::vector<KeyCode> held_keys;
};

TEST_F(Desktop, GameWindowSearchFindsTheClientAreaInRootCoordinates) {
    struct Case {
        const char* name;
        std::vector<WindowPlan> windows;
        std::optional<Rect> expected;
    };
    const std::string game = GAME_TITLE;
    const Rect offset{130, 70, 1600, 900}, large{0, 0, 1900, 1000};
    const Case cases[] = {
        {"no window", {}, std::nullopt},
        {"the game at an offset", {titled(game, offset)}, offset},
        {"another title", {titled("Notepad", offset)}, std::nullopt},
        {"too narrow", {titled(game, {0, 0, 799, 600})}, std::nullopt},
        {"too low", {titled(game, {0, 0, 1024, 449})}, std::nullopt},
        {"unmapped", {titled(game, offset).unmapped()}, std::nullopt},
        {"the border is not client area", {titled(game, {10, 20, 1600, 900}).with_border(4)}, Rect{14, 24, 1600, 900}},
        {"WM_NAME alone, in capitals",
         {titled("", {5, 6, 800, 450}).with_wm_name("LEAGUE OF LEGENDS (TM) CLIENT")},
         Rect{5, 6, 800, 450}},
        {"_NET_WM_NAME before WM_NAME", {titled("Notepad", offset).with_wm_name(game)}, std::nullopt},
        {"Latin-1 WM_NAME", {titled("", offset).with_wm_name("League of Legends Client \xe9t\xe9")}, offset},
        {"inside a window manager's frame",
         {titled(game, {5, 30, 1600, 900}).framed_at(200, 100)},
         Rect{205, 130, 1600, 900}},
        {"two windows deep in a frame",
         {titled(game, {5, 30, 1600, 900}).framed_at(200, 100).deeper()},
         Rect{207, 133, 1600, 900}},
        {"in a frame without WM_STATE",
         {titled(game, {5, 30, 1600, 900}).framed_at(200, 100).without_wm_state()},
         Rect{205, 130, 1600, 900}},
        {"inside an unmapped frame", {titled(game, {5, 30, 1600, 900}).framed_at(200, 100, false)}, std::nullopt},
        {"among others",
         {titled(game, {0, 0, 799, 600}), titled(game, large).unmapped(), titled("Notepad", large),
          titled(game, offset), titled("", large)},
         offset},
        {"the larger of two",
         {titled(game, {0, 0, 1280, 720}), titled(game, {0, 0, 1920, 1080})},
         Rect{0, 0, 1920, 1080}},
        {"the upper of two equal ones",
         {titled(game, {0, 0, 1280, 720}), titled(game, {9, 9, 1280, 720})},
         Rect{9, 9, 1280, 720}},
    };
    for (const auto& c : cases) {
        for (const auto& plan : c.windows) show(plan);
        EXPECT_EQ(find_game_window(), c.expected) << c.name;
        for (Window window : windows) XDestroyWindow(display, window);
        windows.clear();
        XSync(display, False);
    }
}

TEST_F(Desktop, GameWindowSearchFollowsTheStackingOrderAndWorksOnAnyThread) {
    const Window lower = show(titled(GAME_TITLE, {0, 0, 1280, 720}));
    show(titled(GAME_TITLE, {9, 9, 1280, 720}));
    EXPECT_EQ(find_game_window(), (Rect{9, 9, 1280, 720}));
    XRaiseWindow(display, lower);
    XSync(display, False);
    EXPECT_EQ(find_game_window(), (Rect{0, 0, 1280, 720}));
    EXPECT_EQ(on_new_thread([] { return find_game_window(); }), (Rect{0, 0, 1280, 720}));
}

TEST_F(Desktop, ScreenCaptureTargetsTheGameWindowOnceItExists) {
    // A window that opens after a search that found none is taken at the first search more
    // than 2 s later; the real search and grabber, with the clock held by the test.
    double now = 50.0;
    ScreenCapture::Platform platform;
    platform.monotonic_clock = [&now] { return now; };
    ScreenCapture cached(platform);
    const CaptureTarget primary = cached.target_rect();
    EXPECT_FALSE(primary.is_game);
    EXPECT_EQ(primary.rect, (Rect{0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0)}));

    const unsigned long colour = 0x3366CC;  // red 0x33, green 0x66, blue 0xCC on a 24-bit display
    show(titled(GAME_TITLE, {130, 70, 1600, 900}), colour);
    now += 1.9;
    EXPECT_EQ(cached.target_rect(), primary) << "within the cache's 2 s";
    now += 0.2;
    EXPECT_EQ(cached.target_rect(), (CaptureTarget{Rect{130, 70, 1600, 900}, true}));

    // The default platform, from the recognition worker's point of view: its own thread.
    ScreenCapture capture;
    const CapturedFrame frame = on_new_thread([&capture] { return capture.capture_with_rect(); });
    EXPECT_EQ(frame.rect, (Rect{130, 70, 1600, 900}));
    ASSERT_EQ(frame.frame.size(), cv::Size(1600, 900));
    if (DefaultDepth(display, DefaultScreen(display)) == 24) {
        const cv::Mat painted(900, 1600, CV_8UC3, cv::Scalar(0xCC, 0x66, 0x33));
        EXPECT_EQ(cv::norm(frame.frame, painted, cv::NORM_INF), 0) << "the frame shows the game window's pixels";
    }
    EXPECT_EQ(capture.target_rect(), (CaptureTarget{Rect{130, 70, 1600, 900}, true}));
}

TEST_F(Desktop, CursorPositionFollowsThePointer) {
    const int width = DisplayWidth(display, 0), height = DisplayHeight(display, 0);
    const ScreenPoint points[] = {{0, 0}, {width - 1, height - 1}, {438, 193}, {1200, 37}, {7, height / 2}};
    for (const ScreenPoint point : points) {
        move_pointer(point.x, point.y);
        EXPECT_TRUE(eventually([&] { return cursor_position() == point; }))
            << ::testing::PrintToString(point) << " read as " << ::testing::PrintToString(cursor_position());
    }
    // Another thread asks on a connection of its own and sees the same pointer.
    EXPECT_EQ(on_new_thread([] { return cursor_position(); }), points[std::size(points) - 1]);
    // Over a game window the position is in root coordinates, not the window's own.
    show(titled(GAME_TITLE, {130, 70, 1600, 900}));
    move_pointer(130 + 438, 70 + 193);
    EXPECT_TRUE(eventually([] { return cursor_position() == ScreenPoint{568, 263}; }));
}

TEST_F(Desktop, EscapeKeyDownFollowsTheKey) {
    ASSERT_NE(keycode(XK_Escape), 0);
    ASSERT_TRUE(eventually([] { return !escape_key_down(); })) << "a key left down by an earlier test";
    for (int round = 0; round < 2; ++round) {
        key(XK_Escape, true);
        EXPECT_TRUE(eventually([] { return escape_key_down(); })) << "round " << round;
        EXPECT_TRUE(on_new_thread([] { return escape_key_down(); })) << "the state is global, not per connection";
        key(XK_Escape, false);
        EXPECT_TRUE(eventually([] { return !escape_key_down(); })) << "round " << round;
    }
    // Another key held is not Escape.
    key(XK_a, true);
    ASSERT_TRUE(eventually([&] { return server_says_down(XK_a); }));
    EXPECT_FALSE(escape_key_down());
    key(XK_a, false);
}

TEST_F(Desktop, NothingToAskWithoutADisplay) {
    struct Seen {
        std::optional<ScreenPoint> cursor{ScreenPoint{}};
        bool escape = true;
        std::optional<Rect> window{Rect{}};
    };
    show(titled(GAME_TITLE, {130, 70, 1600, 900}));
    key(XK_Escape, true);
    ASSERT_TRUE(eventually([&] { return server_says_down(XK_Escape); }));
    // A fresh thread opens its connection with the changed environment; nothing else runs
    // while it is changed.
    const std::string saved = std::getenv("DISPLAY");
    ::setenv("DISPLAY", ":9997", 1);  // no server listens there
    const Seen seen = on_new_thread([] { return Seen{cursor_position(), escape_key_down(), find_game_window()}; });
    ::setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(seen.cursor, std::nullopt);
    EXPECT_FALSE(seen.escape);
    EXPECT_EQ(seen.window, std::nullopt);
}

}  // namespace
