#pragma once
// Result records of the decision engine. Each is a plain struct whose fields carry the
// names and the order of its JSON form; `to_json` writes them in that order (lanzhou-cli
// prints it, tests compare it). Catalogue records are written as their `data` object, which
// already holds `id`, `name` and the image URLs.

#include "published_release/catalogue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::release {

Json to_json(const ChampionInfo& record);
Json to_json(const AugmentInfo& record);
Json to_json(const ItemInfo& record);

// One champion of a champion ranking.
struct ChampionCandidate {
    // Every field of the champion's published baseline object, in published order; empty for a
    // champion without baseline. The typed fields below are the ones the ranking reads and sets.
    Json baseline = Json::object();
    long long champion_id = 0;
    ChampionInfo champion;
    std::string status;  // "ranked" or "insufficient_data"
    std::optional<double> posterior_win_rate;
    std::optional<double> posterior_sd;
    std::optional<double> ranking_score;
    std::string confidence;
    bool close_to_best = false;
    long long rank = 0;

    // The baseline's fields first, then champion_id, champion, status, posterior_win_rate,
    // posterior_sd, ranking_score, confidence, close_to_best, rank.
    Json to_json() const;
};

struct ChampionRanking {
    std::string decision = "choose_champion";
    std::string patch;
    std::string objective = "stable_win_probability";
    std::vector<ChampionCandidate> candidates;
    std::string limitation = "historical_candidate_champion_sets_not_observed";

    Json to_json() const;
};

// One augment of an augment ranking.
struct AugmentCandidate {
    long long augment_id = 0;
    std::string status;  // "ranked", "not_observed_for_champion" or "insufficient_data"
    std::optional<double> posterior_win_rate;
    std::optional<double> ranking_score;
    std::optional<double> posterior_sd;
    std::string confidence;
    std::string source;  // "champion", "global_fallback" or "none"
    std::vector<long long> matched_prior_augments;
    double total_context_delta_log_odds = 0.0;
    bool close_to_best = false;
    long long rank = 0;
    // The catalogue record, shared with the engine's catalogue (a ranking carries hundreds).
    std::shared_ptr<const AugmentInfo> augment;
    long long games = 0;
    Json raw_win_rate = nullptr;  // passed through from the evidence row
    std::string evidence_source;

    Json to_json() const;
};

// What an augment ranking is based on: the champion's own games, or the global table because
// the champion's data is thin.
inline constexpr const char* RANKING_BASIS_CHAMPION_LOCAL = "champion_local";
inline constexpr const char* RANKING_BASIS_LOW_DATA = "global_fallback_low_data";

struct AugmentRanking {
    std::string decision = "choose_augment";
    std::string patch;
    std::string objective = "stable_win_probability";
    ChampionInfo champion;
    std::string round_semantics = "round_agnostic";
    std::string ranking_basis;  // one of the RANKING_BASIS_ texts
    long long champion_games = 0;
    std::vector<AugmentInfo> prior_augments;
    std::vector<AugmentCandidate> candidates;
    std::string limitation = "historical_offered_augment_sets_not_observed";

    Json to_json() const;
};

struct BuildOrderEntry {
    long long position = 0;
    long long item_id = 0;
    ItemInfo item;
    std::string order_source;  // "augment_mechanic_requirement" or "release_item_ranking_proxy"
    std::string order_confidence;
    long long order_games = 0;

    Json to_json() const;
};

struct ItemSetCandidate {
    std::vector<long long> item_ids;  // ascending
    std::vector<ItemInfo> items;
    double association_score = 0.0;  // rounded to 8 decimals, like the other reals below
    double ranking_score = 0.0;
    double posterior_sd = 0.0;
    std::string confidence;
    long long evidence_games = 0;
    long long observed_pair_coverage = 0;
    double pair_synergy_log_odds = 0.0;
    double augment_synergy_log_odds = 0.0;
    std::string augment_synergy_status;
    bool mechanic_bound = false;
    std::vector<AugmentInfo> matched_augments;
    std::string evidence_note = "three_item_score_composed_from_item_and_pair_associations_not_observed_purchase_order";
    bool close_to_best = false;
    long long rank = 0;
    std::vector<BuildOrderEntry> build_order;
    std::string order_confidence;
    std::string order_note;

    Json to_json() const;
};

struct MechanicBinding {
    AugmentInfo augment;
    std::vector<std::vector<ItemInfo>> required_item_groups;

    Json to_json() const;
};

// The item set recommendation. A champion with fewer than three item rows gets the short
// record (status "insufficient_data"): the optional fields below are then absent.
struct ItemSetRecommendation {
    std::string decision = "choose_item_sets";
    std::string patch;
    std::optional<std::string> objective;
    ChampionInfo champion;
    std::vector<AugmentInfo> current_augments;
    std::vector<ItemSetCandidate> base_sets;
    std::vector<ItemSetCandidate> augment_linked_sets;
    std::optional<std::vector<MechanicBinding>> mechanic_bindings;
    std::optional<std::string> augment_link_status;
    std::string status;  // "ranked" or "insufficient_data"
    std::optional<std::string> ranking_basis;
    std::optional<std::string> score_note;
    std::optional<std::string> order_note;
    std::optional<std::vector<std::string>> limitations;

    Json to_json() const;
};

}  // namespace lanzhou::release
