#pragma once
// The quality gate: a new release is published only when it holds enough games and every value
// it states is a probability where one is meant, read back file by file through the assistant's
// own reader and engine before current.json names it.

#include "published_release/catalogue.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lanzhou::builder {

struct QualityThresholds {
    long long min_matches = 100;        // games kept over the whole release
    long long min_champion_games = 10;  // games of each champion the release publishes
};

// What failed, in words; empty when the release passed. `root` holds the new release folder,
// `next_current` is the current.json that would name it, `matches` the games it was built from.
std::vector<std::string> check_release(const std::filesystem::path& root, const std::string& next_current,
                                       long long matches, const QualityThresholds& thresholds);

// The values of one document that are not what their names say: a "*_win_rate" or
// "posterior_sd" outside [0, 1] or not finite, a "*_log_odds" not finite. One line each,
// with the path to the value.
std::vector<std::string> improper_values(const release::Json& document, const std::string& name);

}  // namespace lanzhou::builder
