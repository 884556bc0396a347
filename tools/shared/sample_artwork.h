#pragma once
// Pictures for a sample release: one small PNG for every champion, augment (large and small
// icon) and item, stored under the path its catalogue image URL has below the public image
// service it names. A folder holding them beside the release lets the local data service stand
// in for both image services (LANZHOU_IMAGE_MIRROR), so the assistant shows pictures offline.
//
// Each picture is a square of artwork_color(id) with the first character of the record's name
// centred; an augment's large icon has a transparent margin around its square.
//
// Drawing text needs a Qt GUI application: when none exists, one is started on the
// `offscreen` platform and kept for the rest of the process. Throws std::runtime_error when a
// picture cannot be drawn, and PublishedDataError or nlohmann::json errors for a release whose
// catalogues cannot be read.

#include "shared/sample_release.h"

#include <QColor>

#include <string>

namespace lanzhou::release::sample {

inline constexpr int CHAMPION_ART_SIDE = 120;
inline constexpr int ITEM_ART_SIDE = 64;
inline constexpr int AUGMENT_LARGE_ART_SIDE = 128;
inline constexpr int AUGMENT_LARGE_ART_MARGIN = 8;  // transparent border, trimmed by the assistant
inline constexpr int AUGMENT_SMALL_ART_SIDE = 64;

// The fill colour of the picture of the record with this id (the same for every run).
QColor artwork_color(long long id);

// PNG bytes: a side x side canvas, transparent within `margin` of its edges, filled with
// artwork_color(id) inside, with the first character of `name` (UTF-8) centred.
std::string artwork_png(long long id, const std::string& name, int side, int margin = 0);

// The path below its service's base of a Data Dragon or CommunityDragon URL, percent-decoded
// as a file server reads it; empty for any other URL.
std::string artwork_path(const std::string& image_url);

// Every picture of the release's catalogues, by path relative to the mirror's base. Write them
// with release::write_files.
ReleaseFiles build_sample_artwork(const ReleaseFiles& release);

}  // namespace lanzhou::release::sample
