#pragma once
// Internal steps of the layout profile that its tests reach. Include it only from layout.cpp
// and the tests.

#include "augment_recognition/layout.h"

#include <cstdint>
#include <string>

namespace lanzhou::recognition::detail {

// The memoised parser behind load_layout_profile, keyed by the file's content: the document
// when usable, else the built-in profile.
SharedLayoutProfile load_layout_profile_text(const std::string& text);

// One [x, y, width, height] entry in pixels of `viewport`. Throws std::invalid_argument
// (or nlohmann::json::type_error for a non-numeric element).
Rect normalized_rect(const Rect& viewport, const nlohmann::ordered_json& values);

}  // namespace lanzhou::recognition::detail
