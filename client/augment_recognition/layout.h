#pragma once
// Card geometry of the augment screen: a resolution-independent layout profile turned into
// pixel rectangles for a frame of any size.

#include "augment_recognition/geometry.h"
#include "common/app_paths.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace lanzhou::recognition {

// The three card, title and reroll rectangles of one frame, indexed by slot (0 left).
struct CardLayout {
    Rect viewport;
    std::array<Rect, 3> card_rects;
    std::array<Rect, 3> title_rects;
    std::array<Rect, 3> reroll_rects;
    bool operator==(const CardLayout&) const = default;
};

// The layout profile document (`schema_version`, `name`, `viewport_mode`, `regions`, ...).
// Readers use only `regions`: `cards`, `titles`, `rerolls`, three [x, y, width, height]
// entries each, as fractions of the centred 16:9 viewport.
using LayoutProfile = nlohmann::ordered_json;
using SharedLayoutProfile = std::shared_ptr<const LayoutProfile>;

// The built-in profile, one shared constant. Being an inline variable, it is ready before
// any later namespace-scope variable of a file that includes this header.
const SharedLayoutProfile& default_layout_profile();
inline const LayoutProfile& DEFAULT_LAYOUT_PROFILE = *default_layout_profile();

inline constexpr double TARGET_ASPECT_RATIO = 1.7777777777777777;
inline constexpr std::size_t LAYOUT_PROFILE_MEMO_SIZE = 8;
// A profile file is under 2 KB; a larger file than this is not one, and gives the built-in.
inline constexpr std::size_t MAX_LAYOUT_PROFILE_BYTES = 1 << 20;
// Region values are fractions of the viewport. One beyond this many viewports in any direction
// is no screen position at all: the profile holding it is unusable.
inline constexpr double MAX_REGION_VALUE = 4.0;

// Whether `value` may stand in a region entry (finite, within MAX_REGION_VALUE either way).
inline bool plausible_region_value(double value) { return value >= -MAX_REGION_VALUE && value <= MAX_REGION_VALUE; }

// The profile file's document when it is usable, else the built-in profile. Never throws.
// The file is read on each call and parsed once per distinct content.
SharedLayoutProfile load_layout_profile(const std::filesystem::path& path = layout_profile_path());

// The largest rectangle of `target_ratio` centred in the frame (the whole frame when the
// frame's ratio is within 1 %). Throws std::invalid_argument for a non-positive size.
Rect centered_content_viewport(int width, int height, double target_ratio = TARGET_ASPECT_RATIO);

// The card layout of a frame of that size: from `profile` when given and not empty, else from
// the current profile file. A profile with any invalid region gives the built-in regions.
CardLayout create_card_layout(int width, int height, const LayoutProfile* profile = nullptr);

// A view (not a copy) of the part of `image` under `rect`, clamped to the image; never empty.
cv::Mat crop_rect(const cv::Mat& image, const Rect& rect);

}  // namespace lanzhou::recognition
