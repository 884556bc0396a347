#pragma once
// The mouse cursor's position on the screen, in physical pixels.

#include "augment_recognition/geometry.h"

#include <optional>

namespace lanzhou::recognition {

// Absent when the system cannot tell (no display to ask, or the pointer on another X screen).
// Any thread.
std::optional<ScreenPoint> cursor_position();

}  // namespace lanzhou::recognition
