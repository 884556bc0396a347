// The match simulator: the records it draws against what the match export saves, the truth
// showing through in the data, the catalogue reader on a published release, and the program
// run as a separate process.
#include "collect_one_lcu_match/match_export.h"
#include "published_release/published_release.h"
#include "shared/match_simulation.h"
#include "shared/sample_release.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace lanzhou::simulation;
using lanzhou::testing::CommandResult;
using lanzhou::testing::run_command;
using lanzhou::testing::shell_quote;
using lanzhou::testing::TempDir;
using lanzhou::testing::thrown_message;

namespace {

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons below rely
// on. A file that cannot be opened gives an empty string rather than an error, so a missing file
// shows up as a mismatch in the caller's comparison or as a JSON parse error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on newlines and drops them. A newline at the end of the file adds no empty last element,
// so three records each ending in a newline give three lines. A missing file gives no lines, which
// the callers' size checks catch.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ids spread out and out of order: the model must not rely on a catalogue's order.
std::vector<long long> ids(std::size_t count, long long first, long long step) {
    // Counts down, so ids(3, 10, 5) gives 20, 15, 10. The test `k-- > 0` compares before it
    // decrements, so the unsigned k runs from count - 1 to 0 in the body without wrapping there,
    // and a count of 0 gives an empty list.
    std::vector<long long> out;
    for (std::size_t k = count; k-- > 0;) out.push_back(first + static_cast<long long>(k) * step);
    return out;
}

// Each list has its own start and step: champions 3, 8, 13, augments 1001, 1004, 1007, items 3001,
// 3003, 3005. At the small sizes used for drawing matches the three ranges do not overlap, so an
// id taken from the wrong list fails the membership checks. The patch is the prefix expected of
// each drawn gameVersion.
Catalogue catalogue_of(std::size_t champions, std::size_t augments, std::size_t items) {
    return Catalogue{ids(champions, 3, 5), ids(augments, 1001, 3), ids(items, 3001, 2), "15.24"};
}

// A match's team-100 win probability computed from its record alone, by the truth's formula.
double blue_win_probability(const Truth& truth, const Json& match) {
    // Team 100's summed strengths less team 200's, in log-odds: each participant adds champion
    // strength, augment effects, pair effects and item effects, with a minus sign for team 200.
    double difference = 0.0;
    for (const Json& participant : match["participants"]) {
        const long long champion = participant["championId"];
        const std::vector<long long> augments = lanzhou::lcu::present_augments(participant["stats"]);
        double x = truth.champion_strength(champion);
        // Augments come in pick order, and j stays below k, so each pair is counted once and as
        // (earlier, later). Four picks give four augment effects and 3 + 2 + 1 = 6 pair effects.
        // Swapping the arguments would read another value, since pair effects are directional.
        for (std::size_t k = 0; k < augments.size(); ++k) {
            x += truth.augment(champion, augments[k]);
            for (std::size_t j = 0; j < k; ++j) x += truth.pair(augments[j], augments[k]);
        }
        for (long long item : lanzhou::lcu::present_items(participant["stats"])) x += truth.item(champion, item);
        difference += participant["teamId"] == 100 ? x : -x;
    }
    // Logistic function of the difference: 0 gives 0.5, and 0.4 gives 1 / (1 + e^-0.4), about
    // 0.599.
    return 1.0 / (1.0 + std::exp(-difference));
}

// Draws 400 matches from one Rng and checks each record field by field, then the offers behind it,
// then that the match export accepts it. The sets of catalogue ids are built once, so every id in
// a record can be looked up in the list it must come from.
TEST(SimulateMatchesModel, EveryMatchHasTheExportedShape) {
    // Few augments: the last rounds must still find three the player has not picked.
    const Catalogue catalogue = catalogue_of(12, MIN_AUGMENTS, MIN_ITEMS_IN_CATALOGUE + 1);
    const Truth truth = make_truth(catalogue, 11);
    const std::set<long long> champions(catalogue.champions.begin(), catalogue.champions.end());
    const std::set<long long> augments(catalogue.augments.begin(), catalogue.augments.end());
    const std::set<long long> items(catalogue.items.begin(), catalogue.items.end());
    Rng rng(5);
    long long previous_creation = 0;
    for (long long game_id = FIRST_GAME_ID; game_id < FIRST_GAME_ID + 400; ++game_id) {
        // Declared inside the loop so that it holds this match's offers only; the count of ten per
        // round below depends on that.
        std::vector<Offer> offers;
        const Json match = draw_match(truth, rng, game_id, &offers);
        SCOPED_TRACE(match.dump());
        EXPECT_EQ(match["gameId"], game_id);
        EXPECT_EQ(match["queueId"], 2400);
        EXPECT_EQ(match["gameMode"], "KIWI");
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The closing dot in the pattern keeps a longer minor number such as 15.240 from passing.
        EXPECT_EQ(match["gameVersion"].get<std::string>().rfind("15.24.", 0), 0u);
        EXPECT_GT(match["gameCreation"].get<long long>(), previous_creation);
        previous_creation = match["gameCreation"];

        ASSERT_EQ(match["teams"].size(), 2u);
        const Json& teams = match["teams"];
        EXPECT_EQ(teams[0]["teamId"], 100);
        EXPECT_EQ(teams[1]["teamId"], 200);
        // The winner is worked out from team 100's entry alone, so the test must stop here if both
        // entries say the same. With that settled, the other entry is checked to read "Fail".
        ASSERT_NE(teams[0]["win"], teams[1]["win"]);
        const int winner = teams[0]["win"] == "Win" ? 100 : 200;
        EXPECT_EQ(teams[winner == 100 ? 1 : 0]["win"], "Fail");

        ASSERT_EQ(match["participants"].size(), 10u);
        ASSERT_EQ(match["participantIdentities"].size(), 10u);
        std::set<long long> seen_champions;
        std::map<int, int> team_sizes;
        std::size_t rounds = 0;
        for (int p = 0; p < 10; ++p) {
            const Json& participant = match["participants"][p];
            const Json& stats = participant["stats"];
            EXPECT_EQ(participant["participantId"], p + 1);
            EXPECT_EQ(match["participantIdentities"][p]["participantId"], p + 1);
            EXPECT_TRUE(champions.count(participant["championId"]));
            seen_champions.insert(participant["championId"].get<long long>());
            ++team_sizes[participant["teamId"].get<int>()];
            EXPECT_EQ(stats["win"], participant["teamId"] == winner);

            // Picks fill playerAugment1.. in pick order, then zeros; all distinct, all catalogued.
            const std::vector<long long> picks = lanzhou::lcu::present_augments(stats);
            // The first player sets the number of rounds, and the other nine are compared with it.
            // The same number later gives the expected count of offers.
            if (p == 0) rounds = picks.size();
            EXPECT_EQ(picks.size(), rounds) << "every player has the match's rounds";
            EXPECT_TRUE(picks.size() >= 4 && picks.size() <= 6);
            EXPECT_EQ(std::set<long long>(picks.begin(), picks.end()).size(), picks.size());
            // Checks all six slots, filled or not. With four picks, playerAugment1 to
            // playerAugment4 must hold them in order, and playerAugment5 and playerAugment6 must
            // be present with the value 0.
            for (std::size_t k = 0; k < 6; ++k)
                EXPECT_EQ(stats["playerAugment" + std::to_string(k + 1)], k < picks.size() ? Json(picks[k]) : Json(0));
            for (long long augment : picks) EXPECT_TRUE(augments.count(augment));

            const std::vector<long long> owned = lanzhou::lcu::present_items(stats);
            EXPECT_TRUE(owned.size() >= 3 && owned.size() <= 6);
            EXPECT_EQ(std::set<long long>(owned.begin(), owned.end()).size(), owned.size());
            // Seven slots are checked although a player owns at most six items, so item6 has to be
            // 0 in each record. Owned items must fill the slots from item0 without a gap.
            for (std::size_t slot = 0; slot < 7; ++slot)
                EXPECT_EQ(stats["item" + std::to_string(slot)], slot < owned.size() ? Json(owned[slot]) : Json(0));
            for (long long item : owned) EXPECT_TRUE(items.count(item));
        }
        // Ten different champions over both teams together: no champion appears twice, not even on
        // opposite sides.
        EXPECT_EQ(seen_champions.size(), 10u);
        EXPECT_EQ(team_sizes, (std::map<int, int>{{100, 5}, {200, 5}}));

        // Each offer: three distinct cards the player has not taken yet, and the one taken is
        // the record's augment of that round.
        ASSERT_EQ(offers.size(), 10 * rounds);
        // Cards each participant has taken so far, filled while walking the offers. The check that
        // an option is still free works only because a player's offers are stored in round order.
        std::map<int, std::set<long long>> taken;
        for (const Offer& offer : offers) {
            // A set drops duplicates, so a size of three shows that the three cards are distinct.
            const std::set<long long> options(offer.options.begin(), offer.options.end());
            EXPECT_EQ(options.size(), 3u);
            EXPECT_TRUE(options.count(offer.picked));
            for (long long option : options) EXPECT_FALSE(taken[offer.participant].count(option));
            taken[offer.participant].insert(offer.picked);
            EXPECT_EQ(
                match["participants"][offer.participant]["stats"]["playerAugment" + std::to_string(offer.round + 1)],
                offer.picked);
        }

        // The match export reads the record like a real one.
        const Json summary =
            lanzhou::lcu::build_lcu_summary(match, match["participantIdentities"][3]["player"]["puuid"]);
        // The summary was built for the player at index 3, so that entry must be marked as the
        // current player and its neighbour must not.
        EXPECT_EQ(summary["match"]["participantCount"], 10);
        EXPECT_EQ(summary["participants"][3]["isCurrentPlayer"], true);
        EXPECT_EQ(summary["participants"][4]["isCurrentPlayer"], false);
    }
}

// The same two seeds must give the same bytes, and changing either the truth seed or the match
// seed must change them.
TEST(SimulateMatchesModel, SameSeedSameMatchesAnotherSeedDiffers) {
    const Catalogue catalogue = catalogue_of(20, 30, 12);
    // Makes the truth and the Rng afresh on each call, so no state carries over from one run to
    // the next and equal results can come only from equal seeds. The truth's JSON goes in front of
    // the fifty matches, so both are compared.
    auto run = [&](std::uint64_t truth_seed, std::uint64_t match_seed) {
        const Truth truth = make_truth(catalogue, truth_seed);
        Rng rng(match_seed);
        std::string bytes = truth_json(truth).dump();
        for (long long k = 0; k < 50; ++k) bytes += draw_match(truth, rng, FIRST_GAME_ID + k).dump();
        return bytes;
    };
    const std::string first = run(1, 1);
    EXPECT_EQ(run(1, 1), first);
    EXPECT_NE(run(2, 1), first);
    EXPECT_NE(run(1, 2), first);
}

// The draws of a run without any confounder switched on, pinned: the simulated archives and
// the recovery table measured on them stay reproducible.
TEST(SimulateMatchesModel, DefaultDrawsArePinned) {
    const Truth truth = make_truth(catalogue_of(20, 30, 12), 5);
    Rng rng(6);
    std::string bytes = truth_json(truth).dump();
    for (long long k = 0; k < 200; ++k) bytes += draw_match(truth, rng, FIRST_GAME_ID + k).dump();
    // One digest over the truth and 200 matches. It moves when any drawn value changes, when the
    // draws are made in another order or number, or when the JSON text is written differently. A
    // new digest means that the same seeds no longer give the archives they gave before.
    EXPECT_EQ(lanzhou::release::sha256_hex(bytes), "0257e0ea7c795cf20f060e186d0fbbba62f0998e343821868bab00cf0bb67324");
}

TEST(SimulateMatchesModel, LatentValuesDependOnlyOnTheSeedAndTheirIds) {
    // A release that adds champions, augments or items keeps the truth of those it had.
    const Catalogue small = catalogue_of(12, 10, 8);
    Catalogue large = catalogue_of(12, 10, 8);
    // The added ids sort around the old ones: 1 and 2 lie below the smallest champion id, 3, and
    // 999 above the largest, 58, while all three lie below the first augment and the first item.
    // Values handed out by position in the list or in sorted order would therefore shift, and the
    // exact comparisons below would fail.
    for (long long extra : {1LL, 2LL, 999LL}) {
        large.champions.push_back(extra);
        large.augments.push_back(extra);
        large.items.push_back(extra);
    }
    const Truth a = make_truth(small, 4), b = make_truth(large, 4);
    for (long long c : small.champions) {
        EXPECT_EQ(a.champion_strength(c), b.champion_strength(c));
        for (long long g : small.augments) EXPECT_EQ(a.augment(c, g), b.augment(c, g));
        for (long long i : small.items) EXPECT_EQ(a.item(c, i), b.item(c, i));
    }
    // Compares both directions of every pair, since pair(g1, g2) and pair(g2, g1) are separate
    // values.
    for (long long g1 : small.augments)
        for (long long g2 : small.augments) EXPECT_EQ(a.pair(g1, g2), b.pair(g1, g2));
}

TEST(SimulateMatchesModel, TruthJsonHoldsEveryLatentValue) {
    const Catalogue catalogue = catalogue_of(12, 60, 8);  // 3540 ordered pairs: about 70 with an effect
    const Truth truth = make_truth(catalogue, 8);
    // Goes through text and back, so the exact comparisons below also show that the written
    // numbers keep their full precision.
    const Json json = Json::parse(truth_json(truth).dump());
    EXPECT_EQ(json["seed"], 8);
    EXPECT_EQ(json["patch"], "15.24");
    // The same 0.6 that expect_best_card_share builds its expected share on; the two must change
    // together.
    EXPECT_EQ(json["pick_best_probability"], 0.6);
    ASSERT_EQ(json["champion_strength"].size(), 12u);
    for (long long c : catalogue.champions) {
        const std::string key = std::to_string(c);
        EXPECT_EQ(json["champion_strength"][key], truth.champion_strength(c));
        ASSERT_EQ(json["augment_effect"][key].size(), 60u);
        for (long long g : catalogue.augments)
            EXPECT_EQ(json["augment_effect"][key][std::to_string(g)], truth.augment(c, g));
        ASSERT_EQ(json["item_effect"][key].size(), 8u);
        for (long long i : catalogue.items) EXPECT_EQ(json["item_effect"][key][std::to_string(i)], truth.item(c, i));
    }
    // The pair list is exactly the nonzero pairs, and they are the sparse few.
    std::set<std::pair<long long, long long>> listed;
    // Each row is [earlier id, later id, effect]. The set collapses repeated rows, so a pair
    // listed twice in place of a missing one shows as a count too small.
    for (const Json& row : json["pair_effect"]) {
        const long long earlier = row[0], later = row[1];
        listed.emplace(earlier, later);
        EXPECT_NE(earlier, later);
        EXPECT_EQ(row[2], truth.pair(earlier, later));
    }
    // Each comparison adds 0 or 1, and both directions are counted separately. The bounds that
    // follow leave wide room around the expected 70 or so, which is about 2 % of 3540, so they
    // check sparseness and not an exact number.
    std::size_t nonzero = 0;
    for (long long g1 : catalogue.augments)
        for (long long g2 : catalogue.augments) nonzero += truth.pair(g1, g2) != 0.0;
    EXPECT_EQ(listed.size(), nonzero);
    EXPECT_GT(nonzero, 20u);
    EXPECT_LT(nonzero, 150u);
}

// What many drawn matches show of their truth.
struct Tally {
    // Each of a match's ten participants adds one game here, so the games sum to ten times the
    // number of matches.
    std::map<long long, std::pair<int, int>> record;  // champion -> (wins, games)
    long long offers = 0, best_taken = 0;
    long long items = 0;
    // The sum and the sum of squares are enough to get the mean and its standard error at the end
    // without keeping every item.
    double item_tilt = 0.0, item_tilt_squares = 0.0;  // drawn item's effect less the champion's mean
    // `predicted` is a running sum of probabilities, not a mean; expect_calibrated divides it by
    // `games`.
    struct Bin {
        double predicted = 0.0;
        int wins = 0, games = 0;
    };
    std::array<Bin, 10> bins{};  // matches by team 100's win probability, in tenths
};

// Draws the matches from one seeded Rng and gathers all counts in a single pass: results and item
// effects per participant, picks per offer, and the predicted against the actual result per match.
// The same truth, count and seed give the same Tally, so the statistical checks made on it do not
// pass or fail by chance from run to run.
Tally tally(const Truth& truth, int matches, std::uint64_t seed) {
    Tally t;
    Rng rng(seed);
    for (int m = 0; m < matches; ++m) {
        std::vector<Offer> offers;
        const Json match = draw_match(truth, rng, FIRST_GAME_ID + m, &offers);
        for (const Json& participant : match["participants"]) {
            const long long champion = participant["championId"];
            // The map creates (0, 0) the first time a champion is seen, and the references then
            // update the stored pair directly.
            auto& [wins, games] = t.record[champion];
            wins += participant["stats"]["win"].get<bool>();
            ++games;
            // The plain mean over the whole catalogue is what a draw blind to the effects would
            // give on average. Measured against it, the tilt averages zero for blind draws and is
            // positive when helpful items are favoured.
            double mean = 0.0;
            for (long long item : truth.items) mean += truth.item(champion, item);
            mean /= static_cast<double>(truth.items.size());
            for (long long item : lanzhou::lcu::present_items(participant["stats"])) {
                const double tilt = truth.item(champion, item) - mean;
                t.item_tilt += tilt;
                t.item_tilt_squares += tilt * tilt;
                ++t.items;
            }
        }
        // The best card by what it adds after the player's earlier picks, as the record has them.
        for (const Offer& offer : offers) {
            const Json& stats = match["participants"][offer.participant]["stats"];
            const long long champion = match["participants"][offer.participant]["championId"];
            // What a card adds at the moment it is offered: its own effect for the champion plus a
            // pair effect with each earlier pick. In round 0 there are no pair terms; in round 2
            // the pairs with playerAugment1 and playerAugment2 count, in the direction (earlier,
            // card).
            auto gain = [&](long long card) {
                double value = truth.augment(champion, card);
                for (int earlier = 0; earlier < offer.round; ++earlier)
                    value += truth.pair(stats["playerAugment" + std::to_string(earlier + 1)].get<long long>(), card);
                return value;
            };
            // On equal gains max_element returns the first card, so a tie counts as best taken
            // only when the earlier option was picked.
            const long long best = *std::max_element(offer.options.begin(), offer.options.end(),
                                                     [&](long long a, long long b) { return gain(a) < gain(b); });
            t.best_taken += offer.picked == best;
            ++t.offers;
        }
        const double p = blue_win_probability(truth, match);
        // A probability of 0.37 falls in bin 3. The cap at 9 matters for a probability of exactly
        // 1, which would otherwise index one past the last bin.
        Tally::Bin& bin = t.bins[std::min(9, static_cast<int>(p * 10))];
        bin.predicted += p;
        bin.wins += match["teams"][0]["win"] == "Win";
        ++bin.games;
    }
    return t;
}

// The best card of an offer goes 60 % of the time, plus a third of the random picks.
void expect_best_card_share(const Tally& t) {
    // The best card is taken on purpose with probability 0.6, and a random pick among three cards
    // hits it a third of the remaining 0.4, so the expected share is about 0.733.
    const double expected = 0.6 + 0.4 / 3;
    const double share = static_cast<double>(t.best_taken) / static_cast<double>(t.offers);
    // The tolerance is four standard errors of a proportion and shrinks as offers grow. With a
    // million offers the standard error is about 0.00044, so the share must lie within about
    // 0.0018 of the expected value.
    EXPECT_NEAR(share, expected, 4 * std::sqrt(expected * (1 - expected) / static_cast<double>(t.offers)));
}

// The win probability computed from each record by the truth's formula is the rate at which
// team 100 wins, across the range of probabilities.
void expect_calibrated(const Tally& t) {
    // Counts the bins that were really compared. Without the minimum at the end, a truth whose
    // matches all landed in one or two bins would pass with most of the range untested.
    int bins_checked = 0;
    for (const Tally::Bin& bin : t.bins) {
        // Bins with few games are skipped: their standard error is a poor guide there, above all
        // near 0 and 1 where few matches fall.
        if (bin.games < 200) continue;
        const double predicted = bin.predicted / bin.games;
        const double observed = static_cast<double>(bin.wins) / bin.games;
        // Four standard errors again. With a mean prediction of 0.65 over 2000 games the standard
        // error is about 0.0107, so the observed rate may differ by about 0.043.
        EXPECT_NEAR(observed, predicted, 4 * std::sqrt(predicted * (1 - predicted) / bin.games))
            << "bin of " << bin.games << " games";
        ++bins_checked;
    }
    EXPECT_GE(bins_checked, 6);
}

// Checks from 20,000 matches that each part of the truth leaves its mark: champion strength in win
// rates, gains in the picks, the whole formula in the results, and item effects in the items
// drawn.
TEST(SimulateMatchesModel, TruthShowsInTheData) {
    const Catalogue catalogue = catalogue_of(30, 40, 20);
    const Truth truth = make_truth(catalogue, 3);
    const Tally t = tally(truth, 20'000, 17);

    // The strongest champion wins clearly more often than the weakest.
    auto by_strength = [&](long long a, long long b) {
        return truth.champion_strength(a) < truth.champion_strength(b);
    };
    const long long weakest = *std::min_element(catalogue.champions.begin(), catalogue.champions.end(), by_strength);
    const long long strongest = *std::max_element(catalogue.champions.begin(), catalogue.champions.end(), by_strength);
    // at() throws for a champion that was never drawn, where operator[] would add an empty entry
    // and divide by zero.
    auto rate = [&](long long c) { return static_cast<double>(t.record.at(c).first) / t.record.at(c).second; };
    // Standard error of the difference of two independent rates: the variances add before the root
    // is taken. At even draws each champion has about 6,667 games, and with rates near 0.5 this is
    // about 0.0087, so the gap has to exceed about 0.043.
    const double se = std::sqrt(rate(strongest) * (1 - rate(strongest)) / t.record.at(strongest).second +
                                rate(weakest) * (1 - rate(weakest)) / t.record.at(weakest).second);
    EXPECT_GT(rate(strongest) - rate(weakest), 5 * se) << rate(strongest) << " vs " << rate(weakest);

    expect_best_card_share(t);
    expect_calibrated(t);

    // Items that help a champion are drawn for it more often.
    const double items = static_cast<double>(t.items);
    const double mean_tilt = t.item_tilt / items;
    // The variance is the mean of the squares less the square of the mean, and dividing by the
    // item count gives that of the mean. Ten standard errors above zero leaves no room for a
    // chance tilt.
    EXPECT_GT(mean_tilt, 10 * std::sqrt((t.item_tilt_squares / items - mean_tilt * mean_tilt) / items));
}

TEST(SimulateMatchesModel, PairEffectsCountInPickOrder) {
    // Every ordered pair given an effect, different each way round, so that the pairs weigh in
    // the picks and the results as much as the augments themselves.
    Truth truth = make_truth(catalogue_of(30, 40, 20), 3);
    // A generator of its own for the effects, apart from the one tally makes for the matches.
    Rng values(99);
    // Overwrites the sparse table in place, one separate draw per entry. A draw of 0.9 gives (0.9
    // - 0.5) * 0.5 = 0.2, and the result is rounded to six decimals. Both checks below read the
    // effects through the same truth, so a model that applied a pair the wrong way round would
    // miss the expected shares and rates.
    for (double& effect : truth.pair_effect) effect = std::round((values.uniform() - 0.5) * 0.5 * 1e6) / 1e6;
    const Tally t = tally(truth, 10'000, 23);
    expect_best_card_share(t);
    expect_calibrated(t);
}

// ---- The confounder switches ----------------------------------------------------------------

// Matches with what drew them besides their records.
struct Drawn {
    // The three vectors run in parallel: index m in each belongs to the same match. In the offers
    // and the hidden state, players are numbered by their position 0 to 9 in the record's
    // participants.
    std::vector<Json> matches;
    std::vector<std::vector<Offer>> offers;
    std::vector<HiddenState> hidden;
};

Drawn draw(const Truth& truth, int matches, std::uint64_t seed) {
    Drawn drawn;
    Rng rng(seed);
    for (int m = 0; m < matches; ++m) {
        // The empty entries are added first so that draw_match has somewhere to write. Their
        // addresses are taken anew for each match, because a growing vector may move its elements.
        drawn.offers.emplace_back();
        drawn.hidden.emplace_back();
        drawn.matches.push_back(draw_match(truth, rng, FIRST_GAME_ID + m, &drawn.offers.back(), &drawn.hidden.back()));
    }
    return drawn;
}

// Team 100's win probability by the truth's formula, from the record and the hidden state:
// skill and lead count, and only the items bought before the result.
double blue_win_probability(const Truth& truth, const Json& match, const HiddenState& hidden) {
    // The lead starts the sum with the sign it has for team 100: positive helps team 100, negative
    // means that team 200 is ahead.
    double difference = hidden.lead;
    for (std::size_t p = 0; p < 10; ++p) {
        const Json& participant = match["participants"][p];
        const long long champion = participant["championId"];
        const std::vector<long long> augments = lanzhou::lcu::present_augments(participant["stats"]);
        // The hidden skill is in units of its standard deviation, so SKILL_SD turns it into the
        // scale of the other effects.
        double x = truth.champion_strength(champion) + SKILL_SD * hidden.skill[p];
        for (std::size_t k = 0; k < augments.size(); ++k) {
            x += truth.augment(champion, augments[k]);
            for (std::size_t j = 0; j < k; ++j) x += truth.pair(augments[j], augments[k]);
        }
        const std::vector<long long> items = lanzhou::lcu::present_items(participant["stats"]);
        // Counts the first counted_items[p] items in slot order. With five items in the record and
        // a count of three, the last two are left out, because they came with the result and
        // cannot have caused it. at() throws if the count is larger than the record's items.
        for (int i = 0; i < hidden.counted_items[p]; ++i) x += truth.item(champion, items.at(i));
        difference += participant["teamId"] == 100 ? x : -x;
    }
    return 1.0 / (1.0 + std::exp(-difference));
}

// The true gain of each card of an offer, after the player's earlier picks.
std::array<double, 3> gains(const Truth& truth, const Json& match, const Offer& offer) {
    const Json& participant = match["participants"][offer.participant];
    const long long champion = participant["championId"];
    std::array<double, 3> gain{};
    // The gains keep the order of offer.options, so the index of the largest gain is also the
    // index of the best card.
    for (std::size_t k = 0; k < 3; ++k) {
        gain[k] = truth.augment(champion, offer.options[k]);
        for (int earlier = 0; earlier < offer.round; ++earlier)
            gain[k] += truth.pair(participant["stats"]["playerAugment" + std::to_string(earlier + 1)].get<long long>(),
                                  offer.options[k]);
    }
    return gain;
}

// Converts before dividing, as integer division would give 0 for every share below one. If a group
// is empty, 0 / 0 gives NaN, and a comparison with NaN fails the expectation instead of passing
// it.
double share(long long part, long long whole) { return static_cast<double>(part) / static_cast<double>(whole); }

// Mean finished items of winners less that of losers.
double winners_extra_items(const Drawn& drawn) {
    // Four separate totals, so each mean is taken over its own group. The conditional expressions
    // below choose which counter to add to.
    long long winner_items = 0, winners = 0, loser_items = 0, losers = 0;
    for (const Json& match : drawn.matches)
        for (const Json& participant : match["participants"]) {
            const auto items = static_cast<long long>(lanzhou::lcu::present_items(participant["stats"]).size());
            (participant["stats"]["win"].get<bool>() ? winner_items : loser_items) += items;
            ++(participant["stats"]["win"].get<bool>() ? winners : losers);
        }
    return share(winner_items, winners) - share(loser_items, losers);
}

// Over champions, the spread of each augment's mean effect: what all champions share.
double spread_of_augment_means(const Truth& truth) {
    std::vector<double> means;
    for (long long g : truth.augments) {
        double sum = 0.0;
        // Averaging over champions shrinks effects that are independent for each champion, by
        // about the square root of 30, or 5.5, for the catalogue used here. A part shared by all
        // champions comes through in full, so a wide spread of these means reveals it.
        for (long long c : truth.champions) sum += truth.augment(c, g);
        means.push_back(sum / static_cast<double>(truth.champions.size()));
    }
    double mean = 0.0, squares = 0.0;
    for (double m : means) mean += m / static_cast<double>(means.size());
    for (double m : means) squares += (m - mean) * (m - mean);
    // Sample standard deviation, with one less than the number of augments as the divisor; it
    // needs at least two augments.
    return std::sqrt(squares / static_cast<double>(means.size() - 1));
}

// Turns on one switch at a time with the same catalogue, truth seed and match seed as a plain run.
// Every case has to change the records, name only itself in the truth's JSON and keep the win
// formula calibrated; its own check then looks for the particular effect.
TEST(SimulateMatchesModel, EachConfounderDoesWhatItSaysAndTheTruthStillExplainsTheResults) {
    const Catalogue catalogue = catalogue_of(30, 40, 20);
    const Truth plain_truth = make_truth(catalogue, 3);
    // The baseline for all cases: each compares its matches with these, and the item check also
    // uses them to show that the gap is absent without the switch.
    const Drawn plain = draw(plain_truth, 8000, 17);
    struct Case {
        const char* name;
        Confounders on;
        const char* key;  // in truth.json's "confounders"
        std::function<void(const Truth&, const Drawn&)> check;
    };
    const Case cases[] = {
        {"skill picks",
         {.skill_picks = true},
         "skill_picks",
         [](const Truth& truth, const Drawn& drawn) {
             // Skilled players take the truly best card more often; a team behind takes its
             // comeback cards more often than a team ahead.
             long long best[2] = {0, 0}, offers[2] = {0, 0}, comeback[2] = {0, 0}, picks[2] = {0, 0};
             for (std::size_t m = 0; m < drawn.matches.size(); ++m) {
                 const HiddenState& hidden = drawn.hidden[m];
                 for (const Offer& offer : drawn.offers[m]) {
                     const std::array<double, 3> gain = gains(truth, drawn.matches[m], offer);
                     const auto top = std::max_element(gain.begin(), gain.end()) - gain.begin();
                     // Used as an array index: 1 for skill above zero, 0 for the rest.
                     const int skilled = hidden.skill[offer.participant] > 0;
                     best[skilled] += offer.picked == offer.options[top];
                     ++offers[skilled];
                     // Participants 0 to 4 are team 100, and a negative lead puts that team
                     // behind. Participant 7 with a lead of 0.3 gives false == false, so 1: team
                     // 200 is behind. Participant 2 with the same lead gives true == false, so 0.
                     const int behind = (offer.participant < 5) == (hidden.lead < 0);
                     // The comeback marks are stored by the augment's position in the truth and
                     // not by its id, hence the lookup through augment_index.
                     comeback[behind] += truth.comeback[truth.augment_index(offer.picked)];
                     ++picks[behind];
                 }
             }
             // The share of best cards must differ by more than 15 percentage points between
             // players above and below average skill, far more than sampling noise over 8000
             // matches.
             EXPECT_GT(share(best[1], offers[1]) - share(best[0], offers[0]), 0.15);
             EXPECT_GT(share(comeback[1], picks[1]), 1.5 * share(comeback[0], picks[0]))
                 << share(comeback[1], picks[1]) << " behind, " << share(comeback[0], picks[0]) << " ahead";
         }},
        {"items follow the result",
         {.items_follow_result = true},
         "items_follow_result",
         [&](const Truth&, const Drawn& drawn) {
             EXPECT_GT(winners_extra_items(drawn), 0.5);
             // In the plain run winners and losers own nearly the same number of items on average,
             // so the gap required above comes from the switch and not from the way items are
             // drawn in general.
             EXPECT_LT(std::abs(winners_extra_items(plain)), 0.15);
             // Only winners have items beyond those that counted.
             for (std::size_t m = 0; m < drawn.matches.size(); ++m)
                 for (std::size_t p = 0; p < 10; ++p) {
                     const Json& stats = drawn.matches[m]["participants"][p]["stats"];
                     const auto items = lanzhou::lcu::present_items(stats).size();
                     // More items in the record than were counted means that some were added after
                     // the result, and that may happen to winners only.
                     if (items > static_cast<std::size_t>(drawn.hidden[m].counted_items[p])) {
                         ASSERT_TRUE(stats["win"].get<bool>());
                     }
                 }
         }},
        {"champion pools",
         {.champion_pools = true},
         "champion_pools",
         [](const Truth& truth, const Drawn& drawn) {
             // An augment outside a champion's pool is never offered to it, and pools do leave
             // augments out.
             std::size_t left_out = 0;
             for (long long c : truth.champions)
                 for (long long g : truth.augments) left_out += !truth.offered(c, g);
             // More than an eighth of all champion and augment combinations must be excluded: 30 *
             // 40 / 8 = 150 of 1200. Without this the check on the offers would also pass with
             // pools that leave nothing out.
             EXPECT_GT(left_out, truth.champions.size() * truth.augments.size() / 8);
             for (std::size_t m = 0; m < drawn.matches.size(); ++m)
                 for (const Offer& offer : drawn.offers[m]) {
                     const long long champion = drawn.matches[m]["participants"][offer.participant]["championId"];
                     for (long long option : offer.options) ASSERT_TRUE(truth.offered(champion, option));
                 }
             const Json pools = truth_json(truth)["confounders"]["champion_pools"]["augment_pools"];
             for (long long c : truth.champions) {
                 const Json& pool = pools[std::to_string(c)];
                 // A pool must be able to supply a whole match. In a sixth round a player has
                 // taken five cards and is offered three new ones, so eight different cards are
                 // needed.
                 EXPECT_GE(pool.size(), MIN_AUGMENTS);
                 for (long long g : truth.augments)
                     EXPECT_EQ(std::find(pool.begin(), pool.end(), Json(g)) != pool.end(), truth.offered(c, g));
             }
         }},
        {"global augment effects",
         {.global_augments = true},
         "global_augments",
         [&](const Truth& truth, const Drawn&) {
             // Augments now differ for every champion alike; the effects keep their spread.
             EXPECT_GT(spread_of_augment_means(truth), 0.07);
             // Without the switch the means hardly spread, as independent effects cancel out
             // across champions. The two bounds do not touch, so a shared part cannot be confused
             // with that remainder.
             EXPECT_LT(spread_of_augment_means(plain_truth), 0.045);
             const Json global = truth_json(truth)["confounders"]["global_augments"]["augment_global_effect"];
             // `squares` collects the full effects and `residual` what is left after the shared
             // part is removed. The roots of their means are compared with the configured standard
             // deviations, so the shared part must take its share out of the total spread and not
             // come on top of it.
             double squares = 0.0, residual = 0.0;
             for (std::size_t g = 0; g < truth.augments.size(); ++g) {
                 EXPECT_EQ(global[std::to_string(truth.augments[g])], truth.augment_global[g]);
                 for (long long c : truth.champions) {
                     squares += std::pow(truth.augment(c, truth.augments[g]), 2);
                     residual += std::pow(truth.augment(c, truth.augments[g]) - truth.augment_global[g], 2);
                 }
             }
             const double cells = static_cast<double>(truth.champions.size() * truth.augments.size());
             EXPECT_NEAR(std::sqrt(squares / cells), AUGMENT_EFFECT_SD, 0.02);
             EXPECT_NEAR(std::sqrt(residual / cells), CHAMPION_AUGMENT_SD, 0.01);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Truth truth = make_truth(catalogue, 3, c.on);
        const Drawn drawn = draw(truth, 8000, 17);
        // Both runs use match seed 17, so a difference shows that the switch reached the draws.
        EXPECT_NE(drawn.matches, plain.matches);
        const Json confounders = truth_json(truth)["confounders"];
        EXPECT_EQ(confounders.size(), 1u);
        EXPECT_TRUE(confounders.contains(c.key));
        // The written truth, with the hidden state, still gives the rate at which team 100 wins.
        Tally calibration;
        // Only the bins of this Tally are filled, which is all that expect_calibrated reads. The
        // other counts stay zero, so the best-card check cannot be run on it.
        for (std::size_t m = 0; m < drawn.matches.size(); ++m) {
            const double p = blue_win_probability(truth, drawn.matches[m], drawn.hidden[m]);
            Tally::Bin& bin = calibration.bins[std::min(9, static_cast<int>(p * 10))];
            bin.predicted += p;
            bin.wins += drawn.matches[m]["teams"][0]["win"] == "Win";
            ++bin.games;
        }
        expect_calibrated(calibration);
        c.check(truth, drawn);
    }
    // With every switch off the key is absent altogether and not present as an empty object.
    EXPECT_FALSE(truth_json(plain_truth).contains("confounders"));
}

TEST(SimulateMatchesModel, RefusesCataloguesThatCannotMakeAMatch) {
    // The first three catalogues are each one short of a minimum, in champions, augments and items
    // in turn, with enough of the rest. The fourth is refused for having too many augments: 4,500
    // would mean 20,250,000 ordered pairs.
    for (const Catalogue& catalogue : {catalogue_of(MIN_CHAMPIONS - 1, 20, 10), catalogue_of(20, MIN_AUGMENTS - 1, 10),
                                       catalogue_of(20, 20, MIN_ITEMS_IN_CATALOGUE - 1), catalogue_of(20, 4'500, 10)})
        EXPECT_TRUE(thrown_message<CatalogueError>([&] { make_truth(catalogue, 1); }))
            << catalogue.champions.size() << " " << catalogue.augments.size() << " " << catalogue.items.size();
}

// Writes the same seven matches in both output forms and reads them back. With three matches to a
// shard they split into 3, 3 and 1.
TEST(SimulateMatchesOutput, ShardsHoldAtMostTheirShareAndFilesMatchTheExport) {
    const Truth truth = make_truth(catalogue_of(12, 10, 8), 2);
    Rng rng(2);
    std::vector<Json> matches;
    for (long long k = 0; k < 7; ++k) matches.push_back(draw_match(truth, rng, FIRST_GAME_ID + k));

    TempDir dir;
    // The flag selects the form: true puts one match per line into shards, false writes one file
    // per match. The last argument is the number of matches in a shard.
    MatchWriter lines(dir.path() / "lines", true, 3);
    MatchWriter files(dir.path() / "files", false, 3);
    for (const Json& match : matches) {
        lines.write(match);
        files.write(match);
    }
    // Both writers are finished before any file is read back, so the last, partly filled shard is
    // complete on disk.
    lines.finish();
    files.finish();

    std::vector<std::string> written;
    for (const char* shard : {"matches-00000.jsonl", "matches-00001.jsonl", "matches-00002.jsonl"}) {
        const std::vector<std::string> shard_lines = lines_of(dir.path() / "lines" / shard);
        // `written` still holds only the earlier shards here: at 0 and 3 lines the next shard must
        // be full, at 6 a single match is left.
        EXPECT_EQ(shard_lines.size(), written.size() < 6 ? 3u : 1u) << shard;
        written.insert(written.end(), shard_lines.begin(), shard_lines.end());
    }
    EXPECT_EQ(lines.files(), 3u);
    EXPECT_FALSE(fs::exists(dir.path() / "lines" / "matches-00003.jsonl"));
    ASSERT_EQ(written.size(), matches.size());
    for (std::size_t k = 0; k < matches.size(); ++k) {
        // The line form is compared as parsed JSON, while the file form must equal the export's
        // own formatting byte for byte.
        EXPECT_EQ(Json::parse(written[k]), matches[k]);
        const fs::path file = dir.path() / "files" / ("LCU_" + std::to_string(FIRST_GAME_ID + k) + ".json");
        EXPECT_EQ(read_file(file), lanzhou::lcu::format_json(matches[k]));
    }
}

// ---- The catalogue of a published release ----------------------------------------------------

class SimulateMatchesCatalogue : public ::testing::Test {
protected:
    // Builds a small sample release in memory and writes it to the temporary folder. The in-memory
    // files stay available, so a test can compare what the reader finds on disk with what was
    // published.
    SimulateMatchesCatalogue() {
        options.seed = 5;
        options.champions = 12;
        options.game_patch = "15.23";
        files = lanzhou::release::sample::build_sample_release(options);
        lanzhou::release::write_files(dir.path(), files);
    }
    // Puts a path beside the manifest: the manifest's path is cut after its last slash, so
    // a/b/manifest.json with items/index.json.gz gives a/b/items/index.json.gz. The result is
    // relative to the release folder and is also the key in `files`.
    std::string release_file(const std::string& relative) const {
        const std::string manifest = lanzhou::release::sample::manifest_path(options);
        return manifest.substr(0, manifest.rfind('/') + 1) + relative;
    }

    lanzhou::release::sample::SampleOptions options;
    lanzhou::release::sample::ReleaseFiles files;
    TempDir dir;
};

TEST_F(SimulateMatchesCatalogue, ReadsTheIdsOfAPublishedRelease) {
    const Catalogue catalogue = read_catalogue(dir.path());
    EXPECT_EQ(catalogue.patch, "15.23");
    const Json manifest = Json::parse(files.at(lanzhou::release::sample::manifest_path(options)));
    // The three counts come from the manifest, so a reader that skips or repeats entries is
    // noticed without listing every id here.
    EXPECT_EQ(catalogue.champions.size(), manifest["catalogs"]["champions"]);
    EXPECT_EQ(catalogue.augments.size(), manifest["catalogs"]["augments"]);
    EXPECT_EQ(catalogue.items.size(), manifest["catalogs"]["items"]);
    // adjacent_find with greater_equal looks for a neighbour that is not larger than the one
    // before. Finding none shows that the list rises strictly, so it is sorted and free of
    // duplicates, as the binary searches below require.
    for (const auto* list : {&catalogue.champions, &catalogue.augments, &catalogue.items})
        EXPECT_TRUE(std::adjacent_find(list->begin(), list->end(), std::greater_equal<>()) == list->end());
    // Spot checks against the catalogue documents themselves.
    const Json augments =
        Json::parse(lanzhou::release::gunzip(files.at(release_file("augments/catalog.json.gz"))))["values"];
    EXPECT_TRUE(
        std::binary_search(catalogue.augments.begin(), catalogue.augments.end(), augments[0]["id"].get<long long>()));
    const Json champions =
        Json::parse(lanzhou::release::gunzip(files.at(release_file("champions/index.json.gz"))))["values"];
    EXPECT_TRUE(std::binary_search(catalogue.champions.begin(), catalogue.champions.end(),
                                   champions.back()["champion"]["id"].get<long long>()));
}

TEST_F(SimulateMatchesCatalogue, DamagedReleasesAreRefusedWithTheReason) {
    const std::string items = release_file("items/index.json.gz");
    const std::string manifest = lanzhou::release::sample::manifest_path(options);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"no folder", [](const fs::path& root) { fs::remove_all(root); }, "发布文件夹不存在"},
        {"no current.json", [](const fs::path& root) { fs::remove(root / "current.json"); }, "找不到current.json"},
        {"current.json not JSON", [](const fs::path& root) { std::ofstream(root / "current.json") << "{"; },
         "current.json不是有效的 JSON"},
        {"manifest outside the folder",
         [](const fs::path& root) { std::ofstream(root / "current.json") << R"({"manifest":"../x/manifest.json"})"; },
         "不是发布文件夹内的相对路径"},
        {"index changed after publishing",
         [&](const fs::path& root) { std::ofstream(root / items, std::ios::binary) << "not gzip"; }, "SHA-256 不符"},
        {"index missing from the manifest",
         [&](const fs::path& root) {
             // Removes only the manifest's entry and leaves the index file in place, so the
             // refusal has to come from the missing listing and not from a missing file.
             Json document = Json::parse(read_file(root / manifest));
             document["files"].erase("items/index.json.gz");
             std::ofstream(root / manifest) << document.dump();
         },
         "manifest 没有列出装备索引"},
    };
    // Every case damages its own copy, so one case's damage cannot hide or cause the error of
    // another.
    for (const Case& c : cases) {
        TempDir copy;
        // A subfolder, so that the first case can delete the whole release while the temporary
        // folder around it stays.
        const fs::path root = copy.path() / "release";
        fs::copy(dir.path(), root, fs::copy_options::recursive);
        c.damage(root);
        const auto message = thrown_message<CatalogueError>([&] { read_catalogue(root); });
        // Stops before the message is dereferenced when nothing was thrown.
        ASSERT_TRUE(message) << c.name;
        EXPECT_NE(message->find(c.reason), std::string::npos) << c.name << ": " << *message;
    }
}

// ---- The program -------------------------------------------------------------------------------

class SimulateMatchesProgram : public ::testing::Test {
protected:
    // Publishes one release with the real program for the whole suite. The tests only read it,
    // through --catalogue, and write their output to a folder of their own, so they can share it
    // in any order.
    static void SetUpTestSuite() {
        release_dir = new TempDir();
        const CommandResult published = run_command(shell_quote(LANZHOU_BIN_DIR "/publish_release") + " --out " +
                                                    shell_quote(release().string()) + " --seed 7 --patch 15.22");
        ASSERT_EQ(published.status, 0) << published.err;
    }
    static void TearDownTestSuite() {
        delete release_dir;
        release_dir = nullptr;
    }
    static fs::path release() { return release_dir->path() / "release"; }

    // The arguments go to the command line as they are, so callers must quote each path with
    // shell_quote. Status and error text come back in the result for the caller to check.
    static CommandResult simulate(const std::string& arguments) {
        return run_command(shell_quote(LANZHOU_BIN_DIR "/simulate_matches") + " " + arguments);
    }
    CommandResult simulate_into(const std::string& folder, const std::string& options) {
        return simulate("--catalogue " + shell_quote(release().string()) + " --out " +
                        shell_quote((dir.path() / folder).string()) + " " + options);
    }

    static TempDir* release_dir;
    TempDir dir;
};
TempDir* SimulateMatchesProgram::release_dir = nullptr;

TEST_F(SimulateMatchesProgram, WritesShardsOrMatchFilesAndTheTruth) {
    const CommandResult lines = simulate_into("lines", "--matches 25 --seed 9 --jsonl");
    ASSERT_EQ(lines.status, 0) << lines.err;
    // All 25 matches fit in the first shard, so a second one must not exist.
    const std::vector<std::string> records = lines_of(dir.path() / "lines" / "matches-00000.jsonl");
    ASSERT_EQ(records.size(), 25u);
    EXPECT_FALSE(fs::exists(dir.path() / "lines" / "matches-00001.jsonl"));
    const Json truth = Json::parse(read_file(dir.path() / "lines" / "truth.json"));
    EXPECT_EQ(truth["seed"], 9);
    EXPECT_EQ(truth["patch"], "15.22");  // the release's own patch
    EXPECT_EQ(truth["champion_strength"].size(), 168u);

    // The other form holds the same matches, one export-formatted file each.
    const CommandResult files = simulate_into("files", "--matches 25 --seed 9");
    ASSERT_EQ(files.status, 0) << files.err;
    // Ids must rise from line to line. The variable then holds the current match's id and serves
    // to find its LCU_ file.
    long long previous_id = 0;
    for (const std::string& line : records) {
        const Json match = Json::parse(line);
        EXPECT_GT(match["gameId"].get<long long>(), previous_id);
        previous_id = match["gameId"];
        EXPECT_EQ(match["gameVersion"].get<std::string>().rfind("15.22.", 0), 0u);
        for (const Json& participant : match["participants"])
            EXPECT_TRUE(
                truth["champion_strength"].contains(std::to_string(participant["championId"].get<long long>())));
        // The match read from the line, formatted again by the export, must give the very bytes of
        // the separate file, so the two forms hold the same data.
        EXPECT_EQ(read_file(dir.path() / "files" / ("LCU_" + std::to_string(previous_id) + ".json")),
                  lanzhou::lcu::format_json(match));
    }
    EXPECT_EQ(read_file(dir.path() / "files" / "truth.json"), read_file(dir.path() / "lines" / "truth.json"));

    // Again: the same bytes. Another patch only changes the version texts.
    ASSERT_EQ(simulate_into("again", "--matches 25 --seed 9 --jsonl").status, 0);
    EXPECT_EQ(read_file(dir.path() / "again" / "matches-00000.jsonl"),
              read_file(dir.path() / "lines" / "matches-00000.jsonl"));
    EXPECT_EQ(read_file(dir.path() / "again" / "truth.json"), read_file(dir.path() / "lines" / "truth.json"));
    ASSERT_EQ(simulate_into("patched", "--matches 25 --seed 9 --jsonl --patch 16.1").status, 0);
    const std::string patched = read_file(dir.path() / "patched" / "matches-00000.jsonl");
    EXPECT_EQ(Json::parse(read_file(dir.path() / "patched" / "truth.json"))["patch"], "16.1");
    std::string expected = read_file(dir.path() / "lines" / "matches-00000.jsonl");
    // Builds the expected text by replacing the version prefix everywhere. The pattern is seven
    // characters long, the opening quote and 15.22 with its dots, so only strings that begin with
    // the version are touched. The replacement does not contain the pattern, so searching again
    // from the same position moves on and the loop ends.
    for (std::size_t at = 0; (at = expected.find("\"15.22.", at)) != std::string::npos;)
        expected.replace(at, 7, "\"16.1.");
    EXPECT_EQ(patched, expected);
}

TEST_F(SimulateMatchesProgram, ConfounderSwitchesReachTheDrawsAndTheTruth) {
    ASSERT_EQ(simulate_into("plain", "--matches 20 --seed 9 --jsonl").status, 0);
    const CommandResult switched = simulate_into(
        "switched",
        "--matches 20 --seed 9 --jsonl --skill-picks --items-follow-result --champion-pools --global-augment-effects");
    ASSERT_EQ(switched.status, 0) << switched.err;
    EXPECT_FALSE(Json::parse(read_file(dir.path() / "plain" / "truth.json")).contains("confounders"));
    const Json truth = Json::parse(read_file(dir.path() / "switched" / "truth.json"));
    std::set<std::string> switches;
    // Gathers the names only. They are not always the option's words: --global-augment-effects is
    // recorded as global_augments.
    for (const auto& [name, parameters] : truth["confounders"].items()) switches.insert(name);
    EXPECT_EQ(switches,
              (std::set<std::string>{"skill_picks", "items_follow_result", "champion_pools", "global_augments"}));
    EXPECT_NE(read_file(dir.path() / "switched" / "matches-00000.jsonl"),
              read_file(dir.path() / "plain" / "matches-00000.jsonl"));
}

// Status 2 stands for a command line that cannot be used, and status 1 for a run refused because
// of what is on disk: a release folder that is missing or an output folder already in use.
TEST_F(SimulateMatchesProgram, RefusesBadArgumentsAndCatalogues) {
    fs::create_directories(dir.path() / "used");
    // Gives the output folder some content, so that the last case must be refused; the end of the
    // test checks that the file still holds these bytes.
    std::ofstream(dir.path() / "used" / "matches-00000.jsonl") << "{}\n";
    const std::string catalogue = "--catalogue " + shell_quote(release().string());
    const std::string out = " --out " + shell_quote((dir.path() / "out").string());
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"", 2, "缺少 --catalogue"},
        {catalogue + " --matches 3", 2, "缺少 --out"},
        {catalogue + out, 2, "缺少 --matches"},
        {catalogue + out + " --matches 0", 2, "--matches 需要"},
        {catalogue + out + " --matches 3x", 2, "--matches 需要"},
        {catalogue + out + " --matches 3 --seed -1", 2, "--seed 需要"},
        {catalogue + out + " --matches 3 --patch 15", 2, "--patch 需要"},
        {catalogue + out + " --matches 3 --shards 2", 2, "未知选项: --shards"},
        {catalogue + out + " --matches 3 extra", 2, "多余的参数: extra"},
        {"--catalogue " + shell_quote((dir.path() / "nowhere").string()) + out + " --matches 3", 1, "发布文件夹不存在"},
        {catalogue + " --out " + shell_quote((dir.path() / "used").string()) + " --matches 3", 1,
         "输出文件夹必须不存在或为空"},
    };
    for (const Case& c : cases) {
        const CommandResult result = simulate(c.arguments);
        // The arguments and the error text are printed with a failure, as several cases differ
        // only in their last option.
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << "\n" << result.err;
        // Every error message starts with the program's name.
        EXPECT_EQ(result.err.rfind("simulate_matches: ", 0), 0u) << result.err;
    }
    // None of the refused runs may leave an output folder behind, including the one whose
    // arguments are valid but whose release is missing.
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    EXPECT_EQ(read_file(dir.path() / "used" / "matches-00000.jsonl"), "{}\n");
}

}  // namespace
