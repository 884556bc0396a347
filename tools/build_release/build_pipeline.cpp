#include "build_release/build_pipeline.h"

#include "build_release/duckdb_session.h"
#include "build_release/match_inputs.h"
#include "build_release/output_folder.h"
#include "build_release/partial_sums.h"
#include "build_release/report_charts.h"
#include "common/file_bytes.h"
#include "common/text_paths.h"
#include "published_release/published_release.h"
#include "published_release/release_files.h"
#include "published_release/release_writer.h"
#include "shared/loopback_release.h"
#include "shared/match_record.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace lanzhou::builder {

namespace fs = std::filesystem;
using release::Json;

namespace {

// The catalogue objects and the contract of an existing release: a folder (served on
// 127.0.0.1 for the time of the reading) or a data service's base URL, read with the
// assistant's own reader, so that its sizes and digests are checked.
struct ExistingRelease {
    release::ReleaseCatalogue catalogue;
    Json contract;
};

// A catalogue entry's id: a whole positive number in `field` of `object`, or an error naming
// the file and the field (never the parser's own words).
long long catalogue_id(const Json& object, const char* field, const char* file) {
    const Json* id = object.is_object() && object.contains(field) ? &object.at(field) : nullptr;
    if (id == nullptr || !id->is_number_integer() || id->get<long long>() <= 0)
        throw BuildError(std::string("目录文件 ") + file + " 的条目缺少有效的 " + field);
    return id->get<long long>();
}

ExistingRelease read_existing(const std::string& source) {
    std::optional<serving::LoopbackRelease> served;
    std::string url = source;
    if (source.rfind("http://", 0) != 0 && source.rfind("https://", 0) != 0) {
        const fs::path folder = path_from_utf8(source);
        if (!fs::is_directory(folder)) throw BuildError("目录不存在：" + source);
        served.emplace(folder);
        url = served->base_url();
    }
    release::PublishedRelease reader(url);
    auto values = [&](const char* path, const char* list = "values") -> const Json& {
        const Json& rows = (*reader.read_release_json(path))[list];
        if (!rows.is_array()) throw BuildError(std::string("目录文件 ") + path + " 缺少 " + list + " 数组");
        return rows;
    };
    ExistingRelease existing;
    existing.contract = *reader.read_release_json(release::CONTRACT_FILE);
    // A release written by this builder lists every champion it knew; an older or foreign one
    // only those it published.
    if (reader.files().count(release::CHAMPION_CATALOG_FILE)) {
        for (const Json& champion : values(release::CHAMPION_CATALOG_FILE))
            existing.catalogue.champions[catalogue_id(champion, "id", release::CHAMPION_CATALOG_FILE)] = champion;
    }
    for (const Json& row : values(release::CHAMPION_INDEX_FILE)) {
        const Json* champion = row.is_object() && row.contains("champion") ? &row.at("champion") : nullptr;
        if (champion == nullptr)
            throw BuildError(std::string("目录文件 ") + release::CHAMPION_INDEX_FILE + " 的条目缺少 champion");
        existing.catalogue.champions.emplace(catalogue_id(*champion, "id", release::CHAMPION_INDEX_FILE), *champion);
    }
    for (const Json& row : values(release::AUGMENT_CATALOG_FILE))
        existing.catalogue.augments[catalogue_id(row, "id", release::AUGMENT_CATALOG_FILE)] = row;
    // The item is the `item` object; a row without one names no item (the assistant skips it too).
    for (const Json& row : values(release::ITEM_INDEX_FILE)) {
        if (!row.is_object() || !row.contains("item") || !row.at("item").is_object()) continue;
        existing.catalogue.items[catalogue_id(row.at("item"), "id", release::ITEM_INDEX_FILE)] = row.at("item");
    }
    return existing;
}

release::Rate rate_of(const ResultRow& row) {
    return release::Rate{row.integer("games"), row.integer("wins"), row.real("posterior_win_rate"),
                         row.real("posterior_sd")};
}

release::ReleaseStatistics statistics_from(DuckdbSession& db, const std::string& patch) {
    using release::ChampionStatistics;
    release::ReleaseStatistics statistics;
    statistics.patch = patch;
    std::map<long long, ChampionStatistics> champions;
    auto champion = [&](const ResultRow& row) -> ChampionStatistics& { return champions[row.integer("champion_id")]; };
    for (const auto& row :
         db.query("champion_posteriors",
                  "SELECT champion_id, games, wins, posterior_win_rate, posterior_sd FROM champion_posteriors")) {
        champion(row).champion_id = row.integer("champion_id");
        champion(row).baseline = rate_of(row);
    }
    for (const auto& row : db.query("augment_posteriors",
                                    "SELECT champion_id, augment_id, games, wins, posterior_win_rate, posterior_sd "
                                    "FROM augment_posteriors ORDER BY champion_id, augment_id"))
        champion(row).augments.push_back({row.integer("augment_id"), rate_of(row)});
    for (const auto& row :
         db.query("pair_posteriors",
                  "SELECT champion_id, prior_id, augment_id, games, context_delta_log_odds, posterior_sd "
                  "FROM pair_posteriors ORDER BY champion_id, prior_id, augment_id"))
        champion(row).pairs.push_back(ChampionStatistics::Pair{row.integer("prior_id"), row.integer("augment_id"),
                                                               row.integer("games"), row.real("context_delta_log_odds"),
                                                               row.real("posterior_sd")});
    for (const auto& row : db.query("item_posteriors",
                                    "SELECT champion_id, item_id, games, wins, posterior_win_rate, posterior_sd "
                                    "FROM item_posteriors ORDER BY champion_id, item_id"))
        champion(row).items.push_back({row.integer("item_id"), rate_of(row)});
    for (const auto& row :
         db.query("item_pair_posteriors",
                  "SELECT champion_id, item1_id, item2_id, games, posterior_win_rate, expected_win_rate, "
                  "posterior_sd FROM item_pair_posteriors ORDER BY champion_id, item1_id, item2_id"))
        champion(row).item_pairs.push_back(ChampionStatistics::ItemPair{
            row.integer("item1_id"), row.integer("item2_id"), row.integer("games"), row.real("posterior_win_rate"),
            row.real("expected_win_rate"), row.real("posterior_sd")});
    for (const auto& row :
         db.query("augment_item_posteriors",
                  "SELECT champion_id, augment_id, item_id, games, synergy_delta_log_odds, posterior_sd "
                  "FROM augment_item_posteriors ORDER BY champion_id, augment_id, item_id"))
        champion(row).augment_items.push_back(
            ChampionStatistics::AugmentItem{row.integer("augment_id"), row.integer("item_id"), row.integer("games"),
                                            row.real("synergy_delta_log_odds"), row.real("posterior_sd")});
    for (const auto& row : db.query("global_augment_posteriors",
                                    "SELECT augment_id, games, wins, posterior_win_rate, posterior_sd "
                                    "FROM global_augment_posteriors ORDER BY augment_id"))
        statistics.global_augments.push_back({row.integer("augment_id"), rate_of(row)});
    for (auto& [id, champion] : champions) statistics.champions.push_back(std::move(champion));
    return statistics;
}

// A real number of the report, or null where the query had none to give.
Json optional_number(const ResultRow& row, const char* column) {
    const auto value = row.optional_real(column);
    return value ? Json(*value) : Json();
}

// What the inputs held, and what was left out and why: every record read is kept, a duplicate
// of a kept one, or counted under one reason.
Json input_report(DuckdbSession& db, const PreparedInputs& prepared) {
    Json report = Json::object();
    report["exported_files"] = prepared.exported_files;
    report["skipped_files"] = Json::array();
    for (const auto& skipped : prepared.skipped)
        report["skipped_files"].push_back(Json{{"file", shown_path(skipped.file)}, {"reason", skipped.reason}});
    report["dropped_lines"] = Json::array();
    for (const auto& dropped : prepared.dropped)
        report["dropped_lines"].push_back(
            Json{{"file", shown_path(dropped.file)}, {"reason", dropped.reason}, {"lines", dropped.lines}});
    report["records_read"] = db.integer("SELECT count(*) FROM raw_matches");
    // Nothing of the record's shape could be read.
    const char* unreadable = "game_id IS NULL AND participants IS NULL AND queue_id IS NULL";
    report["unreadable_records"] = db.integer(std::string("SELECT count(*) FROM raw_matches WHERE ") + unreadable);
    report["other_queue"] = db.integer(std::string("SELECT count(*) FROM raw_matches WHERE NOT (") + unreadable +
                                       ") AND queue_id IS DISTINCT FROM getvariable('queue')");
    report["other_patch"] = db.integer(
        "SELECT count(*) FROM raw_matches WHERE queue_id = getvariable('queue') AND patch IS DISTINCT FROM "
        "getvariable('patch')");
    Json implausible = Json::object();
    for (const char* reason : {"bad_game_id", "not_ten_players", "bad_champion_id", "missing_team_or_result",
                               "not_two_teams_of_five", "not_one_winning_team"})
        implausible[reason] = 0;
    for (const auto& row : db.query("implausible copies",
                                    "SELECT implausible, count(*) AS copies FROM copies "
                                    "WHERE implausible IS NOT NULL GROUP BY ALL"))
        implausible[row.text("implausible")] = row.integer("copies");
    report["implausible_records"] = implausible;
    report["matches_kept"] = db.integer("SELECT count(*) FROM kept_copies");
    report["players"] = db.integer("SELECT count(*) FROM players");
    report["conflicting_copies"] = db.integer(
        "SELECT count(*) FROM copies AS c WHERE implausible IS NULL AND EXISTS (SELECT 1 FROM conflicting_games "
        "AS x WHERE x.platform = c.platform AND x.game_id = c.game_id)");
    report["duplicate_copies"] = db.integer("SELECT count(*) FROM copies WHERE implausible IS NULL") -
                                 report["conflicting_copies"].get<long long>() -
                                 report["matches_kept"].get<long long>();
    report["conflicting_games"] = Json::array();
    for (const auto& row :
         db.query("conflicting_games", "SELECT platform, game_id FROM conflicting_games ORDER BY platform, game_id"))
        report["conflicting_games"].push_back(
            Json{{"platform", row.text("platform")}, {"game_id", row.integer("game_id")}});
    return report;
}

// Whether the catalogue marks an item as one players finish: nothing builds out of it (no
// `into`), and it is no trinket or consumable (`tags`).
bool is_finished_item(const Json& item) {
    if (const auto into = item.find("into"); into != item.end() && into->is_array() && !into->empty()) return false;
    if (const auto tags = item.find("tags"); tags != item.end() && tags->is_array()) {
        for (const Json& tag : *tags)
            if (tag == "Trinket" || tag == "Consumable") return false;
    }
    return true;
}

// Distinct ids the matches hold that the catalogue does not: left out of the release.
Json unknown_ids(const release::ReleaseStatistics& statistics, const release::ReleaseCatalogue& catalogue) {
    std::set<long long> champions, augments, items;
    for (const auto& champion : statistics.champions) {
        if (!catalogue.champions.count(champion.champion_id)) champions.insert(champion.champion_id);
        for (const auto& item : champion.items)
            if (!catalogue.items.count(item.item_id)) items.insert(item.item_id);
    }
    for (const auto& augment : statistics.global_augments)
        if (!catalogue.augments.count(augment.augment_id)) augments.insert(augment.augment_id);
    return Json{{"champions", champions.size()}, {"augments", augments.size()}, {"items", items.size()}};
}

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
// 2: pairs as interactions checked on held-out games, every posterior_sd on the win-rate scale.
constexpr const char* MODEL_VERSION = "beta-binomial-build-2";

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

// "MAJOR.MINOR", digits only: the patch names the default release folder.
bool is_patch(const std::string& text) {
    const auto dot = text.find('.');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.size() <= 6 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dot != std::string::npos && digits(std::string_view(text).substr(0, dot)) &&
           digits(std::string_view(text).substr(dot + 1));
}

// The report as text: names that are not UTF-8 were made readable already, but nothing in it may
// make the writing fail once the release is built.
std::string report_text(const Json& report) {
    return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void check_options(const BuildOptions& options) {
    if (options.inputs.empty()) throw OptionsError("至少需要一个输入");
    if (options.partials && options.from_partials) throw OptionsError("--partials 与 --from-partials 不能同时使用");
    if (!options.partials && (options.catalogue.empty() || options.out.empty()))
        throw OptionsError("需要 --catalogue 和 --out");
    if (options.shard_count < 1 || options.shard_index < 0 || options.shard_index >= options.shard_count)
        throw OptionsError("--shard 需要 K/N，且 0 <= K < N");
    if (options.shard_count > 1 && options.patch.empty())
        throw OptionsError("--shard 需要 --patch：每个分片必须用同一个版本");
    if (!options.patch.empty() && !is_patch(options.patch))
        throw OptionsError("--patch 需要 MAJOR.MINOR 形式，例如 15.24：" + shown_path(options.patch));
    if (!options.artifact_version.empty() && !is_artifact_version(options.artifact_version))
        throw OptionsError("--artifact-version 只能由字母、数字和 . _ - 组成，且不能是 . 或 ..：" +
                           shown_path(options.artifact_version));
}

// One build's state between its steps. Each public step runs one stage of the SQL pipeline.
class Pipeline {
public:
    explicit Pipeline(const BuildOptions& options)
        : options_(options), output_(options.partials ? *options.partials : options.out), patch_(options.patch) {
        for (const fs::path& left : output_.leftovers()) stage("删除中断的构建留下的 " + shown_path(left));
        if (!options_.partials) check_release_folder();  // before hours of reading, when the name is known
        DuckdbSession::Options engine;
        engine.temp_directory = output_.scratch() / "spill";  // what does not fit in memory_limit
        session_.emplace(engine);
        db().set_variable("queue", std::to_string(lcu::QUEUE_ID));
        model_parameters_ = set_model_parameters(db());
        db().run("CREATE TEMP TABLE finished_items (item_id BIGINT)");  // filled from the catalogue
    }
    ~Pipeline() { close_scratch(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The catalogue and the contract the release is written with.
    void read_catalogue() {
        stage("读取目录 " + options_.catalogue);
        existing_ = read_existing(options_.catalogue);
        std::string finished;
        for (const auto& [id, item] : existing_->catalogue.items)
            if (is_finished_item(item)) finished += (finished.empty() ? "(" : ", (") + std::to_string(id) + ")";
        if (!finished.empty()) db().run("INSERT INTO finished_items VALUES " + finished);
    }

    // The shards' count tables added up (04 from the shards' Parquet files).
    void merge_partials() {
        stage("合并 " + std::to_string(options_.inputs.size()) + " 个分片的部分和");
        report_ = read_partials(db(), options_.inputs);
        const std::string shards_patch = report_["patch"].get<std::string>();
        if (!patch_.empty() && patch_ != shards_patch)
            throw BuildError("分片的版本是 " + shards_patch + "，不是 " + patch_);
        patch_ = shards_patch;
        check_release_folder();
        merge_count_tables(db(), read_file_bytes(options_.sql_dir / "04_merged_partial_sums.sql"));
        run_sql("04b_listed_keys.sql");
    }

    // 01: every record of the inputs, this shard's games only.
    void read_matches() {
        stage("检查输入文件");
        // The digest of the lines read: the report names the inputs by it, and a shard is told by it.
        prepared_ = prepare_inputs(options_.inputs, output_.scratch(), true);
        for (const auto& skipped : prepared_.skipped) stage("跳过 " + shown_path(skipped.file) + "：" + skipped.reason);
        for (const auto& dropped : prepared_.dropped)
            stage("跳过 " + shown_path(dropped.file) + " 中的 " + std::to_string(dropped.lines) + " 行：" +
                  dropped.reason);
        db().set_variable("inputs", sql_text_list(prepared_.shard_texts()));
        db().set_variable("shard_index", std::to_string(options_.shard_index));
        db().set_variable("shard_count", std::to_string(options_.shard_count));
        stage("读取对局");
        run_sql("01_matches.sql");
        if (patch_.empty()) {
            const auto rows =
                db().query("the inputs' patch",
                           "SELECT patch FROM raw_matches WHERE queue_id = getvariable('queue') AND patch <> '' "
                           "GROUP BY patch ORDER BY count(*) DESC, patch DESC LIMIT 1");
            if (rows.empty()) throw BuildError("输入中没有海克斯大乱斗对局");
            patch_ = rows[0].text("patch");
        }
        db().set_variable("patch", sql_text(patch_));
        if (!options_.partials) check_release_folder();
    }

    // 02: one copy of each game.
    void deduplicate() {
        stage("去重");
        run_sql("02_kept.sql");
    }

    // 03: the kept games' players, then what the inputs held; the records are dropped.
    void expand_players() {
        stage("展开玩家");
        run_sql("03_players.sql");
        report_ = input_report(db(), prepared_);
        report_["patch"] = patch_;
        db().run("DROP TABLE raw_matches; DROP TABLE copies;");  // their memory goes to the counts
    }

    // 04: counts by champion, augment and item; 04a augment pairs band by band of champions (their
    // hash table stays in memory); 04b the keys a champion's file lists; 04c item pairs and
    // augment-item links.
    void count() {
        stage("按英雄、海克斯、装备计数");
        run_sql("04_partial_sums.sql");
        const auto bands = db().query("champion_bands",
                                      "SELECT min(champion_id) AS first, max(champion_id) AS last "
                                      "FROM champion_bands GROUP BY band ORDER BY band");
        const std::string pairs_sql = read_file_bytes(options_.sql_dir / "04a_augment_pairs.sql");
        for (std::size_t band = 0; band < bands.size(); ++band) {
            stage("海克斯组合计数 " + std::to_string(band + 1) + "/" + std::to_string(bands.size()));
            db().set_variable("first_champion", std::to_string(bands[band].integer("first")));
            db().set_variable("last_champion", std::to_string(bands[band].integer("last")));
            db().run(pairs_sql);
        }
        run_sql("04b_listed_keys.sql");
        stage("装备组合与海克斯-装备计数");
        db().set_variable("listed_only", options_.partials ? "false" : "true");
        run_sql("04c_item_sums.sql");
    }

    BuildOutcome write_partials() {
        report_["provenance"] = provenance();
        // What the merge checks: one of each shard, all of the same archive.
        report_["shard"] =
            Json{{"index", options_.shard_index}, {"count", options_.shard_count}, {"inputs_sha256", prepared_.digest}};
        export_partials(db(), *options_.partials, report_);
        close_scratch();
        BuildOutcome outcome;
        outcome.result = BuildOutcome::Result::partials_written;
        outcome.patch = patch_;
        outcome.matches = report_["matches_kept"].get<long long>();
        outcome.report = report_;
        return outcome;
    }

    // 05: the posteriors of every rate and effect.
    void compute_posteriors() {
        db().set_variable("patch", sql_text(patch_));
        stage("计算后验胜率");
        run_sql("05_posteriors.sql");
        const auto check = db().query("pair_check_summary",
                                      "SELECT pairs_checked, pairs_published, held_out_games, log_loss_without_pairs, "
                                      "log_loss_with_checked_pairs, "
                                      "log_loss_with_published_pairs FROM pair_check_summary")
                               .at(0);
        report_["pair_check_held_out"] = Json{{"pairs_checked", check.integer("pairs_checked")},
                                              {"pairs_published", check.integer("pairs_published")},
                                              {"held_out_games", check.integer("held_out_games")}};
        for (const char* loss :
             {"log_loss_without_pairs", "log_loss_with_checked_pairs", "log_loss_with_published_pairs"})
            report_["pair_check_held_out"][loss] = optional_number(check, loss);
    }

    // 06: predictions against held-out games.
    void check_calibration() {
        stage("用留出对局检验校准");
        run_sql("06_calibration.sql");
        for (const auto& row :
             db().query("calibration_bins", "SELECT predicted, observed, players FROM calibration_bins ORDER BY bin"))
            calibration_.push_back(CalibrationBin{row.real("predicted"), row.real("observed"), row.integer("players")});
        const auto line =
            db().query("calibration_line", "SELECT slope, intercept, predictions FROM calibration_line").at(0);
        calibration_line_ = Json{{"slope", optional_number(line, "slope")},
                                 {"intercept", optional_number(line, "intercept")},
                                 {"predictions", line.integer("predictions")}};
    }

    // The statistics read out of DuckDB, which then closes and takes its scratch with it.
    void read_statistics() {
        stage("读出统计");
        statistics_ = statistics_from(db(), patch_);
        close_scratch();
    }

    void write_documents() {
        stage("生成发布文件");
        documents_ = release::release_documents(statistics_, existing_->catalogue, existing_->contract,
                                                options_.thresholds.min_champion_games);
    }

    // The release written beside the current one and read back through the assistant's reader;
    // current.json names it only when the quality check passes.
    BuildOutcome publish_if_passing() {
        BuildOutcome outcome;
        outcome.patch = patch_;
        outcome.artifact_version = options_.artifact_version.empty() ? "build-" + patch_ : options_.artifact_version;
        outcome.matches = report_["matches_kept"].get<long long>();
        outcome.champions = documents_.catalogs["champions"].get<long long>();
        report_["artifact_version"] = outcome.artifact_version;
        report_["model_parameters"] = model_parameters_;
        report_["patch"] = patch_;
        report_["unknown_ids"] = unknown_ids(statistics_, existing_->catalogue);
        report_["champions"] = outcome.champions;
        report_["champions_with_too_few_games"] = static_cast<long long>(statistics_.champions.size()) -
                                                  outcome.champions -
                                                  report_["unknown_ids"]["champions"].get<long long>();

        stage("写入并回读检查发布 " + outcome.artifact_version);
        const fs::path& root = options_.out;
        const release::ServedFiles files =
            release::served_files(documents_, {outcome.artifact_version, patch_, MODEL_VERSION});
        release::stage_release(root, files);
        outcome.quality_failures =
            check_release(root, files.at(release::CURRENT_FILE), outcome.matches, options_.thresholds);
        report_["quality_passed"] = outcome.quality_failures.empty();
        report_["quality_failures"] = outcome.quality_failures;
        report_["thresholds"] = Json{{"min_matches", options_.thresholds.min_matches},
                                     {"min_champion_games", options_.thresholds.min_champion_games}};
        report_["calibration_held_out"] = Json::array();
        for (const auto& bin : calibration_)
            report_["calibration_held_out"].push_back(
                Json{{"predicted", bin.predicted}, {"observed", bin.observed}, {"players", bin.players}});
        if (!calibration_line_.is_null()) report_["calibration_line_held_out"] = calibration_line_;
        report_["provenance"] = provenance();
        const fs::path reports = root / "reports";
        if (fs::is_symlink(fs::symlink_status(reports)))
            throw BuildError("报告文件夹是符号链接，拒绝写入：" + shown_path(reports));
        fs::create_directories(reports);
        write_pictures(reports, outcome.artifact_version);
        const fs::path report_file = reports / path_from_utf8(outcome.artifact_version + ".json");
        if (!outcome.quality_failures.empty()) {
            // Nothing is published: the staged folder goes, and current.json stays as it was.
            std::error_code ignored;
            fs::remove_all(root / path_from_utf8(release::release_folder(outcome.artifact_version)), ignored);
            replace_file_bytes(report_file, report_text(report_));
            outcome.result = BuildOutcome::Result::quality_failed;
        } else {
            // The report first: once current.json names the release, nothing may fail.
            replace_file_bytes(report_file, report_text(report_));
            release::make_current(root, files.at(release::CURRENT_FILE));
            stage("完成");
            outcome.result = BuildOutcome::Result::published;
        }
        outcome.report = report_;
        return outcome;
    }

private:
    void stage(const std::string& what) const {
        if (options_.progress) options_.progress(what);
    }
    DuckdbSession& db() { return *session_; }
    void run_sql(const char* file) { db().run(read_file_bytes(options_.sql_dir / file)); }

    // The scratch folder (the inputs handed to DuckDB, its spill) goes once DuckDB is closed.
    void close_scratch() {
        session_.reset();
        output_.remove_scratch();
    }

    // A release folder of the name this build publishes under stops it, as early as the name is
    // known: an --artifact-version, or --patch, or the patch the inputs or the shards hold.
    void check_release_folder() const {
        const std::string artifact = !options_.artifact_version.empty() ? options_.artifact_version
                                     : !patch_.empty()                  ? "build-" + patch_
                                                                        : std::string();
        if (artifact.empty()) return;
        if (!is_artifact_version(artifact)) throw BuildError("发布名无效：" + shown_path(artifact));
        const fs::path releases = options_.out / release::RELEASES_FOLDER;
        if (fs::is_symlink(fs::symlink_status(releases)))
            throw BuildError("发布文件夹是符号链接，拒绝写入：" + shown_path(releases));
        const fs::path folder = releases / path_from_utf8(artifact);
        if (fs::exists(fs::symlink_status(folder))) throw BuildError("发布目录已存在：" + shown_path(folder));
    }

    // The report's pictures beside it: the published champions' win rates, and the calibration on
    // held-out games (not for a build from partial sums, which has no players to hold out).
    void write_pictures(const fs::path& folder, const std::string& artifact) {
        const Json index = Json::parse(release::gunzip(documents_.files.at(release::CHAMPION_INDEX_FILE)));
        std::vector<double> rates;
        for (const Json& row : index["values"]) rates.push_back(row["baseline"]["posterior_win_rate"].get<double>());
        fs::create_directories(folder);
        const fs::path histogram = folder / path_from_utf8(artifact + "-win-rates.png");
        write_win_rate_histogram(rates, histogram, "英雄胜率分布（后验均值）");
        report_["pictures"] = Json::array({utf8_from_path(histogram.filename())});
        if (!options_.from_partials) {
            const fs::path plot = folder / path_from_utf8(artifact + "-calibration.png");
            write_calibration_plot(calibration_, plot, "预测与实际胜率（留出对局）");
            report_["pictures"].push_back(utf8_from_path(plot.filename()));
        }
    }

    // How the release was made: the inputs, the shard, the engine, the SQL and the model.
    Json provenance() {
        Json inputs = Json::array();
        for (const fs::path& input : options_.inputs) inputs.push_back(shown_path(input));
        std::vector<fs::path> sql_files;
        for (const auto& entry : fs::directory_iterator(options_.sql_dir))
            if (entry.path().extension() == ".sql") sql_files.push_back(entry.path());
        std::sort(sql_files.begin(), sql_files.end());
        std::string sql;  // each file's name and text, in name order
        for (const fs::path& file : sql_files) sql += utf8_from_path(file.filename()) + "\n" + read_file_bytes(file);
        Json contract = existing_ ? existing_->contract.value("candidate_ranking", Json::object()) : Json::object();
        return Json{{"inputs", std::move(inputs)},
                    {"inputs_sha256", prepared_.digest.empty() ? Json() : Json(prepared_.digest)},
                    {"from_partials", options_.from_partials},
                    {"shard", std::to_string(options_.shard_index) + "/" + std::to_string(options_.shard_count)},
                    {"duckdb_version", DuckdbSession::library_version()},
                    {"sql_sha256", release::sha256_hex(sql)},
                    {"contract_parameters", std::move(contract)},
                    {"model_version", MODEL_VERSION}};
    }

    const BuildOptions& options_;
    OutputFolder output_;  // locked for the whole build; before session_, so that DuckDB closes first
    std::string patch_;
    std::optional<DuckdbSession> session_;
    Json model_parameters_;
    Json report_ = Json::object();
    std::optional<ExistingRelease> existing_;
    PreparedInputs prepared_;
    std::vector<CalibrationBin> calibration_;
    Json calibration_line_;
    release::ReleaseStatistics statistics_;
    release::ReleaseDocuments documents_;
};

}  // namespace

BuildOutcome build_release(const BuildOptions& options) {
    check_options(options);
    Pipeline pipeline(options);
    if (!options.partials) pipeline.read_catalogue();
    if (options.from_partials) {
        pipeline.merge_partials();
    } else {
        pipeline.read_matches();    // 01
        pipeline.deduplicate();     // 02
        pipeline.expand_players();  // 03
        pipeline.count();           // 04
        if (options.partials) return pipeline.write_partials();
    }
    pipeline.compute_posteriors();                             // 05
    if (!options.from_partials) pipeline.check_calibration();  // 06
    pipeline.read_statistics();
    pipeline.write_documents();
    return pipeline.publish_if_passing();
}

}  // namespace lanzhou::builder
