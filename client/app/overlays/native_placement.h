#pragma once
// Puts a top-level window on a rectangle of physical screen pixels through the windowing
// system itself. Qt measures windows in device-independent pixels, so at 125 % or 150 %
// display scaling only the native call keeps an overlay exactly over the game's client area.
//
// Interface thread only (the window's own thread). Never throws.

#include <cstdint>

namespace lanzhou::app {

// Moves and sizes the window behind `native_handle` (QWidget::winId()) to the rectangle, above
// all non-topmost windows, shown and without activating it. True when the window was placed;
// false where the platform has no such call (X11, where Qt's own geometry is exact) or the
// call failed, and the caller then places the window through Qt.
bool place_native_window(std::uintptr_t native_handle, int x, int y, int width, int height);

}  // namespace lanzhou::app
