// The release builder end to end: matches drawn from a known truth (JSON Lines) and exported
// match files with the faults real archives have, built into a release that the assistant's
// own engine accepts.
#include "build_release/build_pipeline.h"
#include "build_release/duckdb_session.h"
#include "build_release/match_inputs.h"
#include "build_release/output_folder.h"
#include "build_release/quality_gate.h"
#include "compare_with_truth/truth_comparison.h"
#include "published_release/decision_engine.h"
#include "published_release/release_writer.h"
#include "shared/match_record.h"
#include "shared/match_simulation.h"
#include "shared/sample_release.h"
#include "support/data_service_double.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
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

// The entries of `folder` whose names start with `prefix`.
std::vector<std::string> entries_starting(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
    return names;
}

// The report's pictures are drawn with Qt's painter: the in-process builds need the application.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_build_release";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QGuiApplication> application_;
};
[[maybe_unused]] const auto* const qt_application = ::testing::AddGlobalTestEnvironment(new QtApplication);

class BuildRelease : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        lanzhou::release::write_files(folder_->path() / "catalogue",
                                      lanzhou::release::sample::build_sample_release({}));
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
    // Matches `first` .. `first + count - 1` as the lines of a JSON Lines file.
    static void write_lines(const fs::path& file, long long first, int count) {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        for (long long id = first; id < first + count; ++id) out << match(id).dump() << "\n";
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

// The catalogue comes from a data service here (a folder in the other tests). Pairs need far
// more games than a test can draw, so the players of one champion all take augment A, then B
// when their team goes on to win and C when it loses (a pair far beyond what A and B predict
// apart, as the held-out games show too), and buy items X, Y and Z.
TEST_F(BuildRelease, SimulatedMatchesBecomeAReleaseTheEngineAccepts) {
    const long long champion = truth_->champions[0], a = truth_->augments[0], b = truth_->augments[1],
                    c = truth_->augments[2];
    const long long x = truth_->items[0], y = truth_->items[1], z = truth_->items[2];
    {
        lanzhou::simulation::Rng rng(7);
        lanzhou::simulation::MatchWriter writer(dir.path() / "archive", true);
        for (long long id = 7'000'000'001; id < 7'000'003'001; ++id) {
            Json drawn = lanzhou::simulation::draw_match(*truth_, rng, id);
            for (Json& player : drawn["participants"]) {
                if (player["championId"] != champion) continue;
                Json& stats = player["stats"];
                const long long second = stats["win"].get<bool>() ? b : c;
                for (int k = 1; k <= 6; ++k)
                    stats["playerAugment" + std::to_string(k)] = k == 1 ? a : k == 2 ? second : 0;
                for (int k = 0; k <= 6; ++k)
                    stats["item" + std::to_string(k)] = k == 0 ? x : k == 1 ? y : k == 2 ? z : 0;
            }
            writer.write(drawn);
        }
        writer.finish();
    }
    const lanzhou::testing::DataServiceDouble catalogue_service(served_files(catalogue()));
    const CommandResult result = run_command(
        shell_quote(LANZHOU_BIN_DIR "/build_release") + " --catalogue " + shell_quote(catalogue_service.base_url()) +
        " --out " + shell_quote(out().string()) + " " + shell_quote((dir.path() / "archive").string()));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("已发布 build-15.24：3000 场对局，", 0), 0u) << result.out;
    EXPECT_NE(result.err.find("] 计算后验胜率"), std::string::npos) << result.err;  // the progress lines
    EXPECT_EQ(entries_starting(out(), ".build-"), std::vector<std::string>{});      // the scratch is gone
    const Json report = Json::parse(read_file(out() / "reports" / "build-15.24.json"));
    EXPECT_EQ(report["quality_passed"], true);
    EXPECT_EQ(report["quality_failures"], Json::array());
    // The pictures beside the report, and the held-out players' augments they are drawn from.
    EXPECT_EQ(report["pictures"], Json::array({"build-15.24-win-rates.png", "build-15.24-calibration.png"}));
    for (const auto& picture : report["pictures"])
        EXPECT_EQ(read_file(out() / "reports" / picture.get<std::string>()).substr(1, 3), "PNG");
    long long held_out = 0;
    for (const auto& bin : report["calibration_held_out"]) held_out += bin["players"].get<long long>();
    // A tenth of 30,000 players, each with their augments; the line through them is reported too.
    EXPECT_GT(held_out, 2400);
    EXPECT_EQ(report["calibration_line_held_out"]["predictions"], held_out);
    EXPECT_TRUE(report["calibration_line_held_out"]["slope"].is_number());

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

    // Every kind of row, in pick order, and sets of items made of them.
    const auto payload = engine.release().read_release_json("champions/" + std::to_string(champion) + ".json.gz");
    ASSERT_EQ((*payload)["pair_adjustments_any"].size(), 2u);  // A-B and A-C
    const Json& pair = (*payload)["pair_adjustments_any"][0];
    EXPECT_EQ(pair["prior_augment_id"], a);
    EXPECT_EQ(pair["candidate_augment_id"], b);
    EXPECT_GT(pair["context_delta_log_odds"].get<double>(), 0.0);
    EXPECT_LT((*payload)["pair_adjustments_any"][1]["context_delta_log_odds"].get<double>(), 0.0);
    // Every sd is a win rate's, and a pair row never raises its candidate's: the engine takes the
    // larger of the two, and a candidate must not rank lower for what its pair row adds.
    int sds_compared = 0;
    for (const Json& row : (*payload)["augments_any"]) {
        if (row["augment_id"] != b) continue;
        EXPECT_LE(pair["posterior_sd"].get<double>(), row["posterior_sd"].get<double>());
        ++sds_compared;
    }
    for (const Json& row : (*payload)["items"]) {
        for (const Json& link : (*payload)["augment_items"][std::to_string(a)]) {
            if (link["item_id"] != row["item_id"]) continue;
            EXPECT_LE(link["posterior_sd"].get<double>(), row["posterior_sd"].get<double>());
            ++sds_compared;
        }
    }
    EXPECT_EQ(sds_compared, 4);                      // B's row, and X, Y, Z with A
    EXPECT_EQ((*payload)["item_pairs"].size(), 3u);  // X-Y, X-Z, Y-Z
    ASSERT_TRUE((*payload)["augment_items"].contains(std::to_string(a)));
    EXPECT_EQ((*payload)["augment_items"][std::to_string(a)].size(), 3u);
    const auto sets = engine.recommend_item_sets(champion, {a}, 3);
    EXPECT_EQ(sets.status, "ranked");
    ASSERT_FALSE(sets.base_sets.empty());

    // Against the truth on offers the release never saw: at 3,000 matches the champions are
    // ranked well and the cards chosen give up less than random ones (the best card comes first
    // barely more often than by chance yet; the table at larger sizes is in the docs).
    const CommandResult compared = run_command(shell_quote(LANZHOU_BIN_DIR "/compare_with_truth") + " --catalogue " +
                                               shell_quote(catalogue().string()) +
                                               " --seed 11 --offers 1000 --release " + shell_quote(out().string()));
    ASSERT_EQ(compared.status, 0) << compared.err;
    const Json comparison = Json::parse(compared.out);
    EXPECT_EQ(comparison["offers"], 1000);
    EXPECT_GT(comparison["champion_rank_correlation"].get<double>(), 0.5);
    EXPECT_GT(comparison["best_card_first"].get<double>(), 0.0);
    EXPECT_LT(comparison["mean_regret_log_odds"].get<double>(),
              comparison["random_mean_regret_log_odds"].get<double>());
    EXPECT_EQ(comparison["calibration"]["held_out_players"].get<double>(), static_cast<double>(held_out));
}

TEST(TruthComparison, SpearmanRanksWithTiesAndRefusesTooLittle) {
    struct Case {
        std::vector<double> a, b;
        double expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {10, 20, 30, 40}, 1.0},
        {{1, 2, 3, 4}, {4, 1, 0, -5}, -1.0},
        {{1, 1, 2}, {1, 2, 3}, std::sqrt(3.0) / 2},  // tied values share the mean rank
        {{5, 5, 5}, {1, 2, 3}, 0.0},                 // nothing to rank
        {{1, 2}, {1, 2}, 0.0},                       // too few
        {{1, 2, 3}, {1, 2}, 0.0},                    // lengths differ
    };
    for (const Case& c : cases) EXPECT_NEAR(lanzhou::simulation::spearman(c.a, c.b), c.expected, 1e-12);
}

// Duplicates count once, a game whose copies disagree is left out and listed, other queues and patches and a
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
    for (const auto& entry : fs::directory_iterator(dir.path() / "archive")) {
        if (entry.path().filename() == "broken.jsonl") continue;
        std::string line;
        std::getline(std::ifstream(entry.path()), line);
        std::ofstream(entry.path(), std::ios::app) << line << "\n";  // the same game twice in one file
        break;
    }

    const CommandResult result = build(shell_quote(a.string()) + " " + shell_quote(b.string()) + " " +
                                       shell_quote((dir.path() / "archive").string()));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("LCU_106.json：不是有效的 JSON"), std::string::npos) << result.err;
    const Json report = Json::parse(read_file(out() / "reports" / "build-15.24.json"));
    EXPECT_EQ(report["matches_kept"], 402);  // 102's copies disagree: neither is taken
    EXPECT_EQ(report["players"], 4020);      // one copy's players, never two
    EXPECT_EQ(report["duplicate_copies"], 2);
    EXPECT_EQ(report["conflicting_copies"], 2);
    EXPECT_EQ(report["conflicting_games"], Json::parse(R"([{"platform": "HN1", "game_id": 102}])"));
    EXPECT_EQ(report["other_queue"], 1);
    EXPECT_EQ(report["other_patch"], 1);
    EXPECT_EQ(report["unreadable_records"], 2);
    ASSERT_EQ(report["skipped_files"].size(), 1u);
    EXPECT_EQ(fs::path(report["skipped_files"][0]["file"].get<std::string>()).filename(), "LCU_106.json");
}

// A release is a catalogue however its item rows are written (the `item` object alone, or no
// item at all); what the catalogue marks as no finished item (a component, a trinket) and the
// trinket slot never reach the statistics; a built release lists every champion it knew, so
// the next build starts from all of them.
TEST_F(BuildRelease, AnyValidReleaseIsACatalogueThatNeverShrinks) {
    using lanzhou::release::Json;
    const long long trinket = truth_->items[0], component = truth_->items[1];
    auto files = served_files(catalogue());
    const std::string folder =
        "releases/" + Json::parse(files.at("current.json"))["artifact_version"].get<std::string>() + "/";
    Json items = Json::parse(lanzhou::release::gunzip(files.at(folder + "items/index.json.gz")));
    for (Json& row : items["values"]) {
        Json item = row["item"];
        if (item["id"] == trinket) item["tags"] = Json::array({"Trinket"});
        if (item["id"] == component) item["into"] = Json::array({truth_->items[2]});
        row = Json{{"item", item}};
    }
    items["values"].push_back(Json{{"note", "a row that names no item"}});
    files[folder + "items/index.json.gz"] = lanzhou::release::gzip(items.dump());
    Json manifest = Json::parse(files.at(folder + "manifest.json"));
    manifest["files"]["items/index.json.gz"] =
        Json{{"bytes", files[folder + "items/index.json.gz"].size()},
             {"sha256", lanzhou::release::sha256_hex(files[folder + "items/index.json.gz"])}};
    files[folder + "manifest.json"] = manifest.dump(2);
    const fs::path custom = dir.path() / "custom";
    lanzhou::release::write_files(custom, files);

    // Every player buys the component and carries the trinket in the trinket slot.
    {
        lanzhou::simulation::Rng rng(5);
        lanzhou::simulation::MatchWriter writer(dir.path() / "archive", true);
        for (long long id = 7'400'000'001; id < 7'400'000'801; ++id) {
            Json drawn = lanzhou::simulation::draw_match(*truth_, rng, id);
            for (Json& player : drawn["participants"]) {
                player["stats"]["item5"] = component;
                player["stats"]["item6"] = trinket;
            }
            writer.write(drawn);
        }
        writer.finish();
    }
    const auto build_from = [&](const std::string& source, const fs::path& out) {
        lanzhou::builder::BuildOptions options;
        options.catalogue = source;
        options.out = out;
        options.inputs = {dir.path() / "archive"};
        options.sql_dir = LANZHOU_BUILD_RELEASE_SQL_DIR;
        options.thresholds.min_champion_games = 1;
        return lanzhou::builder::build_release(options);
    };
    const auto first = build_from(custom.string(), dir.path() / "first");
    ASSERT_EQ(first.result, lanzhou::builder::BuildOutcome::Result::published);
    EXPECT_EQ(first.report["unknown_ids"]["items"], 0);
    lanzhou::testing::DataServiceDouble service(served_files(dir.path() / "first"));
    lanzhou::release::PublishedDecisionEngine engine(service.base_url());
    std::size_t listed = 0;
    for (long long champion : engine.available_champion_ids()) {
        const auto payload = engine.release().read_release_json("champions/" + std::to_string(champion) + ".json.gz");
        for (const Json& row : (*payload)["items"]) {
            ++listed;
            EXPECT_NE(row["item_id"], trinket);
            EXPECT_NE(row["item_id"], component);
        }
    }
    EXPECT_GT(listed, 0u);

    // 800 matches leave most champions short of games; the next build still knows them all.
    const auto second = build_from(service.base_url(), dir.path() / "second");
    ASSERT_EQ(second.result, lanzhou::builder::BuildOutcome::Result::published);
    EXPECT_EQ(second.report["unknown_ids"]["champions"], 0);
    lanzhou::testing::DataServiceDouble second_service(served_files(dir.path() / "second"));
    lanzhou::release::PublishedRelease reader(second_service.base_url());
    EXPECT_EQ((*reader.read_release_json("champions/catalog.json.gz"))["values"].size(), truth_->champions.size());

    // A catalogue entry without an id is named by its file and field, not by the parser.
    Json augments = Json::parse(lanzhou::release::gunzip(files.at(folder + "augments/catalog.json.gz")));
    augments["values"][0].erase("id");
    files[folder + "augments/catalog.json.gz"] = lanzhou::release::gzip(augments.dump());
    manifest["files"]["augments/catalog.json.gz"] =
        Json{{"bytes", files[folder + "augments/catalog.json.gz"].size()},
             {"sha256", lanzhou::release::sha256_hex(files[folder + "augments/catalog.json.gz"])}};
    files[folder + "manifest.json"] = manifest.dump(2);
    const fs::path broken = dir.path() / "broken";
    lanzhou::release::write_files(broken, files);
    try {
        build_from(broken.string(), dir.path() / "third");
        ADD_FAILURE() << "a catalogue entry without an id was taken";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "目录文件 augments/catalog.json.gz 的条目缺少有效的 id");
    }
}

// Only plausible games count, each record left out under one reason; a game is its platform
// and its id.
TEST_F(BuildRelease, ImplausibleRecordsAreCountedByReason) {
    struct Case {
        const char* reason;
        std::function<void(Json&)> spoil;
    };
    const Case cases[] = {
        {"bad_game_id", [](Json& m) { m["gameId"] = -5; }},
        {"bad_game_id", [](Json& m) { m["gameId"] = std::to_string(m["gameId"].get<long long>()); }},
        {"bad_champion_id", [](Json& m) { m["participants"][4]["championId"] = 103.5; }},
        {"bad_champion_id",
         [](Json& m) {
             m["participants"][5]["championId"] = std::to_string(m["participants"][5]["championId"].get<long long>());
         }},
        {"not_ten_players", [](Json& m) { m["participants"].push_back(m["participants"][0]); }},
        {"not_ten_players", [](Json& m) { m["participants"].erase(9); }},
        {"bad_champion_id", [](Json& m) { m["participants"][3]["championId"] = 0; }},
        {"missing_team_or_result", [](Json& m) { m["participants"][2]["stats"].erase("win"); }},
        {"missing_team_or_result", [](Json& m) { m["participants"][2]["stats"]["win"] = "yes"; }},
        {"missing_team_or_result", [](Json& m) { m["participants"][7].erase("teamId"); }},
        {"not_two_teams_of_five",
         [](Json& m) {
             m["participants"][0]["teamId"] = m["participants"][9]["teamId"];
             m["participants"][0]["stats"]["win"] = m["participants"][9]["stats"]["win"];
         }},
        {"not_one_winning_team",
         [](Json& m) {
             for (Json& p : m["participants"]) p["stats"]["win"] = true;
         }},
        {"not_one_winning_team",
         [](Json& m) { m["participants"][0]["stats"]["win"] = !m["participants"][0]["stats"]["win"].get<bool>(); }},
    };
    const fs::path exported = dir.path() / "exported";
    long long id = 7'500'000'001;
    for (const Case& c : cases) {
        Json spoiled = match(id);
        c.spoil(spoiled);
        lanzhou::lcu::write_json(exported / ("LCU_" + std::to_string(id++) + ".json"), spoiled);
    }
    // The same game id on another platform is another game.
    Json elsewhere = match(id - 1);
    elsewhere["platformId"] = "KR";
    lanzhou::lcu::write_json(exported / ("LCU_KR_" + std::to_string(id - 1) + ".json"), elsewhere);
    draw_shard(dir.path() / "archive", 300, 7'500'001'001);

    const CommandResult result =
        build(shell_quote(exported.string()) + " " + shell_quote((dir.path() / "archive").string()));
    ASSERT_EQ(result.status, 0) << result.err;
    const Json report = Json::parse(read_file(out() / "reports" / "build-15.24.json"));
    std::map<std::string, long long> expected;
    for (const Case& c : cases) ++expected[c.reason];
    for (const auto& [reason, count] : expected) EXPECT_EQ(report["implausible_records"][reason], count) << reason;
    EXPECT_EQ(report["matches_kept"], 301);
    EXPECT_EQ(report["records_read"], 314);
    // How it was made: the inputs, the engine, the SQL, the contract and the model.
    const Json& provenance = report["provenance"];
    EXPECT_EQ(provenance["inputs"].size(), 2u);
    EXPECT_EQ(provenance["inputs_sha256"].get<std::string>().size(), 64u);  // of the lines read
    EXPECT_EQ(provenance["shard"], "0/1");
    EXPECT_EQ(provenance["duckdb_version"].get<std::string>().rfind("v1.", 0), 0u);
    EXPECT_EQ(provenance["sql_sha256"].get<std::string>().size(), 64u);
    EXPECT_TRUE(provenance["contract_parameters"].contains("uncertainty_penalty_sd"));
    EXPECT_EQ(provenance["model_version"], "beta-binomial-build-2");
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
    // ... and says so before reading any input (here one that is missing).
    const CommandResult early = build(shell_quote((dir.path() / "missing").string()) + " --patch 15.24");
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.err.find("发布目录已存在"), std::string::npos) << early.err;

    EXPECT_EQ(build("").status, 2);
    for (const char* bad : {"--min-matches -1 ", "--min-matches 1e3 ", "--min-champion-games x "}) {
        const CommandResult refused = build(bad + input);
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("需要一个非负整数"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(build(shell_quote((dir.path() / "missing").string())).status, 1);

    // Too few games for the thresholds: nothing published, status 3, the report says why.
    const CommandResult thin = build("--artifact-version thin --min-matches 1000 " + input);
    EXPECT_EQ(thin.status, 3) << thin.err;
    EXPECT_NE(thin.err.find("对局太少：300 场，至少需要 1000 场"), std::string::npos) << thin.err;
    EXPECT_EQ(read_file(out() / "current.json"), current);
    EXPECT_FALSE(fs::exists(out() / "releases" / "thin"));
    const Json report = Json::parse(read_file(out() / "reports" / "thin.json"));
    EXPECT_EQ(report["quality_passed"], false);
    // A champion below --min-champion-games is left out, so its data never misleads.
    ASSERT_EQ(build("--artifact-version few --min-champion-games 25 " + input).status, 0);
    const Json few = Json::parse(read_file(out() / "reports" / "few.json"));
    EXPECT_GT(few["champions_with_too_few_games"].get<long long>(), 0);
    lanzhou::testing::DataServiceDouble service(served_files(out()));
    lanzhou::release::PublishedDecisionEngine engine(service.base_url());
    for (const auto& row : engine.release().read_release_json("champions/index.json.gz")->at("values"))
        EXPECT_GE(row["baseline"]["games"].get<long long>(), 25);
}

// The values the gate refuses: a probability outside [0, 1] or not a number, log-odds not a number.
TEST(ReleaseQuality, ImproperValuesAreNamedWithTheirPath) {
    const Json document = Json::parse(R"({"values": [
        {"posterior_win_rate": 0.5, "posterior_sd": 0.01, "raw_win_rate": 1.0, "context_delta_log_odds": -3.5},
        {"posterior_win_rate": 1.2, "posterior_sd": -0.1, "expected_win_rate": null, "synergy_delta_log_odds": "x"},
        {"games": 1e300, "items": [{"posterior_win_rate": 0}]}]})");
    EXPECT_EQ(lanzhou::builder::improper_values(document, "doc"),
              (std::vector<std::string>{"doc.values[1].posterior_win_rate = 1.200000，不在 [0, 1] 内",
                                        "doc.values[1].posterior_sd = -0.100000，不在 [0, 1] 内",
                                        "doc.values[1].expected_win_rate 不是数值",
                                        "doc.values[1].synergy_delta_log_odds 不是数值"}));
}

// A cell read by name gives its value, or an error naming the query and the column when the SQL
// hands over a NULL, another type or no such column: never a bare number parse of "".
TEST(DuckdbSession, CellsAreReadByNameAndTypeOrNamedInTheError) {
    lanzhou::builder::DuckdbSession db({});
    const auto rows = db.query("champion_posteriors",
                               "SELECT 7 AS champion_id, 120::HUGEINT AS games, "
                               "0.5 :: DOUBLE AS posterior_sd, NULL::DOUBLE AS slope, "
                               "NULL::BIGINT AS wins, 'x' AS patch");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("champion_id"), 7);
    EXPECT_EQ(rows[0].integer("games"), 120);
    EXPECT_EQ(rows[0].real("posterior_sd"), 0.5);
    EXPECT_EQ(rows[0].optional_real("slope"), std::nullopt);
    EXPECT_EQ(rows[0].text("patch"), "x");
    const std::vector<std::pair<std::function<void()>, std::string>> faults = {
        {[&] { rows[0].integer("wins"); }, "column wins: NULL where an integer is read"},
        {[&] { rows[0].real("slope"); }, "column slope: NULL where a real number is read"},
        {[&] { rows[0].integer("posterior_sd"); }, "column posterior_sd: a real number where an integer is read"},
        {[&] { rows[0].real("games"); }, "column games: an integer where a real number is read"},
        {[&] { rows[0].optional_real("patch"); }, "column patch: text where a real number is read"},
        {[&] { rows[0].text("champion_id"); }, "column champion_id: an integer where text is read"},
        {[&] { rows[0].integer("augment_id"); }, "has no column augment_id"},
    };
    for (const auto& [read, message] : faults) {
        try {
            read();
            ADD_FAILURE() << "no error for: " << message;
        } catch (const lanzhou::builder::BuildError& error) {
            EXPECT_NE(std::string(error.what()).find("query champion_posteriors"), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// Shards by a hash of gameId, each summed apart and then merged, give the release of one build
// byte for byte, including a game exported twice into two different archives. The pipeline runs
// in-process here.
TEST_F(BuildRelease, FourShardsMergedGiveTheBytesOfOneBuild) {
    using lanzhou::builder::BuildOptions;
    using lanzhou::builder::BuildOutcome;
    draw_shard(dir.path() / "a", 1500, 7'300'000'001);
    draw_shard(dir.path() / "b", 1500, 7'300'001'501);
    lanzhou::lcu::write_json(dir.path() / "c" / "LCU_7300000001.json", match(7'300'000'001));  // also in a
    BuildOptions base;
    base.inputs = {dir.path() / "a", dir.path() / "b", dir.path() / "c"};
    base.patch = "15.24";
    base.sql_dir = LANZHOU_BUILD_RELEASE_SQL_DIR;
    const fs::path whole = dir.path() / "whole", merged = dir.path() / "merged";

    BuildOptions one_build = base;
    one_build.catalogue = catalogue().string();
    one_build.out = whole;
    one_build.artifact_version = "r1";
    ASSERT_EQ(lanzhou::builder::build_release(one_build).result, BuildOutcome::Result::published);

    BuildOptions merge = one_build;
    merge.out = merged;
    merge.inputs.clear();
    merge.from_partials = true;
    merge.patch.clear();  // the shards' own
    for (int k = 0; k < 4; ++k) {
        BuildOptions shard = base;
        shard.partials = dir.path() / ("part" + std::to_string(k));
        shard.shard_index = k;
        shard.shard_count = 4;
        const BuildOutcome partial = lanzhou::builder::build_release(shard);
        ASSERT_EQ(partial.result, BuildOutcome::Result::partials_written);
        EXPECT_EQ(entries_starting(*shard.partials, ".build-"), std::vector<std::string>{});
        merge.inputs.push_back(*shard.partials);
    }
    const BuildOutcome merged_outcome = lanzhou::builder::build_release(merge);
    ASSERT_EQ(merged_outcome.result, BuildOutcome::Result::published);
    EXPECT_EQ(merged_outcome.patch, "15.24");
    EXPECT_EQ(merged_outcome.matches, 3000);

    auto one = served_files(whole), four = served_files(merged);
    const Json one_report = Json::parse(one.at("reports/r1.json")),
               four_report = Json::parse(four.at("reports/r1.json"));
    EXPECT_EQ(four_report, merged_outcome.report);
    std::erase_if(one, [](const auto& file) { return file.first.rfind("reports/", 0) == 0; });
    std::erase_if(four, [](const auto& file) { return file.first.rfind("reports/", 0) == 0; });
    EXPECT_EQ(one.size(), four.size());
    for (const auto& [path, bytes] : one) EXPECT_TRUE(four.count(path) && four.at(path) == bytes) << path;
    for (const char* count : {"matches_kept", "players", "duplicate_copies", "records_read", "champions"})
        EXPECT_EQ(one_report[count], four_report[count]) << count;
    EXPECT_EQ(four_report["duplicate_copies"], 1);

    // Shards given twice, missing, of another count or of other inputs are refused by name.
    BuildOptions other = base;
    other.inputs = {dir.path() / "a"};
    other.partials = dir.path() / "other1";
    other.shard_index = 1;
    other.shard_count = 4;
    ASSERT_EQ(lanzhou::builder::build_release(other).result, BuildOutcome::Result::partials_written);
    other.partials = dir.path() / "half0";
    other.inputs = base.inputs;
    other.shard_index = 0;
    other.shard_count = 2;
    ASSERT_EQ(lanzhou::builder::build_release(other).result, BuildOutcome::Result::partials_written);
    const auto part = [&](const char* name) { return dir.path() / name; };
    struct WrongMerge {
        std::vector<fs::path> shards;
        std::string message;
    };
    const WrongMerge wrong[] = {
        {{part("part0"), part("part0"), part("part2"), part("part3")}, "第 0/4 份分片重复"},
        {{part("part0"), part("part1"), part("part2")}, "缺少分片：3/4"},
        {{part("part0"), part("other1"), part("part2"), part("part3")}, "分片来自不同的输入"},
        {{part("half0"), part("part1"), part("part2"), part("part3")}, "分片的份数不同"},
    };
    for (const WrongMerge& w : wrong) {
        BuildOptions refused = merge;
        refused.out = dir.path() / "refused";
        refused.inputs = w.shards;
        try {
            lanzhou::builder::build_release(refused);
            ADD_FAILURE() << "merged: " << w.message;
        } catch (const lanzhou::builder::BuildError& error) {
            EXPECT_NE(std::string(error.what()).find(w.message), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(dir.path() / "refused" / "current.json"));
    }

    // Options that do not go together are refused before anything is read or written; the
    // program says so as a usage error.
    BuildOptions unpatched = base;
    unpatched.patch.clear();
    unpatched.partials = dir.path() / "p";
    unpatched.shard_count = 4;
    EXPECT_THROW(lanzhou::builder::build_release(unpatched), lanzhou::builder::OptionsError);
    EXPECT_FALSE(fs::exists(dir.path() / "p"));
    EXPECT_EQ(run_command(shell_quote(LANZHOU_BIN_DIR "/build_release") + " --partials " +
                          shell_quote((dir.path() / "p").string()) + " --shard 0/4 " +
                          shell_quote((dir.path() / "a").string()))
                  .status,
              2);
}

// One output folder, one build at a time: a second build stops at once while the first holds
// the folder; a build's scratch goes whether it publishes, fails its check or fails; what a
// killed build left is removed at the next start.
TEST_F(BuildRelease, OneBuildAtATimeAndNothingLeftBehind) {
    draw_shard(dir.path() / "archive", 300, 7'400'000'001);
    const std::string input = shell_quote((dir.path() / "archive").string());
    fs::create_directories(out());
    {
        const int held = ::open((out() / lanzhou::builder::BUILD_LOCK_FILE).c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        const CommandResult second = build(input);
        ::close(held);
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.err.find("另一个构建正在使用输出目录"), std::string::npos) << second.err;
        EXPECT_FALSE(fs::exists(out() / "current.json"));
    }

    // Left by killed builds: scratch folders (of this version and the one before), a staged
    // release, a temporary current.json and report.
    for (const char* folder : {".build-Ab12cd", ".build", "releases/r0.staging~.4242.0.tmp/champions"})
        fs::create_directories(out() / folder);
    fs::create_directories(out() / "reports");
    for (const char* file : {".build/exported.jsonl", "current.json.4242.0.tmp", "reports/r0.json.4242.1.tmp"})
        std::ofstream(out() / file) << "{}";
    const CommandResult published = build("--artifact-version r1 " + input);
    ASSERT_EQ(published.status, 0) << published.err;
    EXPECT_NE(published.err.find("删除中断的构建留下的"), std::string::npos) << published.err;
    EXPECT_EQ(entries_starting(out(), ".build"), std::vector<std::string>{".build.lock"});
    EXPECT_EQ(entries_starting(out(), "current.json"), std::vector<std::string>{"current.json"});
    EXPECT_EQ(entries_starting(out() / "releases", "r"), std::vector<std::string>{"r1"});
    EXPECT_EQ(entries_starting(out() / "reports", "r0"), std::vector<std::string>{});

    // A failed check (status 3) and a failure (no catalogue, status 1) take their scratch along.
    EXPECT_EQ(build("--artifact-version r2 --min-matches 100000 " + input).status, 3);
    const CommandResult failed = run_command(shell_quote(LANZHOU_BIN_DIR "/build_release") + " --catalogue " +
                                             shell_quote((dir.path() / "nothing").string()) + " --out " +
                                             shell_quote(out().string()) + " " + input);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(entries_starting(out(), ".build"), std::vector<std::string>{".build.lock"});
}

// What the build writes stays inside --out: links planted there are replaced, never followed;
// a releases/ that is a link and an artifact version that is a path are refused; a name that is
// not UTF-8 is written readable, and the report exists before current.json names the release.
TEST_F(BuildRelease, PublicationStaysInsideTheOutputFolder) {
    draw_shard(dir.path() / "archive", 300, 7'500'000'001);
    const fs::path odd = dir.path() / "odd";
    fs::create_directories(odd);
    std::ofstream(odd / "LCU_\xff\xfe.json") << "{";  // not UTF-8, and not JSON
    const std::string input = shell_quote((dir.path() / "archive").string()) + " " + shell_quote(odd.string());
    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_directories(out() / "reports");
    for (const char* name : {"r1.json", "r1-win-rates.png", "r1-calibration.png"})
        fs::create_symlink(victim, out() / "reports" / name);
    fs::create_symlink(victim, out() / "current.json");

    const CommandResult published = build("--artifact-version r1 " + input);
    ASSERT_EQ(published.status, 0) << published.err;
    EXPECT_EQ(read_file(victim), "keep");
    for (const char* name : {"current.json", "reports/r1.json", "reports/r1-win-rates.png"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out() / name))) << name;
    const Json report = Json::parse(read_file(out() / "reports" / "r1.json"));
    ASSERT_EQ(report["skipped_files"].size(), 1u);
    EXPECT_EQ(fs::path(report["skipped_files"][0]["file"].get<std::string>()).filename(), "LCU_\uFFFD\uFFFD.json");

    const std::string current = read_file(out() / "current.json");
    for (const char* bad : {"../../x", "x/..", ".", "..", "a b", "r/1"}) {
        const CommandResult refused = build("--artifact-version " + shell_quote(bad) + " " + input);
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("--artifact-version"), std::string::npos) << refused.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    EXPECT_EQ(build("--patch ../1 " + input).status, 2);

    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::rename(out() / "releases", dir.path() / "moved");
    fs::create_symlink(elsewhere, out() / "releases");
    const CommandResult linked = build("--artifact-version r2 " + input);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("发布文件夹是符号链接"), std::string::npos) << linked.err;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(read_file(out() / "current.json"), current);
}

// Every entry that cannot be read is skipped and named, and the rest is built: names that are
// patterns to DuckDB or not UTF-8, link loops, links out of the folder, lines over the bounds,
// entries that are not files. The report never quotes what it could not parse.
TEST_F(BuildRelease, HostileEntriesAreSkippedByNameAndTheRestIsBuilt) {
    const fs::path in = dir.path() / "in", outside = dir.path() / "outside";
    fs::create_directories(in);
    fs::create_directories(outside);
    write_lines(in / "m[1].jsonl", 7'600'000'001, 150);
    write_lines(in / "m1.jsonl", 7'600'001'001, 150);
    write_lines(in / "\xff.jsonl", 7'600'002'001, 100);
    write_lines(in / "long.jsonl", 7'600'003'001, 1);
    std::ofstream(in / "long.jsonl", std::ios::app)
        << "{\"gameId\": 5, \"pad\": \"" << std::string(lanzhou::builder::MAX_MATCH_LINE_BYTES, 'x') << "\"}\n";
    write_lines(in / "long.jsonl", 7'600'003'002, 1);
    {
        std::ofstream many(in / "many.jsonl");
        many << R"({"gameId": 6, "queueId": 2400, "gameVersion": "15.24.1", "participants": [)";
        for (int i = 0; i < 5000; ++i) many << (i ? ",{}" : "{}");
        many << "]}\n";
    }
    fs::create_symlink("loop.jsonl", in / "loop.jsonl");
    write_lines(outside / "secret.jsonl", 7'600'004'001, 50);
    fs::create_symlink(outside / "secret.jsonl", in / "linked.jsonl");
    std::ofstream(outside / "secret.txt") << "\"hunter2-outside\n";
    fs::create_symlink(outside / "secret.txt", in / "LCU_7.json");
    std::ofstream(in / "LCU_8.json") << "\"hunter3-inside\n";
    fs::create_directories(in / "folder.jsonl");
    ASSERT_EQ(::mkfifo((in / "fifo.jsonl").c_str(), 0600), 0);
    fs::create_symlink("argloop", dir.path() / "argloop");

    const CommandResult result = build(shell_quote(in.string()) + " " + shell_quote((dir.path() / "argloop").string()));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string report_text = read_file(out() / "reports" / "build-15.24.json");
    const Json report = Json::parse(report_text);
    EXPECT_EQ(report["matches_kept"], 402);  // every game of both m files, the odd name's and long's two
    std::map<std::string, std::string> skipped;
    for (const Json& entry : report["skipped_files"])
        skipped[fs::path(entry["file"].get<std::string>()).filename().string()] = entry["reason"];
    EXPECT_EQ(skipped.size(), 7u) << report["skipped_files"].dump();
    for (const char* name :
         {"loop.jsonl", "linked.jsonl", "LCU_7.json", "LCU_8.json", "folder.jsonl", "fifo.jsonl", "argloop"}) {
        EXPECT_TRUE(skipped.count(name)) << name;
        EXPECT_NE(result.err.find(name), std::string::npos) << name;
    }
    EXPECT_NE(skipped["linked.jsonl"].find("输入文件夹之外"), std::string::npos);
    EXPECT_EQ(report_text.find("hunter"), std::string::npos) << report_text;
    EXPECT_EQ(result.err.find("hunter"), std::string::npos) << result.err;
    EXPECT_EQ(
        report["dropped_lines"],
        (Json::array(
            {Json{{"file", (in / "long.jsonl").string()}, {"reason", "行超过 1048576 字节"}, {"lines", 1}},
             Json{{"file", (in / "many.jsonl").string()}, {"reason", "participants 超过 100 个"}, {"lines", 1}}})));
}

// The line check counts the participants of the top object only, by a name written plainly or
// with escapes, and finds strings and nesting where a parser would.
TEST(MatchInputs, LineFaultBoundsTheParticipantsByTheirCount) {
    using lanzhou::builder::line_fault;
    auto participants = [](const std::string& name, int count, const std::string& one) {
        std::string line = "{\"gameId\": 1, \"" + name + "\": [";
        for (int i = 0; i < count; ++i) line += (i ? "," : "") + one;
        return line + "], \"x\": 2}";
    };
    const std::string too_many = "participants 超过 100 个";
    struct Case {
        std::string line, fault;
    };
    const Case cases[] = {
        {participants("participants", 100, R"({"stats": [1, 2, 3], "name": "a,b]"})"), ""},
        {participants("participants", 101, "{}"), too_many},
        {participants("participants", 100, R"({"n": "q\",\"],[\\"})"), ""},  // escaped quotes, a trailing backslash
        {participants("participants", 101, R"({"n": "q\",\"],[\\"})"), too_many},
        {participants("\\u0070articipants", 101, "{}"), too_many},  // DuckDB reads the escaped name too
        {participants("teams", 5000, "{}"), ""},
        {"{\"a\": {\"participants\": [" + std::string(300, '1') + "]}}", ""},
        {"{\"a\": \"participants\", \"b\": [1,1,1]}", ""},
        {"[" + participants("participants", 101, "{}") + "]", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(line_fault(c.line), c.fault) << c.line.substr(0, 80);
    EXPECT_EQ(line_fault(std::string(lanzhou::builder::MAX_MATCH_LINE_BYTES + 1, ' ')), "行超过 1048576 字节");
}

}  // namespace
