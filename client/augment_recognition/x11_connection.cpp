#include "augment_recognition/x11_connection.h"

#include <X11/Xutil.h>

#include <chrono>
#include <mutex>
#include <set>

namespace lanzhou::recognition::x11 {

namespace {

// Xlib reports protocol errors through one process-wide handler whose default ends the
// process. Errors on our own connections are recorded instead; others go to the previous one.
std::mutex handler_mutex;
std::set<Display*> own_displays;
XErrorHandler previous_handler = nullptr;

int record_error(Display* display, XErrorEvent* event) {
    bool ours;
    {
        std::lock_guard lock(handler_mutex);
        ours = own_displays.count(display) != 0;
    }
    if (ours) {
        error_code() = event->error_code;  // errors arrive on the thread that uses the connection
        return 0;
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

struct ThreadConnection {
    Display* display = nullptr;
    std::chrono::steady_clock::time_point last_attempt{};
    bool attempted = false;

    ~ThreadConnection() {
        if (!display) return;
        unwatch_errors(display);
        XCloseDisplay(display);
    }
};

void drop_events(Display* display) {
    // Only events already read count: this costs no system call.
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
}

}  // namespace

void watch_errors(Display* display) {
    std::lock_guard lock(handler_mutex);
    if (own_displays.empty()) {
        XErrorHandler old = XSetErrorHandler(record_error);
        if (old != record_error) previous_handler = old;
    }
    own_displays.insert(display);
}

void unwatch_errors(Display* display) {
    std::lock_guard lock(handler_mutex);
    own_displays.erase(display);
}

int& error_code() {
    thread_local int code = 0;
    return code;
}

Display* thread_display() {
    thread_local ThreadConnection connection;
    if (connection.display) {
        drop_events(connection.display);
        return connection.display;
    }
    const auto now = std::chrono::steady_clock::now();
    if (connection.attempted && now - connection.last_attempt < std::chrono::seconds(1)) return nullptr;
    connection.attempted = true;
    connection.last_attempt = now;
    connection.display = XOpenDisplay(nullptr);
    if (connection.display) watch_errors(connection.display);
    return connection.display;
}

}  // namespace lanzhou::recognition::x11
