// compare_with_truth: how close a release built from simulated matches comes to the truth that
// drew them (see truth_comparison.h), as one JSON object on standard output.
//
//   compare_with_truth --catalogue RELEASE_DIR --seed S --release ROOT [--offers N]
//                      [--min-champion-games G]
//
// RELEASE_DIR and S are those simulate_matches was given; ROOT is build_release's --out, whose
// report's held-out calibration is summed up too (its mean distance from the diagonal, weighted
// by players).
#include "build_release/loopback_release.h"
#include "common/process_io.h"
#include "common/text_paths.h"
#include "lanzhou_cli/cli_args.h"
#include "simulate_matches/truth_comparison.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>

namespace fs = std::filesystem;
using namespace lanzhou;

namespace {

const char* const USAGE =
    "usage: compare_with_truth --catalogue RELEASE_DIR --seed S --release ROOT [--offers N] "
    "[--min-champion-games G]\n";

// The build report's calibration bins: the mean |observed - predicted|, weighted by players.
simulation::Json calibration_of(const fs::path& root, const simulation::Json& current) {
    const fs::path report =
        root / "reports" / path_from_utf8(current.at("artifact_version").get<std::string>() + ".json");
    std::ifstream in(report, std::ios::binary);
    if (!in) return nullptr;
    const auto parsed = simulation::Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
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

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = process_arguments(argc, argv);
    if (cli::wants_help(args)) {
        std::cout << USAGE;
        return 0;
    }
    try {
        const cli::ArgReader reader(args, {"--catalogue", "--seed", "--release", "--offers", "--min-champion-games"});
        const auto catalogue = reader.value("--catalogue");
        const auto release_root = reader.value("--release");
        if (!catalogue || !release_root || !reader.value("--seed"))
            throw cli::UsageError("--catalogue, --seed and --release are required");
        const auto seed = static_cast<std::uint64_t>(reader.whole_or("--seed", 0));
        simulation::ComparisonOptions options;
        options.offers = static_cast<std::size_t>(reader.whole_or("--offers", static_cast<long long>(options.offers)));
        options.min_champion_games = reader.whole_or("--min-champion-games", options.min_champion_games);
        options.seed = seed ^ 0x9e3779b97f4a7c15ULL;  // held-out matches: a stream of their own

        const simulation::Truth truth =
            simulation::make_truth(simulation::read_catalogue(path_from_utf8(*catalogue)), seed);
        const fs::path root = path_from_utf8(*release_root);
        const builder::LoopbackRelease served(root);
        release::PublishedDecisionEngine engine(served.base_url());
        const simulation::Comparison result = simulation::compare_with_truth(truth, engine, options);
        simulation::Json out{{"champions_correlated", result.champions_correlated},
                             {"augment_rank_correlation", result.augment_rank_correlation},
                             {"champion_rank_correlation", result.champion_rank_correlation},
                             {"offers", result.offers},
                             {"best_card_first", result.best_card_first},
                             {"mean_regret_log_odds", result.mean_regret},
                             {"random_mean_regret_log_odds", result.random_mean_regret}};
        out["calibration"] = calibration_of(root, engine.release().current());
        std::cout << out.dump(2) << "\n";
        return 0;
    } catch (const cli::UsageError& error) {
        std::cerr << "compare_with_truth: " << error.what() << "\n" << USAGE;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "compare_with_truth: " << error.what() << "\n";
        return 1;
    }
}
