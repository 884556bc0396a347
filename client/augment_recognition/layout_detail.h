#pragma once
// Internal steps of the layout profile that its tests reach. Include it only from layout.cpp
// and the tests.

#include "augment_recognition/layout.h"

#include <cstdint>
#include <string>

namespace lanzhou::recognition::detail {

// The memoised reader behind load_layout_profile, keyed by resolved path and modification time.
SharedLayoutProfile load_layout_profile_version(const std::string& path, std::int64_t mtime_ns);

// One [x, y, width, height] entry in pixels of `viewport`. Throws std::invalid_argument
// (or nlohmann::json::type_error for a non-numeric element).
Rect normalized_rect(const Rect& viewport, const nlohmann::ordered_json& values);

}  // namespace lanzhou::recognition::detail
