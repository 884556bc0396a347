// build_release: played (or simulated) matches to a contract-4 release. Work in progress: the
// item pairs, augment-item rows, quality gate, read-back through the assistant's reader, the
// report's pictures and the progress line are still to come.
//
//   build_release --catalogue RELEASE_DIR --out ROOT [--patch MAJOR.MINOR] [--artifact-version TEXT]
//                 [--sql DIR] INPUT...
#include "build_release/duckdb_session.h"
#include "build_release/match_inputs.h"
#include "build_release/release_documents.h"
#include "common/process_io.h"
#include "common/text_paths.h"
#include "lanzhou_cli/cli_args.h"
#include "published_release/published_release.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace fs = std::filesystem;
using namespace lanzhou;
using namespace lanzhou::builder;

namespace {

const char* const USAGE =
    "usage: build_release --catalogue RELEASE_DIR --out ROOT [--patch MAJOR.MINOR] [--artifact-version TEXT] "
    "[--sql DIR] INPUT...\n";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("无法读取：" + utf8_from_path(path));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The catalogue objects and the contract of an existing release folder.
struct ExistingRelease {
    ReleaseCatalogue catalogue;
    Json contract;
    Json catalogs;
};

ExistingRelease read_existing(const fs::path& root) {
    const Json current = Json::parse(read_text(root / "current.json"));
    const std::string manifest_path = current.at("manifest").get<std::string>();
    const fs::path folder = (root / path_from_utf8(manifest_path)).parent_path();
    auto index = [&](const char* path) { return Json::parse(release::gunzip(read_text(folder / path))).at("values"); };
    ExistingRelease existing;
    for (const Json& row : index("champions/index.json.gz"))
        existing.catalogue.champions[row.at("champion").at("id").get<long long>()] = row.at("champion");
    for (const Json& row : index("augments/catalog.json.gz"))
        existing.catalogue.augments[row.at("id").get<long long>()] = row;
    for (const Json& row : index("items/index.json.gz"))
        existing.catalogue.items[row.at("item_id").get<long long>()] = row.at("item");
    existing.contract = Json::parse(read_text(folder / "schemas/contract.json"));
    existing.catalogs = Json::parse(read_text(folder / "manifest.json")).at("catalogs");
    return existing;
}

Rate rate_of(const std::vector<std::string>& row, std::size_t from) {
    return Rate{std::stoll(row[from]), std::stoll(row[from + 1]), std::stod(row[from + 2]), std::stod(row[from + 3])};
}

ReleaseStatistics statistics_from(DuckdbSession& db, const std::string& patch) {
    ReleaseStatistics statistics;
    statistics.patch = patch;
    std::map<long long, ChampionStatistics> champions;
    for (const auto& row :
         db.rows("SELECT champion_id, games, wins, posterior_win_rate, posterior_sd FROM champion_posteriors"))
        champions[std::stoll(row[0])] = ChampionStatistics{std::stoll(row[0]), rate_of(row, 1), {}, {}, {}};
    for (const auto& row : db.rows(
             "SELECT champion_id, augment_id, games, wins, posterior_win_rate, posterior_sd FROM augment_posteriors"))
        champions[std::stoll(row[0])].augments[std::stoll(row[1])] = rate_of(row, 2);
    for (const auto& row : db.rows("SELECT champion_id, prior_id, augment_id, games, context_delta_log_odds, "
                                   "posterior_sd FROM pair_posteriors WHERE games >= 6"))
        champions[std::stoll(row[0])].pairs.push_back(ChampionStatistics::Pair{
            std::stoll(row[1]), std::stoll(row[2]), std::stoll(row[3]), std::stod(row[4]), std::stod(row[5])});
    for (const auto& row : db.rows("SELECT i.champion_id, i.item_id, i.games, i.wins, "
                                   "beta_mean(i.wins, i.games, c.posterior_win_rate, 80), "
                                   "beta_sd(i.wins, i.games, c.posterior_win_rate, 80) "
                                   "FROM item_counts AS i JOIN champion_posteriors AS c USING (champion_id)"))
        champions[std::stoll(row[0])].items[std::stoll(row[1])] = rate_of(row, 2);
    for (const auto& row :
         db.rows("SELECT augment_id, games, wins, posterior_win_rate, posterior_sd FROM global_augment_posteriors"))
        statistics.global_augments[std::stoll(row[0])] = rate_of(row, 1);
    for (auto& [id, champion] : champions) statistics.champions.push_back(std::move(champion));
    return statistics;
}

// What the inputs held, and what was left out and why.
Json input_report(DuckdbSession& db, const PreparedInputs& prepared) {
    Json report = Json::object();
    report["exported_files"] = prepared.exported_files;
    report["skipped_files"] = Json::array();
    for (const auto& skipped : prepared.skipped)
        report["skipped_files"].push_back(Json{{"file", utf8_from_path(skipped.file)}, {"reason", skipped.reason}});
    report["records_read"] = db.integer("SELECT count(*) FROM raw_matches");
    report["unreadable_records"] =
        db.integer("SELECT count(*) FROM raw_matches WHERE game_id IS NULL OR participants IS NULL");
    report["other_queue"] = db.integer("SELECT count(*) FROM raw_matches WHERE queue_id <> getvariable('queue')");
    report["other_patch"] = db.integer(
        "SELECT count(*) FROM raw_matches WHERE queue_id = getvariable('queue') AND patch <> getvariable('patch')");
    report["matches_kept"] = db.integer("SELECT count(*) FROM kept_matches");
    report["duplicate_copies"] =
        db.integer(
            "SELECT count(*) FROM raw_matches WHERE queue_id = getvariable('queue') AND patch = "
            "getvariable('patch') AND game_id > 0 AND len(participants) = 10") -
        report["matches_kept"].get<long long>();
    report["conflicting_games"] = Json::array();
    for (const auto& row : db.rows("SELECT game_id FROM conflicting_games ORDER BY game_id"))
        report["conflicting_games"].push_back(std::stoll(row[0]));
    return report;
}

void write_report(const fs::path& path, const Json& report) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << report.dump(2) << "\n";
    if (!out) throw BuildError("无法写入报告：" + utf8_from_path(path));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = process_arguments(argc, argv);
    if (cli::wants_help(args)) {
        std::cout << USAGE;
        return 0;
    }
    try {
        const cli::ArgReader reader(args, {"--catalogue", "--out", "--patch", "--artifact-version", "--sql"});
        const auto catalogue_dir = reader.value("--catalogue");
        const auto out = reader.value("--out");
        if (!catalogue_dir || !out || reader.positional().empty())
            throw cli::UsageError("--catalogue, --out and at least one input are required");
        const fs::path sql = path_from_utf8(reader.value_or("--sql", LANZHOU_BUILD_RELEASE_SQL_DIR));
        const fs::path root = path_from_utf8(*out);

        const ExistingRelease existing = read_existing(path_from_utf8(*catalogue_dir));
        std::vector<fs::path> inputs;
        for (const auto& input : reader.positional()) inputs.push_back(path_from_utf8(input));
        const PreparedInputs prepared = prepare_inputs(inputs, root / ".build");
        for (const auto& skipped : prepared.skipped)
            std::cerr << "跳过 " << utf8_from_path(skipped.file) << "：" << skipped.reason << "\n";

        DuckdbSession db;
        db.set_variable("inputs", sql_text_list(prepared.shard_texts()));
        db.set_variable("queue", "2400");
        db.run(read_text(sql / "01_matches.sql"));
        std::string patch = reader.value_or("--patch", "");
        if (patch.empty()) {
            const auto rows = db.rows(
                "SELECT patch FROM raw_matches WHERE queue_id = 2400 AND patch <> '' "
                "GROUP BY patch ORDER BY count(*) DESC, patch DESC LIMIT 1");
            if (rows.empty()) throw BuildError("输入中没有海克斯大乱斗对局");
            patch = rows[0][0];
        }
        db.set_variable("patch", sql_text(patch));
        db.set_variable("k_champion", "100");
        db.set_variable("k_global", "100");
        db.set_variable("k_augment", "60");
        db.set_variable("pair_prior_sd", "0.1");
        for (const char* step : {"02_kept.sql", "03_players.sql", "04_partial_sums.sql", "05_posteriors.sql"})
            db.run(read_text(sql / step));

        const ReleaseStatistics statistics = statistics_from(db, patch);
        const auto files = release_documents(statistics, existing.catalogue, existing.contract);
        const std::string artifact = reader.value_or("--artifact-version", "build-" + patch);
        Json report = input_report(db, prepared);
        report["artifact_version"] = artifact;
        report["patch"] = patch;
        report["champions"] = statistics.champions.size();
        publish_release(root, artifact, patch, files, existing.catalogs);
        write_report(root / "reports" / (artifact + ".json"), report);
        std::error_code ignored;
        fs::remove_all(root / ".build", ignored);  // the exported files' shard, read by now
        std::cout << "published " << artifact << ": " << report["matches_kept"].get<long long>() << " matches, "
                  << statistics.champions.size() << " champions\n";
        return 0;
    } catch (const cli::UsageError& error) {
        std::cerr << "build_release: " << error.what() << "\n" << USAGE;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "build_release: " << error.what() << "\n";
        return 1;
    }
}
