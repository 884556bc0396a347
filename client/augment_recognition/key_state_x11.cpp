#include "augment_recognition/key_state.h"
#include "augment_recognition/x11_connection.h"

#include <X11/keysym.h>

namespace lanzhou::recognition {

// The server's key map is global: it sees Escape whichever window has the focus.
bool escape_key_down() {
    Display* display = x11::thread_display();
    if (!display) return false;
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    if (escape == 0) return false;  // no key produces Escape
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (static_cast<unsigned char>(keys[escape / 8]) >> (escape % 8)) & 1U;
}

}  // namespace lanzhou::recognition
