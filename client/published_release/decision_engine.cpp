/*
 * Turns one release into in-memory catalogues and ranks champions from them. Construction takes
 * the patch and contract version from the manifest, then checks the contract and the four index
 * documents against it before filling the catalogues; a mismatch throws out of the constructor, so
 * a half-built engine is not left behind. Champion data files come later through champion_payload,
 * which repeats the version checks and adds the file's items to the item catalogue. Lookups of
 * unknown ids fall back to minimal records, so ranking code need not handle a missing one.
 */
#include "published_release/decision_engine.h"

#include "common/percent_encode.h"
#include "common/text.h"
#include "published_release/detail.h"
#include "published_release/json_values.h"
#include "published_release/ranking_common.h"
#include "published_release/release_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace lanzhou::release {

namespace {

// Must stay in lower case, because augment_image_urls compares it with the lowercased start of the
// icon path.
constexpr std::string_view ASSET_PREFIX = "/lol-game-data/assets/";

// ".../ux/kiwi/augments/icons/<name>_small.png" (or cherry), in any case, where <name> is not empty
// and holds no line break. A plain scan: an icon path is outside input of any length, and a
// backtracking pattern matcher recurses once per character.
bool is_small_augment_icon(std::string_view icon) {
    constexpr std::string_view SUFFIX = "_small.png";
    const std::string text = ascii_lower(icon);
    // The size test demands at least one character before the suffix, so `name_end` is at least 1
    // and `name_end - 1` below cannot wrap around.
    if (text.size() <= SUFFIX.size() || !text.ends_with(SUFFIX)) return false;
    // The name runs back from the suffix to the last line break; a folder must end before it.
    const std::size_t name_end = text.size() - SUFFIX.size();
    const std::size_t line_break = text.find_last_of("\r\n", name_end - 1);
    const std::size_t line_start = line_break == std::string::npos ? 0 : line_break + 1;
    const std::string_view line = std::string_view(text).substr(line_start, name_end - line_start);
    for (std::string_view folder : {"/ux/kiwi/augments/icons/", "/ux/cherry/augments/icons/"}) {
        const auto at = line.find(folder);
        // The strict comparison demands a name after the folder. For
        // "/ux/kiwi/augments/icons/_small.png" the line ends exactly where the folder does, so the
        // answer is false.
        if (at != std::string_view::npos && at + folder.size() < line.size()) return true;
    }
    return false;
}

// There is no default here: a record without an id would have no key in a catalogue. An absent
// member and an explicit null fail alike.
long long required_id(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || value->is_null()) throw std::invalid_argument("缺少字段 " + std::string(key));
    return whole_number(*value, key);
}

// Contract and index version fields: absent counts as 0; an unreadable value matches nothing.
std::optional<long long> version_field(const Json& object) {
    try {
        return whole_field_or(object, "contract_version", 0);
    } catch (const std::invalid_argument&) {
        // An empty optional is unequal to every long long, so the callers' `!=` tests report a
        // contract mismatch instead of letting std::invalid_argument escape.
        return std::nullopt;
    }
}

// Champions and items hold the file name in `icon.full`. The empty string returned for a missing
// icon object makes data_dragon_url give no URL.
std::string icon_full(const Json& object) {
    const Json* icon = member(object, "icon");
    return icon != nullptr && icon->is_object() ? text_field(*icon, "full") : std::string();
}

template <typename Record>
Record metadata_base(const Json& object) {
    Record record;
    record.id = required_id(object, "id");
    record.name = text_field(object, "name");
    // An unnamed record shows its id, so 1152 gets the name "1152".
    if (record.name.empty()) record.name = std::to_string(record.id);
    record.data = object.is_object() ? object : Json::object();
    // Written after the whole object is copied, so `data` agrees with the typed fields even where
    // the published name was empty.
    record.data["id"] = record.id;
    record.data["name"] = record.name;
    return record;
}

// A missing URL becomes JSON null rather than an absent member, so readers of `data` find the key
// in both cases.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Data Dragon versions have three parts, hence the added ".1": patch "15.3", kind "item" and file
// "3084.png" give the path "/cdn/15.3.1/img/item/3084.png".
std::optional<std::string> data_dragon_url(std::string_view patch, std::string_view kind, std::string_view full) {
    if (full.empty()) return std::nullopt;
    return std::string(DATA_DRAGON_BASE) + "/cdn/" + std::string(patch) + ".1/img/" + std::string(kind) + "/" +
           percent_encode_path(full);
}

}  // namespace

const std::map<long long, std::vector<std::vector<long long>>>& mechanic_augment_item_groups() {
    // The inner lists are alternatives: for 1319, either 3068 or 6664 fills its single group. A
    // second group under the same augment would ask for one more item.
    static const std::map<long long, std::vector<std::vector<long long>>> groups{
        {1152, {{3084}}}, {1320, {{6676}}},       {1336, {{3031}}},
        {1318, {{3157}}}, {1319, {{3068, 6664}}}, {1996, {{3078, 6662, 3100, 3508}}},
    };
    return groups;
}

std::string percent_encode_path(std::string_view text) { return lanzhou::percent_encode(text, "/"); }

std::optional<std::string> champion_image_url(std::string_view patch, std::string_view full) {
    return data_dragon_url(patch, "champion", full);
}

std::optional<std::string> item_image_url(std::string_view patch, std::string_view full) {
    return data_dragon_url(patch, "item", full);
}

// An icon outside the asset prefix gives no URLs. A small icon gives its large variant first and
// itself as the fallback; other icons give one URL.
AugmentImageUrls augment_image_urls(std::string_view patch, std::string_view icon) {
    AugmentImageUrls urls;
    if (icon.size() < ASSET_PREFIX.size() || ascii_lower(icon.substr(0, ASSET_PREFIX.size())) != ASSET_PREFIX)
        return urls;
    std::string icon_path(icon);
    std::string large = icon_path;
    if (is_small_augment_icon(icon_path)) {
        // The 10 characters of "_small.png" are replaced by "_large" and the last 4 of the
        // original, so "x_small.png" becomes "x_large.png". Both cuts are in range because
        // is_small_augment_icon has just matched that suffix.
        large = icon_path.substr(0, icon_path.size() - 10) + "_large" + icon_path.substr(icon_path.size() - 4);
    }
    // Swaps the asset prefix for the mirror's patch folder and lowercases the rest: on patch
    // "15.3", "/lol-game-data/assets/ASSETS/A.png" ends in "/15.3/game/assets/a.png". Dropping the
    // prefix by length relies on the early return above.
    auto mirror = [&](const std::string& path) {
        return std::string(COMMUNITY_DRAGON_BASE) + "/" + std::string(patch) + "/game/" +
               percent_encode_path(ascii_lower(std::string_view(path).substr(ASSET_PREFIX.size())));
    };
    urls.image_url = mirror(large);
    if (large != icon_path) urls.fallback_image_url = mirror(icon_path);
    return urls;
}

ChampionInfo champion_metadata(const Json& champion, std::string_view patch) {
    auto record = metadata_base<ChampionInfo>(champion);
    record.image_url = champion_image_url(patch, icon_full(champion));
    // Replaces any `image_url` that the published object brought along, so the typed field and
    // `data` cannot disagree.
    record.data["image_url"] = optional_text(record.image_url);
    return record;
}

AugmentInfo augment_metadata(const Json& augment, std::string_view patch) {
    auto record = metadata_base<AugmentInfo>(augment);
    // Unlike champions and items, an augment has its `icon` read directly as a path string, not as
    // an object with `full`.
    AugmentImageUrls urls = augment_image_urls(patch, text_field(augment, "icon"));
    record.image_url = urls.image_url;
    record.fallback_image_url = urls.fallback_image_url;
    record.data["image_url"] = optional_text(record.image_url);
    record.data["fallback_image_url"] = optional_text(record.fallback_image_url);
    return record;
}

ItemInfo item_metadata(const Json& item, std::string_view patch) {
    auto record = metadata_base<ItemInfo>(item);
    record.image_url = item_image_url(patch, icon_full(item));
    record.data["image_url"] = optional_text(record.image_url);
    return record;
}

// The manifest fields must be set before the loaders run: load_contract compares with
// contract_version_, while load_indexes compares with that and patch_ and also builds image URLs
// from the patch.
PublishedDecisionEngine::PublishedDecisionEngine(std::string_view data_url, double timeout,
                                                 PublishedRelease::Sleep sleep, Interrupted interrupted)
    : release_(std::make_unique<PublishedRelease>(data_url, timeout, std::move(sleep), std::move(interrupted))) {
    const Json& manifest = release_->manifest();
    patch_ = text_field(manifest, "game_patch");
    model_version_ = text_field(manifest, "model_version");
    if (model_version_.empty()) model_version_ = "unknown";
    contract_version_ = whole_field_or(manifest, "contract_version", 0);
    load_contract();
    load_indexes();
}

void PublishedDecisionEngine::load_contract() {
    // This shared pointer has to outlive the parsing below, because `ranking` and the values found
    // in it point into its document.
    auto contract = release_->read_release_json(CONTRACT_FILE);
    if (version_field(*contract) != contract_version_)
        throw PublishedDataError("contract.json 与 manifest 的契约版本不一致");
    const Json* ranking = member(*contract, "candidate_ranking");
    if (ranking == nullptr || !ranking->is_object()) throw PublishedDataError("contract.json 缺少 candidate_ranking");
    auto real_parameter = [&](std::string_view key) {
        const Json* value = member(*ranking, key);
        if (value == nullptr || !value->is_number()) throw PublishedDataError("candidate_ranking 参数无效");
        // Both are magnitudes: a negative cap would make the clamp's bounds cross, which is
        // undefined, and a negative penalty would reward uncertainty.
        const double number = value->get<double>();
        if (!std::isfinite(number) || number < 0)
            throw PublishedDataError("candidate_ranking." + std::string(key) + " 无效");
        return number;
    };
    uncertainty_penalty_sd_ = real_parameter("uncertainty_penalty_sd");
    interaction_cap_abs_ = real_parameter("interaction_cap_abs");
    // This parameter is optional, unlike the two above: when absent, the default of 200 stays. A
    // present null or unreadable value counts as damaged data, so std::invalid_argument, which
    // callers associate with bad arguments, is turned into PublishedDataError.
    if (const Json* games = member(*ranking, "min_champion_games")) {
        try {
            if (games->is_null()) throw std::invalid_argument("null");
            min_champion_games_ = whole_number(*games, "min_champion_games");
        } catch (const std::invalid_argument&) {
            throw PublishedDataError("candidate_ranking 参数无效");
        }
    }
    if (min_champion_games_ < 0) throw PublishedDataError("candidate_ranking.min_champion_games 无效");
}

void PublishedDecisionEngine::load_indexes() {
    struct Index {
        const char* path;
        const char* label;
        const char* list;
        std::shared_ptr<const Json> document;
    };
    // The order matters: the load calls at the end pick the documents by position. The table also
    // keeps them alive while rows are copied out.
    Index indexes[] = {
        {CHAMPION_INDEX_FILE, "英雄索引", "values", nullptr},
        {AUGMENT_CATALOG_FILE, "海克斯目录", "values", nullptr},
        {GLOBAL_AUGMENT_INDEX_FILE, "全局海克斯索引", "values_any", nullptr},
        {ITEM_INDEX_FILE, "全局装备索引", "values", nullptr},
    };
    // Every document is read and checked before any catalogue is filled.
    for (auto& index : indexes) index.document = release_->read_release_json(index.path);
    // Statistics from different patches or contracts must not be combined, so one differing
    // document rejects the whole release.
    for (const auto& index : indexes) {
        if (version_field(*index.document) != contract_version_)
            throw PublishedDataError(std::string(index.label) + "的契约版本不一致");
        if (text_field(*index.document, "patch") != patch_)
            throw PublishedDataError(std::string(index.label) + "的补丁版本不一致");
    }
    for (const auto& index : indexes) {
        const Json* list = member(*index.document, index.list);
        if (list == nullptr || !list->is_array()) throw PublishedDataError("发布索引 values 结构异常");
    }
    // On a const document, operator[] has undefined behaviour for a missing key. The pass above
    // has proved that each list exists and is an array.
    load_champion_index((*indexes[0].document)["values"]);
    load_augment_catalogue((*indexes[1].document)["values"]);
    load_global_augments((*indexes[2].document)["values_any"]);
    load_item_index((*indexes[3].document)["values"]);
}

void PublishedDecisionEngine::load_champion_index(const Json& rows) {
    const Json* catalogs = member(release_->manifest(), "catalogs");
    auto announced = [&](std::string_view key) { return catalogs == nullptr ? 0 : whole_field_or(*catalogs, key, 0); };
    auto count = static_cast<long long>(rows.size());
    // Both announced counts must equal the number of rows, which catches a truncated index: 170
    // rows need 170 in each. A missing count reads as 0 and so fits only an empty index.
    if (announced("champions") != count || announced("champion_index_baselines") != count)
        throw PublishedDataError("英雄索引数量与 manifest 不一致");

    static const char* BASELINE_KEYS[] = {"games",        "wins",          "posterior_win_rate",
                                          "posterior_sd", "ranking_score", "confidence"};
    for (const Json& row : rows) {
        if (!row.is_object()) throw PublishedDataError("英雄索引包含非对象条目");
        const Json* champion = member(row, "champion");
        const Json* baseline = member(row, "baseline");
        if (champion == nullptr || baseline == nullptr || !champion->is_object() || !baseline->is_object())
            throw PublishedDataError("契约 v3 英雄索引缺少 champion 或 baseline");
        long long id = whole_field_or(*champion, "id", 0);
        const Json* baseline_id = member(*baseline, "champion_id");
        // The order of these tests matters: the pointer is checked for absence and null before
        // whole_number dereferences it. A missing champion id has become 0 and fails the first
        // test.
        if (id <= 0 || baseline_id == nullptr || baseline_id->is_null() ||
            whole_number(*baseline_id, "champion_id") != id)
            throw PublishedDataError("英雄索引 champion 与 baseline ID 不一致");
        std::string file = detail::safe_relative_path(member(row, "file"), "英雄分片");
        // The qualified name selects the free function that derives the path from the id.
        // Unqualified, it would be the member function, which looks in champion_entries_ and would
        // throw, as this id is not stored yet.
        if (file != release::champion_file(id)) throw PublishedDataError("英雄索引分片路径与英雄 ID 不一致");
        // Only presence is checked here, so a member holding null passes.
        for (const char* key : BASELINE_KEYS) {
            if (member(*baseline, key) == nullptr)
                throw PublishedDataError(std::string("英雄 baseline 缺少字段: ") + key);
        }
        // put would silently replace the earlier record, and the row count would still match the
        // manifest, so a repeated id has to be caught here.
        if (champions_.contains(id)) throw PublishedDataError("英雄索引包含重复 ID: " + std::to_string(id));
        champions_.put(champion_metadata(*champion, patch_));
        // The whole row is kept because the member champion_file later reads the `file` path from
        // it.
        champion_entries_[id] = row;
        baselines_[id] = *baseline;
    }
}

// Stricter than load_global_augments: a row that is not an object, or a repeated id, stops
// construction instead of being skipped or replacing an earlier record.
void PublishedDecisionEngine::load_augment_catalogue(const Json& rows) {
    for (const Json& row : rows) {
        if (!row.is_object()) throw PublishedDataError("海克斯目录包含非对象条目");
        AugmentInfo info = augment_metadata(row, patch_);
        if (augments_.contains(info.id)) throw PublishedDataError("海克斯目录包含重复 ID: " + std::to_string(info.id));
        augments_.put(std::move(info));
    }
}

void PublishedDecisionEngine::load_global_augments(const Json& rows) {
    for (const Json& row : rows) {
        if (!row.is_object()) continue;
        global_augments_.push_back(row);
    }
    // Indexed only once the vector no longer grows, so the pointers stay valid.
    for (const Json& row : global_augments_) {
        long long id = whole_field_or(row, "augment_id", 0);
        // Rows without a positive id stay in global_augments_ but cannot be looked up by id or
        // count as observed.
        if (id <= 0) continue;
        observed_augment_ids_.insert(id);
        global_by_id_[id] = &row;
    }
    if (observed_augment_ids_.empty()) throw PublishedDataError("全局海克斯索引没有当前补丁的有效 ID");
}

// Rows without an `item` object are skipped. A repeated id is no error here: the later record
// takes the earlier one's position.
void PublishedDecisionEngine::load_item_index(const Json& rows) {
    for (const Json& row : rows) {
        const Json* item = member(row, "item");
        if (item != nullptr && item->is_object()) register_item(*item);
    }
}

const Json* PublishedDecisionEngine::baseline(long long champion_id) const {
    auto found = baselines_.find(champion_id);
    return found == baselines_.end() ? nullptr : &found->second;
}

ChampionInfo PublishedDecisionEngine::champion_info(long long id) const {
    const ChampionInfo* found = champions_.find(id);
    return found ? *found : minimal_champion(id);
}

AugmentInfo PublishedDecisionEngine::augment_info(long long id) const {
    const AugmentInfo* found = augments_.find(id);
    return found ? *found : minimal_augment(id);
}

std::shared_ptr<const AugmentInfo> PublishedDecisionEngine::shared_augment_info(long long id) const {
    auto found = augments_.share(id);
    return found ? found : std::make_shared<const AugmentInfo>(minimal_augment(id));
}

ItemInfo PublishedDecisionEngine::item_info(long long id) const {
    const ItemInfo* found = items_.find(id);
    return found ? *found : minimal_item(id);
}

// The image URL depends on patch_, so this must not run before the constructor has set it. An item
// without an id throws std::invalid_argument and leaves the catalogue unchanged.
const ItemInfo& PublishedDecisionEngine::register_item(const Json& item) {
    return items_.put(item_metadata(item, patch_));
}

// Collects items from three shapes: `items` rows with a nested `item`, `item_pairs` rows whose
// `items` list holds the item objects directly, and `augment_items`, an object whose values are
// lists shaped like `items`. Parts of another shape are skipped.
void PublishedDecisionEngine::register_payload_items(const Json& payload) {
    auto object_rows = [](const Json* list, auto&& visit) {
        if (list == nullptr || !list->is_array()) return;
        for (const Json& row : *list) {
            if (row.is_object()) visit(row);
        }
    };
    auto register_item_of = [this](const Json& row) {
        const Json* item = member(row, "item");
        if (item != nullptr && item->is_object()) register_item(*item);
    };
    object_rows(member(payload, "items"), register_item_of);
    object_rows(member(payload, "item_pairs"), [&](const Json& row) {
        const Json* pair_items = member(row, "items");
        if (pair_items == nullptr || !pair_items->is_array()) return;
        for (const Json& item : *pair_items) {
            if (item.is_object()) register_item(item);
        }
    });
    if (const Json* by_augment = member(payload, "augment_items"); by_augment != nullptr && by_augment->is_object()) {
        for (const auto& [key, rows] : by_augment->items()) object_rows(&rows, register_item_of);
    }
}

// An unknown champion is reported as a bad argument, not as damaged data. The stored path goes
// through the same relative-path check as at load time.
std::string PublishedDecisionEngine::champion_file(long long champion_id) const {
    auto entry = champion_entries_.find(champion_id);
    if (entry == champion_entries_.end())
        throw std::invalid_argument("服务器发布版本没有英雄 " + std::to_string(champion_id));
    return detail::safe_relative_path(member(entry->second, "file"), "英雄分片");
}

void PublishedDecisionEngine::fetch_champion_file(long long champion_id, const Interrupted& interrupted) {
    // The returned document is dropped because the point is to fill the reader's cache, where
    // champion_payload looks in Prefetched mode. Patch and identity checks are left to
    // champion_payload.
    release_->read_release_json(champion_file(champion_id), interrupted);
}

bool PublishedDecisionEngine::champion_file_cached(long long champion_id) {
    // Looks only in the cache. The answer can change later, for instance when close() empties it.
    return release_->cached_release_json(champion_file(champion_id)) != nullptr;
}

std::shared_ptr<const Json> PublishedDecisionEngine::champion_payload(long long champion_id) {
    const std::string file = champion_file(champion_id);
    const std::string id_text = std::to_string(champion_id);
    std::shared_ptr<const Json> payload = champion_files_ == ChampionFiles::Prefetched
                                              ? release_->cached_release_json(file)
                                              : release_->read_release_json(file);
    // In Prefetched mode a cache miss arrives here as nullptr; the separate exception type lets a
    // caller tell "not there yet" from damaged data.
    if (payload == nullptr) throw ChampionFileNotLoaded("英雄 " + id_text + " 的数据文件尚未下载");
    if (version_field(*payload) != contract_version_)
        throw PublishedDataError("英雄 " + id_text + " 分片契约版本不一致");
    if (text_field(*payload, "patch") != patch_) throw PublishedDataError("英雄 " + id_text + " 分片补丁版本不一致");
    const Json* champion = member(*payload, "champion");
    const Json* baseline = member(*payload, "baseline");
    // Requires both identities to agree with the request: for champion 17, `champion.id` and
    // `baseline.champion_id` must both be 17. This keeps another champion's file from being used
    // under the wrong id.
    auto id_matches = [&](const Json* object, std::string_view key) {
        if (object == nullptr || !object->is_object()) return false;
        const Json* value = member(*object, key);
        return value != nullptr && !value->is_null() && whole_number(*value, key) == champion_id;
    };
    if (!id_matches(champion, "id") || !id_matches(baseline, "champion_id"))
        throw PublishedDataError("英雄 " + id_text + " 分片身份字段异常");

    // A new entry locks to nullptr, so the first call registers the items. The weak pointer does
    // not keep an evicted document in memory; once the file is loaded again as a new object, its
    // items are registered again.
    auto& registered = registered_payloads_[champion_id];
    if (registered.lock() != payload) {
        register_payload_items(*payload);
        // Set only after registration succeeds, so an exception there leaves the file unmarked and
        // the next call tries again.
        registered = payload;
    }
    return payload;
}

std::vector<long long> PublishedDecisionEngine::available_champion_ids() const {
    std::vector<long long> ids;
    for (const auto& [id, row] : champion_entries_) ids.push_back(id);
    return ids;  // std::map keeps them ascending
}

// Documents that callers still hold through shared pointers survive this.
void PublishedDecisionEngine::close() { release_->clear(); }

ChampionRanking PublishedDecisionEngine::recommend_champions(
    const std::vector<long long>& candidate_champion_ids) const {
    std::vector<long long> ids = detail::positive_ids(candidate_champion_ids, "候选英雄");
    ChampionRanking ranking;
    ranking.patch = patch_;
    for (long long id : ids) {
        ChampionCandidate entry;
        entry.champion_id = id;
        entry.champion = champion_info(id);
        // Without a baseline the optional scores stay unset, which the sort below uses to place
        // the entry after the scored ones.
        if (const Json* published = baseline(id)) {
            entry.baseline = *published;
            entry.status = "ranked";
            entry.posterior_win_rate = real_field(*published, "posterior_win_rate");
            entry.posterior_sd = real_field(*published, "posterior_sd");
            entry.ranking_score = real_field(*published, "ranking_score");
            entry.confidence = text_of(member(*published, "confidence"));
        } else {
            entry.status = "insufficient_data";
            entry.confidence = "none";
        }
        ranking.candidates.push_back(std::move(entry));
    }
    std::stable_sort(ranking.candidates.begin(), ranking.candidates.end(), [](const auto& a, const auto& b) {
        if (a.ranking_score.has_value() != b.ranking_score.has_value()) return a.ranking_score.has_value();
        double sa = a.ranking_score.value_or(-1.0), sb = b.ranking_score.value_or(-1.0);
        if (sa != sb) return sa > sb;
        return a.champion_id < b.champion_id;
    });
    mark_close_to_best(
        ranking.candidates, [](const ChampionCandidate& c) { return c.posterior_win_rate; },
        [](const ChampionCandidate& c) { return c.ranking_score; });
    long long rank = 0;
    // Ranks are positions after the sort, starting at 1, so equal scores still get different ranks
    // and entries without data are numbered too.
    for (auto& entry : ranking.candidates) entry.rank = ++rank;
    return ranking;
}

}  // namespace lanzhou::release
