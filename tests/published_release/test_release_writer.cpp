// The release writer beside the reader: what it writes, the engine reads back as written, and a
// publication names a release only once every file of it is on disk.
#include "published_release/decision_engine.h"
#include "published_release/published_release.h"
#include "published_release/release_files.h"
#include "published_release/release_writer.h"
#include "support/data_service_double.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace lanzhou::release {
namespace {

namespace fs = std::filesystem;

// Takes one small set of statistics through release_documents and served_files, then checks the
// outcome in two ways: as JSON read back through the engine, and as files on disk. The first test
// serves the files from a DataServiceDouble. The other two work in a temporary folder and follow
// the order that publishing depends on: stage_release writes the release folder, and only then
// does make_current replace CURRENT_FILE, while publish does both in one call. Disk contents are
// compared byte for byte through read.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators copy whitespace too. A file that cannot be opened gives an empty
    // string, so a missing file shows up as a mismatch with the bytes expected.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Two champions (one with too few games), two known augments and two known items, and rows
// naming an augment (9) and an item (99) the catalogue lacks.
struct Fixture {
    ReleaseStatistics statistics;
    ReleaseCatalogue catalogue;
    Json contract{{"contract_version", SUPPORTED_CONTRACT_VERSION},
                  {"candidate_ranking",
                   {{"uncertainty_penalty_sd", 1.0}, {"interaction_cap_abs", 0.3}, {"min_champion_games", 100}}},
                  {"model", "beta_binomial_shrinkage"}};

    Fixture() {
        statistics.patch = "15.24";
        catalogue.champions = {{1, Json{{"id", 1}, {"name", "岚舟"}}}, {2, Json{{"id", 2}, {"name", "影炎"}}}};
        catalogue.augments = {{11, Json{{"id", 11}, {"name", "疾风之刃"}}},
                              {12, Json{{"id", 12}, {"name", "寒冰护盾"}}}};
        catalogue.items = {{21, Json{{"id", 21}, {"name", "破晓之刃"}}}, {22, Json{{"id", 22}, {"name", "霜脊法杖"}}}};
        ChampionStatistics strong;
        strong.champion_id = 1;
        // Rate holds games, wins, posterior win rate and its standard deviation, in that order, as
        // the expected baseline below shows.
        strong.baseline = Rate{500, 270, 0.54, 0.02};
        // Each row has its own fate: 11 with 50 games is kept as a local estimate, 12 with 10
        // games is kept but marked as resting on the prior, 9 is unknown, and the last row has
        // only 2 games.
        strong.augments = {{11, Rate{50, 30, 0.58, 0.05}},
                           {12, Rate{10, 4, 0.45, 0.1}},
                           {9, Rate{50, 20, 0.4, 0.05}},
                           {12, Rate{2, 1, 0.5, 0.2}}};
        strong.pairs = {{11, 12, 8, 0.05, 0.09}};
        // 22 stands before 21 so that a writer sorting by id would be noticed.
        strong.items = {
            {22, Rate{300, 160, 0.53, 0.03}}, {21, Rate{200, 100, 0.5, 0.03}}, {99, Rate{100, 50, 0.5, 0.05}}};
        // Here and in augment_items one row joins two known ids and the other has one unknown end,
        // which is enough to drop it.
        strong.item_pairs = {{21, 22, 40, 0.55, 0.52, 0.04}, {21, 99, 40, 0.5, 0.5, 0.04}};
        strong.augment_items = {{11, 21, 35, 0.2, 0.1}, {9, 21, 35, 0.2, 0.1}};
        ChampionStatistics thin;
        thin.champion_id = 2;
        thin.baseline = Rate{40, 20, 0.5, 0.08};
        // The catalogue knows champion 2, so it is the 40 games, under the limit of 100, that keep
        // it out of the release.
        statistics.champions = {strong, thin};
        statistics.global_augments = {{11, Rate{2500, 1300, 0.52, 0.01}}, {9, Rate{100, 50, 0.5, 0.05}}};
    }
};

TEST(ReleaseWriter, TheEngineReadsWhatWasWrittenAndNothingTheCatalogueLacks) {
    const Fixture fixture;
    const ReleaseDocuments documents = release_documents(fixture.statistics, fixture.catalogue, fixture.contract, 100);
    // One champion counts because the thin one is left out; the unknown 9 and 99 add nothing to
    // the two augments and two items.
    EXPECT_EQ(documents.catalogs,
              (Json{{"champions", 1}, {"champion_index_baselines", 1}, {"augments", 2}, {"items", 2}}));
    const Json shard = Json::parse(gunzip(documents.files.at(champion_file(1))));
    // ranking_score is the posterior rate less uncertainty_penalty_sd times the deviation: 0.54 -
    // 1.0 * 0.02 = 0.52. The raw rate is 270 / 500 = 0.54. The whole object is compared, so an
    // added or lost key fails too.
    EXPECT_EQ(shard["baseline"], (Json{{"champion_id", 1},
                                       {"posterior_win_rate", 0.54},
                                       {"posterior_sd", 0.02},
                                       {"ranking_score", 0.52},
                                       {"games", 500},
                                       {"raw_win_rate", 0.54},
                                       {"wins", 270},
                                       {"confidence", "medium"}}));
    // ASSERT ends the test on a wrong size, which keeps the indexing below within the array.
    ASSERT_EQ(shard["augments_any"].size(), 2u);  // 9 is unknown, the second 12 has too few games
    EXPECT_EQ(shard["augments_any"][0]["source"], "local");
    EXPECT_EQ(shard["augments_any"][1]["source"], "hierarchical_prior");
    EXPECT_EQ(shard["augments_any"][1]["confidence"], "none");
    EXPECT_EQ(shard["items"].size(), 2u);
    EXPECT_EQ(shard["items"][0]["item_id"], 22);  // in the order given
    EXPECT_EQ(shard["item_pairs"].size(), 1u);
    EXPECT_EQ(shard["augment_items"].size(), 1u);
    EXPECT_FALSE(documents.files.count(champion_file(2)));  // too few games
    const Json global = Json::parse(gunzip(documents.files.at(GLOBAL_AUGMENT_INDEX_FILE)));
    ASSERT_EQ(global["values_any"].size(), 1u);
    EXPECT_EQ(global["values_any"][0]["confidence"], "high");

    // The braces give the release name, the patch and the model version; the engine must report
    // the last two back.
    const ServedFiles files = served_files(documents, {"writer-1", "15.24", "test-model"});
    // Declared before the engine and so destroyed after it: the service is there for the engine's
    // whole life.
    const testing::DataServiceDouble service(files);
    PublishedDecisionEngine engine(service.base_url());
    EXPECT_EQ(engine.patch(), "15.24");
    EXPECT_EQ(engine.model_version(), "test-model");
    EXPECT_EQ(engine.champions().size(), 1u);
    EXPECT_EQ(engine.augments().size(), 2u);
    EXPECT_EQ(*engine.champion_payload(1), shard);
}

TEST(ReleaseWriter, PublicationStagesEveryFileThenReplacesCurrentAndNeverOverwritesARelease) {
    const Fixture fixture;
    const ReleaseDocuments documents = release_documents(fixture.statistics, fixture.catalogue, fixture.contract, 0);
    const ServedFiles first = served_files(documents, {"a", "15.24", "m"});
    const ServedFiles second = served_files(documents, {"b", "15.24", "m"});
    testing::TempDir dir;
    // This folder does not exist yet, so stage_release has to create it, and its name also tries a
    // non-ASCII path.
    const fs::path root = dir.path() / "服务";

    stage_release(root, first);
    EXPECT_FALSE(fs::exists(root / CURRENT_FILE));  // staged, not yet named
    for (const auto& [path, bytes] : first) {
        // The map holds CURRENT_FILE as well, but staging does not write it; make_current does so
        // below.
        if (path != CURRENT_FILE) {
            EXPECT_EQ(read(root / path), bytes) << path;
        }
    }
    make_current(root, first.at(CURRENT_FILE));
    EXPECT_EQ(read(root / CURRENT_FILE), first.at(CURRENT_FILE));

    publish(root, second);
    EXPECT_EQ(read(root / CURRENT_FILE), second.at(CURRENT_FILE));
    EXPECT_EQ(read(root / manifest_path("a")), first.at(manifest_path("a")));  // the older release stays
    // The name a is taken, so publish must throw. The check after the block shows that
    // CURRENT_FILE still holds the bytes of b, so the refusal comes without switching back.
    try {
        publish(root, first);
        ADD_FAILURE() << "a release folder was written over";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "发布目录已存在：" + (root / "releases" / "a").string());
    }
    EXPECT_EQ(read(root / CURRENT_FILE), second.at(CURRENT_FILE));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root)) ++entries;
    EXPECT_EQ(entries, 2u);  // current.json and releases/: no temporary file left
}

// A release folder appears whole or not at all: one that fails half-way leaves nothing behind
// (so the next build may take its name), and links planted where the writer writes are
// replaced or refused, never followed.
TEST(ReleaseWriter, AReleaseAppearsWholeAndNoLinkIsFollowed) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "root", victim = dir.path() / "victim";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // test goes on.
    std::ofstream(victim) << "keep";
    // manifest.json would have to be both a file and a folder, so staging fails whichever entry is
    // written first.
    const ServedFiles broken{{"releases/c/manifest.json", "{}"}, {"releases/c/manifest.json/x", "{}"}};
    EXPECT_THROW(stage_release(root, broken), std::exception);
    EXPECT_FALSE(fs::exists(root / "releases" / "c"));
    // is_empty throws for a path that does not exist, so releases itself must remain.
    EXPECT_TRUE(fs::is_empty(root / "releases"));  // no staging folder left either

    fs::create_symlink(victim, root / CURRENT_FILE);
    make_current(root, "{\"a\": 1}\n");
    EXPECT_EQ(read(victim), "keep");
    // symlink_status looks at the entry itself. Passing the bare path would follow a link to
    // victim and report a regular file even if the link had survived.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / CURRENT_FILE)));
    EXPECT_EQ(read(root / CURRENT_FILE), "{\"a\": 1}\n");

    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The earlier staging left a real releases folder, and create_symlink fails on a name already
    // in use.
    fs::remove_all(root / "releases");
    fs::create_symlink(elsewhere, root / "releases");
    try {
        stage_release(root, {{"releases/d/manifest.json", "{}"}});
        ADD_FAILURE() << "written through a link";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "发布文件夹是符号链接，拒绝写入：" + (root / "releases").string());
    }
    // The message alone would not show that the refusal came before any writing; the empty target
    // does.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace lanzhou::release
