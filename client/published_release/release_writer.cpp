/*
 * Builds a release's files in memory from statistics and a catalogue, then puts them on disk.
 * release_documents makes the documents by path inside the release, with the champions' files
 * built in parallel; served_files prefixes those paths with the release folder and adds the
 * manifest and current.json. stage_release writes everything except current.json into a staging
 * folder and renames it into place, and make_current then switches readers over. That order
 * matters: current.json names a manifest that must already be there. Failures on disk surface as
 * exceptions.
 */
#include "published_release/release_writer.h"

#include "common/file_bytes.h"
#include "common/file_sync.h"
#include "common/parallel_for.h"
#include "common/text_paths.h"
#include "published_release/published_release.h"
#include "published_release/ranking_common.h"
#include "published_release/release_files.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace lanzhou::release {

namespace fs = std::filesystem;

namespace {

// Six decimals for the published reals: 0.12345678 becomes 0.123457.
double r6(double value) { return round_places(value, 6); }

// The head shared by the data documents; callers add their own payload keys to it.
Json document(const std::string& patch) {
    return Json{{"contract_version", SUPPORTED_CONTRACT_VERSION}, {"patch", patch}};
}

// The ranking score is the posterior rate lowered by penalty_sd standard deviations: 0.52 with a
// deviation of 0.01 and a penalty of 1 gives 0.51. It is computed from the unrounded values, so
// its last digit can differ from one recomputed from the published fields. With no games the raw
// rate is 0.0, which avoids a division by zero.
Json rate_fields(const Rate& rate, double penalty_sd) {
    return Json{{"posterior_win_rate", r6(rate.posterior_win_rate)},
                {"posterior_sd", r6(rate.posterior_sd)},
                {"ranking_score", r6(rate.posterior_win_rate - penalty_sd * rate.posterior_sd)},
                {"games", rate.games},
                {"raw_win_rate", rate.games ? r6(static_cast<double>(rate.wins) / rate.games) : 0.0}};
}

// A row of an augment's rate: the champion's own or the global one.
Json augment_row(const AugmentRate& augment, double penalty, const ConfidenceThresholds& thresholds) {
    Json row{{"augment_id", augment.augment_id}};
    row.update(rate_fields(augment.rate, penalty));
    // Augment rows carry the posterior rate and its deviation but no score, unlike baseline and
    // item rows.
    row.erase("ranking_score");
    row["confidence"] = confidence_for(augment.rate.games, thresholds);
    return row;
}

// One champion's data file (gzip) and its row in the champion index.
struct ChampionDocument {
    // The compressed bytes themselves, not a path; the path is index_row's "file".
    std::string file;
    Json index_row;
};

// Returns nothing for a champion the catalogue lacks or whose sample is too small, and the caller
// then writes neither file nor index row. It only reads its arguments, which lets several threads
// run it over the same statistics and catalogue.
std::optional<ChampionDocument> champion_document(const ChampionStatistics& champion, const ReleaseCatalogue& catalogue,
                                                  const std::string& patch, double penalty,
                                                  long long min_champion_games) {
    const auto known = catalogue.champions.find(champion.champion_id);
    if (known == catalogue.champions.end()) return std::nullopt;
    if (champion.baseline.games < min_champion_games) return std::nullopt;  // too few games: the global rows serve it
    // This one object goes into both the champion's file and its index row, so the two agree.
    Json baseline = Json{{"champion_id", champion.champion_id}};
    baseline.update(rate_fields(champion.baseline, penalty));
    baseline["wins"] = champion.baseline.wins;
    baseline["confidence"] = confidence_for(champion.baseline.games, BASELINE_CONFIDENCE);

    Json augment_rows = Json::array();
    for (const AugmentRate& augment : champion.augments) {
        if (augment.rate.games < MIN_LOCAL_AUGMENT_GAMES || !catalogue.augments.count(augment.augment_id)) continue;
        Json row = augment_row(augment, penalty, CHAMPION_AUGMENT_CONFIDENCE);
        // Source and confidence use separate limits: 40 games give "local" with "low" confidence,
        // while 12 games give "hierarchical_prior" with "none".
        row["source"] = augment.rate.games >= LOCAL_SOURCE_GAMES ? "local" : "hierarchical_prior";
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
    for (const ItemRate& item_rate : champion.items) {
        const auto item = catalogue.items.find(item_rate.item_id);
        if (item == catalogue.items.end()) continue;
        Json row{{"item_id", item_rate.item_id}};
        row.update(rate_fields(item_rate.rate, penalty));
        // Item rows keep the ranking score and drop the raw rate, the reverse of augment rows.
        row.erase("raw_win_rate");
        row["confidence"] = confidence_for(item_rate.rate.games, ITEM_CONFIDENCE);
        row["item"] = item->second;
        item_rows.push_back(std::move(row));
    }
    Json item_pair_rows = Json::array();
    for (const auto& pair : champion.item_pairs) {
        const auto first = catalogue.items.find(pair.item1_id);
        const auto second = catalogue.items.find(pair.item2_id);
        // Both items must be known because their catalogue objects are embedded in the row.
        if (first == catalogue.items.end() || second == catalogue.items.end()) continue;
        item_pair_rows.push_back(Json{{"item1_id", pair.item1_id},
                                      {"item2_id", pair.item2_id},
                                      {"posterior_win_rate", r6(pair.posterior_win_rate)},
                                      {"expected_win_rate", r6(pair.expected_win_rate)},
                                      {"posterior_sd", r6(pair.posterior_sd)},
                                      {"confidence", confidence_for(pair.games, COMBINATION_CONFIDENCE)},
                                      {"games", pair.games},
                                      {"items", Json::array({first->second, second->second})}});
    }
    Json augment_items = Json::object();
    for (const auto& link : champion.augment_items) {
        const auto item = catalogue.items.find(link.item_id);
        if (item == catalogue.items.end() || !catalogue.augments.count(link.augment_id)) continue;
        // Links are grouped under the augment's id as text, since JSON keys are strings. The first
        // link of an augment creates a null entry that push_back turns into an array, so an
        // augment whose links are all skipped has no key.
        augment_items[std::to_string(link.augment_id)].push_back(
            Json{{"item_id", link.item_id},
                 {"augment_id", link.augment_id},
                 {"synergy_delta_log_odds", r6(link.synergy_delta_log_odds)},
                 {"posterior_sd", r6(link.posterior_sd)},
                 {"confidence", confidence_for(link.games, COMBINATION_CONFIDENCE)},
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
        gzip(shard.dump(), 6),
        Json{{"champion", known->second}, {"baseline", baseline}, {"file", champion_file(champion.champion_id)}}};
}

// The error number is passed in because building the message may itself change errno.
[[noreturn]] void fail_writing(const fs::path& path, int error) {
    throw std::runtime_error("无法写入：" + utf8_from_path(path) + "（" + std::strerror(error) + "）");
}

// Writes `bytes` into a file created at `path` where nothing was, and pushes it to the disk.
void write_new_file(const fs::path& path, const std::string& bytes) {
    std::FILE* file = create_new_file(path);
    if (file == nullptr) fail_writing(path, errno);
    // The sync runs only if fwrite accepted every byte.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && sync_file_to_disk(file);
    // Saved before fclose, which can overwrite errno.
    const int error = errno;
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // The error reported is that of the write or sync if one failed, otherwise that of the close.
    if (std::fclose(file) != 0 || !written) fail_writing(path, written ? errno : error);
}

}  // namespace

// Limits are inclusive and tested from the highest down, so they must not increase from high to
// low. With ITEM_CONFIDENCE, 800 games are "high", 799 "medium" and 39 "none".
std::string confidence_for(long long games, const ConfidenceThresholds& thresholds) {
    if (games >= thresholds.high) return "high";
    if (games >= thresholds.medium) return "medium";
    if (games >= thresholds.low) return "low";
    return "none";
}

ReleaseDocuments release_documents(const ReleaseStatistics& statistics, const ReleaseCatalogue& catalogue,
                                   const Json& contract, long long min_champion_games) {
    // Read before any other work: a contract without this number throws here.
    const double penalty = contract.at("candidate_ranking").at("uncertainty_penalty_sd").get<double>();
    // Champions' files are independent and make most of a release's bytes.
    std::vector<std::optional<ChampionDocument>> built(statistics.champions.size());
    // Each task writes only its own slot of a vector sized beforehand, so no lock is needed, and
    // the index follows the order of the statistics whichever thread finishes first.
    parallel_for(built.size(), [&](std::size_t i) {
        built[i] = champion_document(statistics.champions[i], catalogue, statistics.patch, penalty, min_champion_games);
    });
    std::map<std::string, std::string> files;
    Json champion_rows = Json::array();
    for (auto& champion : built) {
        if (!champion) continue;
        // The path has to be read before the next statement moves the row away.
        files[champion->index_row["file"].get<std::string>()] = std::move(champion->file);
        champion_rows.push_back(std::move(champion->index_row));
    }

    Json champion_index = document(statistics.patch);
    champion_index["values"] = std::move(champion_rows);
    Json champion_catalog = document(statistics.patch);
    champion_catalog["values"] = Json::array();
    for (const auto& [id, object] : catalogue.champions) champion_catalog["values"].push_back(object);
    Json augment_catalog = document(statistics.patch);
    augment_catalog["values"] = Json::array();
    for (const auto& [id, object] : catalogue.augments) augment_catalog["values"].push_back(object);
    Json global_index = document(statistics.patch);
    global_index["values_any"] = Json::array();
    // Global rows have no minimum number of games; being in the catalogue is enough.
    for (const AugmentRate& augment : statistics.global_augments)
        if (catalogue.augments.count(augment.augment_id))
            global_index["values_any"].push_back(augment_row(augment, penalty, BASELINE_CONFIDENCE));
    Json item_index = document(statistics.patch);
    item_index["values"] = Json::array();
    for (const auto& [id, object] : catalogue.items)
        item_index["values"].push_back(Json{{"item_id", id}, {"item", object}});

    files[CHAMPION_INDEX_FILE] = gzip(champion_index.dump());
    files[CHAMPION_CATALOG_FILE] = gzip(champion_catalog.dump());
    files[AUGMENT_CATALOG_FILE] = gzip(augment_catalog.dump());
    files[GLOBAL_AUGMENT_INDEX_FILE] = gzip(global_index.dump());
    files[ITEM_INDEX_FILE] = gzip(item_index.dump());
    // The contract is stored as plain indented text, unlike the gzipped documents above.
    files[CONTRACT_FILE] = contract.dump(2);
    // Counted from the index because champion_rows has been moved from.
    const auto champions = champion_index["values"].size();
    return ReleaseDocuments{std::move(files), Json{{"champions", champions},
                                                   {"champion_index_baselines", champions},
                                                   {"augments", catalogue.augments.size()},
                                                   {"items", catalogue.items.size()}}};
}

std::string manifest_path(const std::string& artifact_version) {
    return release_folder(artifact_version) + MANIFEST_FILE;
}

ServedFiles served_files(const ReleaseDocuments& documents, const ReleaseIdentity& identity) {
    const std::string folder = release_folder(identity.artifact_version);
    ServedFiles served;
    Json listed = Json::object();
    for (const auto& [path, bytes] : documents.files) {
        // Size and hash are taken over the bytes as served, so for a gzipped file they describe
        // the compressed form.
        listed[path] = Json{{"bytes", bytes.size()}, {"sha256", sha256_hex(bytes)}};
        served[folder + path] = bytes;
    }
    // Built after the loop, once the listing is complete. The manifest does not list itself, as it
    // cannot contain its own hash.
    const Json manifest{{"artifact_version", identity.artifact_version},
                        {"game_patch", identity.game_patch},
                        {"contract_version", SUPPORTED_CONTRACT_VERSION},
                        {"quality_passed", true},
                        {"model_version", identity.model_version},
                        {"catalogs", documents.catalogs},
                        {"files", std::move(listed)}};
    served[manifest_path(identity.artifact_version)] = manifest.dump(2) + "\n";
    // This key has no release folder in front; stage_release relies on that exact name to leave
    // the file out.
    served[CURRENT_FILE] = Json{{"manifest", manifest_path(identity.artifact_version)},
                                {"artifact_version", identity.artifact_version},
                                {"game_patch", identity.game_patch}}
                               .dump(2) +
                           "\n";
    return served;
}

void stage_release(const fs::path& root, const ServedFiles& files) {
    // releases/{artifact}/: the first two parts of any of its files' paths.
    std::string folder_name;
    for (const auto& [path, bytes] : files) {
        if (path == CURRENT_FILE) continue;
        // For "releases/7/manifest.json" the second slash is at index 10, which gives
        // "releases/7". One path is enough because all files but current.json must share this
        // folder: its length is cut from each of them below.
        const auto second_slash = path.find('/', path.find('/') + 1);
        folder_name = path.substr(0, second_slash);
        break;
    }
    // With no files, or current.json alone, there is nothing to stage.
    if (folder_name.empty()) return;
    const fs::path releases = root / RELEASES_FOLDER;
    // A link there would put the release (and what the service serves) somewhere else.
    if (fs::is_symlink(fs::symlink_status(releases)))
        throw std::runtime_error("发布文件夹是符号链接，拒绝写入：" + utf8_from_path(releases));
    const fs::path folder = root / path_from_utf8(folder_name);
    // symlink_status does not follow links, so even a dangling link under this name counts as an
    // existing release.
    if (fs::exists(fs::symlink_status(folder))) throw std::runtime_error("发布目录已存在：" + utf8_from_path(folder));
    fs::create_directories(releases);
    // The releases folder may be new, and its entry lives in root.
    sync_folder_to_disk(root);

    // Written whole under a name no release can have, then renamed into place: a build killed
    // half-way leaves a staging folder (which the next build removes), never a half release.
    fs::path marked = folder;
    // The += operator appends to the last name, where /= would make a subfolder. The staging
    // folder thus sits beside the final one, and the rename stays within one parent folder.
    marked += STAGING_MARK;
    const fs::path staging = temporary_path_beside(marked);
    try {
        fs::create_directory(staging);
        const std::size_t prefix = folder_name.size();
        for (const auto& [path, bytes] : files) {
            if (path == CURRENT_FILE) continue;
            // The extra 1 skips the slash: "releases/7/items/index.json.gz" becomes
            // "items/index.json.gz".
            const fs::path target = staging / path_from_utf8(path.substr(prefix + 1));
            fs::create_directories(target.parent_path());
            write_new_file(target, bytes);
            if (read_file_bytes(target) != bytes) throw std::runtime_error("写入后校验失败：" + utf8_from_path(target));
        }
        for (const auto& entry : fs::recursive_directory_iterator(staging))
            if (entry.is_directory()) sync_folder_to_disk(entry.path());
        // The iterator yields what is inside the staging folder but not the folder itself.
        sync_folder_to_disk(staging);
        // Checked again because the name may have been taken while the files were being written,
        // and a POSIX rename would silently replace an empty folder.
        if (fs::exists(fs::symlink_status(folder)))
            throw std::runtime_error("发布目录已存在：" + utf8_from_path(folder));
        fs::rename(staging, folder);
    } catch (...) {
        // The error_code overload keeps a failed cleanup from replacing the exception being
        // handled, which is then rethrown.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    // Pushes the rename itself to disk. It stands outside the try because the release is already
    // in place and there is no staging folder left to remove.
    sync_folder_to_disk(releases);
}

void make_current(const fs::path& root, const std::string& current) {
    replace_file_bytes(root / CURRENT_FILE, current);
}

// If staging throws, make_current is not reached and the previous current.json stays in force. The
// files must include current.json, since at throws without it.
void publish(const fs::path& root, const ServedFiles& files) {
    stage_release(root, files);
    make_current(root, files.at(CURRENT_FILE));
}

void write_files(const fs::path& root, const ServedFiles& files) {
    // Files go out in path order, so current.json is written before anything under releases/, and
    // a reader could meet it before the release it names.
    for (const auto& [path, bytes] : files) write_file_bytes(root / path_from_utf8(path), bytes);
}

}  // namespace lanzhou::release
