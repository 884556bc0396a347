#pragma once
// The Escape key's state on the whole desktop (not only in our windows), so that the OCR
// inspector can be stopped while the game has the keyboard focus.

namespace lanzhou::recognition {

// True while Escape is held down; false when it is up or the system cannot tell.
bool escape_key_down();

}  // namespace lanzhou::recognition
