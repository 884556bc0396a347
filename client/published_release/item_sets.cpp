// Item set recommendation: every three-item combination of a pool scored from the items'
// own statistics, the observed item pairs and (for linked sets) the items' synergy with the
// chosen augments. The release publishes final inventories, not purchases, so scores rank
// sets against each other and the build order is a proxy; the result's notes say so.
#include "published_release/decision_engine.h"
#include "published_release/detail.h"
#include "published_release/json_values.h"
#include "published_release/ranking_common.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace lanzhou::release {

namespace {

// Bound, in log-odds, on the mean pair synergy of a set. Starting from an even chance, a shift of
// 0.75 moves the result to about 0.68, so pair evidence alone cannot push a set beyond that.
constexpr double PAIR_SYNERGY_CAP = 0.75;
// Probability units, charged once for each pair without a published row: a set with one observed
// pair out of three loses 2 * 0.006 = 0.012.
constexpr double MISSING_PAIR_PENALTY = 0.006;
// Every combination of three is scored, so the work grows with the cube of the pool: 24 items give
// 2024 sets.
constexpr std::size_t MAX_POOL = 24;
constexpr std::size_t MIN_POOL = 12;

// The amount is subtracted from a probability, so 0.01 costs one percentage point. Any label other
// than the three tested here, including the "none" from label_or_none, takes the largest
// deduction.
double confidence_penalty(std::string_view label) {
    if (label == "high") return 0.0;
    if (label == "medium") return 0.003;
    if (label == "low") return 0.01;
    return 0.02;
}

// Gives a row without a confidence a real label, so that it takes part in the weakest-label
// comparison instead of being passed over.
std::string label_or_none(const Json& row) {
    std::string label = text_field(row, "confidence");
    return label.empty() ? "none" : label;
}

// The weakest of a sequence of labels: the first of lowest order.
struct Weakest {
    // Borrowed, not copied: the string that was added must stay alive and in place for as long as
    // this label is read. It stays nullptr until something is added.
    const std::string* label = nullptr;
    void add(const std::string& candidate) {
        if (label == nullptr || confidence_order(candidate) < confidence_order(*label)) label = &candidate;
    }
    // An empty Weakest adds nothing, so an item without augment matches does not lower the
    // confidence of its set.
    void add(const Weakest& other) {
        if (other.label != nullptr) add(*other.label);
    }
};

// Working record of one item, filled in stages: item_table sets the fields from the item's own
// row, apply_augment_matches the match fields, synergy and individual score, and rank_items the
// rank. Pools and scores keep the addresses of these records, and match_weakest points into
// match_confidences of the same record, so records must not be copied or relocated one by one once
// matches are applied.
struct ItemValue {
    long long id = 0;
    const Json* base = nullptr;
    std::size_t first_row = 0;  // position of the item among the published rows
    double logit_p = 0.0;
    double base_sd = 0.0;
    std::string confidence;
    long long games = 0;
    double ranking_score = 0.0;  // null counts as 0 for the item rank
    std::vector<const Json*> matches;
    std::vector<std::string> match_confidences;
    Weakest match_weakest;
    double match_sd = 0.0;
    std::vector<long long> match_augments;  // distinct, ascending
    double synergy = 0.0;
    double individual = 0.0;
    std::size_t item_rank = 0;
};

// An unobserved pair has no entry at all. It must not be stored as a zero record, because coverage
// is counted from the presence of an entry.
struct PairValue {
    double synergy = 0.0;  // logit(posterior) - logit(expected)
    double sd = 0.0;
    std::string confidence;
    long long games = 0;
};

// A combination's numbers; only the sets that are kept become ItemSetCandidate records.
struct SetScore {
    // In ascending order of id, because build walks a pool sorted that way; the final tie-break
    // between sets relies on it.
    const ItemValue* items[3];
    int coverage = 0;
    double association = 0.0;
    double ranking = 0.0;
    double sd = 0.0;
    double pair_synergy = 0.0;
    double augment_synergy = 0.0;
    // Points at a label owned by an ItemValue, a PairValue or a static string, so a score is
    // readable only while the item table and the pair map exist.
    const std::string* confidence = nullptr;
    long long evidence_games = 0;
    bool mechanic_bound = false;
};

// The smaller id goes into the upper 32 bits, so (5, 3) and (3, 5) give the same key and a pair
// can be looked up in either order. Keys are distinct for ids from 0 to 2^32 - 1.
std::uint64_t pair_key(long long a, long long b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(a) << 32) ^ static_cast<std::uint64_t>(b);
}

// Scores combinations without changing any state of its own, so one builder serves both the base
// and the linked sets. It keeps references to the pair map and the groups, which must outlive it.
class SetBuilder {
public:
    SetBuilder(const std::unordered_map<std::uint64_t, PairValue>& pairs,
               const std::vector<std::vector<long long>>& groups, double penalty_sd)
        : pairs_(pairs), groups_(groups), penalty_sd_(penalty_sd) {}

    // Returns every set of the pool with at least `minimum_coverage` observed pairs, best first. A
    // pool of fewer than three distinct items yields an empty list.
    std::vector<SetScore> build(std::vector<const ItemValue*> pool, bool use_augments, int minimum_coverage) const {
        std::sort(pool.begin(), pool.end(), [](auto* a, auto* b) { return a->id < b->id; });
        // Duplicates are found by address. That is enough because the table has one record per id,
        // and the sort by id has placed equal pointers next to each other.
        pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
        const std::size_t n = pool.size();
        // Resolves each pair once, so the triple loop reads an array instead of hashing three keys
        // per set. Only cells with i < j are filled, which suits the loop because a < b < c.
        std::vector<const PairValue*> matrix(n * n, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                auto found = pairs_.find(pair_key(pool[i]->id, pool[j]->id));
                if (found != pairs_.end()) matrix[i * n + j] = &found->second;
            }
        }
        std::vector<SetScore> sets;
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = a + 1; b < n; ++b) {
                for (std::size_t c = b + 1; c < n; ++c) {
                    const PairValue* observed[3] = {matrix[a * n + b], matrix[a * n + c], matrix[b * n + c]};
                    int coverage = (observed[0] != nullptr) + (observed[1] != nullptr) + (observed[2] != nullptr);
                    if (coverage < minimum_coverage) continue;
                    sets.push_back(score({pool[a], pool[b], pool[c]}, observed, coverage, use_augments));
                }
            }
        }
        // When no set reaches the wanted coverage, all sets are accepted and the coverage penalty
        // in score does the sorting out. The second call has a minimum of 0, so it cannot recurse
        // again.
        if (sets.empty() && minimum_coverage > 0) return build(pool, use_augments, 0);
        // The ids come last so that two different sets never compare equal. The result is then the
        // same on each run although std::sort does not preserve the order of ties.
        std::sort(sets.begin(), sets.end(), [](const SetScore& x, const SetScore& y) {
            if (x.ranking != y.ranking) return x.ranking > y.ranking;
            if (x.coverage != y.coverage) return x.coverage > y.coverage;
            if (x.evidence_games != y.evidence_games) return x.evidence_games > y.evidence_games;
            for (int k = 0; k < 3; ++k) {
                if (x.items[k]->id != y.items[k]->id) return x.items[k]->id < y.items[k]->id;
            }
            return false;
        });
        return sets;
    }

private:
    // Adds the evidence in log-odds, turns the sum into a probability and then subtracts penalties
    // in probability units. Uncertainty, games and confidence each follow the worst contributor
    // rather than an average.
    SetScore score(std::array<const ItemValue*, 3> items, const PairValue* const* observed, int coverage,
                   bool use_augments) const {
        SetScore set;
        std::copy(items.begin(), items.end(), set.items);
        set.coverage = coverage;
        double base = 0.0, pair_sum = 0.0, augment_sum = 0.0, sd = 0.0;
        // The evidence of a set is its scarcest source: items with 900, 400 and 650 games and an
        // observed pair with 120 give 120. Games of augment matches are not counted.
        long long games = items[0]->games;
        Weakest weakest;
        for (const ItemValue* item : items) {
            base += item->logit_p;
            sd = std::max(sd, item->base_sd);
            games = std::min(games, item->games);
            weakest.add(item->confidence);
        }
        for (int k = 0; k < 3; ++k) {
            // A missing pair contributes no synergy, deviation, games or label here; its cost is
            // the penalty for coverage further down.
            if (observed[k] == nullptr) continue;
            pair_sum += observed[k]->synergy;
            sd = std::max(sd, observed[k]->sd);
            games = std::min(games, observed[k]->games);
            weakest.add(observed[k]->confidence);
        }
        if (use_augments) {
            for (const ItemValue* item : items) {
                augment_sum += item->synergy;
                sd = std::max(sd, item->match_sd);
                weakest.add(item->match_weakest);
            }
        }
        // The divisor stays 3 when pairs are missing, so an unobserved pair weighs as zero
        // synergy: 0.3 and 0.15 with the third pair missing give 0.15, not 0.225.
        set.pair_synergy = std::clamp(pair_sum / 3.0, -PAIR_SYNERGY_CAP, PAIR_SYNERGY_CAP);
        set.augment_synergy = use_augments ? augment_sum / 3.0 : 0.0;
        // The mean of the items' log-odds is the starting point. Win rates of 0.5, 0.5 and 0.6
        // give about 0.135; with a pair synergy of 0.15 the sum is 0.285, or a score of about
        // 0.571.
        set.association = logistic(base / 3.0 + set.pair_synergy + set.augment_synergy);
        set.sd = sd;
        set.confidence = weakest.label;
        static const std::string LOW = "low";
        int order = confidence_order(*set.confidence);
        // A set with an unobserved pair may not carry a label of order 2 or higher, however strong
        // its parts are. This has to precede the ranking, whose confidence penalty must see the
        // lowered label. The string is static because the score keeps only its address.
        if (coverage < 3 && order >= 2) set.confidence = &LOW;
        // With a score of 0.56, a deviation of 0.02 weighted by 0.5, two observed pairs and the
        // label "low", the ranking is 0.56 - 0.01 - 0.006 - 0.01 = 0.534.
        double ranking = set.association - penalty_sd_ * sd - MISSING_PAIR_PENALTY * (3 - coverage) -
                         confidence_penalty(*set.confidence);
        // Rounding before the sort makes differences below the eighth place count as ties, which
        // coverage and games then decide.
        set.ranking = round_places(std::max(0.0, ranking), 8);
        set.evidence_games = games;
        // Every group needs at least one of its items in the set: for the groups {1, 2} and {3},
        // the set (2, 3, 9) qualifies and (1, 2, 9) does not. The test for emptiness is needed
        // because all_of is true for an empty range, which would mark every set as bound.
        set.mechanic_bound = !groups_.empty() && std::all_of(groups_.begin(), groups_.end(), [&](const auto& group) {
            return std::any_of(items.begin(), items.end(), [&](const ItemValue* item) {
                return std::find(group.begin(), group.end(), item->id) != group.end();
            });
        });
        return set;
    }

    const std::unordered_map<std::uint64_t, PairValue>& pairs_;
    const std::vector<std::vector<long long>>& groups_;
    double penalty_sd_;
};

// The object rows of the payload's list `key` (none when the list is absent).
std::vector<const Json*> object_rows(const Json& payload, std::string_view key) {
    std::vector<const Json*> out;
    if (const Json* rows = member(payload, key); rows != nullptr && rows->is_array()) {
        for (const Json& row : *rows) {
            // Entries that are not objects are skipped silently. The pointers lead into `payload`,
            // which must outlive the list.
            if (row.is_object()) out.push_back(&row);
        }
    }
    return out;
}

// The item groups the chosen augments' mechanics require, in the order of the augments.
std::vector<std::vector<long long>> mechanic_groups(const std::vector<long long>& chosen) {
    const auto& mechanic_table = mechanic_augment_item_groups();
    std::vector<std::vector<long long>> groups;
    for (long long id : chosen) {
        auto found = mechanic_table.find(id);
        // Augments without an entry add nothing, so an empty result means that no chosen augment
        // has a mechanic. The caller selects the coverage minimum and the filter for linked sets
        // by that.
        if (found != mechanic_table.end()) groups.insert(groups.end(), found->second.begin(), found->second.end());
    }
    return groups;
}

// Matches of the chosen augments by item, in the order of the augments, then of the rows.
std::unordered_map<long long, std::vector<const Json*>> augment_matches(const Json& payload,
                                                                        const std::vector<long long>& chosen) {
    std::unordered_map<long long, std::vector<const Json*>> matches;
    const Json* by_augment = member(payload, "augment_items");
    if (by_augment == nullptr || !by_augment->is_object()) return matches;
    for (long long id : chosen) {
        // The table is a JSON object, whose keys are text, so the id is looked up in its decimal
        // form. An augment without a list simply brings no matches.
        const Json* rows = member(*by_augment, std::to_string(id));
        if (rows == nullptr || !rows->is_array()) continue;
        for (const Json& row : *rows) {
            if (row.is_object()) matches[whole_number(value_or_null(row, "item_id"), "item_id")].push_back(&row);
        }
    }
    return matches;
}

// Indexes the published pairs by pair_key. An id or win rate that is missing or cannot be
// converted throws, so one malformed row ends the whole recommendation; a missing deviation or
// game count reads as 0.
std::unordered_map<std::uint64_t, PairValue> observed_pairs(const Json& payload) {
    std::unordered_map<std::uint64_t, PairValue> pairs;
    for (const Json* row : object_rows(payload, "item_pairs")) {
        long long a = whole_number(value_or_null(*row, "item1_id"), "item1_id");
        long long b = whole_number(value_or_null(*row, "item2_id"), "item2_id");
        PairValue pair;
        // The pair's gain over what was expected of it: a posterior of 0.55 against an expected
        // 0.52 gives about 0.201 - 0.080 = 0.121. A negative value means the items do worse
        // together.
        pair.synergy =
            logit(required_real(*row, "posterior_win_rate")) - logit(required_real(*row, "expected_win_rate"));
        pair.sd = real_field(*row, "posterior_sd").value_or(0.0);
        pair.confidence = label_or_none(*row);
        pair.games = whole_field_or(*row, "games", 0);
        // A later row for the same pair replaces an earlier one, also when it names the two items
        // in the opposite order.
        pairs[pair_key(a, b)] = std::move(pair);
    }
    return pairs;
}

// Working values: one per distinct item, at its first position, from its last row.
struct ItemTable {
    std::vector<ItemValue> values;
    std::unordered_map<long long, std::size_t> index;
};

ItemTable item_table(const std::vector<const Json*>& base_rows) {
    ItemTable table;
    for (const Json* row_pointer : base_rows) {
        const Json& row = *row_pointer;
        long long id = whole_number(value_or_null(row, "item_id"), "item_id");
        // For an id already present, emplace leaves the stored position alone and `found` leads to
        // the old slot. The reference to the slot is taken only after emplace_back, which may move
        // the vector's storage.
        auto [found, inserted] = table.index.emplace(id, table.values.size());
        if (inserted) table.values.emplace_back();
        ItemValue& value = table.values[found->second];
        // Clears what an earlier row of the same item left, so that values of two rows are never
        // mixed.
        value = ItemValue{};
        value.id = id;
        value.base = &row;
        // This counts distinct items, not raw rows: for the ids 7, 7, 9 item 9 gets 1. Only the
        // relative order matters to linked_pool.
        value.first_row = found->second;
        value.logit_p = logit(required_real(row, "posterior_win_rate"));
        value.base_sd = real_field(row, "posterior_sd").value_or(0.0);
        value.confidence = label_or_none(row);
        value.games = whole_field_or(row, "games", 0);
        value.ranking_score = real_field(row, "ranking_score").value_or(0.0);
    }
    return table;
}

// Each item's synergy with the chosen augments and its individual score.
void apply_augment_matches(ItemTable& table, const std::unordered_map<long long, std::vector<const Json*>>& matches,
                           double interaction_cap, double penalty_sd) {
    for (ItemValue& value : table.values) {
        // This deviation includes the item's own and serves the individual score, while
        // value.match_sd holds the matches' part alone, which SetBuilder adds only for linked
        // sets.
        double delta = 0.0, sd = value.base_sd;
        if (auto found = matches.find(value.id); found != matches.end()) value.matches = found->second;
        for (const Json* match : value.matches) {
            delta += required_real(*match, "synergy_delta_log_odds");
            double match_sd = real_field(*match, "posterior_sd").value_or(0.0);
            value.match_sd = std::max(value.match_sd, match_sd);
            sd = std::max(sd, match_sd);
            value.match_confidences.push_back(label_or_none(*match));
            value.match_augments.push_back(whole_number(value_or_null(*match, "augment_id"), "augment_id"));
        }
        // A separate loop, run after the list is complete: match_weakest keeps addresses of these
        // strings, and a later push_back could move them.
        for (const auto& label : value.match_confidences) value.match_weakest.add(label);
        std::sort(value.match_augments.begin(), value.match_augments.end());
        value.match_augments.erase(std::unique(value.match_augments.begin(), value.match_augments.end()),
                                   value.match_augments.end());
        // The cap applies to the sum over all chosen augments, not to each match: deltas of 0.4
        // and 0.3 under a cap of 0.5 give 0.5.
        value.synergy = std::clamp(delta, -interaction_cap, interaction_cap);
        double adjusted = logistic(value.logit_p + value.synergy);
        // Only linked_pool reads this, to choose candidates; the score of a set is computed afresh
        // from its parts.
        value.individual = adjusted - penalty_sd * sd;
    }
}

// The items by the release's ranking score (then games); sets each item's `item_rank`.
std::vector<const ItemValue*> rank_items(ItemTable& table) {
    std::vector<ItemValue*> ranked;
    for (ItemValue& value : table.values) ranked.push_back(&value);
    // Items equal in both score and games keep the order of the table, so ranks are reproducible.
    // The pointers returned lead into table.values, which must not grow afterwards.
    std::stable_sort(ranked.begin(), ranked.end(), [](auto* a, auto* b) {
        if (a->ranking_score != b->ranking_score) return a->ranking_score > b->ranking_score;
        return a->games > b->games;
    });
    for (std::size_t rank = 0; rank < ranked.size(); ++rank) ranked[rank]->item_rank = rank;
    return std::vector<const ItemValue*>(ranked.begin(), ranked.end());
}

// The mechanic items the champion's data has, each once, in the order of the groups.
std::vector<long long> required_items(const std::vector<std::vector<long long>>& groups, const ItemTable& table) {
    std::vector<long long> required;
    for (const auto& group : groups) {
        for (long long id : group) {
            // Items absent from the champion's data have no statistics to score and are left out
            // here. The groups themselves stay unchanged, so a group with no item in the data
            // leaves every set unbound.
            if (table.index.count(id) && std::find(required.begin(), required.end(), id) == required.end())
                required.push_back(id);
        }
    }
    return required;
}

// The required items, then the best individual scores (ties in row order) up to the pool size.
std::vector<const ItemValue*> linked_pool(std::vector<const ItemValue*> by_score,
                                          const std::vector<long long>& required, const ItemTable& table,
                                          std::size_t pool_size) {
    // The list arrives in rank order. Restoring row order first lets the stable sort below settle
    // ties by row instead of by release rank.
    std::sort(by_score.begin(), by_score.end(), [](auto* a, auto* b) { return a->first_row < b->first_row; });
    std::stable_sort(by_score.begin(), by_score.end(), [](auto* a, auto* b) {
        if (a->individual != b->individual) return a->individual > b->individual;
        return a->games > b->games;
    });
    std::vector<const ItemValue*> pool;
    // The lookup cannot fail, since required_items returns only ids found in the same index.
    for (long long id : required) pool.push_back(&table.values[table.index.at(id)]);
    // Looks at the best `pool_size` items and skips those already added. Required items below that
    // cut come on top, so with a size of 24 and two such items the pool holds 26.
    for (std::size_t i = 0; i < std::min(pool_size, by_score.size()); ++i) {
        if (std::find(pool.begin(), pool.end(), by_score[i]) == pool.end()) pool.push_back(by_score[i]);
    }
    return pool;
}

// Linked sets: with mechanic augments only the sets that satisfy every mechanic; otherwise
// only fully observed, well-supported sets whose augment synergy is clearly positive.
std::vector<SetScore> keep_linked(const std::vector<SetScore>& scores, bool has_mechanics) {
    std::vector<SetScore> kept;
    for (const SetScore& score : scores) {
        bool keep;
        if (has_mechanics) {
            // The requirement alone decides: weak confidence, missing pairs or negative synergy do
            // not drop a set, they only lower its ranking.
            keep = score.mechanic_bound;
        } else {
            bool matched = std::any_of(score.items, score.items + 3,
                                       [](const ItemValue* item) { return !item->match_augments.empty(); });
            // The synergy is the mean over three items, so a single item with 0.03 is just enough.
            // Rounding first keeps a floating-point remainder below the eighth place from failing
            // the threshold.
            keep = round_places(score.augment_synergy, 8) >= 0.01 && matched && score.coverage == 3 &&
                   confidence_order(*score.confidence) >= 2;
        }
        if (keep) kept.push_back(score);
    }
    return kept;
}

// Turns the best scores into result records.
class SetRecords {
public:
    SetRecords(const PublishedDecisionEngine& engine, long long limit) : engine_(engine), limit_(limit) {}

    std::vector<ItemSetCandidate> make(const std::vector<SetScore>& scores, const std::vector<long long>& required,
                                       bool linked) const {
        std::vector<ItemSetCandidate> sets;
        for (const SetScore& score : scores) {
            // The scores arrive best first, and keep_linked preserves that order, so stopping here
            // keeps the best ones and builds no records for the rest.
            if (static_cast<long long>(sets.size()) >= limit_) break;
            sets.push_back(candidate(score, required, linked));
        }
        // The value handed over is the association score, whereas the sets are ordered by ranking
        // score, so the first set need not have the highest value.
        mark_close_to_best(
            sets, [](const ItemSetCandidate& s) { return std::optional<double>(s.association_score); },
            [](const ItemSetCandidate&) { return true; });
        long long rank = 0;
        for (auto& set : sets) set.rank = ++rank;
        return sets;
    }

private:
    ItemSetCandidate candidate(const SetScore& score, const std::vector<long long>& required, bool linked) const {
        ItemSetCandidate set;
        for (const ItemValue* item : score.items) {
            set.item_ids.push_back(item->id);
            set.items.push_back(engine_.item_info(item->id));
        }
        set.association_score = round_places(score.association, 8);
        set.ranking_score = score.ranking;
        set.posterior_sd = round_places(score.sd, 8);
        set.confidence = *score.confidence;
        set.evidence_games = score.evidence_games;
        set.observed_pair_coverage = score.coverage;
        set.pair_synergy_log_odds = round_places(score.pair_synergy, 8);
        set.augment_synergy_log_odds = round_places(score.augment_synergy, 8);
        set.mechanic_bound = score.mechanic_bound;
        // Base sets are scored without augments, so they report "not_applied" even when their
        // items have matches.
        if (linked) {
            add_augment_synergy(set, score);
        } else {
            set.augment_synergy_status = "not_applied";
        }
        add_build_order(set, score, required);
        return set;
    }

    // The std::set lists an augment once, in ascending id, even if it matches several items of the
    // set. A total within 0.01 of zero is reported as weak whatever its sign.
    void add_augment_synergy(ItemSetCandidate& set, const SetScore& score) const {
        std::set<long long> matched;
        for (const ItemValue* item : score.items)
            matched.insert(item->match_augments.begin(), item->match_augments.end());
        for (long long id : matched) set.matched_augments.push_back(engine_.augment_info(id));
        if (matched.empty()) {
            set.augment_synergy_status = "fallback_to_base";
        } else if (std::fabs(score.augment_synergy) < 0.01) {
            set.augment_synergy_status = "weak";
        } else {
            set.augment_synergy_status = score.augment_synergy > 0 ? "positive" : "negative";
        }
    }

    // Required items first, then by the release's item ranking: a proxy, since purchases are
    // not published.
    void add_build_order(ItemSetCandidate& set, const SetScore& score, const std::vector<long long>& required) const {
        // Sorts a copy, so item_ids and items in the record stay in ascending id order.
        std::vector<const ItemValue*> order(score.items, score.items + 3);
        auto is_required = [&](const ItemValue* item) {
            return std::find(required.begin(), required.end(), item->id) != required.end();
        };
        // With item 30 required and release ranks of 0 for item 10, 4 for item 20 and 9 for item
        // 30, the order is 30, 10, 20.
        std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) {
            if (is_required(a) != is_required(b)) return is_required(a);
            if (a->item_rank != b->item_rank) return a->item_rank < b->item_rank;
            return a->id < b->id;
        });
        long long position = 0;
        for (const ItemValue* item : order) {
            bool mechanic = is_required(item);
            set.build_order.push_back(
                BuildOrderEntry{++position, item->id, engine_.item_info(item->id),
                                mechanic ? "augment_mechanic_requirement" : "release_item_ranking_proxy",
                                mechanic ? "high" : "low", item->games});
        }
        // High only when all three items are required; one item placed by the ranking proxy makes
        // the whole order low. The note below depends on whether there are required items at all,
        // not on whether this set contains one.
        set.order_confidence =
            !required.empty() && std::all_of(order.begin(), order.end(), is_required) ? "high" : "low";
        set.order_note = required.empty()
                             ? "release_item_ranking_proxy_not_observed_purchase_timestamps"
                             : "mechanic_requirement_then_release_item_ranking_proxy_not_observed_purchase_timestamps";
    }

    const PublishedDecisionEngine& engine_;
    long long limit_;
};

// Adds one entry per chosen augment that has a mechanic. The groups are listed in full, including
// items the champion's data lacks, unlike in required_items.
std::vector<MechanicBinding> mechanic_bindings(const std::vector<long long>& chosen,
                                               const PublishedDecisionEngine& engine) {
    const auto& mechanic_table = mechanic_augment_item_groups();
    std::vector<MechanicBinding> bindings;
    for (long long id : chosen) {
        auto found = mechanic_table.find(id);
        if (found == mechanic_table.end()) continue;
        MechanicBinding binding;
        binding.augment = engine.augment_info(id);
        for (const auto& group : found->second) {
            std::vector<ItemInfo> records;
            for (long long item : group) records.push_back(engine.item_info(item));
            binding.required_item_groups.push_back(std::move(records));
        }
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

// Fills the status and the fixed notes. It reads the linked sets and the bindings, so both must be
// stored in the result before the call.
void describe_result(ItemSetRecommendation& result, bool requested_link) {
    // The caller stores a list of bindings even when it is empty, so presence alone does not show
    // that a mechanic applies.
    const bool bound = result.mechanic_bindings && !result.mechanic_bindings->empty();
    if (bound && !result.augment_linked_sets.empty()) {
        result.augment_link_status = "mechanic_binding";
    } else if (!result.augment_linked_sets.empty()) {
        result.augment_link_status = "positive_synergy_found";
    } else {
        // Augments were chosen but no linked set was kept, which leaves the reader with the base
        // sets.
        result.augment_link_status = requested_link ? "fallback_to_base" : "not_requested";
    }
    result.objective = "stable_win_probability";
    result.status = "ranked";
    result.ranking_basis = "three_item_joint_score_from_published_item_pair_and_augment_associations";
    result.score_note = "association_score_is_for_relative_set_ranking_not_a_calibrated_conditional_win_rate";
    result.order_note =
        "build_order_uses_augment_mechanics_and_published_item_ranking_because_purchase_events_are_not_published";
    result.limitations = std::vector<std::string>{"three_item_sets_are_composed_from_item_and_pair_evidence",
                                                  "final_inventory_association_not_purchase_order",
                                                  "item_outcomes_are_not_causal_effects"};
}

}  // namespace

// Checks the arguments before loading any data, then builds the item table, the base sets and, if
// augments were chosen, the linked sets. Bad arguments and unusable published values throw
// std::invalid_argument; too few item rows are reported through the status instead.
ItemSetRecommendation PublishedDecisionEngine::recommend_item_sets(long long champion_id,
                                                                   const std::vector<long long>& current_augment_ids,
                                                                   long long limit) {
    if (champion_id <= 0) throw std::invalid_argument("champion_id 必须为正整数");
    const std::vector<long long> chosen = detail::positive_ids(current_augment_ids, "当前海克斯", true);
    if (limit < 1 || limit > 10) throw std::invalid_argument("limit 必须在 1 到 10 之间");
    // Held for the whole call, because the item records and the match lists point into this JSON.
    std::shared_ptr<const Json> payload = champion_payload(champion_id);

    ItemSetRecommendation result;
    result.patch = patch_;
    result.champion = champion_info(champion_id);
    for (long long id : chosen) result.current_augments.push_back(augment_info(id));

    const std::vector<const Json*> base_rows = object_rows(*payload, "items");
    // A set needs three items. This return comes before describe_result, so the objective, notes
    // and link status are not filled in.
    if (base_rows.size() < 3) {
        result.status = "insufficient_data";
        return result;
    }
    const std::vector<std::vector<long long>> groups = mechanic_groups(chosen);
    const auto matches = augment_matches(*payload, chosen);
    const auto pairs = observed_pairs(*payload);
    ItemTable table = item_table(base_rows);
    // Must run before linked_pool, which sorts by the individual scores computed here.
    apply_augment_matches(table, matches, interaction_cap_abs_, uncertainty_penalty_sd_);
    const std::vector<const ItemValue*> by_rank = rank_items(table);
    const std::vector<long long> required = required_items(groups, table);

    // 40 items give 24 and 8 items give 12; the second std::min, in the base pool below, then
    // keeps the range within the 8 that exist.
    const std::size_t pool_size = std::min(MAX_POOL, std::max(MIN_POOL, table.values.size()));
    const std::vector<const ItemValue*> base_pool(by_rank.begin(),
                                                  by_rank.begin() + std::min(pool_size, by_rank.size()));
    const SetBuilder builder(pairs, groups, uncertainty_penalty_sd_);
    const SetRecords records(*this, limit);
    // No required items are passed, so the build order of base sets follows the release ranking
    // alone, even when a chosen augment has a mechanic.
    result.base_sets = records.make(builder.build(base_pool, false, 2), {}, false);
    if (!chosen.empty()) {
        // With mechanics the minimum coverage is 0, so that a set meeting the requirement is not
        // lost for lack of pair data. Without them, keep_linked later demands all three pairs
        // anyway.
        const auto linked =
            builder.build(linked_pool(by_rank, required, table, pool_size), true, groups.empty() ? 2 : 0);
        result.augment_linked_sets = records.make(keep_linked(linked, !groups.empty()), required, true);
    }
    result.mechanic_bindings = mechanic_bindings(chosen, *this);
    describe_result(result, !chosen.empty());
    return result;
}

}  // namespace lanzhou::release
