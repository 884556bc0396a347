#pragma once
// The documents of a contract-4 release from the builder's posteriors, in the shapes the
// assistant's engine reads (the same shapes publish_release writes), and their publication:
// every file written and checked, the manifest with exact sizes and SHA-256, then current.json
// replaced in one rename, last, so that a reader sees the old release or the whole new one.

#include "published_release/catalogue.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lanzhou::builder {

using release::Json;

struct Rate {
    long long games = 0, wins = 0;
    double posterior_win_rate = 0, posterior_sd = 0;
};

struct ChampionStatistics {
    long long champion_id = 0;
    Rate baseline;
    std::map<long long, Rate> augments;  // by augment id, the champion's own games
    struct Pair {
        long long prior_id = 0, augment_id = 0, games = 0;
        double context_delta_log_odds = 0, posterior_sd = 0;
    };
    std::vector<Pair> pairs;
    std::map<long long, Rate> items;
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
    std::map<long long, Rate> global_augments;
    std::vector<ChampionStatistics> champions;
};

// The catalogue the documents name things by: the champion index's `champion` objects, the
// augment catalogue's values and the item index's `item` objects, by id.
struct ReleaseCatalogue {
    std::map<long long, Json> champions, augments, items;
};

// "high" / "medium" / "low" / "none" from a sample size and its three thresholds.
std::string confidence_for(long long games, long long high, long long medium, long long low);

struct ReleaseDocuments {
    std::map<std::string, std::string> files;  // by path inside the release folder (".json.gz" gzipped)
    Json catalogs;                             // the manifest's counts of what the indexes hold
};

// The champions of `statistics` with `min_champion_games` games or more and in the catalogue.
ReleaseDocuments release_documents(const ReleaseStatistics& statistics, const ReleaseCatalogue& catalogue,
                                   const Json& contract, long long min_champion_games);

// Writes the release under `root`/releases/`artifact_version`/ with its manifest, checks each
// file by reading it back, and returns the current.json that names it. Throws BuildError.
std::string stage_release(const std::filesystem::path& root, const std::string& artifact_version,
                          const std::string& patch, const std::map<std::string, std::string>& files,
                          const Json& catalogs);

// Replaces `root`/current.json in one rename: a reader sees the old release or the whole new one.
void make_current(const std::filesystem::path& root, const std::string& current);

}  // namespace lanzhou::builder
