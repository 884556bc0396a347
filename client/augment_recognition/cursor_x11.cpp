#include "augment_recognition/cursor.h"
#include "augment_recognition/x11_connection.h"

namespace lanzhou::recognition {

// Root window coordinates are the screen's physical pixels, like the window rectangles and the
// grabbed frames. Polled every few tenths of a second, so this thread's connection is reused.
std::optional<ScreenPoint> cursor_position() {
    Display* display = x11::thread_display();
    if (!display) return std::nullopt;
    Window root = None, child = None;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    // False: the pointer is on another screen of the display, so its position means nothing here.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &window_x, &window_y,
                       &mask))
        return std::nullopt;
    return ScreenPoint{root_x, root_y};
}

}  // namespace lanzhou::recognition
