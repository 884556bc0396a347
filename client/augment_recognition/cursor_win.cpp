#include "augment_recognition/cursor.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lanzhou::recognition {

// The process is per-monitor DPI aware, so this is in physical pixels like the window rectangles.
std::optional<ScreenPoint> cursor_position() {
    POINT point{};
    if (!GetCursorPos(&point)) return std::nullopt;
    return ScreenPoint{static_cast<int>(point.x), static_cast<int>(point.y)};
}

}  // namespace lanzhou::recognition
