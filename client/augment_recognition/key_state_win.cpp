#include "augment_recognition/key_state.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lanzhou::recognition {

// GetAsyncKeyState reads the key's physical state, so it works while the game has the focus.
// It returns 0 when it cannot tell (for example on another desktop): Escape counts as up.
bool escape_key_down() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }

}  // namespace lanzhou::recognition
