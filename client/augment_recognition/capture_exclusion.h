#pragma once
// Leaving one of this process's own windows out of screen captures, so that a tool standing in
// front of the game can grab the game and not itself.

#include <cstdint>

namespace lanzhou::recognition {

// Asks the system to leave the top-level window `native_window` (an HWND; this process's own)
// out of every screen capture while it stays on the monitor. Returns whether the system will:
// true on Windows 10 version 2004 and later; false on earlier Windows, where the same request
// would black the window out of captures instead, and on other systems, where the caller must
// take the window out of the way itself. Interface thread.
bool exclude_from_capture(std::uintptr_t native_window);

}  // namespace lanzhou::recognition
