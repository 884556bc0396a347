#include "augment_recognition/capture_exclusion.h"

namespace lanzhou::recognition {

// X11 has no such request: the screen capture reads whatever is mapped.
bool exclude_from_capture(std::uintptr_t) { return false; }

}  // namespace lanzhou::recognition
