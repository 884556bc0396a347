/*
 * Measures how closely a published release recovers the truth behind its simulated matches. It
 * first reads the release's tables and rank-correlates published win rates with true effects,
 * within champions and across them. It then draws fresh matches, lets the engine's ranking choose
 * among the three cards of each offer, and scores that choice by true gain. Both halves fill one
 * Comparison, whose counts also serve as divisors and as the loop's bound.
 */
#include "compare_with_truth/truth_comparison.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace lanzhou::simulation {

namespace {

// Ranks start at 1 and equal values share the mean of their places, so input order cannot affect
// the correlation. For {0.5, 0.2, 0.5} the tie spans sorted places 1 to 2, giving (1 + 2) / 2 + 1
// = 2.5 and ranks {2.5, 1, 2.5}. Values must not be NaN, which would break the ordering std::sort
// requires.
std::vector<double> ranks(const std::vector<double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return values[x] < values[y]; });
    std::vector<double> rank(values.size());
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start;
        while (end + 1 < order.size() && values[order[end + 1]] == values[order[start]]) ++end;
        const double shared = (static_cast<double>(start) + static_cast<double>(end)) / 2.0 + 1.0;
        for (std::size_t k = start; k <= end; ++k) rank[order[k]] = shared;
        start = end + 1;
    }
    return rank;
}

double pearson(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    const double mean_a = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double mean_b = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        ab += (a[k] - mean_a) * (b[k] - mean_b);
        aa += (a[k] - mean_a) * (a[k] - mean_a);
        bb += (b[k] - mean_b) * (b[k] - mean_b);
    }
    // A constant side has no variance; 0 is returned instead of dividing by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The true gain of card `option` for a player of `champion` who picked `earlier` before.
double true_gain(const Truth& truth, long long champion, const std::vector<long long>& earlier, long long option) {
    double gain = truth.augment(champion, option);
    for (long long before : earlier) gain += truth.pair(before, option);
    return gain;
}

}  // namespace

// Correlating ranks compares order alone, so win rates can be set against effects on another
// scale. Unequal lengths or fewer than three values give 0, which looks the same as no
// correlation.
double spearman(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.size() < 3) return 0.0;
    return pearson(ranks(a), ranks(b));
}

Comparison compare_with_truth(const Truth& truth, release::PublishedDecisionEngine& engine,
                              const ComparisonOptions& options) {
    Comparison result;
    // Rates against effects, champion by champion.
    const auto index = engine.release().read_release_json("champions/index.json.gz");
    std::vector<double> baselines, strengths;
    double correlation_sum = 0;
    for (const auto& row : index->at("values")) {
        const long long champion = row.at("champion").at("id").get<long long>();
        baselines.push_back(row.at("baseline").at("posterior_win_rate").get<double>());
        strengths.push_back(truth.champion_strength(champion));
        // The baseline pair is already stored, so this threshold limits only the augment
        // correlation, not the champion one.
        if (row.at("baseline").at("games").get<long long>() < options.min_champion_games) continue;
        const auto payload = engine.release().read_release_json(row.at("file").get<std::string>());
        std::vector<double> published, effects;
        for (const auto& augment : payload->at("augments_any")) {
            // A row for an augment the champion is never offered is the prior's guess about a
            // card nobody can take: neither right nor wrong.
            const long long augment_id = augment.at("augment_id").get<long long>();
            if (!truth.offered(champion, augment_id)) continue;
            published.push_back(augment.at("posterior_win_rate").get<double>());
            effects.push_back(truth.augment(champion, augment_id));
        }
        // Skipped here because spearman's 0 for a short list would pull the mean down.
        if (published.size() < 3) continue;
        correlation_sum += spearman(published, effects);
        ++result.champions_correlated;
    }
    result.augment_rank_correlation = result.champions_correlated ? correlation_sum / result.champions_correlated : 0;
    result.champion_rank_correlation = spearman(baselines, strengths);

    // Held-out offers: matches the release never saw, each card scored as the assistant would.
    Rng rng(options.seed);
    // The key keeps the picks in order, so the same picks in another order are ranked separately.
    std::map<std::pair<long long, std::vector<long long>>, std::map<long long, long long>> rank_cache;
    long long game_id = FIRST_GAME_ID + 4'000'000'000LL;
    double regret = 0, random_regret = 0;
    std::size_t hits = 0;
    while (result.offers < options.offers) {
        std::vector<Offer> offers;
        const Json match = draw_match(truth, rng, game_id++, &offers);
        for (const Offer& offer : offers) {
            // A match can hold more offers than are still needed; stopping inside it makes the
            // count exact.
            if (result.offers == options.offers) break;
            const long long champion = match["participants"][offer.participant]["championId"].get<long long>();
            std::vector<long long> earlier;
            // These are the picks the simulated player made, not the engine's choices, so later
            // rounds are scored from the match's real state.
            for (const Offer& before : offers)
                if (before.participant == offer.participant && before.round < offer.round)
                    earlier.push_back(before.picked);
            auto& ranks_of = rank_cache[{champion, earlier}];
            if (ranks_of.empty()) {
                for (const auto& candidate : engine.recommend_augments(champion, earlier).candidates)
                    ranks_of[candidate.augment_id] = candidate.rank;
            }
            std::array<double, 3> gain{};
            // The lowest positive rank wins: ranks 7, none and 3 choose the third card. If no card
            // is ranked, the first stays chosen.
            long long chosen = offer.options[0], chosen_rank = std::numeric_limits<long long>::max();
            for (std::size_t k = 0; k < 3; ++k) {
                gain[k] = true_gain(truth, champion, earlier, offer.options[k]);
                const auto found = ranks_of.find(offer.options[k]);
                if (found != ranks_of.end() && found->second > 0 && found->second < chosen_rank) {
                    chosen_rank = found->second;
                    chosen = offer.options[k];
                }
            }
            const double best = *std::max_element(gain.begin(), gain.end());
            const double chosen_gain = true_gain(truth, champion, earlier, chosen);
            // Exact comparison works because both gains come from the same function with the same
            // arguments; a tie for best counts as a hit.
            if (chosen_gain == best) ++hits;
            regret += best - chosen_gain;
            // The expected loss of a uniformly random pick: gains 0.3, 0.1 and 0.2 give 0.3 - 0.2
            // = 0.1.
            random_regret += best - (gain[0] + gain[1] + gain[2]) / 3.0;
            ++result.offers;
        }
    }
    if (result.offers) {
        result.best_card_first = static_cast<double>(hits) / result.offers;
        result.mean_regret = regret / result.offers;
        result.random_mean_regret = random_regret / result.offers;
    }
    return result;
}

}  // namespace lanzhou::simulation
