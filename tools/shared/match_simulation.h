#pragma once
// Synthetic ARAM: Mayhem matches drawn from a known truth, in the League client's match record
// format (what collect_one_lcu_match saves), so that statistics built from them can be checked
// against the truth that made them. The model and its formulas are described at the top of
// simulate_matches/main.cpp.
//
//     Truth truth = make_truth(read_catalogue(release_folder), seed);
//     Rng rng(seed);
//     Json match = draw_match(truth, rng, FIRST_GAME_ID);

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace lanzhou::simulation {

using Json = nlohmann::ordered_json;

inline constexpr long long FIRST_GAME_ID = 7'000'000'001;
inline constexpr long long FIRST_GAME_CREATION_MS = 1'765'000'000'000;  // the first game's start
inline constexpr long long GAME_SPACING_MS = 30'000;
inline constexpr std::size_t MATCHES_PER_SHARD = 100'000;

inline constexpr double CHAMPION_STRENGTH_SD = 0.25;
inline constexpr double AUGMENT_EFFECT_SD = 0.15;
inline constexpr double PAIR_EFFECT_SD = 0.10;
inline constexpr double PAIR_EFFECT_SHARE = 0.02;  // ordered augment pairs with an effect at all
inline constexpr double ITEM_EFFECT_SD = 0.08;
inline constexpr double ITEM_CHOICE_SCALE = 5.0;  // an item's draw weight is exp(scale * effect)
inline constexpr double PICK_BEST_PROBABILITY = 0.6;

// What the confounder switches add (see Confounders).
inline constexpr double SKILL_SD = 0.3;              // a player's skill in the result, log-odds per sd of skill
inline constexpr double SKILL_PICK_SLOPE = 1.0;      // log-odds of taking the best card, per sd of skill
inline constexpr double LEAD_SD = 0.6;               // team 100's early lead, log-odds
inline constexpr double COMEBACK_SHARE = 0.15;       // augments a team behind reaches for
inline constexpr double COMEBACK_PROBABILITY = 0.5;  // that it does, when one is offered
inline constexpr double POOL_SHARE = 0.75;           // of the augments, in a champion's pool
inline constexpr double GLOBAL_AUGMENT_SD = 0.10;
inline constexpr double CHAMPION_AUGMENT_SD = 0.11;  // with the global part, about AUGMENT_EFFECT_SD in all

inline constexpr int TEAM_SIZE = 5;
inline constexpr int MAX_AUGMENT_ROUNDS = 6;
inline constexpr int MIN_ITEMS = 3;
inline constexpr int MAX_ITEMS = 6;
// A catalogue must hold enough distinct ids for one match: ten champions, three fresh augments
// in a player's last round, a full item build.
inline constexpr std::size_t MIN_CHAMPIONS = 2 * TEAM_SIZE;
inline constexpr std::size_t MIN_AUGMENTS = MAX_AUGMENT_ROUNDS - 1 + 3;
inline constexpr std::size_t MIN_ITEMS_IN_CATALOGUE = MAX_ITEMS;
// Champions x augments and augments x augments are held as full tables: bound them to 160 MB each.
inline constexpr std::size_t MAX_TABLE_VALUES = 20'000'000;

// What makes played matches hard to learn from, each switchable. All off, the draws are those
// of the plain model, byte for byte.
struct Confounders {
    // A hidden skill per player (N(0, 1)) and an early lead per match (N(0, LEAD_SD) for team
    // 100) count toward the result; skilled players take the best card more often, and a team
    // behind reaches for its comeback augments (a fixed share of the augments, no better than
    // the rest). Pick and result then share causes the records do not show.
    bool skill_picks = false;
    // Each winner finishes one more item (when it has fewer than six), bought once the game was
    // decided: it counts for nothing in the result, yet shows up with wins.
    bool items_follow_result = false;
    // Each champion is offered only its pool of augments (about POOL_SHARE of them).
    bool champion_pools = false;
    // An augment's effect is a global part, the same for every champion, plus a champion's own.
    bool global_augments = false;

    bool any() const { return skill_picks || items_follow_result || champion_pools || global_augments; }
};

// A catalogue that cannot be read, or cannot carry a match.
class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ids a release folder's catalogues hold, each list ascending without repeats, and the
// release's game patch.
struct Catalogue {
    std::vector<long long> champions;
    std::vector<long long> augments;
    std::vector<long long> items;
    std::string patch;
};

// A release folder as publish_release writes it: current.json names the manifest, and the
// champion index, augment catalogue and item index sit beside it, checked against the
// manifest's digests. CatalogueError otherwise.
Catalogue read_catalogue(const std::filesystem::path& root);

// The generator of everything drawn per match. Only the engine's raw output is used, so that
// the draws do not depend on the standard library's distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }  // [0, 1)
    int below(int n) { return static_cast<int>(uniform() * n); }

private:
    std::mt19937_64 engine_;
};

// The latent values. Each is a function of the seed and its own ids only, so a larger
// catalogue keeps the values of a smaller one. Tables are indexed by position in the
// catalogue's ascending id lists.
struct Truth {
    std::uint64_t seed = 0;
    std::string patch;
    double pick_best_probability = PICK_BEST_PROBABILITY;
    std::vector<long long> champions, augments, items;
    std::vector<double> strength;         // [champion]
    std::vector<double> augment_effect;   // [champion * augments + augment]
    std::vector<double> pair_effect;      // [earlier * augments + later], zero for most pairs
    std::vector<double> item_effect;      // [champion * items + item]
    std::vector<double> item_weight_sum;  // [champion * items + item]: running sum of the draw weights
    Confounders confounders{};
    std::vector<double> augment_global;           // [augment], with global_augments (augment_effect holds the sum)
    std::vector<char> comeback;                   // [augment], with skill_picks
    std::vector<std::vector<std::size_t>> pools;  // [champion]: ascending augment positions, with champion_pools

    // By id; std::out_of_range for an id the catalogue does not hold.
    double champion_strength(long long champion) const;
    double augment(long long champion, long long augment) const;
    double pair(long long earlier, long long later) const;
    double item(long long champion, long long item) const;
    // Whether the champion is ever offered the augment (always, without champion_pools).
    bool offered(long long champion, long long augment) const;

    std::size_t champion_index(long long id) const;
    std::size_t augment_index(long long id) const;
    std::size_t item_index(long long id) const;
};

// CatalogueError when the catalogue is too small for a match or too large for the tables.
// A champion's pool holds at least MIN_AUGMENTS augments whatever the share says.
Truth make_truth(const Catalogue& catalogue, std::uint64_t seed, const Confounders& confounders = {});

// {"seed", "patch", "champion_strength", "augment_effect", "pair_effect" (the nonzero pairs as
// [earlier, later, value]), "item_effect", "pick_best_probability", "item_choice_scale"}, then,
// only when a confounder is on, "confounders" with one object per switch that is on: its
// parameters, and the comeback augments, each champion's pool or each augment's global part.
Json truth_json(const Truth& truth);

// One augment round of one player as it was drawn.
struct Offer {
    int participant = 0;  // 0-based: participantId - 1
    int round = 0;        // 0-based: playerAugment{round + 1}
    std::array<long long, 3> options{};
    long long picked = 0;
};

// What a match's record does not show.
struct HiddenState {
    double lead = 0;                                 // team 100's early lead (skill_picks), log-odds
    std::array<double, 2 * TEAM_SIZE> skill{};       // per participant (skill_picks), in sds
    std::array<int, 2 * TEAM_SIZE> counted_items{};  // the first items, bought before the result was
                                                     // decided; any after them came with a win
};

// One match record; `offers`, when given, receives every round of every player, and `hidden`
// what drew the result besides the record.
Json draw_match(const Truth& truth, Rng& rng, long long game_id, std::vector<Offer>* offers = nullptr,
                HiddenState* hidden = nullptr);

// Where drawn matches go: JSON Lines shards `matches-00000.jsonl`, ... of at most `per_shard`
// records each, or one `LCU_{gameId}.json` per match as the match export writes it.
class MatchWriter {
public:
    MatchWriter(std::filesystem::path folder, bool jsonl, std::size_t per_shard = MATCHES_PER_SHARD);
    void write(const Json& match);
    // Closes the last shard; std::runtime_error when anything could not be written.
    void finish();
    std::size_t files() const { return files_; }

private:
    std::filesystem::path folder_;
    bool jsonl_;
    std::size_t per_shard_;
    std::size_t in_shard_ = 0;
    std::size_t files_ = 0;
    std::filesystem::path shard_path_;
    std::ofstream shard_;
    std::string line_;
};

}  // namespace lanzhou::simulation
