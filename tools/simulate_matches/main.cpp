// simulate_matches: draws synthetic ARAM: Mayhem matches (queue 2400) from a known truth, in
// the record format the match export saves (data/raw/LCU_{gameId}.json), and writes that truth
// beside them, so that statistics built from the matches can be compared with what made them.
//
// The champions, augments and items are the ids of the release's catalogues (a folder as
// publish_release writes it). Output: with --jsonl, JSON Lines shards DIR/matches-00000.jsonl,
// ... of at most 100 000 matches each; otherwise one DIR/LCU_{gameId}.json per match. Then
// DIR/truth.json, last, so that a folder without it is an interrupted run. The same catalogue,
// seed and options give the same bytes: the draws use only std::mt19937_64's raw output and a
// hash, never the standard library's distributions, which differ between libraries.
//
// The truth (all on the log-odds scale; N(0, sd) is drawn by Box-Muller from a splitmix64 hash
// of the seed and the ids, so a value does not depend on the rest of the catalogue, and is kept
// at six decimals):
//   s_c        ~ N(0, 0.25)   strength of champion c
//   a_{c,g}    ~ N(0, 0.15)   effect of augment g on champion c
//   p_{g1,g2}  ~ N(0, 0.10)   effect of picking g2 after g1 (ordered), for the 2 % of ordered
//                             pairs whose hash says so; 0 for every other pair
//   e_{c,i}    ~ N(0, 0.08)   effect of item i on champion c
//
// A match (Rng seeded with S, one stream for the whole run):
//   - length T uniform in 900..1740 s; augment rounds R = 4 (T < 1180), 5 (T < 1460) or 6;
//   - ten distinct champions, uniform: participants 1-5 in team 100, 6-10 in team 200;
//   - per player and round, three distinct augments, uniform among those the player has not
//     picked; the card's gain given the earlier picks h is  a_{c,g} + sum_h p_{h,g};  the
//     player takes the highest gain with probability 0.6, otherwise one of the three uniformly
//     (so the best card goes with probability 0.6 + 0.4 / 3);
//   - items: K uniform in 3..6, drawn without replacement, each draw picking item i with
//     probability proportional to exp(5 * e_{c,i}) among those left;
//   - player log-odds   x = s_c + sum_k a_{c,g_k} + sum_{j<k} p_{g_j,g_k} + sum_i e_{c,i}
//     team log-odds     L = sum of its five players' x
//     P(team 100 wins)  = 1 / (1 + exp(-(L_100 - L_200)))
//   - kills, deaths and assists are noise (uniform) and carry no signal.
//
// What played matches have and the plain model lacks, each switched on by its own option (off,
// the draws are the plain model's, byte for byte; on, truth.json says so under "confounders"):
//   --skill-picks             per player a hidden skill z ~ N(0, 1), per match an early lead
//                             l ~ N(0, 0.6) of team 100: x gains 0.3 z, P(team 100 wins) uses
//                             L_100 - L_200 + l; the best card is taken with probability
//                             logistic(logit(0.6) + z); a player of the team behind first takes,
//                             with probability 0.5, a comeback card when one is offered (15 % of
//                             the augments by hash, no better than the others)
//   --items-follow-result     each winner with fewer than six items finishes one more, drawn as
//                             the others, after the result: it counts for nothing in x
//   --champion-pools          a champion is offered only its pool: the augments whose hash of
//                             (seed, champion, augment) falls below 0.75 (at least 8)
//   --global-augment-effects  a_{c,g} = b_g + u_{c,g}, b_g ~ N(0, 0.10), u_{c,g} ~ N(0, 0.11)
#include "common/text_paths.h"
#include "shared/match_record.h"
#include "shared/match_simulation.h"
#include "shared/program.h"
#include "shared/simulation_options.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace lanzhou;
using namespace lanzhou::simulation;

const tools::Command COMMAND = [] {
    tools::Command command{
        "simulate_matches",
        "",
        "从已知的真值抽取模拟的海克斯大乱斗对局，并把真值写在旁边。",
        {
            {"--catalogue", "RELEASE_DIR", "目录来源：publish_release 写出的发布文件夹", true},
            // Game ids count up from 7 000 000 001: a billion matches keeps them below 8e9.
            {"--matches", "N", "对局数", true, 1, 1'000'000'000},
            {"--out", "DIR", "输出文件夹（不存在或为空）", true},
            {"--seed", "S", "种子（默认 20251215）"},
            {"--jsonl", "", "写成每份至多 100000 场的 JSON Lines 分片，而不是每场一个文件"},
            {"--patch", "MAJOR.MINOR", "对局的游戏版本（默认取发布的 game_patch）"},
        },
    };
    for (tools::Option& option : confounder_options()) command.options.push_back(std::move(option));
    return command;
}();

bool is_patch(const std::string& text) {
    const auto dot = text.find('.');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.size() <= 4 && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dot != std::string::npos && digits(std::string_view(text).substr(0, dot)) &&
           digits(std::string_view(text).substr(dot + 1));
}

int simulate(const tools::Options& options) {
    const long long matches = options.whole("--matches", 0);
    const auto seed = static_cast<std::uint64_t>(options.whole("--seed", 20251215));
    const bool jsonl = options.flag("--jsonl");
    const auto patch = options.value("--patch");
    if (patch && !is_patch(*patch)) throw tools::UsageError("--patch 需要 MAJOR.MINOR 形式，例如 15.24: " + *patch);
    const std::string out_dir = *options.value("--out");
    const fs::path out = path_from_utf8(out_dir);
    // Shards or match files of an earlier run would be read with these as one data set.
    std::error_code error;
    if (fs::exists(out, error) && (!fs::is_directory(out, error) || !fs::is_empty(out, error)))
        throw std::runtime_error("输出文件夹必须不存在或为空: " + out_dir);
    Catalogue catalogue = read_catalogue(path_from_utf8(*options.value("--catalogue")));
    if (patch) catalogue.patch = *patch;
    if (!is_patch(catalogue.patch))
        throw std::runtime_error("发布的 game_patch 不是 MAJOR.MINOR 形式 ('" + catalogue.patch +
                                 "')，请用 --patch 指定");
    const Truth truth = make_truth(catalogue, seed, confounders_from(options));

    Rng rng(seed);
    MatchWriter writer(out, jsonl);
    for (long long k = 0; k < matches; ++k) writer.write(draw_match(truth, rng, FIRST_GAME_ID + k));
    writer.finish();
    lcu::write_json(out / "truth.json", truth_json(truth));
    std::cout << "已模拟 " << matches << " 场对局，写入 " << writer.files() << (jsonl ? " 个分片" : " 个对局文件")
              << "和 truth.json：" << out_dir << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return tools::run_program(argc, argv, COMMAND, simulate); }
