#pragma once
// How close a release built from simulated matches comes to the truth that drew them:
//   - rank correlation (Spearman) of each champion's published augment rates with its true
//     augment effects (of the augments it is ever offered), averaged over the champions with enough games, and of the
//     champions' baselines with their true strengths;
//   - on held-out offers (matches drawn after the training ones, from the same truth), how
//     often the assistant's ranking (the engine, unchanged: the offered card of best rank given
//     the player's earlier picks) puts the truly best of the three cards first, and the true
//     log-odds given up by its choice (regret), beside a random choice's;
//   - the build's own calibration on held-out games, from its report.
//
//     Comparison result = compare_with_truth(truth, engine, {.offers = 10000});

#include "published_release/decision_engine.h"
#include "shared/match_simulation.h"

#include <cstddef>
#include <vector>

namespace lanzhou::simulation {

struct ComparisonOptions {
    std::size_t offers = 10'000;         // held-out offers to score
    long long min_champion_games = 500;  // champions whose augment rates are correlated
    std::uint64_t seed = 0;              // of the held-out matches (different from the training seed)
};

struct Comparison {
    std::size_t champions_correlated = 0;
    double augment_rank_correlation = 0;   // mean Spearman over those champions
    double champion_rank_correlation = 0;  // baselines against strengths, every published champion
    std::size_t offers = 0;
    double best_card_first = 0;     // share of offers where the assistant's first is the truly best
    double mean_regret = 0;         // true log-odds given up, per offer
    double random_mean_regret = 0;  // the same for a uniformly random card
};

// Spearman's rank correlation (ties share their mean rank); 0 when either side is constant or
// fewer than 3 values are given.
double spearman(const std::vector<double>& a, const std::vector<double>& b);

Comparison compare_with_truth(const Truth& truth, release::PublishedDecisionEngine& engine,
                              const ComparisonOptions& options);

}  // namespace lanzhou::simulation
