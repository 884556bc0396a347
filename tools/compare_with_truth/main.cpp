// compare_with_truth: how close a release built from simulated matches comes to the truth that
// drew them (see truth_comparison.h), as one JSON object on standard output.
//
// RELEASE_DIR and S are those simulate_matches was given; ROOT is build_release's --out, whose
// report's held-out calibration is summed up too (its mean distance from the diagonal, weighted
// by players).
#include "common/file_bytes.h"
#include "common/text_paths.h"
#include "compare_with_truth/truth_comparison.h"
#include "shared/loopback_release.h"
#include "shared/program.h"
#include "shared/simulation_options.h"

#include <cmath>
#include <iostream>

namespace fs = std::filesystem;
using namespace lanzhou;

namespace {

const simulation::ComparisonOptions DEFAULTS;
// The confounder switches must be those simulate_matches was given: the truth and the
// held-out offers are drawn again from them.
const tools::Command COMMAND = [] {
    tools::Command command{
        "compare_with_truth",
        "",
        "比较由模拟对局构建的发布与抽取这些对局的真值，输出一个 JSON 对象。",
        {
            {"--catalogue", "RELEASE_DIR", "simulate_matches 用的目录发布文件夹", true},
            {"--seed", "S", "simulate_matches 用的种子", true},
            {"--release", "ROOT", "build_release 的 --out", true},
            {"--offers", "N", "留出的海克斯选择次数（默认 " + std::to_string(DEFAULTS.offers) + "）"},
            {"--min-champion-games", "G",
             "参与相关性计算的英雄至少的对局数（默认 " + std::to_string(DEFAULTS.min_champion_games) + "）"},
        },
    };
    for (tools::Option& option : simulation::confounder_options()) {
        option.help = "（与 simulate_matches 相同）" + option.help;
        command.options.push_back(std::move(option));
    }
    return command;
}();

// The build report's calibration bins: the mean |observed - predicted|, weighted by players.
simulation::Json calibration_of(const fs::path& root, const simulation::Json& current) {
    const fs::path report =
        root / "reports" / path_from_utf8(current.at("artifact_version").get<std::string>() + ".json");
    if (!fs::is_regular_file(report)) return nullptr;
    const auto parsed = simulation::Json::parse(read_file_bytes(report), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("calibration_held_out")) return nullptr;
    double distance = 0, players = 0;
    for (const auto& bin : parsed["calibration_held_out"]) {
        const double n = bin["players"].get<double>();
        distance += n * std::abs(bin["observed"].get<double>() - bin["predicted"].get<double>());
        players += n;
    }
    return simulation::Json{{"held_out_players", players},
                            {"mean_calibration_error", players > 0 ? distance / players : 0.0}};
}

int compare(const tools::Options& options) {
    const auto seed = static_cast<std::uint64_t>(options.whole("--seed", 0));
    simulation::ComparisonOptions comparison;
    comparison.offers = static_cast<std::size_t>(options.whole("--offers", static_cast<long long>(DEFAULTS.offers)));
    comparison.min_champion_games = options.whole("--min-champion-games", DEFAULTS.min_champion_games);
    comparison.seed = seed ^ 0x9e3779b97f4a7c15ULL;  // held-out matches: a stream of their own

    const simulation::Confounders confounders = simulation::confounders_from(options);
    const simulation::Truth truth = simulation::make_truth(
        simulation::read_catalogue(path_from_utf8(*options.value("--catalogue"))), seed, confounders);
    const fs::path root = path_from_utf8(*options.value("--release"));
    const serving::LoopbackRelease served(root);
    release::PublishedDecisionEngine engine(served.base_url());
    const simulation::Comparison result = simulation::compare_with_truth(truth, engine, comparison);
    simulation::Json out{{"champions_correlated", result.champions_correlated},
                         {"augment_rank_correlation", result.augment_rank_correlation},
                         {"champion_rank_correlation", result.champion_rank_correlation},
                         {"offers", result.offers},
                         {"best_card_first", result.best_card_first},
                         {"mean_regret_log_odds", result.mean_regret},
                         {"random_mean_regret_log_odds", result.random_mean_regret}};
    out["calibration"] = calibration_of(root, engine.release().current());
    if (confounders.any()) out["confounders"] = simulation::confounder_names(confounders);
    std::cout << out.dump(2) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return tools::run_program(argc, argv, COMMAND, compare); }
