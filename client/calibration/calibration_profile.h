#pragma once
// What the calibration tool computes without a window: the regions a user draws (screenshot
// pixels) against the layout profile's fractions of the centred 16:9 viewport, the copy of a
// title or reroll region to the other cards, the saved document and its exact bytes, and the
// crash-safe save.
//
//     Regions regions = regions_from_profile(*load_layout_profile(), 1920, 1080);
//     const auto document = profile_document(normalized_regions(regions, 1920, 1080), 1920, 1080);
//     save_profile_atomically(layout_profile_path(), document);  // throws SaveError
//
// Pure functions, any thread; only the save touches the disk.

#include "augment_recognition/layout.h"

#include <QRectF>
#include <QString>

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace lanzhou::calibration {

enum class Kind { Cards, Titles, Rerolls };
inline constexpr std::array<Kind, 3> KINDS{Kind::Cards, Kind::Titles, Kind::Rerolls};
// "cards", "titles", "rerolls": the profile's keys.
const char* kind_key(Kind kind);

// The nine choices of the region selector, in order.
struct RegionItem {
    const char* label;
    Kind kind;
    int slot;
};
extern const std::array<RegionItem, 9> REGION_ITEMS;

// Per kind, three optional rectangles in screenshot pixels (floating point).
using Regions = std::array<std::array<std::optional<QRectF>, 3>, 3>;
inline std::optional<QRectF>& region(Regions& regions, Kind kind, int slot) {
    return regions[static_cast<std::size_t>(kind)][static_cast<std::size_t>(slot)];
}
inline const std::optional<QRectF>& region(const Regions& regions, Kind kind, int slot) {
    return regions[static_cast<std::size_t>(kind)][static_cast<std::size_t>(slot)];
}

// A profile's regions on a screenshot of that size: at most three entries per kind, each
// converted without rounding; an entry that is not four numbers within the plausible range, or
// of a width or height of 0 or less, or a missing one, is unset.
Regions regions_from_profile(const recognition::LayoutProfile& profile, int width, int height);

// After `slot` 0 of `kind` (titles or rerolls) was drawn: the same place relative to each card
// for all three slots, when all three cards are set. Cards, and any other case, stay as they are.
void copy_relative_to_cards(Regions& regions, Kind kind);

// The regions as profile fractions, rounded to 6 decimals. Throws std::invalid_argument with
// "尚未载入截图" (no image: width or height 0) or "{kind} 尚未完成三张框选".
recognition::LayoutProfile normalized_regions(const Regions& regions, int width, int height);

// The saved document: schema_version, name, viewport_mode, source_resolution, regions.
recognition::LayoutProfile profile_document(const recognition::LayoutProfile& regions, int width, int height);

// Two-space indentation, one array element per line, shortest round-trip numbers, UTF-8 as
// is, a final line feed.
std::string profile_bytes(const recognition::LayoutProfile& document);

// A failed save, with the platform's message; the previous profile is untouched.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the folder, writes a new temporary file of a name of its own beside `path` (never
// through a symbolic link) and flushes it to the disk, then replaces `path` in one rename and
// flushes the folder. On failure the temporary file is removed and SaveError thrown.
void save_profile_atomically(const std::filesystem::path& path, const recognition::LayoutProfile& document);

}  // namespace lanzhou::calibration
