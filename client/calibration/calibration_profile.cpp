#include "calibration/calibration_profile.h"

#include "common/file_sync.h"
#include "common/text_paths.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace lanzhou::calibration {

namespace fs = std::filesystem;
using recognition::LayoutProfile;

const std::array<RegionItem, 9> REGION_ITEMS{{
    {"卡片 1（左）", Kind::Cards, 0},
    {"卡片 2（中）", Kind::Cards, 1},
    {"卡片 3（右）", Kind::Cards, 2},
    {"标题 1（左）", Kind::Titles, 0},
    {"标题 2（中）", Kind::Titles, 1},
    {"标题 3（右）", Kind::Titles, 2},
    {"刷新按钮 1（左）", Kind::Rerolls, 0},
    {"刷新按钮 2（中）", Kind::Rerolls, 1},
    {"刷新按钮 3（右）", Kind::Rerolls, 2},
}};

const char* kind_key(Kind kind) {
    switch (kind) {
    case Kind::Cards: return "cards";
    case Kind::Titles: return "titles";
    case Kind::Rerolls: return "rerolls";
    }
    return "";
}

Regions regions_from_profile(const LayoutProfile& profile, int width, int height) {
    Regions regions;
    if (width <= 0 || height <= 0) return regions;
    const recognition::Rect viewport = recognition::centered_content_viewport(width, height);
    const LayoutProfile* all =
        profile.contains("regions") && profile["regions"].is_object() ? &profile["regions"] : nullptr;
    for (const Kind kind : KINDS) {
        if (!all || !all->contains(kind_key(kind)) || !(*all)[kind_key(kind)].is_array()) continue;
        const auto& entries = (*all)[kind_key(kind)];
        for (std::size_t slot = 0; slot < 3 && slot < entries.size(); ++slot) {
            const auto& entry = entries[slot];
            bool usable = entry.is_array() && entry.size() == 4;
            for (std::size_t i = 0; usable && i < 4; ++i)
                usable = entry[i].is_number() && recognition::plausible_region_value(entry[i].get<double>());
            // A width or height of 0 or less is no region: the recognizer would refuse the whole
            // profile for it, so the user must draw it again before saving.
            usable = usable && entry[2].get<double>() > 0 && entry[3].get<double>() > 0;
            if (!usable) continue;
            regions[static_cast<std::size_t>(kind)][slot] =
                QRectF(viewport.left + viewport.width * entry[0].get<double>(),
                       viewport.top + viewport.height * entry[1].get<double>(), viewport.width * entry[2].get<double>(),
                       viewport.height * entry[3].get<double>());
        }
    }
    return regions;
}

void copy_relative_to_cards(Regions& regions, Kind kind) {
    if (kind == Kind::Cards) return;
    const auto& cards = regions[static_cast<std::size_t>(Kind::Cards)];
    const auto& source = region(regions, kind, 0);
    if (!source || !cards[0] || !cards[1] || !cards[2]) return;
    const QRectF base = *cards[0];
    const double x_ratio = (source->left() - base.left()) / base.width();
    const double y_ratio = (source->top() - base.top()) / base.height();
    const double width_ratio = source->width() / base.width();
    const double height_ratio = source->height() / base.height();
    for (int slot = 0; slot < 3; ++slot) {
        const QRectF card = *cards[static_cast<std::size_t>(slot)];
        region(regions, kind, slot) = QRectF(card.left() + card.width() * x_ratio, card.top() + card.height() * y_ratio,
                                             card.width() * width_ratio, card.height() * height_ratio);
    }
}

LayoutProfile normalized_regions(const Regions& regions, int width, int height) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("尚未载入截图");
    const recognition::Rect viewport = recognition::centered_content_viewport(width, height);
    auto rounded = [](double value) { return std::round(value * 1e6) / 1e6; };
    LayoutProfile out = LayoutProfile::object();
    for (const Kind kind : KINDS) {
        LayoutProfile entries = LayoutProfile::array();
        for (int slot = 0; slot < 3; ++slot) {
            const auto& rect = region(regions, kind, slot);
            if (!rect) throw std::invalid_argument(std::string(kind_key(kind)) + " 尚未完成三张框选");
            entries.push_back({rounded((rect->left() - viewport.left) / viewport.width),
                               rounded((rect->top() - viewport.top) / viewport.height),
                               rounded(rect->width() / viewport.width), rounded(rect->height() / viewport.height)});
        }
        out[kind_key(kind)] = std::move(entries);
    }
    return out;
}

LayoutProfile profile_document(const LayoutProfile& regions, int width, int height) {
    LayoutProfile document = LayoutProfile::object();
    document["schema_version"] = 1;
    document["name"] = "user-calibrated";
    document["viewport_mode"] = "centered_16_9";
    document["source_resolution"] = {width, height};
    document["regions"] = regions;
    return document;
}

std::string profile_bytes(const LayoutProfile& document) {
    // nlohmann writes doubles in their shortest round-trip form and arrays one element a line.
    return document.dump(2, ' ', false) + "\n";
}

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& error) {
    throw SaveError(what + " " + utf8_from_path(path) + "：" + error.message());
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Names of temporary files tried before a save gives up: each one already taken (a leftover of a
// crashed save, something planted there) is passed over, never written through.
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;

}  // namespace

void save_profile_atomically(const fs::path& path, const LayoutProfile& document) {
    const std::string bytes = profile_bytes(document);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) fail("无法创建文件夹", path.parent_path(), error);

    // A temporary file of its own for each save, so that two saves at once never write into
    // one file: the last rename wins with a whole profile.
    fs::path temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS && file == nullptr; ++attempt) {
        temporary = temporary_path_beside(path);
        file = create_new_file(temporary);
        if (file == nullptr && errno != EEXIST) break;
    }
    if (!file) fail("无法写入", temporary, last_error());
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::error_code write_error = written ? std::error_code{} : last_error();
    if (written && !sync_file_to_disk(file)) write_error = last_error();
    if (std::fclose(file) != 0 && !write_error) write_error = last_error();
    if (!write_error) fs::rename(temporary, path, write_error);
    if (write_error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        fail("无法写入", path, write_error);
    }
    // The new profile is in place either way; some file systems refuse to sync a folder, and
    // that is no reason to report the save as failed.
    sync_folder_to_disk(path.parent_path());
}

}  // namespace lanzhou::calibration
