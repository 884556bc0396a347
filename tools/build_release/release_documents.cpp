/*
 * Turns posterior statistics and a catalogue into the JSON documents of a release, then puts them
 * on disk. release_documents works in memory: it builds one gzipped document per kept champion in
 * parallel, adds the shared indexes, and returns a map from path to bytes. stage_release takes
 * that map, writes it to a new version folder with a manifest, and returns the text for
 * current.json without writing it. make_current must come last, as it is the step that switches
 * readers to the new folder.
 */
#include "build_release/release_documents.h"

#include "build_release/duckdb_session.h"
#include "build_release/parallel_for.h"
#include "common/file_sync.h"
#include "common/text_paths.h"
#include "published_release/published_release.h"
#include "published_release/ranking_common.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace lanzhou::builder {

namespace fs = std::filesystem;

namespace {

// Stamped into every gzipped document and the manifest. schemas/contract.json is dumped from the
// caller's object and does not take this value.
constexpr int CONTRACT_VERSION = 4;
// Rows of a champion's own augment games below this are left to the global rows.
constexpr long long MIN_LOCAL_AUGMENT_GAMES = 3;
// From this many games a champion's augment row is marked "local"; with 3 to 39 games it is
// published as "hierarchical_prior".
constexpr long long LOCAL_SOURCE_GAMES = 40;

double r6(double value) { return release::round_places(value, 6); }

Json document(const std::string& patch) { return Json{{"contract_version", CONTRACT_VERSION}, {"patch", patch}}; }

Json rate_fields(const Rate& rate, double penalty_sd) {
    return Json{{"posterior_win_rate", r6(rate.posterior_win_rate)},
                {"posterior_sd", r6(rate.posterior_sd)},
                {"ranking_score", r6(rate.posterior_win_rate - penalty_sd * rate.posterior_sd)},
                {"games", rate.games},
                {"raw_win_rate", rate.games ? r6(static_cast<double>(rate.wins) / rate.games) : 0.0}};
}

// Relative to the release folder. The same string is the key in the files map and the "file" value
// in the champion index, so a reader can go from the index to the document.
std::string champion_file(long long id) { return "champions/" + std::to_string(id) + ".json.gz"; }

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only at this point, such as on a full disk.
    out.close();
    if (!out) throw BuildError("无法写入：" + utf8_from_path(path));
}

// A file that cannot be opened reads as an empty string, not an error; stage_release notices
// because that differs from the non-empty bytes it expected.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One champion's data file (gzip) and its row in the champion index; none for a champion left out.
struct ChampionDocument {
    // The gzipped bytes themselves, not a name; the path is in index_row["file"].
    std::string file;
    Json index_row;
};

std::optional<ChampionDocument> champion_document(const ChampionStatistics& champion, const ReleaseCatalogue& catalogue,
                                                  const std::string& patch, double penalty,
                                                  long long min_champion_games) {
    const auto known = catalogue.champions.find(champion.champion_id);
    if (known == catalogue.champions.end()) return std::nullopt;            // counted as unknown by the caller
    if (champion.baseline.games < min_champion_games) return std::nullopt;  // too few games: the global rows serve it
    // Built once and used twice, in the champion's own document and in its index row, so the two
    // always agree.
    Json baseline = Json{{"champion_id", champion.champion_id}};
    baseline.update(rate_fields(champion.baseline, penalty));
    baseline["wins"] = champion.baseline.wins;
    baseline["confidence"] = confidence_for(champion.baseline.games, 2000, 500, 100);

    Json augment_rows = Json::array();
    for (const auto& [augment_id, rate] : champion.augments) {
        if (rate.games < MIN_LOCAL_AUGMENT_GAMES || !catalogue.augments.count(augment_id)) continue;
        Json row{{"augment_id", augment_id}};
        row.update(rate_fields(rate, penalty));
        // Augment rows go out without a ranking score but keep the raw win rate; item rows below
        // do the reverse.
        row.erase("ranking_score");
        row["confidence"] = confidence_for(rate.games, 400, 120, 30);
        row["source"] = rate.games >= LOCAL_SOURCE_GAMES ? "local" : "hierarchical_prior";
        augment_rows.push_back(std::move(row));
    }
    Json pair_rows = Json::array();
    for (const auto& pair : champion.pairs)
        pair_rows.push_back(Json{{"prior_augment_id", pair.prior_id},
                                 {"candidate_augment_id", pair.augment_id},
                                 {"context_delta_log_odds", r6(pair.context_delta_log_odds)},
                                 {"posterior_sd", r6(pair.posterior_sd)},
                                 {"games", pair.games}});
    Json item_rows = Json::array();
    for (const auto& [item_id, rate] : champion.items) {
        const auto item = catalogue.items.find(item_id);
        if (item == catalogue.items.end()) continue;
        Json row{{"item_id", item_id}};
        row.update(rate_fields(rate, penalty));
        row.erase("raw_win_rate");
        row["confidence"] = confidence_for(rate.games, 800, 200, 40);
        row["item"] = item->second;
        item_rows.push_back(std::move(row));
    }
    Json item_pair_rows = Json::array();
    for (const auto& pair : champion.item_pairs) {
        const auto first = catalogue.items.find(pair.item1_id);
        const auto second = catalogue.items.find(pair.item2_id);
        // The row embeds both catalogue objects, so one unknown item is enough to drop the pair.
        if (first == catalogue.items.end() || second == catalogue.items.end()) continue;
        item_pair_rows.push_back(Json{{"item1_id", pair.item1_id},
                                      {"item2_id", pair.item2_id},
                                      {"posterior_win_rate", r6(pair.posterior_win_rate)},
                                      {"expected_win_rate", r6(pair.expected_win_rate)},
                                      {"posterior_sd", r6(pair.posterior_sd)},
                                      {"confidence", confidence_for(pair.games, 300, 90, 30)},
                                      {"games", pair.games},
                                      {"items", Json::array({first->second, second->second})}});
    }
    // Keyed by augment id as text, since JSON object keys are strings. The first link of an
    // augment creates its array through push_back, and an augment with no kept link has no key at
    // all.
    Json augment_items = Json::object();
    for (const auto& link : champion.augment_items) {
        const auto item = catalogue.items.find(link.item_id);
        if (item == catalogue.items.end() || !catalogue.augments.count(link.augment_id)) continue;
        augment_items[std::to_string(link.augment_id)].push_back(
            Json{{"item_id", link.item_id},
                 {"augment_id", link.augment_id},
                 {"synergy_delta_log_odds", r6(link.synergy_delta_log_odds)},
                 {"posterior_sd", r6(link.posterior_sd)},
                 {"confidence", confidence_for(link.games, 300, 90, 30)},
                 {"games", link.games},
                 {"item", item->second}});
    }
    Json shard = document(patch);
    shard["champion"] = known->second;
    shard["baseline"] = baseline;
    shard["augments_any"] = std::move(augment_rows);
    shard["pair_adjustments_any"] = std::move(pair_rows);
    shard["items"] = std::move(item_rows);
    shard["item_pairs"] = std::move(item_pair_rows);
    shard["augment_items"] = std::move(augment_items);
    return ChampionDocument{
        release::gzip(shard.dump(), 6),
        Json{{"champion", known->second}, {"baseline", baseline}, {"file", champion_file(champion.champion_id)}}};
}

// Champions' files are independent and make most of a release's bytes: they are put together on
// every core, and kept in champion order.
std::vector<std::optional<ChampionDocument>> champion_documents(const ReleaseStatistics& statistics,
                                                                const ReleaseCatalogue& catalogue, double penalty,
                                                                long long min_champion_games) {
    // Sized up front so that each task writes only its own slot: no lock is needed, and the order
    // is that of the statistics whichever task ends first. A champion left out keeps an empty
    // slot, which release_documents skips.
    std::vector<std::optional<ChampionDocument>> documents(statistics.champions.size());
    parallel_for(documents.size(), [&](std::size_t i) {
        documents[i] =
            champion_document(statistics.champions[i], catalogue, statistics.patch, penalty, min_champion_games);
    });
    return documents;
}

}  // namespace

// Thresholds are inclusive and tried from the top, so they must be passed in descending order.
// With 2000, 500 and 100, 500 games give "medium" and 99 give "none".
std::string confidence_for(long long games, long long high, long long medium, long long low) {
    if (games >= high) return "high";
    if (games >= medium) return "medium";
    if (games >= low) return "low";
    return "none";
}

ReleaseDocuments release_documents(const ReleaseStatistics& statistics, const ReleaseCatalogue& catalogue,
                                   const Json& contract, long long min_champion_games) {
    // The contract must hold a number here; it sets how strongly uncertainty lowers every ranking
    // score in the release.
    const double penalty = contract["candidate_ranking"]["uncertainty_penalty_sd"].get<double>();
    std::map<std::string, std::string> files;
    Json champion_rows = Json::array();
    for (auto& built : champion_documents(statistics, catalogue, penalty, min_champion_games)) {
        if (!built) continue;
        // The path is read out of the index row before the next statement moves that row away;
        // swapping the two would lose it.
        files[built->index_row["file"].get<std::string>()] = std::move(built->file);
        champion_rows.push_back(std::move(built->index_row));
    }

    Json champion_index = document(statistics.patch);
    champion_index["values"] = std::move(champion_rows);
    Json augment_catalog = document(statistics.patch);
    augment_catalog["values"] = Json::array();
    // Every catalogue augment is listed, even one with no games, whereas the global index below
    // holds only augments that have statistics.
    for (const auto& [id, object] : catalogue.augments) augment_catalog["values"].push_back(object);
    Json global_index = document(statistics.patch);
    global_index["values_any"] = Json::array();
    // No minimum number of games applies here, unlike the champions' own augment rows; a thin
    // sample shows only in its confidence.
    for (const auto& [augment_id, rate] : statistics.global_augments) {
        if (!catalogue.augments.count(augment_id)) continue;
        Json row{{"augment_id", augment_id}};
        row.update(rate_fields(rate, penalty));
        row.erase("ranking_score");
        row["confidence"] = confidence_for(rate.games, 2000, 500, 100);
        global_index["values_any"].push_back(std::move(row));
    }
    Json item_index = document(statistics.patch);
    item_index["values"] = Json::array();
    for (const auto& [id, object] : catalogue.items)
        item_index["values"].push_back(Json{{"item_id", id}, {"item", object}});

    files["champions/index.json.gz"] = release::gzip(champion_index.dump());
    files["augments/catalog.json.gz"] = release::gzip(augment_catalog.dump());
    files["augments/index.json.gz"] = release::gzip(global_index.dump());
    files["items/index.json.gz"] = release::gzip(item_index.dump());
    // The one document stored as plain indented text; the others are gzipped.
    files["schemas/contract.json"] = contract.dump(2);
    // Each index row carries its baseline, so one count serves both champion fields. The augment
    // and item counts are the whole catalogue's.
    const auto champions = champion_index["values"].size();
    return ReleaseDocuments{std::move(files), Json{{"champions", champions},
                                                   {"champion_index_baselines", champions},
                                                   {"augments", catalogue.augments.size()},
                                                   {"items", catalogue.items.size()}}};
}

std::string stage_release(const fs::path& root, const std::string& artifact_version, const std::string& patch,
                          const std::map<std::string, std::string>& files, const Json& catalogs) {
    const std::string prefix = "releases/" + artifact_version + "/";
    const fs::path folder = root / path_from_utf8(prefix);
    // A version folder is never written over. A run that throws part-way leaves its folder behind,
    // so staging the same version again stops here until it is removed.
    if (fs::exists(folder)) throw BuildError("发布目录已存在：" + utf8_from_path(folder));
    Json listed = Json::object();
    for (const auto& [path, bytes] : files) {
        const fs::path target = folder / path_from_utf8(path);
        write_file(target, bytes);
        if (read_file(target) != bytes) throw BuildError("写入后校验失败：" + utf8_from_path(target));
        // Size and hash are taken from the bytes in memory, which the comparison above has just
        // shown to equal the file's content.
        listed[path] = Json{{"bytes", bytes.size()}, {"sha256", release::sha256_hex(bytes)}};
    }
    const Json manifest{{"artifact_version", artifact_version},
                        {"game_patch", patch},
                        {"contract_version", CONTRACT_VERSION},
                        {"quality_passed", true},
                        {"model_version", "beta-binomial-build-1"},
                        {"catalogs", catalogs},
                        {"files", listed}};
    // Written after every file it lists. It has no entry for itself, as it could not contain its
    // own hash.
    write_file(folder / "manifest.json", manifest.dump(2) + "\n");
    // Comes before the return, so the folder is synced before the caller has the text that
    // make_current needs.
    sync_folder_to_disk(folder);
    // Only returned, not written, which lets the caller check the staged release before anything
    // points to it.
    const Json current{
        {"manifest", prefix + "manifest.json"}, {"artifact_version", artifact_version}, {"game_patch", patch}};
    return current.dump(2) + "\n";
}

void make_current(const fs::path& root, const std::string& current) {
    // In the same folder as current.json, so the rename stays within one file system. If writing
    // it fails, the old current.json is untouched.
    const fs::path temporary = root / "current.json.tmp";
    write_file(temporary, current);
    // The error_code form of rename does not throw its own exception, so a failure reaches the
    // caller as a BuildError like the others here.
    std::error_code error;
    fs::rename(temporary, root / "current.json", error);
    if (error) throw BuildError("无法替换 current.json：" + error.message());
    // Synced after the rename, so that the replaced name is covered too and not just the temporary
    // file's content.
    sync_folder_to_disk(root);
}

}  // namespace lanzhou::builder
