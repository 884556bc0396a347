#pragma once
// Small helpers of the panel tests: an anchor widget at a chosen place on the screen, and
// catalogue records made up for one test.

#include "published_release/records.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace lanzhou::testing {

inline QRect available_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A shown top-level widget of the given size with its top-left corner at `where` (global).
inline std::unique_ptr<QWidget> anchor_at(const QPoint& where, int size) {
    auto anchor = std::make_unique<QWidget>();
    anchor->setWindowFlags(Qt::FramelessWindowHint);
    anchor->setFixedSize(size, size);
    anchor->move(where);
    anchor->show();
    return anchor;
}

inline release::AugmentCandidate augment_candidate(long long id, const std::string& name, const std::string& rarity,
                                                   const std::string& description,
                                                   std::optional<double> win_rate = 0.534) {
    release::AugmentCandidate candidate;
    candidate.augment_id = id;
    candidate.posterior_win_rate = win_rate;
    if (!name.empty() || !rarity.empty() || !description.empty()) {
        auto info = std::make_shared<release::AugmentInfo>();
        info->id = id;
        info->name = name;
        if (!name.empty()) info->data["name"] = name;
        if (!rarity.empty()) info->data["rarity"] = rarity;
        if (!description.empty()) info->data["description"] = description;
        candidate.augment = std::move(info);
    }
    return candidate;
}

}  // namespace lanzhou::testing
