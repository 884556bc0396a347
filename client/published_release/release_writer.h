#pragma once
// The writing side of the release format, beside its reader (published_release.h and the
// decision engine, with the names of release_files.h): a release's documents, in the shapes the
// engine reads, from statistics and a catalogue; the manifest with exact sizes and SHA-256; and
// the publication, in which current.json is replaced last, in one rename, so that a reader sees
// the old release or the whole new one. The release builder feeds it posteriors, the sample
// publisher its draws. Every function here may run on any thread; none keeps state.

#include "published_release/catalogue.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lanzhou::release {

// The sample sizes from which a row's confidence is "high", "medium" and "low"; below: "none".
struct ConfidenceThresholds {
    long long high, medium, low;
};
inline constexpr ConfidenceThresholds BASELINE_CONFIDENCE{2000, 500, 100};  // champions, global augments
inline constexpr ConfidenceThresholds CHAMPION_AUGMENT_CONFIDENCE{400, 120, 30};
inline constexpr ConfidenceThresholds ITEM_CONFIDENCE{800, 200, 40};
inline constexpr ConfidenceThresholds COMBINATION_CONFIDENCE{300, 90, 30};  // item pairs, augment-item links

std::string confidence_for(long long games, const ConfidenceThresholds& thresholds);

// A champion's augment rows of fewer games are left to the global rows; from LOCAL_SOURCE_GAMES
// on, a row's source is "local", below it "hierarchical_prior".
inline constexpr long long MIN_LOCAL_AUGMENT_GAMES = 3;
inline constexpr long long LOCAL_SOURCE_GAMES = 40;

// A win rate: its sample and its posterior, on the probability scale.
struct Rate {
    long long games = 0, wins = 0;
    double posterior_win_rate = 0, posterior_sd = 0;
};
struct AugmentRate {
    long long augment_id = 0;
    Rate rate;
};
struct ItemRate {
    long long item_id = 0;
    Rate rate;
};

// One champion's statistics; rows are written in the order given.
struct ChampionStatistics {
    long long champion_id = 0;
    Rate baseline;
    std::vector<AugmentRate> augments;  // the champion's own games
    struct Pair {
        long long prior_id = 0, augment_id = 0, games = 0;
        double context_delta_log_odds = 0, posterior_sd = 0;
    };
    std::vector<Pair> pairs;
    std::vector<ItemRate> items;
    // Two items bought together: their rate against the one expected without synergy.
    struct ItemPair {
        long long item1_id = 0, item2_id = 0, games = 0;
        double posterior_win_rate = 0, expected_win_rate = 0, posterior_sd = 0;
    };
    std::vector<ItemPair> item_pairs;
    // How an augment taken changes an item's worth, in log-odds.
    struct AugmentItem {
        long long augment_id = 0, item_id = 0, games = 0;
        double synergy_delta_log_odds = 0, posterior_sd = 0;
    };
    std::vector<AugmentItem> augment_items;
};

struct ReleaseStatistics {
    std::string patch;
    std::vector<AugmentRate> global_augments;
    std::vector<ChampionStatistics> champions;
};

// The catalogue the documents name things by: the champion index's `champion` objects, the
// augment catalogue's values and the item index's `item` objects, by id.
struct ReleaseCatalogue {
    std::map<long long, Json> champions, augments, items;
};

struct ReleaseDocuments {
    std::map<std::string, std::string> files;  // by path inside the release folder (".json.gz" gzipped)
    Json catalogs;                             // the manifest's counts of what the indexes hold
};

// The documents of the champions of `statistics` that the catalogue knows and that have
// `min_champion_games` games or more, with the catalogue's indexes and `contract`. Rows naming
// an augment or an item the catalogue lacks are left out. Champions' files are put together on
// every core.
ReleaseDocuments release_documents(const ReleaseStatistics& statistics, const ReleaseCatalogue& catalogue,
                                   const Json& contract, long long min_champion_games);

// What a data service serves, by path relative to its base URL.
using ServedFiles = std::map<std::string, std::string>;

struct ReleaseIdentity {
    std::string artifact_version;
    std::string game_patch;
    std::string model_version;  // how the statistics were made
};

// releases/{artifact_version}/manifest.json
std::string manifest_path(const std::string& artifact_version);

// The served folder of one release: current.json naming it, its manifest, and its files under
// releases/{artifact_version}/.
ServedFiles served_files(const ReleaseDocuments& documents, const ReleaseIdentity& identity);

// Writes every file of `files` but current.json under `root`: into a staging folder beside the
// release's (STAGING_MARK), each file created new (never through a link left there) and read
// back, files and folders pushed to the disk, then the folder renamed into place and the rename
// pushed to the disk. Throws std::runtime_error when the release's folder exists already
// ("发布目录已存在：{folder}"), `root`/releases is a symbolic link or a file cannot be written;
// the staging folder is then removed.
void stage_release(const std::filesystem::path& root, const ServedFiles& files);

// Replaces `root`/current.json with `current` in one rename from a temporary file of a unique
// name (replace_file_bytes); a link at current.json is replaced, never followed.
void make_current(const std::filesystem::path& root, const std::string& current);

// stage_release, then make_current with the files' current.json.
void publish(const std::filesystem::path& root, const ServedFiles& files);

// Writes each file under `root`, creating folders and replacing what is there: fixtures and
// pictures, not a publication.
void write_files(const std::filesystem::path& root, const ServedFiles& files);

}  // namespace lanzhou::release
