// Augment ranking: the champion's own all-round statistics, adjusted by pair rows of the
// augments already chosen, penalised by their uncertainty; global statistics stand in for a
// champion with too few games and are shown, unranked, for augments the champion never took.
#include "published_release/decision_engine.h"
#include "published_release/detail.h"
#include "published_release/json_values.h"
#include "published_release/ranking_common.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

namespace lanzhou::release {

namespace {

// A statistics row read in one pass: the fields the ranking uses.
constexpr std::array<std::string_view, 7> ROW_KEYS{"augment_id", "posterior_win_rate", "posterior_sd", "confidence",
                                                   "games",      "raw_win_rate",       "source"};
// Positions in ROW_KEYS, and so in every RowView: WIN_RATE is 1 because "posterior_win_rate" is
// the second key. The two lists must change together, since a mismatch still compiles and reads
// the wrong field.
enum RowField { AUGMENT_ID, WIN_RATE, SD, CONFIDENCE, GAMES, RAW_WIN_RATE, SOURCE };
using RowView = std::array<const Json*, ROW_KEYS.size()>;

// Used only for entries that have a row; "none" is kept for candidates without one, so the two
// cases stay distinct.
std::string confidence_or_low(const RowView& row) {
    std::string label = text_of(row[CONFIDENCE]);
    return label.empty() ? "low" : label;
}

// A missing key and an explicit null are refused alike, because a pair row without both ids cannot
// be filed.
long long required_whole(const Json& row, std::string_view key) {
    const Json* value = member(row, key);
    if (value == nullptr || value->is_null()) throw std::invalid_argument("缺少字段 " + std::string(key));
    return whole_number(*value, key);
}

using LocalRows = std::unordered_map<long long, RowView>;
using PairsByPrior = std::unordered_map<long long, std::unordered_map<long long, const Json*>>;

// The pair rows that adjust one candidate, and the chosen augments they come from.
struct Adjustment {
    // Runs parallel to rows: matched[i] is the chosen augment whose pair row is rows[i].
    std::vector<long long> matched;
    std::vector<const Json*> rows;
};

// Pair adjustments of every candidate, gathered in the order of the chosen augments.
std::unordered_map<long long, Adjustment> gather_adjustments(const PairsByPrior& pairs_by_prior,
                                                             const std::vector<long long>& chosen) {
    std::unordered_map<long long, Adjustment> adjustments;
    for (long long prior : chosen) {
        auto rows = pairs_by_prior.find(prior);
        if (rows == pairs_by_prior.end()) continue;
        // The inner map has no fixed order, but that only affects which candidate is touched
        // first. Each candidate's own lists follow the outer loop: chosen 10 then 20, both with a
        // pair row for 30, gives 30 the matched list 10, 20.
        for (const auto& [candidate_id, row] : rows->second) {
            Adjustment& adjustment = adjustments[candidate_id];
            adjustment.matched.push_back(prior);
            adjustment.rows.push_back(row);
        }
    }
    return adjustments;
}

// The champion's augments and the global ones, ascending, without the chosen ones.
std::vector<long long> candidate_pool(const std::vector<long long>& local_ids, const std::set<long long>& observed,
                                      const std::vector<long long>& chosen, bool observed_only) {
    std::vector<long long> pool;
    pool.reserve(local_ids.size() + observed.size());
    // A champion without rows falls through to the union even when observed_only is set, so the
    // flag alone never empties the pool. With local ids 1 and 4 and global ids 2 and 4, the flag
    // gives 1, 4 and its absence gives 1, 2, 4.
    if (observed_only && !local_ids.empty()) {
        pool = local_ids;
    } else {
        // std::set_union needs both inputs ascending: augment_tables sorts local_ids, and a
        // std::set is ordered already. An id found in both comes out once.
        std::set_union(local_ids.begin(), local_ids.end(), observed.begin(), observed.end(), std::back_inserter(pool));
    }
    std::erase_if(pool, [&](long long id) { return std::find(chosen.begin(), chosen.end(), id) != chosen.end(); });
    if (pool.empty()) throw std::invalid_argument("当前没有可用海克斯候选");
    return pool;
}

// The numbers of one pool entry; the records are built once, in sorted order.
struct Scored {
    long long id = 0;
    int tier = 0;  // 2 ranked, 1 not observed for the champion, 0 insufficient data
    bool from_champion = false;
    // Filled by tier: none of them for tier 0, probability and sd for tier 1, all three for tier
    // 2.
    std::optional<double> probability, score, sd;
    double delta = 0.0;
    // Borrowed from the AugmentTables, which must outlive the entry.
    const RowView* local_row = nullptr;
    RowView global_view{};  // read only when the entry uses the global row
    bool has_global = false, uses_global = false;
    Adjustment* adjustment = nullptr;
    // Worked out on each call instead of stored, because the result can point at global_view
    // inside this very object; a stored pointer would go stale when the entry is copied or moved.
    const RowView* row() const { return from_champion ? local_row : (uses_global ? &global_view : nullptr); }
    // What the shown numbers rest on, whatever the status.
    const RowView* evidence(bool low_data) const {
        // Expects the same low_data flag the scorer was given. A low-data entry with a champion
        // row but no global one yields null, so its games and raw win rate are not filled in.
        if (low_data || local_row == nullptr) return uses_global ? &global_view : nullptr;
        return local_row;
    }
};

// Scores pool entries from the champion's rows, with the global rows standing in.
class EntryScorer {
public:
    EntryScorer(const LocalRows& local, const std::unordered_map<long long, const Json*>& global, bool low_data,
                double interaction_cap, double penalty_sd)
        : local_(local), global_(global), low_data_(low_data), cap_(interaction_cap), penalty_sd_(penalty_sd) {}

    // Chooses the row first, then the tier, and only then reads numbers. A tier 2 entry has its
    // pair deltas summed and capped, applied in log-odds space, and the uncertainty penalty taken
    // off last.
    Scored score(long long id, std::unordered_map<long long, Adjustment>& adjustments) const {
        Scored entry;
        entry.id = id;
        auto local_found = local_.find(id);
        auto global_found = global_.find(id);
        entry.local_row = local_found == local_.end() ? nullptr : &local_found->second;
        entry.has_global = global_found != global_.end();
        // With low data the global row replaces the champion's row even where one exists.
        // Otherwise it is read only for augments the champion has no row for.
        if (entry.has_global && (low_data_ || entry.local_row == nullptr)) {
            entry.global_view = members(*global_found->second, ROW_KEYS);
            entry.uses_global = true;
        }
        entry.from_champion = entry.local_row != nullptr && !low_data_;
        const RowView* row = entry.row();
        if (row == nullptr) return entry;  // insufficient data: tier 0, no numbers
        // With low data each entry that has a row rests on the global one, so these compare with
        // each other and count as ranked. With enough games a global row gets tier 1, below all of
        // the champion's own.
        entry.tier = entry.from_champion || low_data_ ? 2 : 1;
        auto p = real_of((*row)[WIN_RATE], "posterior_win_rate");
        if (!p) throw std::invalid_argument("缺少数值字段: posterior_win_rate");
        double sd = real_of((*row)[SD], "posterior_sd").value_or(0.0);
        // Returning here leaves the score empty, so tier 1 entries are ordered by probability.
        if (entry.tier == 1) {
            entry.probability = *p;
            entry.sd = sd;
            return entry;
        }
        // Only the champion's own rows take pair adjustments.
        double delta = 0.0;
        if (entry.from_champion) {
            if (auto adjustment = adjustments.find(id); adjustment != adjustments.end()) {
                entry.adjustment = &adjustment->second;
                // Deltas add up, while the uncertainty is the largest of the base row's and the
                // pair rows': 0.02 with pairs of 0.03 and 0.01 gives 0.03.
                for (const Json* pair : adjustment->second.rows) {
                    delta += required_real(*pair, "context_delta_log_odds");
                    sd = std::max(sd, real_field(*pair, "posterior_sd").value_or(0.0));
                }
            }
        }
        // The cap applies to the sum, not to each pair: with a cap of 0.3, deltas of 0.2 and 0.25
        // give 0.3. std::clamp requires that the cap is not negative.
        entry.delta = std::clamp(delta, -cap_, cap_);
        // Adding in log-odds keeps the result a probability: 0.50 with a delta of 0.20 becomes
        // about 0.55.
        double adjusted = logistic(logit(*p) + entry.delta);
        entry.probability = adjusted;
        // An adjusted 0.55 with sd 0.02 and a penalty factor of 1 scores 0.53. The floor at 0 also
        // keeps a real score above the -1.0 that best_first uses for a missing one.
        entry.score = std::max(0.0, adjusted - penalty_sd_ * sd);
        entry.sd = sd;
        return entry;
    }

private:
    // Both maps are held by reference and must outlive the scorer.
    const LocalRows& local_;
    const std::unordered_map<long long, const Json*>& global_;
    bool low_data_;
    double cap_;
    double penalty_sd_;
};

// Positions of `scored` best first: by tier, score, probability, then id.
std::vector<std::size_t> best_first(const std::vector<Scored>& scored) {
    // Sorts positions, so the entries themselves stay where they are.
    std::vector<std::size_t> order(scored.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const Scored &a = scored[x], &b = scored[y];
        if (a.tier != b.tier) return a.tier > b.tier;
        double sa = a.score.value_or(-1.0), sb = b.score.value_or(-1.0);
        if (sa != sb) return sa > sb;
        double pa = a.probability.value_or(-1.0), pb = b.probability.value_or(-1.0);
        if (pa != pb) return pa > pb;
        // Pool ids are unique, so this last step settles every remaining tie and the order does
        // not depend on the sort algorithm.
        return a.id < b.id;
    });
    return order;
}

void fill_candidate(AugmentCandidate& candidate, Scored& entry, bool low_data) {
    candidate.augment_id = entry.id;
    const RowView* row = entry.row();
    if (row == nullptr) {
        candidate.status = "insufficient_data";
        candidate.confidence = "none";
        candidate.source = "none";
    } else {
        candidate.status = entry.tier == 2 ? "ranked" : "not_observed_for_champion";
        candidate.source = entry.from_champion ? "champion" : "global_fallback";
        candidate.confidence = confidence_or_low(*row);
        candidate.posterior_win_rate = entry.probability;
        candidate.ranking_score = entry.score;
        candidate.posterior_sd = entry.sd;
        candidate.total_context_delta_log_odds = entry.delta;
        // Moves the list out of the caller's adjustments map, so an entry can be filled only once.
        // This is why the entry is not const.
        if (entry.adjustment != nullptr) candidate.matched_prior_augments = std::move(entry.adjustment->matched);
    }
    const RowView* evidence = entry.evidence(low_data);
    if (evidence != nullptr) {
        candidate.games = whole_or((*evidence)[GAMES], "games", 0);
        if ((*evidence)[RAW_WIN_RATE] != nullptr) candidate.raw_win_rate = *(*evidence)[RAW_WIN_RATE];
    }
    // A low-data entry without a global row goes on to the branches below, and can still name the
    // source of its champion row while its status is insufficient_data.
    if (low_data && evidence != nullptr) {
        candidate.evidence_source = RANKING_BASIS_LOW_DATA;
    } else if (entry.local_row != nullptr) {
        candidate.evidence_source =
            text_of((*entry.local_row)[SOURCE]) == "local" ? RANKING_BASIS_CHAMPION_LOCAL : "hierarchical_prior";
    } else {
        candidate.evidence_source = entry.has_global ? "not_observed_for_champion" : "none";
    }
}

}  // namespace

// The row views and pair pointers here point into the payload's JSON, yet the payload is held only
// weakly. The tables may therefore be read only while the caller keeps the payload alive.
struct PublishedDecisionEngine::AugmentTables {
    std::weak_ptr<const Json> payload;
    std::unordered_map<long long, RowView> local;  // by augment_id; the later row wins
    std::vector<long long> local_ids;              // ascending
    // Pair rows by prior augment, then by candidate; the later row for a pair wins.
    std::unordered_map<long long, std::unordered_map<long long, const Json*>> pairs_by_prior;
};

std::shared_ptr<const PublishedDecisionEngine::AugmentTables> PublishedDecisionEngine::augment_tables(
    long long champion_id, const std::shared_ptr<const Json>& payload) {
    // A hit needs the very same payload object. Once the old payload is gone, lock() gives null,
    // so a new one at the same address cannot match by accident.
    if (auto cached = augment_tables_.get(champion_id); cached && (*cached)->payload.lock() == payload) return *cached;
    auto tables = std::make_shared<AugmentTables>();
    tables->payload = payload;
    // The const operator[] requires the key to exist; recommend_augments checks that before
    // calling.
    const Json& rows = (*payload)["augments_any"];
    tables->local.reserve(rows.size());
    for (const Json& row : rows) {
        RowView view = members(row, ROW_KEYS);
        if (view[AUGMENT_ID] == nullptr || view[AUGMENT_ID]->is_null())
            throw std::invalid_argument("缺少字段 augment_id");
        long long id = whole_number(*view[AUGMENT_ID], "augment_id");
        // The second member is true only for a new id, so a repeated row replaces the view without
        // listing the id twice.
        if (tables->local.insert_or_assign(id, view).second) tables->local_ids.push_back(id);
    }
    std::sort(tables->local_ids.begin(), tables->local_ids.end());
    if (const Json* pair_rows = member(*payload, "pair_adjustments_any");
        pair_rows != nullptr && pair_rows->is_array()) {
        for (const Json& row : *pair_rows) {
            long long prior = required_whole(row, "prior_augment_id");
            tables->pairs_by_prior[prior][required_whole(row, "candidate_augment_id")] = &row;
        }
    }
    // Reached only when each row was read, so a throw above leaves the cache unchanged.
    augment_tables_.put(champion_id, tables);
    return tables;
}

AugmentRanking PublishedDecisionEngine::recommend_augments(long long champion_id,
                                                           const std::vector<long long>& prior_augment_ids,
                                                           bool observed_only) {
    if (champion_id <= 0) throw std::invalid_argument("champion_id 必须为正整数");
    const std::vector<long long> chosen = detail::positive_ids(prior_augment_ids, "已选海克斯", true);
    // Held until the function returns, which keeps all the pointers in the tables valid.
    std::shared_ptr<const Json> payload = champion_payload(champion_id);
    const Json* local_rows = member(*payload, "augments_any");
    if (local_rows == nullptr || !local_rows->is_array())
        throw PublishedDataError("英雄 " + std::to_string(champion_id) + " 分片缺少跨轮字段 augments_any");

    std::shared_ptr<const AugmentTables> tables = augment_tables(champion_id, payload);
    // Built afresh for this call, so moving lists out of it later leaves the cached tables
    // untouched.
    auto adjustments = gather_adjustments(tables->pairs_by_prior, chosen);
    const std::vector<long long> pool = candidate_pool(tables->local_ids, observed_augment_ids_, chosen, observed_only);

    // A missing baseline counts as 0 games, which means low data for any positive minimum.
    long long champion_games = 0;
    if (const Json* baseline = member(*payload, "baseline"); baseline != nullptr)
        champion_games = whole_field_or(*baseline, "games", 0);
    const bool low_data = champion_games < min_champion_games_;

    AugmentRanking ranking;
    ranking.patch = patch_;
    ranking.champion = champion_info(champion_id);
    ranking.ranking_basis = low_data ? RANKING_BASIS_LOW_DATA : RANKING_BASIS_CHAMPION_LOCAL;
    ranking.champion_games = champion_games;
    for (long long id : chosen) ranking.prior_augments.push_back(augment_info(id));

    const EntryScorer scorer(tables->local, global_by_id_, low_data, interaction_cap_abs_, uncertainty_penalty_sd_);
    std::vector<Scored> scored;
    scored.reserve(pool.size());
    // The scorer only looks up in adjustments and inserts nothing, and the pointers it stores are
    // used by fill_candidate below, so the map must live until then.
    for (long long id : pool) scored.push_back(scorer.score(id, adjustments));
    const std::vector<std::size_t> order = best_first(scored);
    ranking.candidates.resize(order.size());
    for (std::size_t position = 0; position < order.size(); ++position)
        fill_candidate(ranking.candidates[position], scored[order[position]], low_data);

    // Close to best compares adjusted probabilities of ranked entries only.
    auto ranked_value = [](const AugmentCandidate& c) {
        return c.status == "ranked" ? c.posterior_win_rate : std::nullopt;
    };
    mark_close_to_best(ranking.candidates, ranked_value, ranked_value);
    long long rank = 0;
    for (auto& entry : ranking.candidates) {
        // Ranks run on through unranked entries too: three ranked and two fallback candidates get
        // 1 to 5, and only the status tells them apart.
        entry.rank = ++rank;
        entry.augment = shared_augment_info(entry.augment_id);
    }
    return ranking;
}

}  // namespace lanzhou::release
