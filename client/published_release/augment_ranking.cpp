// Augment ranking: the champion's own all-round statistics, adjusted by pair rows of the
// augments already chosen, penalised by their uncertainty; global statistics stand in for a
// champion with too few games and are shown, unranked, for augments the champion never took.
#include "published_release/decision_engine.h"
#include "published_release/json_values.h"
#include "published_release/ranking_common.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace lanzhou::release {

namespace {

int status_tier(std::string_view status) {
    if (status == "ranked") return 2;
    if (status == "not_observed_for_champion") return 1;
    return 0;
}

std::string confidence_or_low(const Json& row) {
    std::string label = text_field(row, "confidence");
    return label.empty() ? "low" : label;
}

struct PairKeyHash {
    std::size_t operator()(const std::pair<long long, long long>& key) const {
        return std::hash<long long>()(key.first * 1000003LL ^ key.second);
    }
};

}  // namespace

AugmentRanking PublishedDecisionEngine::recommend_augments(long long champion_id,
                                                          const std::vector<long long>& prior_augment_ids,
                                                          bool observed_only) {
    if (champion_id <= 0) throw std::invalid_argument("champion_id 必须为正整数");
    const std::vector<long long> chosen = _positive_ids(prior_augment_ids, "已选海克斯", true);
    std::shared_ptr<const Json> payload = _champion_payload(champion_id);
    const Json* local_rows = member(*payload, "augments_any");
    if (local_rows == nullptr || !local_rows->is_array())
        throw PublishedDataError("英雄 " + std::to_string(champion_id) + " 分片缺少跨轮字段 augments_any");

    // Lookup tables; where an id occurs twice the later row wins.
    std::unordered_map<long long, const Json*> local;
    for (const Json& row : *local_rows) local[whole_number(value_or_null(row, "augment_id"), "augment_id")] = &row;
    std::unordered_map<long long, const Json*> fallback;
    for (const Json& row : global_augments_) {
        long long id = whole_field_or(row, "augment_id", 0);
        if (id > 0) fallback[id] = &row;
    }
    std::unordered_map<std::pair<long long, long long>, const Json*, PairKeyHash> pairs;
    if (!chosen.empty()) {
        if (const Json* rows = member(*payload, "pair_adjustments_any"); rows != nullptr && rows->is_array()) {
            for (const Json& row : *rows) {
                long long prior = whole_number(value_or_null(row, "prior_augment_id"), "prior_augment_id");
                if (std::find(chosen.begin(), chosen.end(), prior) == chosen.end()) continue;
                pairs[{prior, whole_number(value_or_null(row, "candidate_augment_id"), "candidate_augment_id")}] = &row;
            }
        }
    }

    std::set<long long> pool(observed_augment_ids_);
    if (observed_only && !local.empty()) pool.clear();
    for (const auto& [id, row] : local) pool.insert(id);
    for (long long id : chosen) pool.erase(id);
    if (pool.empty()) throw std::invalid_argument("当前没有可用海克斯候选");

    long long champion_games = 0;
    if (const Json* baseline = member(*payload, "baseline"); baseline != nullptr)
        champion_games = whole_field_or(*baseline, "games", 0);
    const bool low_data = champion_games < min_champion_games_;

    AugmentRanking ranking;
    ranking.patch = patch_;
    ranking.champion = _champion(champion_id);
    ranking.ranking_basis = low_data ? "global_fallback_low_data" : "champion_local";
    ranking.champion_games = champion_games;
    for (long long id : chosen) ranking.prior_augments.push_back(_augment(id));

    ranking.candidates.reserve(pool.size());
    for (long long id : pool) {
        auto local_found = local.find(id);
        auto fallback_found = fallback.find(id);
        const Json* local_row = local_found == local.end() ? nullptr : local_found->second;
        const Json* global_row = fallback_found == fallback.end() ? nullptr : fallback_found->second;

        AugmentCandidate entry;
        entry.augment_id = id;
        const Json* row = nullptr;
        if (local_row != nullptr && !low_data) {
            row = local_row;
            entry.source = "champion";
            entry.status = "ranked";
        } else if (global_row != nullptr) {
            row = global_row;
            entry.source = "global_fallback";
            entry.status = low_data ? "ranked" : "not_observed_for_champion";
        }
        if (row == nullptr) {
            entry.status = "insufficient_data";
            entry.confidence = "none";
            entry.source = "none";
        } else {
            double p = required_real(*row, "posterior_win_rate");
            double sd = real_field(*row, "posterior_sd").value_or(0.0);
            entry.confidence = confidence_or_low(*row);
            if (entry.status == "not_observed_for_champion") {
                entry.posterior_win_rate = p;
                entry.posterior_sd = sd;
            } else {
                double delta = 0.0;
                if (entry.source == "champion") {
                    for (long long prior : chosen) {
                        auto pair = pairs.find({prior, id});
                        if (pair == pairs.end()) continue;
                        entry.matched_prior_augments.push_back(prior);
                        delta += required_real(*pair->second, "context_delta_log_odds");
                        sd = std::max(sd, real_field(*pair->second, "posterior_sd").value_or(0.0));
                    }
                }
                delta = std::clamp(delta, -interaction_cap_abs_, interaction_cap_abs_);
                double adjusted = _logistic(_logit(p) + delta);
                entry.posterior_win_rate = adjusted;
                entry.ranking_score = std::max(0.0, adjusted - uncertainty_penalty_sd_ * sd);
                entry.posterior_sd = sd;
                entry.total_context_delta_log_odds = delta;
            }
        }

        // Evidence: what the shown numbers rest on, whatever the status.
        const Json* evidence = (low_data || local_row == nullptr) ? global_row : local_row;
        if (evidence != nullptr) {
            entry.games = whole_field_or(*evidence, "games", 0);
            entry.raw_win_rate = value_or_null(*evidence, "raw_win_rate");
        }
        if (low_data && evidence != nullptr) {
            entry.evidence_source = "global_fallback_low_data";
        } else if (local_row != nullptr) {
            entry.evidence_source = text_field(*local_row, "source") == "local" ? "champion_local" : "hierarchical_prior";
        } else {
            entry.evidence_source = global_row != nullptr ? "not_observed_for_champion" : "none";
        }
        ranking.candidates.push_back(std::move(entry));
    }

    std::sort(ranking.candidates.begin(), ranking.candidates.end(),
              [](const AugmentCandidate& a, const AugmentCandidate& b) {
                  int ta = status_tier(a.status), tb = status_tier(b.status);
                  if (ta != tb) return ta > tb;
                  double sa = a.ranking_score.value_or(-1.0), sb = b.ranking_score.value_or(-1.0);
                  if (sa != sb) return sa > sb;
                  double pa = a.posterior_win_rate.value_or(-1.0), pb = b.posterior_win_rate.value_or(-1.0);
                  if (pa != pb) return pa > pb;
                  return a.augment_id < b.augment_id;
              });
    // Close to best compares adjusted probabilities of ranked entries only.
    auto ranked_value = [](const AugmentCandidate& c) {
        return c.status == "ranked" ? c.posterior_win_rate : std::nullopt;
    };
    _mark_close_to_best(ranking.candidates, ranked_value, ranked_value);
    long long rank = 0;
    for (auto& entry : ranking.candidates) {
        entry.rank = ++rank;
        entry.augment = _augment(entry.augment_id);
    }
    return ranking;
}

}  // namespace lanzhou::release
