// SetWindowPos: topmost, shown, never activated, so the game keeps the keyboard focus.
#include "app/overlays/native_placement.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lanzhou::app {

bool place_native_window(std::uintptr_t native_handle, int x, int y, int width, int height) {
    const HWND window = reinterpret_cast<HWND>(native_handle);
    if (!window || !IsWindow(window)) return false;
    return SetWindowPos(window, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW) != FALSE;
}

}  // namespace lanzhou::app
