// X11 has no call of its own here: Qt's geometry places the window, converted to Qt's
// device-independent pixels by the caller.
#include "app/overlays/native_placement.h"

namespace lanzhou::app {

bool place_native_window(std::uintptr_t, int, int, int, int) { return false; }

}  // namespace lanzhou::app
