// simulate_matches: draws synthetic ARAM: Mayhem matches (queue 2400) from a known truth, in
// the record format the match export saves (data/raw/LCU_{gameId}.json), and writes that truth
// beside them, so that statistics built from the matches can be compared with what made them.
//
//   simulate_matches --catalogue RELEASE_DIR --matches N --out DIR [--seed S] [--jsonl]
//                    [--patch MAJOR.MINOR]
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
#include "collect_one_lcu_match/match_export.h"
#include "common/process_io.h"
#include "common/text_paths.h"
#include "lanzhou_cli/cli_args.h"
#include "simulate_matches/match_simulation.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lanzhou::simulation;

const char* const USAGE =
    "usage: simulate_matches --catalogue RELEASE_DIR --matches N --out DIR [--seed S] [--jsonl] "
    "[--patch MAJOR.MINOR]\n";

bool is_patch(const std::string& text) {
    const auto dot = text.find('.');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.size() <= 4 && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dot != std::string::npos && digits(std::string_view(text).substr(0, dot)) &&
           digits(std::string_view(text).substr(dot + 1));
}

template <typename Number>
bool parse_whole(const std::string& text, Number& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    lanzhou::prepare_console();
    auto fail = [](const std::string& message) {
        std::cerr << "simulate_matches: " << message << "\n" << USAGE;
        return 2;
    };
    const std::vector<std::string> args = lanzhou::process_arguments(argc, argv);  // UTF-8 everywhere
    if (lanzhou::cli::wants_help(args)) {
        std::cout << USAGE;
        return 0;
    }
    std::string catalogue_dir, out_dir;
    std::optional<std::string> patch;
    long long matches = 0;
    std::uint64_t seed = 20251215;
    bool jsonl = false;
    try {
        lanzhou::cli::ArgReader reader(args, {"--catalogue", "--matches", "--out", "--seed", "--patch"}, {"--jsonl"});
        if (!reader.positional().empty()) return fail("未知参数: " + reader.positional().front());
        catalogue_dir = reader.value_or("--catalogue", "");
        out_dir = reader.value_or("--out", "");
        jsonl = reader.flag("--jsonl");
        const std::string count = reader.value_or("--matches", "");
        if (catalogue_dir.empty()) return fail("缺少 --catalogue");
        if (out_dir.empty()) return fail("缺少 --out");
        if (count.empty()) return fail("缺少 --matches");
        // Game ids count up from 7 000 000 001: a billion matches keeps them below 8e9.
        if (!parse_whole(count, matches) || matches < 1 || matches > 1'000'000'000)
            return fail("--matches 需要 1 到 1000000000 之间的整数: " + count);
        if (auto text = reader.value("--seed"); text && !parse_whole(*text, seed))
            return fail("--seed 需要一个非负整数: " + *text);
        patch = reader.value("--patch");
        if (patch && !is_patch(*patch)) return fail("--patch 需要 MAJOR.MINOR 形式，例如 15.24: " + *patch);
    } catch (const lanzhou::cli::UsageError& error) {
        return fail(error.what());
    }

    try {
        const fs::path out = lanzhou::path_from_utf8(out_dir);
        // Shards or match files of an earlier run would be read with these as one data set.
        std::error_code error;
        if (fs::exists(out, error) && (!fs::is_directory(out, error) || !fs::is_empty(out, error)))
            throw std::runtime_error("输出文件夹必须不存在或为空: " + out_dir);
        Catalogue catalogue = read_catalogue(lanzhou::path_from_utf8(catalogue_dir));
        if (patch) catalogue.patch = *patch;
        if (!is_patch(catalogue.patch))
            throw std::runtime_error("发布的 game_patch 不是 MAJOR.MINOR 形式 ('" + catalogue.patch +
                                     "')，请用 --patch 指定");
        const Truth truth = make_truth(catalogue, seed);

        Rng rng(seed);
        MatchWriter writer(out, jsonl);
        for (long long k = 0; k < matches; ++k) writer.write(draw_match(truth, rng, FIRST_GAME_ID + k));
        writer.finish();
        lanzhou::lcu::write_json(out / "truth.json", truth_json(truth));
        std::cout << "simulated " << matches << " matches into " << writer.files()
                  << (jsonl ? " shards" : " match files") << " and truth.json in " << out_dir << "\n";
    } catch (const std::exception& error) {
        std::cerr << "simulate_matches: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
