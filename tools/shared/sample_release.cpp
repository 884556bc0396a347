/*
 * Makes up a whole release from a seed: a catalogue of invented champions, augments and items, and
 * statistics that agree with one another. Each record gets a hidden true strength, games and wins
 * are drawn from it, and the published rates are estimated back from those counts. A first pass
 * over the champions draws baselines and augment picks and sums the picks into global totals; a
 * second uses the global rates as priors for each champion's own rows. One generator runs through
 * all of it, so adding, removing or moving a draw changes everything drawn afterwards.
 */
#include "shared/sample_release.h"

#include "common/text.h"
#include "common/text_paths.h"
#include "published_release/catalogue.h"
#include "published_release/published_release.h"
#include "published_release/ranking_common.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace lanzhou::release::sample {

namespace {

constexpr int LOW_DATA_CHAMPIONS = 8;
constexpr int AUGMENTS_SEEN_NOWHERE = 15;
constexpr double UNCERTAINTY_PENALTY_SD = 1.0;
constexpr double INTERACTION_CAP_ABS = 0.3;
// Goes into the contract and also decides in item_rates how long a champion's item list is, so the
// two agree on who is short of games.
constexpr long long MIN_CHAMPION_GAMES = 200;

// Only the raw engine output is used, so the numbers do not depend on the standard library's
// distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    // The shift leaves 53 bits, as many as a double holds exactly, and the factor is 2 to the
    // power -53. The result is at least 0 and always below 1, so below(n) stays within 0 to n - 1.
    double uniform() { return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0); }
    double normal(double mean, double sd) {
        // Box-Muller transform. The lower bound keeps log away from zero. Each call takes two
        // engine outputs, u1 first, and the second normal value the method could give is not kept.
        double u1 = std::max(uniform(), 1e-300), u2 = uniform();
        return mean + sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    int below(int n) { return static_cast<int>(uniform() * n); }
    long long binomial(long long n, double p) {
        // Small counts are played out game by game, at one draw each. Larger ones use the normal
        // approximation with two draws: 100 games at 0.5 give mean 50 and deviation 5.
        if (n < 60) {
            long long k = 0;
            for (long long i = 0; i < n; ++i) k += uniform() < p;
            return k;
        }
        double k = std::round(normal(n * p, std::sqrt(n * p * (1 - p))));
        // The normal curve has tails beyond both ends, so the clamp is what keeps wins between 0
        // and the number of games.
        return std::clamp(static_cast<long long>(k), 0LL, n);
    }
    long long poisson_like(double mean) {
        // A mean of zero returns before drawing, so it leaves the generator where it was.
        // Otherwise the variance equals the mean, as in a Poisson count: mean 100 has deviation
        // 10.
        if (mean <= 0) return 0;
        return std::max(0LL, static_cast<long long>(std::round(normal(mean, std::sqrt(mean)))));
    }

private:
    std::mt19937_64 engine_;
};

double r6(double value) { return round_places(value, 6); }

// Beta-binomial posterior of a win rate: a Beta prior of mean `prior` and weight `strength`.
struct Posterior {
    // A win rate when it comes from beta_posterior, but an offset in log-odds when it comes from
    // shrunk_effect; the two must not be mixed without logit or logistic.
    double mean, sd;
};
Posterior beta_posterior(long long wins, long long games, double prior, double strength) {
    // The prior counts as `strength` extra games. For 60 wins in 100 games with prior 0.5 and
    // strength 100, a is 110 and b is 90, so the mean is 0.55 and the deviation about 0.035. With
    // no games the mean is the prior.
    double a = wins + prior * strength, b = games - wins + (1 - prior) * strength;
    double mean = a / (a + b);
    return {mean, std::sqrt(mean * (1 - mean) / (a + b + 1))};
}

// Normal shrinkage of a log-odds effect estimated from `games` games around `p`.
Posterior shrunk_effect(Rng& rng, double true_effect, double games, double p, double prior_sd) {
    // The variance of a log-odds estimate falls with games * p * (1 - p); the floor of 1 caps it
    // at 1 for tiny samples. With 100 games at 0.5 it is 0.04, so a prior_sd of 0.1 keeps 0.01 /
    // 0.05 of the estimate: 0.25 shrinks to 0.05.
    double sampling_var = 1.0 / std::max(1.0, games * p * (1 - p));
    double estimate = true_effect + rng.normal(0, std::sqrt(sampling_var));
    double prior_var = prior_sd * prior_sd;
    return {estimate * prior_var / (prior_var + sampling_var),
            std::sqrt(prior_var * sampling_var / (prior_var + sampling_var))};
}

struct Syllable {
    const char* hanzi;
    const char* latin;
};
const Syllable SYLLABLES[] = {
    {"岚", "Lan"},  {"舟", "Zhou"}, {"影", "Ying"},  {"炎", "Yan"},   {"霜", "Shuang"}, {"星", "Xing"},
    {"月", "Yue"},  {"风", "Feng"}, {"雷", "Lei"},   {"云", "Yun"},   {"夜", "Ye"},     {"晨", "Chen"},
    {"羽", "Yu"},   {"烬", "Jin"},  {"墨", "Mo"},    {"青", "Qing"},  {"玄", "Xuan"},   {"曜", "Yao"},
    {"铭", "Ming"}, {"翎", "Ling"}, {"川", "Chuan"}, {"砂", "Sha"},   {"棘", "Ji"},     {"萤", "Huo"},
    {"织", "Zhi"},  {"弦", "Xian"}, {"朔", "Shuo"},  {"篁", "Huang"}, {"嵘", "Rong"},   {"霁", "Qi"},
    {"珀", "Po"},   {"苍", "Cang"}, {"溟", "Ming"},  {"澈", "Che"},   {"绯", "Fei"},    {"黛", "Dai"},
};
// The tables from here to ITEM_TAILS are indexed with literal sizes, such as below(12), so a
// change of length needs the same change where the table is drawn from. SYLLABLES is measured with
// std::size instead.
const char* TITLE_HEADS[] = {"苍穹", "深渊", "永夜", "烈焰", "寒霜", "星辰",
                             "荒野", "潮汐", "雷霆", "幽影", "黎明", "沙海"};
const char* TITLE_TAILS[] = {"守望者", "游侠", "刺客", "法师", "骑士", "歌者",
                             "猎手",   "行者", "先知", "铁卫", "舞者", "统领"};
// With 20 heads and 15 tails there are 300 names for the 280 augments. make_augments redraws until
// a name is new, so it needs at least as many combinations as ids.
const char* AUGMENT_HEADS[] = {"疾风", "烈焰", "寒冰", "雷鸣", "星光", "暗影", "圣光", "狂怒", "坚韧", "灵巧",
                               "奥术", "血色", "翡翠", "黄金", "白银", "虚空", "潮汐", "大地", "苍穹", "幻梦"};
const char* AUGMENT_TAILS[] = {"之刃", "护盾", "回响", "祝福", "契约", "洪流", "印记", "之心",
                               "风暴", "壁垒", "馈赠", "觉醒", "狂潮", "秘典", "冲击"};
const char* AUGMENT_EFFECTS[] = {"攻击力", "法术强度", "攻击速度", "最大生命值",
                                 "护甲",   "魔法抗性", "技能急速", "移动速度"};
// 12 heads and 12 tails give 144 names for the 140 items, under the same condition as for
// augments.
const char* ITEM_HEADS[] = {"破晓", "霜脊", "炽心", "暮光", "铁棘", "流星",
                            "碧落", "赤霄", "幽蓝", "金曦", "寒铁", "雷纹"};
const char* ITEM_TAILS[] = {"之刃", "法杖", "战甲", "披风", "护符", "重锤",
                            "长弓", "宝珠", "战靴", "头冠", "圣杯", "面具"};
const char* RARITIES[] = {"kSilver", "kGold", "kPrismatic"};

const long long MECHANIC_AUGMENTS[] = {1152, 1320, 1336, 1318, 1319, 1996};
// Holds each id that mechanic_items_of can return, so that make_items puts all of them in the
// catalogue. A new id there belongs here too.
const long long MECHANIC_ITEMS[] = {3084, 6676, 3031, 3157, 3068, 6664, 3078, 6662, 3100, 3508};

// An empty result also serves as the test for an ordinary augment, in make_augments and in
// augment_items.
std::vector<long long> mechanic_items_of(long long augment) {
    switch (augment) {
    case 1152: return {3084};
    case 1320: return {6676};
    case 1336: return {3031};
    case 1318: return {3157};
    case 1319: return {3068, 6664};
    case 1996: return {3078, 6662, 3100, 3508};
    default: return {};
    }
}

struct Augment {
    Json object;
    long long id;
    // In log-odds, added to the champion's strength before the win rate is taken.
    double effect;
    double popularity;  // 0: seen nowhere this patch
};

struct Item {
    Json object;
    long long id;
    double effect;
    // A relative weight, not a share: item_rates scales it by the champion's taste and divides by
    // the total.
    double popularity;
};

struct Champion {
    Json object;
    long long id;
    // In log-odds, so 0 is a true win rate of 50% and 0.18, one deviation in make_champions, is
    // about 54.5%.
    double strength;
    long long games;
};

std::vector<Champion> make_champions(Rng& rng, int count) {
    std::vector<Champion> champions;
    std::set<std::string> names, aliases;
    const int syllables = static_cast<int>(std::size(SYLLABLES));
    long long id = 0;
    // Rejected pairs use up draws as well. The 36 syllables allow 1260 ordered pairs of different
    // entries, fewer once repeated aliases are dropped, and the loop ends only if count fits
    // within them.
    while (static_cast<int>(champions.size()) < count) {
        const Syllable& a = SYLLABLES[rng.below(syllables)];
        const Syllable& b = SYLLABLES[rng.below(syllables)];
        std::string name = std::string(a.hanzi) + b.hanzi;
        std::string alias = std::string(a.latin) + ascii_lower(b.latin);
        // Both pointers come from SYLLABLES, so equal pointers mean the same entry was drawn
        // twice. Names and aliases are checked apart because two entries are spelt Ming: 铭岚 and 溟岚
        // differ as names, but both give the alias Minglan.
        if (a.hanzi == b.hanzi || !names.insert(name).second || !aliases.insert(alias).second) continue;
        // Ids rise by 1 to 5, so they are unique and leave gaps, and the list is in id order.
        id += 1 + rng.below(5);
        Champion champion;
        champion.id = id;
        champion.object = Json{{"id", id},
                               {"key", alias},
                               {"alias", alias},
                               {"name", name},
                               {"title", std::string(TITLE_HEADS[rng.below(12)]) + "的" + TITLE_TAILS[rng.below(12)]},
                               {"icon", {{"full", alias + ".png"}}}};
        champion.strength = rng.normal(0, 0.18);
        bool low_data = static_cast<int>(champions.size()) % (count / LOW_DATA_CHAMPIONS) == 5;
        // The first branch gives 40 to 189 games, below MIN_CHAMPION_GAMES. The second is
        // log-normal with median 2600; one deviation either way is about 1500 to 4500.
        champion.games =
            low_data ? 40 + rng.below(150) : static_cast<long long>(std::exp(rng.normal(std::log(2600), 0.55)));
        champions.push_back(std::move(champion));
    }
    return champions;
}

std::vector<Augment> make_augments(Rng& rng) {
    std::vector<long long> ids;
    for (long long id = 1001; id <= 1275; ++id) ids.push_back(id);
    // 1152 already lies in the run above; these five lie past its end, so no id is listed twice.
    for (long long id : {1318LL, 1319LL, 1320LL, 1336LL, 1996LL}) ids.push_back(id);
    std::vector<Augment> augments;
    std::set<std::string> names;
    int nowhere = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        long long id = ids[k];
        std::string name;
        do {
            name = std::string(AUGMENT_HEADS[rng.below(20)]) + AUGMENT_TAILS[rng.below(15)];
        } while (!names.insert(name).second);
        // The second draw is made only when the first fails, giving about 40% silver, 35% gold and
        // 25% prismatic.
        int rarity = rng.uniform() < 0.4 ? 0 : (rng.uniform() < 0.58 ? 1 : 2);
        const char* effect = AUGMENT_EFFECTS[rng.below(8)];
        Json object{
            {"id", id},
            {"name", name},
            {"rarity", RARITIES[rarity]},
            {"description", "获得" + std::to_string(10 + 5 * rarity + rng.below(20)) + "%" + effect + "，" +
                                "并在击杀后短暂提高" + AUGMENT_EFFECTS[rng.below(8)] + "。"},
            {"icon", "/lol-game-data/assets/ux/cherry/augments/icons/augment_" + std::to_string(id) + "_small.png"}};
        // On screen some augments carry a differently worded translation.
        if (rng.uniform() < 0.2)
            object["nameTRA"] = name.substr(0, name.size() - 3) + "·" + name.substr(name.size() - 3);
        std::vector<long long> mechanic = mechanic_items_of(id);
        if (!mechanic.empty()) {
            // Replaces the drawn description, whose draws have been made by now, with one naming
            // the first linked item: 3068 for augment 1319.
            object["description"] =
                std::string("需要特定装备才能发挥效果：") + std::to_string(mechanic.front()) + " 等。";
        }
        // Spreads the unseen augments over the id range: positions 3, 20, 37 and so on, which are
        // ids 1001 + k, or 1004 and 1021 first. The cap of 15 is reached at id 1242. Augments tied
        // to items are kept out so that their links can appear.
        bool seen_nowhere = mechanic.empty() && nowhere < AUGMENTS_SEEN_NOWHERE && k % 17 == 3;
        if (seen_nowhere) ++nowhere;
        // Zero popularity becomes zero weight and then zero picks, so the augment stays in the
        // catalogue but has no rates.
        double popularity = seen_nowhere ? 0.0 : std::exp(rng.normal(0, 0.7)) * (mechanic.empty() ? 1.0 : 2.5);
        augments.push_back(Augment{std::move(object), id, rng.normal(rarity * 0.04 - 0.04, 0.22), popularity});
    }
    return augments;
}

std::vector<Item> make_items(Rng& rng) {
    // The linked items go in first, and the two loops below fill up around them to 100 and then
    // 140 ids, skipping those already present.
    std::vector<long long> ids(std::begin(MECHANIC_ITEMS), std::end(MECHANIC_ITEMS));
    for (long long id = 3001; ids.size() < 100; id += 1 + rng.below(3)) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    for (long long id = 6601; ids.size() < 140; id += 1 + rng.below(2)) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    // Names and effects are drawn in id order from here on, and the positions used as indexes
    // later refer to this sorted list.
    std::sort(ids.begin(), ids.end());
    std::vector<Item> items;
    std::set<std::string> names;
    for (long long id : ids) {
        std::string name;
        do {
            name = std::string(ITEM_HEADS[rng.below(12)]) + ITEM_TAILS[rng.below(12)];
        } while (!names.insert(name).second);
        Json object{{"id", id},
                    {"name", name},
                    {"icon", {{"full", std::to_string(id) + ".png"}}},
                    {"gold", 2200 + 100 * rng.below(12)}};
        bool mechanic = std::find(std::begin(MECHANIC_ITEMS), std::end(MECHANIC_ITEMS), id) != std::end(MECHANIC_ITEMS);
        items.push_back(
            Item{std::move(object), id, rng.normal(0, 0.14), std::exp(rng.normal(0, 0.6)) * (mechanic ? 1.5 : 1.0)});
    }
    return items;
}

struct Pick {
    std::size_t index;  // into the augment list
    long long games, wins;
};

struct AugmentTotals {
    long long games = 0, wins = 0;
};

Rate baseline_rate(Rng& rng, const Champion& champion) {
    double p_champion = logistic(champion.strength);
    long long wins = rng.binomial(champion.games, p_champion);
    // The prior weighs as much as 400 games at 50%: a champion with 120 wins in 200 games is
    // published at 320 / 600, about 53.3%.
    Posterior base = beta_posterior(wins, champion.games, 0.5, 400);
    return Rate{champion.games, wins, base.mean, base.sd};
}

// Augment picks: about four augments per game, by popularity and the champion's taste. Adds
// them to the global totals.
std::vector<Pick> augment_picks(Rng& rng, const Champion& champion, const std::vector<Augment>& augments,
                                std::map<long long, AugmentTotals>& totals) {
    // The weights are gathered in a pass of their own because each share needs the complete total
    // as its divisor.
    std::vector<double> weights;
    double total_weight = 0;
    for (const Augment& augment : augments) {
        double weight = augment.popularity * std::exp(rng.normal(0, 0.5));
        weights.push_back(weight);
        total_weight += weight;
    }
    std::vector<Pick> picks;
    for (std::size_t k = 0; k < augments.size(); ++k) {
        // An augment with 1% of the total weight gets about 109 picks from a champion with 2600
        // games: 2600 * 4.2 * 0.01.
        long long games = rng.poisson_like(champion.games * 4.2 * weights[k] / total_weight);
        if (games == 0) continue;
        // The last term is this champion's own fit with the augment, so local rates differ from
        // the global one by more than chance.
        double p = logistic(champion.strength + augments[k].effect + rng.normal(0, 0.12));
        long long augment_wins = rng.binomial(games, p);
        totals[augments[k].id].games += games;
        totals[augments[k].id].wins += augment_wins;
        picks.push_back(Pick{k, games, augment_wins});
    }
    return picks;
}

// Global augment rates; `posteriors` receives each augment's posterior.
std::vector<AugmentRate> global_augment_rates(const std::vector<Augment>& augments,
                                              const std::map<long long, AugmentTotals>& totals,
                                              std::map<long long, Posterior>& posteriors) {
    std::vector<AugmentRate> rates;
    for (const Augment& augment : augments) {
        auto found = totals.find(augment.id);
        // Augments without picks get neither a row nor a posterior.
        if (found == totals.end() || found->second.games == 0) continue;
        const AugmentTotals& t = found->second;
        Posterior posterior = beta_posterior(t.wins, t.games, 0.5, 100);
        posteriors[augment.id] = posterior;
        rates.push_back(AugmentRate{augment.id, Rate{t.games, t.wins, posterior.mean, posterior.sd}});
    }
    return rates;
}

using Popular = std::vector<std::pair<long long, long long>>;  // (games, augment id), most games first

struct ChampionItem {
    std::size_t index;  // into the item list
    long long games;
    double mean, sd;
};

// One champion's statistics, drawn section by section. The sections draw from the generator
// in a fixed order, which keeps the bytes of a seed stable.
class ChampionDraw {
public:
    ChampionDraw(Rng& rng, const Champion& champion, double p_champion, const std::vector<Augment>& augments,
                 const std::vector<Item>& items)
        : rng_(rng), champion_(champion), p_champion_(p_champion), augments_(augments), items_(items) {}

    // The order of the calls matters beyond the draws: augment_rates fills popular_ for
    // pair_adjustments and augment_items, and item_rates fills champion_items_ for item_pairs and
    // augment_items. Both lists only grow here, so an object serves for a single draw.
    void draw(ChampionStatistics& statistics, const std::vector<Pick>& picks,
              std::map<long long, Posterior>& global_posterior) {
        statistics.augments = augment_rates(picks, global_posterior);
        statistics.pairs = pair_adjustments();
        statistics.items = item_rates();
        statistics.item_pairs = item_pairs();
        statistics.augment_items = augment_items(statistics.augments);
    }

private:
    std::vector<AugmentRate> augment_rates(const std::vector<Pick>& picks,
                                           std::map<long long, Posterior>& global_posterior) {
        std::vector<AugmentRate> rates;
        for (const Pick& pick : picks) {
            const Augment& augment = augments_[pick.index];
            if (pick.games < MIN_LOCAL_AUGMENT_GAMES) continue;  // too rare for this champion: global rows only
            // The global entry exists, because this champion's own picks were counted into the
            // totals. It pulls with the weight of 60 games: 30 wins in 60 games with a global mean
            // of 0.54 give 62.4 / 120, or 0.52.
            Posterior posterior = beta_posterior(pick.wins, pick.games, global_posterior[augment.id].mean, 60);
            rates.push_back(AugmentRate{augment.id, Rate{pick.games, pick.wins, posterior.mean, posterior.sd}});
            popular_.emplace_back(pick.games, augment.id);
        }
        // Sorting through reverse iterators puts the most games first, and the higher id first
        // among equals. The cut to 20 bounds the pairs at 20 * 19.
        std::sort(popular_.rbegin(), popular_.rend());
        if (popular_.size() > 20) popular_.resize(20);
        return rates;
    }

    std::vector<ChampionStatistics::Pair> pair_adjustments() {
        std::vector<ChampionStatistics::Pair> pairs;
        for (const auto& [prior_games, prior] : popular_) {
            for (const auto& [candidate_games, candidate] : popular_) {
                if (prior == candidate) continue;
                // Picks are nearly independent within a game, so pairs are rare: publish from 6 games on.
                double together = static_cast<double>(prior_games) * candidate_games / champion_.games;
                // The estimate assumes independent picks: 300 and 200 games out of 2600 give 23
                // together and are kept, 100 and 100 give 3.8 and are dropped. Both directions of
                // a pair are visited, each with its own draw.
                if (together < 6) continue;
                Posterior delta = shrunk_effect(rng_, rng_.normal(0, 0.08), together, p_champion_, 0.1);
                pairs.push_back(
                    ChampionStatistics::Pair{prior, candidate, static_cast<long long>(together), delta.mean, delta.sd});
            }
        }
        return pairs;
    }

    // Items: the champion's usual finished items, about five per game.
    std::vector<ItemRate> item_rates() {
        std::vector<std::pair<double, std::size_t>> item_weights;
        for (std::size_t k = 0; k < items_.size(); ++k)
            item_weights.emplace_back(items_[k].popularity * std::exp(rng_.normal(0, 0.9)), k);
        std::sort(item_weights.rbegin(), item_weights.rend());
        // 2 to 7 items for a champion short of games, 26 to 37 otherwise.
        std::size_t item_count = champion_.games < MIN_CHAMPION_GAMES ? 2 + rng_.below(6) : 26 + rng_.below(12);
        // The minimum stops resize from lengthening the list with zero-weight entries that would
        // all point at item 0.
        item_weights.resize(std::min(item_count, item_weights.size()));
        double item_weight_total = 0;
        for (const auto& [weight, k] : item_weights) item_weight_total += weight;
        std::vector<ItemRate> rates;
        for (const auto& [weight, k] : item_weights) {
            long long games = std::max(8LL, rng_.poisson_like(champion_.games * 5.0 * weight / item_weight_total));
            // Effects add up in log-odds, so the champion's rate goes through logit first and the
            // sum stays a valid probability after logistic.
            long long wins = rng_.binomial(games, logistic(logit(p_champion_) + items_[k].effect));
            Posterior posterior = beta_posterior(wins, games, p_champion_, 80);
            // Appended heaviest first; item_pairs and augment_items pick by position in this list.
            champion_items_.push_back(ChampionItem{k, games, posterior.mean, posterior.sd});
            rates.push_back(ItemRate{items_[k].id, Rate{games, wins, posterior.mean, posterior.sd}});
        }
        return rates;
    }

    std::vector<ChampionStatistics::ItemPair> item_pairs() {
        std::vector<ChampionStatistics::ItemPair> pairs;
        // Only the 22 heaviest items are paired, each pair once with i below j, so there are at
        // most 231 rows.
        std::size_t paired = std::min<std::size_t>(champion_items_.size(), 22);
        for (std::size_t i = 0; i < paired; ++i) {
            for (std::size_t j = i + 1; j < paired; ++j) {
                const ChampionItem& a = champion_items_[i];
                const ChampionItem& b = champion_items_[j];
                // Items with 800 and 600 games for a champion with 2600 give 672000 / 13000, about
                // 51 games together.
                double together = 1.4 * a.games * b.games / (5.0 * champion_.games);
                if (together < 25) continue;
                // Both item rates already contain the champion's baseline, so it is subtracted
                // once. With a baseline of 0.5, rates of 0.55 and 0.6 give an expected 0.647.
                double expected = logistic(logit(a.mean) + logit(b.mean) - logit(p_champion_));
                Posterior synergy = shrunk_effect(rng_, rng_.normal(0, 0.1), together, expected, 0.12);
                // The synergy's deviation is in log-odds; multiplying by expected * (1 - expected)
                // turns it into one of the win rate, which can then be combined with the larger of
                // the two items' deviations.
                pairs.push_back(ChampionStatistics::ItemPair{
                    items_[a.index].id, items_[b.index].id, static_cast<long long>(together),
                    logistic(logit(expected) + synergy.mean), expected,
                    std::sqrt(std::pow(synergy.sd * expected * (1 - expected), 2) +
                              std::pow(std::max(a.sd, b.sd), 2))});
            }
        }
        return pairs;
    }

    // Augment-item associations for the champion's popular augments and every mechanic augment it took.
    std::vector<ChampionStatistics::AugmentItem> augment_items(const std::vector<AugmentRate>& taken) {
        std::vector<long long> linked;
        for (const auto& [games, id] : popular_) {
            if (linked.size() < 12) linked.push_back(id);
        }
        // Goes through all the champion's published augments, not just the popular ones, so one
        // tied to items is linked even outside the top 12. The search keeps an id from entering
        // twice.
        for (const AugmentRate& augment : taken) {
            if (!mechanic_items_of(augment.augment_id).empty() &&
                std::find(linked.begin(), linked.end(), augment.augment_id) == linked.end())
                linked.push_back(augment.augment_id);
        }
        std::sort(linked.begin(), linked.end());
        std::vector<ChampionStatistics::AugmentItem> links;
        for (long long augment_id : linked) {
            std::vector<long long> mechanic = mechanic_items_of(augment_id);
            for (std::size_t i = 0; i < champion_items_.size(); ++i) {
                const Item& item = items_[champion_items_[i].index];
                bool required = std::find(mechanic.begin(), mechanic.end(), item.id) != mechanic.end();
                // An ordinary augment gets every fourth item among the first 24, starting at its
                // id modulo 4: augment 1021 takes positions 1, 5, 9, 13, 17 and 21. Required items
                // pass at any position, but only if the champion has them.
                if (!required && (i % 4 != static_cast<std::size_t>(augment_id % 4) || i >= 24)) continue;
                double together = champion_items_[i].games * 0.35;
                // Required items have a true effect centred on 0.25 in log-odds, so their link
                // shows in the data, while others scatter around zero.
                Posterior synergy =
                    shrunk_effect(rng_, rng_.normal(required ? 0.25 : 0.0, 0.1), together, p_champion_, 0.15);
                links.push_back(ChampionStatistics::AugmentItem{augment_id, item.id, static_cast<long long>(together),
                                                                synergy.mean, synergy.sd});
            }
        }
        return links;
    }

    Rng& rng_;
    const Champion& champion_;
    const double p_champion_;
    const std::vector<Augment>& augments_;
    const std::vector<Item>& items_;
    Popular popular_;
    std::vector<ChampionItem> champion_items_;
};

// Both manifest_path and build_sample_release take the name from here, so the path matches the
// release built from the same options. Seed 7 with no version set gives sample-7.
std::string artifact_of(const SampleOptions& options) {
    return options.artifact_version.empty() ? "sample-" + std::to_string(options.seed) : options.artifact_version;
}

}  // namespace

std::string manifest_path(const SampleOptions& options) { return release::manifest_path(artifact_of(options)); }

ReleaseFiles build_sample_release(const SampleOptions& options) {
    // With fewer, count / LOW_DATA_CHAMPIONS would be zero, and make_champions takes a remainder
    // by it.
    if (options.champions < LOW_DATA_CHAMPIONS) throw std::invalid_argument("at least 8 champions are needed");
    Rng rng(options.seed);
    std::vector<Champion> champions = make_champions(rng, options.champions);
    std::vector<Augment> augments = make_augments(rng);
    std::vector<Item> items = make_items(rng);

    ReleaseStatistics statistics;
    statistics.patch = options.game_patch;
    std::map<long long, AugmentTotals> totals;
    std::vector<std::vector<Pick>> all_picks;
    for (const Champion& champion : champions) {
        ChampionStatistics drawn;
        drawn.champion_id = champion.id;
        drawn.baseline = baseline_rate(rng, champion);
        statistics.champions.push_back(std::move(drawn));
        all_picks.push_back(augment_picks(rng, champion, augments, totals));
    }
    // The champions' rows need the global rates as priors: the picks wait for this second pass.
    std::map<long long, Posterior> global_posterior;
    statistics.global_augments = global_augment_rates(augments, totals, global_posterior);
    // champions, statistics.champions and all_picks were filled in step, so one index serves all
    // three.
    for (std::size_t c = 0; c < champions.size(); ++c) {
        ChampionStatistics& champion = statistics.champions[c];
        // The rounded baseline, not the raw one, is the reference rate for all of the champion's
        // pair and item rows.
        const double p_champion = r6(champion.baseline.posterior_win_rate);
        ChampionDraw(rng, champions[c], p_champion, augments, items).draw(champion, all_picks[c], global_posterior);
    }

    ReleaseCatalogue catalogue;
    for (const Champion& champion : champions) catalogue.champions[champion.id] = champion.object;
    // Includes the augments seen nowhere, which therefore have a catalogue entry without
    // statistics.
    for (const Augment& augment : augments) catalogue.augments[augment.id] = augment.object;
    for (const Item& item : items) catalogue.items[item.id] = item.object;
    const Json contract{{"contract_version", SUPPORTED_CONTRACT_VERSION},
                        {"candidate_ranking",
                         {{"uncertainty_penalty_sd", UNCERTAINTY_PENALTY_SD},
                          {"interaction_cap_abs", INTERACTION_CAP_ABS},
                          {"min_champion_games", MIN_CHAMPION_GAMES}}},
                        {"model", "beta_binomial_shrinkage"}};
    // Every champion is published, those with too few games included: the assistant must serve
    // them from the global rows.
    const ReleaseDocuments documents = release_documents(statistics, catalogue, contract, 0);
    return served_files(documents, ReleaseIdentity{artifact_of(options), options.game_patch, "beta-binomial-sample-1"});
}

}  // namespace lanzhou::release::sample
