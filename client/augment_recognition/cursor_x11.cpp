#include "augment_recognition/cursor.h"

namespace lanzhou::recognition {

// The game runs on Windows only; elsewhere there is no cursor to follow.
std::optional<ScreenPoint> cursor_position() { return std::nullopt; }

}  // namespace lanzhou::recognition
