// The release builder end to end: matches drawn from a known truth (JSON Lines) and exported
// match files with the faults real archives have, built into a release that the assistant's
// own engine accepts.
#include "collect_one_lcu_match/match_export.h"
#include "publish_release/sample_release.h"
#include "published_release/decision_engine.h"
#include "simulate_matches/match_simulation.h"
#include "support/data_service_double.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using lanzhou::simulation::Json;
using lanzhou::testing::CommandResult;
using lanzhou::testing::run_command;
using lanzhou::testing::shell_quote;
using lanzhou::testing::TempDir;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under `root`, by its path relative to it: what a data service serves.
std::map<std::string, std::string> served_files(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
    return files;
}

class BuildRelease : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        lanzhou::release::sample::write_release(lanzhou::release::sample::build_sample_release({}),
                                                folder_->path() / "catalogue");
        truth_ = new lanzhou::simulation::Truth(
            lanzhou::simulation::make_truth(lanzhou::simulation::read_catalogue(folder_->path() / "catalogue"), 11));
    }
    static void TearDownTestSuite() {
        delete truth_;
        delete folder_;
    }

    static fs::path catalogue() { return folder_->path() / "catalogue"; }
    // `count` matches as one JSON Lines shard in `folder`.
    static void draw_shard(const fs::path& folder, int count, long long first_id) {
        lanzhou::simulation::Rng rng(static_cast<std::uint64_t>(first_id));
        lanzhou::simulation::MatchWriter writer(folder, true);
        for (int i = 0; i < count; ++i) writer.write(lanzhou::simulation::draw_match(*truth_, rng, first_id + i));
        writer.finish();
    }
    static Json match(long long id) {
        lanzhou::simulation::Rng rng(static_cast<std::uint64_t>(id));
        return lanzhou::simulation::draw_match(*truth_, rng, id);
    }
    CommandResult build(const std::string& arguments) {
        return run_command(shell_quote(LANZHOU_BIN_DIR "/build_release") + " --catalogue " +
                           shell_quote(catalogue().string()) + " --out " + shell_quote(out().string()) + " " +
                           arguments);
    }
    fs::path out() const { return dir.path() / "service"; }

    static inline TempDir* folder_ = nullptr;
    static inline lanzhou::simulation::Truth* truth_ = nullptr;
    TempDir dir;
};

TEST_F(BuildRelease, SimulatedMatchesBecomeAReleaseTheEngineAccepts) {
    draw_shard(dir.path() / "archive", 3000, 7'000'000'001);
    const CommandResult result = build(shell_quote((dir.path() / "archive").string()));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("published build-15.24: 3000 matches, ", 0), 0u) << result.out;
    EXPECT_FALSE(fs::exists(out() / ".build"));

    lanzhou::testing::DataServiceDouble service(served_files(out()));
    lanzhou::release::PublishedDecisionEngine engine(service.base_url());
    EXPECT_EQ(engine.patch(), "15.24");
    const auto champions = engine.recommend_champions(engine.available_champion_ids());
    ASSERT_FALSE(champions.candidates.empty());
    for (const auto& candidate : champions.candidates) {
        ASSERT_TRUE(candidate.posterior_win_rate.has_value());
        EXPECT_GT(*candidate.posterior_win_rate, 0.0);
        EXPECT_LT(*candidate.posterior_win_rate, 1.0);
    }
    const auto ranking = engine.recommend_augments(champions.candidates.front().champion_id);
    EXPECT_FALSE(ranking.candidates.empty());
}

// Duplicates count once, a copy that disagrees is reported, other queues and patches and a
// file that is not a match are left out with the reason, and the build goes on.
TEST_F(BuildRelease, ArchiveFaultsAreCountedAndLeftOut) {
    const fs::path a = dir.path() / "player-a", b = dir.path() / "player-b";
    draw_shard(dir.path() / "archive", 400, 7'100'000'001);
    for (long long id : {101, 102, 103})
        lanzhou::lcu::write_json(a / ("LCU_" + std::to_string(id) + ".json"), match(id));
    lanzhou::lcu::write_json(b / "LCU_101.json", match(101));  // the same game, exported twice
    Json changed = match(102);
    Json& first_item = changed["participants"][0]["stats"]["item0"];
    first_item = first_item == truth_->items[0] ? truth_->items[1] : truth_->items[0];
    lanzhou::lcu::write_json(b / "LCU_102.json", changed);  // a copy that disagrees
    Json other_queue = match(104);
    other_queue["queueId"] = 450;
    lanzhou::lcu::write_json(b / "LCU_104.json", other_queue);
    Json other_patch = match(105);
    other_patch["gameVersion"] = "15.23.1.1";
    lanzhou::lcu::write_json(b / "LCU_105.json", other_patch);
    std::ofstream(b / "LCU_106.json") << "{\"gameId\": 106, \"participants\": [";
    std::ofstream(dir.path() / "archive" / "broken.jsonl") << "{\"gameId\": 1,\n[1, 2]\n";

    const CommandResult result = build(shell_quote(a.string()) + " " + shell_quote(b.string()) + " " +
                                       shell_quote((dir.path() / "archive").string()));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("LCU_106.json：不是有效的 JSON"), std::string::npos) << result.err;
    const Json report = Json::parse(read_file(out() / "reports" / "build-15.24.json"));
    EXPECT_EQ(report["matches_kept"], 403);
    EXPECT_EQ(report["duplicate_copies"], 2);
    EXPECT_EQ(report["conflicting_games"], Json::array({102}));
    EXPECT_EQ(report["other_queue"], 1);
    EXPECT_EQ(report["other_patch"], 1);
    EXPECT_EQ(report["unreadable_records"], 2);
    ASSERT_EQ(report["skipped_files"].size(), 1u);
    EXPECT_EQ(fs::path(report["skipped_files"][0]["file"].get<std::string>()).filename(), "LCU_106.json");
}

// A build that cannot publish leaves the release that was there.
TEST_F(BuildRelease, AFailedBuildKeepsThePublishedRelease) {
    draw_shard(dir.path() / "archive", 300, 7'200'000'001);
    const std::string input = shell_quote((dir.path() / "archive").string());
    ASSERT_EQ(build(input).status, 0);
    const std::string current = read_file(out() / "current.json");
    const CommandResult again = build(input);  // the same artifact version: its folder exists
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("发布目录已存在"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(out() / "current.json"), current);

    EXPECT_EQ(build("").status, 2);
    EXPECT_EQ(build(shell_quote((dir.path() / "missing").string())).status, 1);
}

}  // namespace
