// build_release: played (or simulated) matches to a contract-4 release, published only when its
// quality check passes (see USAGE).
#include "build_release/duckdb_session.h"
#include "build_release/loopback_release.h"
#include "build_release/match_inputs.h"
#include "build_release/partial_sums.h"
#include "build_release/quality_gate.h"
#include "build_release/release_documents.h"
#include "build_release/report_charts.h"
#include "common/process_io.h"
#include "common/text_paths.h"
#include "lanzhou_cli/cli_args.h"
#include "published_release/published_release.h"

#include <QGuiApplication>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using namespace lanzhou;
using namespace lanzhou::builder;

namespace {

const char* const USAGE =
    "usage: build_release --catalogue RELEASE_DIR|URL --out ROOT [--patch MAJOR.MINOR] [--artifact-version TEXT]\n"
    "                     [--min-matches N] [--min-champion-games N] [--sql DIR] INPUT...\n"
    "       build_release --partials DIR --shard K/N --patch MAJOR.MINOR INPUT...   (one shard's partial sums)\n"
    "       build_release --catalogue ... --out ROOT --from-partials DIR...         (shards merged, published)\n"
    "exit status: 0 published, 1 error, 2 usage, 3 quality check failed (nothing published)\n";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("无法读取：" + utf8_from_path(path));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The catalogue objects and the contract of an existing release: a folder (served on
// 127.0.0.1 for the time of the reading) or a data service's base URL, read with the
// assistant's own reader, so that its sizes and digests are checked.
struct ExistingRelease {
    ReleaseCatalogue catalogue;
    Json contract;
    Json catalogs;
};

ExistingRelease read_existing(const std::string& source) {
    std::optional<LoopbackRelease> served;
    std::string url = source;
    if (source.rfind("http://", 0) != 0 && source.rfind("https://", 0) != 0) {
        const fs::path folder = path_from_utf8(source);
        if (!fs::is_directory(folder)) throw BuildError("目录不存在：" + source);
        served.emplace(folder);
        url = served->base_url();
    }
    release::PublishedRelease reader(url);
    auto values = [&](const char* path) { return reader.read_release_json(path)->at("values"); };
    ExistingRelease existing;
    for (const Json& row : values("champions/index.json.gz"))
        existing.catalogue.champions[row.at("champion").at("id").get<long long>()] = row.at("champion");
    for (const Json& row : values("augments/catalog.json.gz"))
        existing.catalogue.augments[row.at("id").get<long long>()] = row;
    for (const Json& row : values("items/index.json.gz"))
        existing.catalogue.items[row.at("item_id").get<long long>()] = row.at("item");
    existing.contract = *reader.read_release_json("schemas/contract.json");
    existing.catalogs = reader.manifest().value("catalogs", Json::object());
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
         db.rows("SELECT champion_id, games, wins, posterior_win_rate, posterior_sd FROM champion_posteriors")) {
        ChampionStatistics& champion = champions[std::stoll(row[0])];
        champion.champion_id = std::stoll(row[0]);
        champion.baseline = rate_of(row, 1);
    }
    for (const auto& row : db.rows(
             "SELECT champion_id, augment_id, games, wins, posterior_win_rate, posterior_sd FROM augment_posteriors"))
        champions[std::stoll(row[0])].augments[std::stoll(row[1])] = rate_of(row, 2);
    for (const auto& row : db.rows("SELECT champion_id, prior_id, augment_id, games, context_delta_log_odds, "
                                   "posterior_sd FROM pair_posteriors ORDER BY champion_id, prior_id, augment_id"))
        champions[std::stoll(row[0])].pairs.push_back(ChampionStatistics::Pair{
            std::stoll(row[1]), std::stoll(row[2]), std::stoll(row[3]), std::stod(row[4]), std::stod(row[5])});
    for (const auto& row : db.rows("SELECT champion_id, item_id, games, wins, posterior_win_rate, posterior_sd "
                                   "FROM item_posteriors"))
        champions[std::stoll(row[0])].items[std::stoll(row[1])] = rate_of(row, 2);
    for (const auto& row : db.rows("SELECT champion_id, item1_id, item2_id, games, posterior_win_rate, "
                                   "expected_win_rate, posterior_sd FROM item_pair_posteriors "
                                   "ORDER BY champion_id, item1_id, item2_id"))
        champions[std::stoll(row[0])].item_pairs.push_back(
            ChampionStatistics::ItemPair{std::stoll(row[1]), std::stoll(row[2]), std::stoll(row[3]), std::stod(row[4]),
                                         std::stod(row[5]), std::stod(row[6])});
    for (const auto& row : db.rows("SELECT champion_id, augment_id, item_id, games, synergy_delta_log_odds, "
                                   "posterior_sd FROM augment_item_posteriors "
                                   "ORDER BY champion_id, augment_id, item_id"))
        champions[std::stoll(row[0])].augment_items.push_back(ChampionStatistics::AugmentItem{
            std::stoll(row[1]), std::stoll(row[2]), std::stoll(row[3]), std::stod(row[4]), std::stod(row[5])});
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
    report["matches_kept"] = db.integer("SELECT count(*) FROM kept_copies");
    report["players"] = db.integer("SELECT count(*) FROM players");
    report["duplicate_copies"] =
        db.integer("SELECT count(*) FROM copies WHERE complete") - report["matches_kept"].get<long long>();
    report["conflicting_games"] = Json::array();
    for (const auto& row : db.rows("SELECT game_id FROM conflicting_games ORDER BY game_id"))
        report["conflicting_games"].push_back(std::stoll(row[0]));
    return report;
}

// Distinct ids the matches hold that the catalogue does not: left out of the release.
Json unknown_ids(const ReleaseStatistics& statistics, const ReleaseCatalogue& catalogue) {
    std::set<long long> champions, augments, items;
    for (const auto& champion : statistics.champions) {
        if (!catalogue.champions.count(champion.champion_id)) champions.insert(champion.champion_id);
        for (const auto& [id, rate] : champion.items)
            if (!catalogue.items.count(id)) items.insert(id);
    }
    for (const auto& [id, rate] : statistics.global_augments)
        if (!catalogue.augments.count(id)) augments.insert(id);
    return Json{{"champions", champions.size()}, {"augments", augments.size()}, {"items", items.size()}};
}

// The report's pictures beside it: the published champions' win rates, and the calibration on
// held-out games (not for a build from partial sums, which has no players to hold out).
void write_pictures(const fs::path& folder, const std::string& artifact, const ReleaseDocuments& documents,
                    const std::vector<CalibrationBin>& calibration, bool from_partials, Json& report) {
    const Json index = Json::parse(release::gunzip(documents.files.at("champions/index.json.gz")));
    std::vector<double> rates;
    for (const Json& row : index["values"]) rates.push_back(row["baseline"]["posterior_win_rate"].get<double>());
    fs::create_directories(folder);
    const fs::path histogram = folder / path_from_utf8(artifact + "-win-rates.png");
    write_win_rate_histogram(rates, histogram, "英雄胜率分布（后验均值）");
    report["pictures"] = Json::array({utf8_from_path(histogram.filename())});
    if (!from_partials) {
        const fs::path plot = folder / path_from_utf8(artifact + "-calibration.png");
        write_calibration_plot(calibration, plot, "预测与实际胜率（留出对局）");
        report["pictures"].push_back(utf8_from_path(plot.filename()));
    }
}

void write_report(const fs::path& path, const Json& report) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << report.dump(2) << "\n";
    if (!out) throw BuildError("无法写入报告：" + utf8_from_path(path));
}

// "K/N" with 0 <= K < N.
std::pair<long long, long long> shard_option(const std::string& text) {
    const auto slash = text.find('/');
    long long index = -1, count = 0;
    if (slash != std::string::npos) {
        const auto [a, e1] = std::from_chars(text.data(), text.data() + slash, index);
        const auto [b, e2] = std::from_chars(text.data() + slash + 1, text.data() + text.size(), count);
        if (e1 != std::errc() || e2 != std::errc() || a != text.data() + slash || b != text.data() + text.size())
            count = 0;
    }
    if (count < 1 || index < 0 || index >= count) throw cli::UsageError("--shard needs K/N with 0 <= K < N");
    return {index, count};
}

// One line per stage on the error stream, with the time since the start: a long build says
// where it is.
class Progress {
public:
    void stage(const std::string& what) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::cerr << "build_release: [" << std::fixed << std::setprecision(1) << seconds << " s] " << what << "\n";
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The model's parameters (docs/release-builder.md), set as SQL variables and written into the
// report, so that a release can be told apart by how it was made.
struct ModelParameter {
    const char* name;
    double value;
};
constexpr ModelParameter MODEL_PARAMETERS[] = {
    {"k_champion", 100},
    {"k_global", 100},
    {"k_augment", 60},
    {"pair_prior_sd", 0.1},
    {"k_item", 80},
    {"item_pair_prior_sd", 0.12},
    {"augment_item_prior_sd", 0.15},
    {"min_item_pair_games", 25},
    {"min_augment_item_games", 30},
    {"min_pair_games", 6},
    // What a champion's file lists at most, as the sample release does: its usual items, the
    // augments its players take most, the pairs with the strongest evidence.
    {"items_per_champion", 40},
    {"linked_augments_per_champion", 20},
    {"pairs_per_champion", 300},
};

Json set_model_parameters(DuckdbSession& db) {
    Json written = Json::object();
    for (const auto& [name, value] : MODEL_PARAMETERS) {
        const bool whole = value == static_cast<double>(static_cast<long long>(value));
        if (whole) written[name] = static_cast<long long>(value);
        else written[name] = value;
        db.set_variable(name, written[name].dump());
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = process_arguments(argc, argv);
    // The report's pictures are drawn with Qt's painter; no display is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (cli::wants_help(args)) {
        std::cout << USAGE;
        return 0;
    }
    try {
        const cli::ArgReader reader(args,
                                    {"--catalogue", "--out", "--patch", "--artifact-version", "--sql", "--min-matches",
                                     "--min-champion-games", "--shard", "--partials"},
                                    {"--from-partials"});
        const auto catalogue_dir = reader.value("--catalogue");
        const auto out = reader.value("--out");
        const auto partials = reader.value("--partials");
        const bool from_partials = reader.flag("--from-partials");
        if (reader.positional().empty()) throw cli::UsageError("at least one input is required");
        if (!partials && (!catalogue_dir || !out)) throw cli::UsageError("--catalogue and --out are required");
        if (partials && from_partials) throw cli::UsageError("--partials and --from-partials exclude each other");
        const auto [shard_index, shard_count] = shard_option(reader.value_or("--shard", "0/1"));
        if (shard_count > 1 && !reader.value("--patch"))
            throw cli::UsageError("--shard needs --patch: every shard must keep the same patch");
        const fs::path sql = path_from_utf8(reader.value_or("--sql", LANZHOU_BUILD_RELEASE_SQL_DIR));

        QualityThresholds thresholds;
        thresholds.min_matches = reader.whole_or("--min-matches", thresholds.min_matches);
        thresholds.min_champion_games = reader.whole_or("--min-champion-games", thresholds.min_champion_games);

        Progress progress;
        std::optional<ExistingRelease> existing;
        if (!partials) {
            progress.stage("读取目录 " + *catalogue_dir);
            existing = read_existing(*catalogue_dir);
        }
        std::vector<fs::path> inputs;
        for (const auto& input : reader.positional()) inputs.push_back(path_from_utf8(input));

        const fs::path scratch = partials ? path_from_utf8(*partials) / ".build" : path_from_utf8(*out) / ".build";
        DuckdbSession::Options engine_options;
        engine_options.temp_directory = scratch / "spill";  // what does not fit in memory_limit
        fs::create_directories(scratch);                    // DuckDB makes only the last folder of its spill path
        std::optional<DuckdbSession> session(std::in_place, engine_options);
        DuckdbSession& db = *session;
        // The scratch folder (the exported files' shard, DuckDB's spill) goes once DuckDB is closed.
        auto clean_up = [&] {
            session.reset();
            std::error_code ignored;
            fs::remove_all(scratch, ignored);
        };
        db.set_variable("queue", "2400");
        const Json model_parameters = set_model_parameters(db);
        std::string patch = reader.value_or("--patch", "");
        Json report;
        if (from_partials) {
            progress.stage("合并 " + std::to_string(inputs.size()) + " 个分片的部分和");
            report = read_partials(db, inputs);
            const std::string shards_patch = report["patch"].get<std::string>();
            if (!patch.empty() && patch != shards_patch)
                throw BuildError("分片的版本是 " + shards_patch + "，不是 " + patch);
            patch = shards_patch;
            db.run(read_text(sql / "04_merged_partial_sums.sql"));
            db.run(read_text(sql / "04b_listed_keys.sql"));
        } else {
            progress.stage("检查输入文件");
            const PreparedInputs prepared = prepare_inputs(inputs, scratch);
            for (const auto& skipped : prepared.skipped)
                std::cerr << "跳过 " << utf8_from_path(skipped.file) << "：" << skipped.reason << "\n";
            db.set_variable("inputs", sql_text_list(prepared.shard_texts()));
            db.set_variable("shard_index", std::to_string(shard_index));
            db.set_variable("shard_count", std::to_string(shard_count));
            progress.stage("读取对局");
            db.run(read_text(sql / "01_matches.sql"));
            if (patch.empty()) {
                const auto rows = db.rows(
                    "SELECT patch FROM raw_matches WHERE queue_id = 2400 AND patch <> '' "
                    "GROUP BY patch ORDER BY count(*) DESC, patch DESC LIMIT 1");
                if (rows.empty()) throw BuildError("输入中没有海克斯大乱斗对局");
                patch = rows[0][0];
            }
            db.set_variable("patch", sql_text(patch));
            progress.stage("去重");
            db.run(read_text(sql / "02_kept.sql"));
            progress.stage("展开玩家");
            db.run(read_text(sql / "03_players.sql"));
            report = input_report(db, prepared);
            // The records are no longer needed: their memory goes to the counts.
            db.run("DROP TABLE raw_matches; DROP TABLE copies;");
            progress.stage("按英雄、海克斯、装备计数");
            db.run(read_text(sql / "04_partial_sums.sql"));
            const auto bands =
                db.rows("SELECT min(champion_id), max(champion_id) FROM champion_bands GROUP BY band ORDER BY band");
            const std::string pairs_sql = read_text(sql / "04a_augment_pairs.sql");
            for (std::size_t band = 0; band < bands.size(); ++band) {
                progress.stage("海克斯组合计数 " + std::to_string(band + 1) + "/" + std::to_string(bands.size()));
                db.set_variable("first_champion", bands[band][0]);
                db.set_variable("last_champion", bands[band][1]);
                db.run(pairs_sql);
            }
            db.run(read_text(sql / "04b_listed_keys.sql"));
            progress.stage("装备组合与海克斯-装备计数");
            db.set_variable("listed_only", partials ? "false" : "true");
            db.run(read_text(sql / "04c_item_sums.sql"));
            report["patch"] = patch;
            if (partials) {
                export_partials(db, path_from_utf8(*partials), report);
                clean_up();
                std::cout << "partial sums of shard " << shard_index << "/" << shard_count << ": "
                          << report["matches_kept"].get<long long>() << " matches\n";
                return 0;
            }
        }
        db.set_variable("patch", sql_text(patch));
        progress.stage("计算后验胜率");
        db.run(read_text(sql / "05_posteriors.sql"));
        std::vector<CalibrationBin> calibration;
        if (!from_partials) {
            progress.stage("用留出对局检验校准");
            db.run(read_text(sql / "06_calibration.sql"));
            for (const auto& row : db.rows("SELECT predicted, observed, players FROM calibration_bins ORDER BY bin"))
                calibration.push_back(CalibrationBin{std::stod(row[0]), std::stod(row[1]), std::stoll(row[2])});
        }

        const fs::path root = path_from_utf8(*out);
        progress.stage("读出统计");
        const ReleaseStatistics statistics = statistics_from(db, patch);
        clean_up();
        progress.stage("生成发布文件");
        const ReleaseDocuments documents =
            release_documents(statistics, existing->catalogue, existing->contract, thresholds.min_champion_games);
        const std::string artifact = reader.value_or("--artifact-version", "build-" + patch);
        report["artifact_version"] = artifact;
        report["model_parameters"] = model_parameters;
        report["patch"] = patch;
        report["unknown_ids"] = unknown_ids(statistics, existing->catalogue);
        const long long published = documents.catalogs["champions"].get<long long>();
        report["champions"] = published;
        report["champions_with_too_few_games"] = static_cast<long long>(statistics.champions.size()) - published -
                                                 report["unknown_ids"]["champions"].get<long long>();
        const long long matches = report["matches_kept"].get<long long>();

        progress.stage("写入并回读检查发布 " + artifact);
        const std::string current = stage_release(root, artifact, patch, documents.files, documents.catalogs);
        const std::vector<std::string> failures = check_release(root, current, matches, thresholds);
        report["quality_passed"] = failures.empty();
        report["quality_failures"] = failures;
        report["thresholds"] =
            Json{{"min_matches", thresholds.min_matches}, {"min_champion_games", thresholds.min_champion_games}};
        report["calibration_held_out"] = Json::array();
        for (const auto& bin : calibration)
            report["calibration_held_out"].push_back(
                Json{{"predicted", bin.predicted}, {"observed", bin.observed}, {"players", bin.players}});
        write_pictures(root / "reports", artifact, documents, calibration, from_partials, report);
        if (!failures.empty()) {
            // Nothing is published: the staged folder goes, and current.json stays as it was.
            std::error_code ignored;
            fs::remove_all(root / "releases" / path_from_utf8(artifact), ignored);
            write_report(root / "reports" / (artifact + ".json"), report);
            std::cerr << "build_release: 质量检查未通过，未发布：\n";
            for (const auto& failure : failures) std::cerr << "  " << failure << "\n";
            return 3;
        }
        make_current(root, current);
        write_report(root / "reports" / (artifact + ".json"), report);
        progress.stage("完成");
        std::cout << "published " << artifact << ": " << matches << " matches, " << published << " champions\n";
        return 0;
    } catch (const cli::UsageError& error) {
        std::cerr << "build_release: " << error.what() << "\n" << USAGE;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "build_release: " << error.what() << "\n";
        return 1;
    }
}
