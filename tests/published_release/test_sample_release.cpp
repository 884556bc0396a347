// The sample release of publish_release: deterministic, realistic in shape, and fully usable
// by the engine through a data service; lanzhou-cli prints the engine's records from it.
#include "published_release/engine_harness.h"
#include "published_release/json_values.h"
#include "shared/sample_release.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>

namespace lanzhou::testing {
namespace {

using release::sample::ReleaseFiles;

// Checks one generated release at three levels: its raw bytes and JSON documents, the engine
// reading it through a DataServiceDouble, and lanzhou-cli run as a separate process against the
// same kind of service. The release is built once for the suite and shared through a static
// pointer, and the tests only read it, so none depends on another having run. Document checks go
// through document(), while the engine and CLI tests hand the whole set of files to a service.
class SampleRelease : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the release is not rebuilt for each test;
    // TearDownTestSuite frees it after the last.
    static void SetUpTestSuite() { files_ = new ReleaseFiles(release::sample::build_sample_release()); }
    static void TearDownTestSuite() { delete files_; }
    // The path is relative to the release folder, and at() throws for a name the release lacks.
    // Only paths ending in .gz are unpacked before parsing. The result is returned by value, so
    // callers keep it in a variable before taking references into it.
    static Json document(const std::string& path) {
        const std::string& bytes = files_->at("releases/sample-20251215/" + path);
        return Json::parse(path.ends_with(".gz") ? release::gunzip(bytes) : bytes);
    }
    static ReleaseFiles* files_;
};
ReleaseFiles* SampleRelease::files_ = nullptr;

TEST_F(SampleRelease, SameSeedSameBytes) {
    // The shared copy came from a separate call with the same default options, so equality covers
    // each path and each byte.
    EXPECT_EQ(release::sample::build_sample_release(), *files_);
    release::sample::SampleOptions other;
    other.seed = 7;
    other.champions = 16;
    ReleaseFiles different = release::sample::build_sample_release(other);
    // The folder name follows the seed, so seed 7 is looked up under sample-7; at() would throw if
    // it did not.
    EXPECT_NE(different.at("releases/sample-7/champions/index.json.gz"),
              files_->at("releases/sample-20251215/champions/index.json.gz"));
}

TEST_F(SampleRelease, CataloguesHaveTheExpectedShape) {
    const Json champion_index = document("champions/index.json.gz");
    const Json& champions = champion_index["values"];
    EXPECT_GE(champions.size(), 160u);
    int low_data = 0;
    for (const Json& row : champions) {
        const Json& champion = row["champion"];
        EXPECT_FALSE(champion["name"].get<std::string>().empty());
        EXPECT_FALSE(champion["title"].get<std::string>().empty());
        const std::string alias = champion["alias"];
        // isalpha is undefined for negative char values, hence the cast to unsigned char.
        EXPECT_TRUE(std::all_of(alias.begin(), alias.end(),
                                [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }));
        EXPECT_TRUE(champion["icon"]["full"].get<std::string>().ends_with(".png"));
        // The comparison adds 1 or 0, so this counts champions with under 200 games; the release
        // must have at least one.
        low_data += row["baseline"]["games"].get<long long>() < 200;
    }
    EXPECT_GT(low_data, 0);

    const Json catalog = document("augments/catalog.json.gz");
    const Json& augments = catalog["values"];
    EXPECT_GE(augments.size(), 200u);
    std::set<std::string> rarities;
    std::set<long long> catalogue;
    int translated = 0;
    for (const Json& augment : augments) {
        rarities.insert(augment["rarity"].get<std::string>());
        catalogue.insert(augment["id"].get<long long>());
        translated += augment.contains("nameTRA");
        std::string icon = augment["icon"];
        // rfind with position 0 can match only at the start, so a result of 0 means the icon path
        // has this prefix.
        EXPECT_EQ(icon.rfind("/lol-game-data/assets/ux/cherry/augments/icons/", 0), 0u);
        EXPECT_TRUE(icon.ends_with("_small.png"));
        EXPECT_FALSE(augment["description"].get<std::string>().empty());
    }
    // Equality of sets demands that each of the three rarities occurs and that no other does.
    EXPECT_EQ(rarities, (std::set<std::string>{"kSilver", "kGold", "kPrismatic"}));
    EXPECT_GT(translated, 0);
    // Later tests pass 1996 as a chosen augment, so it has to stay in the catalogue.
    for (long long id : {1152, 1320, 1336, 1318, 1319, 1996}) EXPECT_TRUE(catalogue.count(id)) << id;

    std::set<long long> items;
    // Held in a variable because the loop walks a reference into it; a temporary could be gone
    // before the first pass.
    const Json item_index = document("items/index.json.gz");
    for (const Json& row : item_index["values"]) items.insert(row["item"]["id"].get<long long>());
    EXPECT_GE(items.size(), 120u);
    for (long long id : {3084, 6676, 3031, 3157, 3068, 6664, 3078, 6662, 3100, 3508})
        EXPECT_TRUE(items.count(id)) << id;

    // Some augments are seen nowhere; a champion misses some that the global index has.
    std::set<long long> global;
    const Json global_index = document("augments/index.json.gz");
    for (const Json& row : global_index["values_any"]) global.insert(row["augment_id"].get<long long>());
    EXPECT_LT(global.size(), catalogue.size());
    // The index row names the champion's own file, relative to the release folder as document()
    // expects.
    const Json first = document(champions[0]["file"].get<std::string>());
    std::set<long long> local;
    for (const Json& row : first["augments_any"]) local.insert(row["augment_id"].get<long long>());
    EXPECT_LT(local.size(), global.size());
    EXPECT_FALSE(first["pair_adjustments_any"].empty());
    EXPECT_FALSE(first["item_pairs"].empty());
    EXPECT_FALSE(first["augment_items"].empty());
}

TEST_F(SampleRelease, EveryChampionRanksThroughTheEngine) {
    DataServiceDouble service(*files_);
    release::PublishedDecisionEngine engine(service.base_url(), 5.0);
    auto ids = engine.available_champion_ids();
    auto champions = engine.recommend_champions(ids);
    // One candidate per id: champions with little data are still ranked, not dropped.
    EXPECT_EQ(champions.candidates.size(), ids.size());
    int low_data = 0, linked = 0;
    for (long long id : ids) {
        SCOPED_TRACE(id);
        auto ranking = engine.recommend_augments(id);
        // ASSERT stops the test here on a short list, so candidates[0] below exists.
        ASSERT_GE(ranking.candidates.size(), 250u);
        low_data += ranking.ranking_basis == "global_fallback_low_data";
        auto observed = engine.recommend_augments(id, {ranking.candidates[0].augment_id}, true);
        EXPECT_LE(observed.candidates.size(), ranking.candidates.size());
        std::vector<long long> chosen{1996, ranking.candidates[0].augment_id};
        auto sets = engine.recommend_item_sets(id, chosen);
        // A champion may come back without ranked sets. One that is ranked must have base sets,
        // while augment-linked sets need only turn up for at least one champion.
        if (sets.status == "ranked") {
            EXPECT_FALSE(sets.base_sets.empty());
            linked += !sets.augment_linked_sets.empty();
        }
    }
    EXPECT_GT(low_data, 0);
    EXPECT_GT(linked, 0);
}

std::pair<int, std::string> run_cli(const std::string& arguments) {
    // The shell splits the arguments, and 2>&1 folds error output into the one stream popen can
    // read, so messages can be checked as well.
    std::string command = std::string(LANZHOU_BIN_DIR) + "/lanzhou-cli " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    // Output is gathered in pieces until fread returns 0, so its length is not bound by the
    // buffer: 10000 bytes arrive as 4096, 4096 and 1808.
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    // pclose waits for the program and returns a wait status, from which WEXITSTATUS takes the
    // exit code.
    int status = pclose(pipe);
    return {WEXITSTATUS(status), output};
}

TEST_F(SampleRelease, CliPrintsTheRecordsAndReportsErrors) {
    DataServiceDouble service(*files_);
    // Starts with a space because it is appended directly to the other arguments.
    const std::string url = " --data-url " + service.base_url() + " --request-timeout 5";
    auto [status, output] = run_cli("bootstrap" + url);
    ASSERT_EQ(status, 0) << output;
    // With both streams merged, stray text on either one would make this parse throw.
    Json bootstrap = Json::parse(output);
    EXPECT_EQ(bootstrap["artifact_version"], "sample-20251215");
    EXPECT_EQ(bootstrap["data_url"], service.base_url());
    EXPECT_GE(bootstrap["champions"].size(), 160u);
    // Taken from the output, so the commands below ask for a champion the release really has.
    long long champion = bootstrap["champions"][0]["champion_id"];

    // Structured bindings cannot be declared again under the same names, so std::tie assigns the
    // new result to them.
    std::tie(status, output) =
        run_cli("rank-augments --champion " + std::to_string(champion) + " --chosen 1996 --observed-only" + url);
    ASSERT_EQ(status, 0) << output;
    Json ranking = Json::parse(output);
    // Pins the position as well as the presence of the key: decision must come first.
    EXPECT_EQ(ranking.begin().key(), "decision");
    EXPECT_EQ(ranking["prior_augments"][0]["id"], 1996);

    std::tie(status, output) = run_cli("item-sets --champion " + std::to_string(champion) + " --chosen 1996" + url);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(Json::parse(output)["decision"], "choose_item_sets");

    // A wrong command line is status 2, a request the engine or the service refuses status 1.
    const std::tuple<std::string, int, std::string> failures[] = {
        {"rank-augments" + url, 2, "缺少 --champion"},
        {"bootstrap --bogus", 2, "未知选项: --bogus"},
        {"rank-augments --champion 1 --chosen 5,5" + url, 1, "已选海克斯不能重复"},
        {"item-sets --champion 99999" + url, 1, "服务器发布版本没有英雄 99999"},
        {"item-sets --champion 1 --request-timeout 0 --data-url " + service.base_url(), 1, "请求超时必须大于 0"},
        {"bootstrap --data-url ftp://x", 1, "发布地址必须是 http 或 https URL"},
    };
    for (const auto& [arguments, expected_status, message] : failures) {
        std::tie(status, output) = run_cli(arguments);
        EXPECT_EQ(status, expected_status) << arguments;
        // The message may stand anywhere in the output; on a miss the command and all it printed
        // are shown. EXPECT lets the remaining rows run.
        EXPECT_NE(output.find(message), std::string::npos) << arguments << "\n" << output;
    }
}

}  // namespace
}  // namespace lanzhou::testing
