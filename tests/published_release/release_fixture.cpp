#include "published_release/release_fixture.h"

#include "published_release/published_release.h"

namespace lanzhou::testing {

Json champion_object(long long id) {
    return Json{{"id", id},
                {"name", "英雄" + std::to_string(id)},
                {"title", "称号"},
                {"alias", "Hero" + std::to_string(id)},
                {"icon", {{"full", "Hero" + std::to_string(id) + ".png"}}}};
}

Json augment_object(long long id) {
    return Json{{"id", id},
                {"name", "海克斯" + std::to_string(id)},
                {"rarity", "kGold"},
                {"icon", "/lol-game-data/assets/ux/cherry/augments/icons/a" + std::to_string(id) + "_small.png"}};
}

Json item_object(long long id) {
    return Json{{"id", id}, {"name", "装备" + std::to_string(id)}, {"icon", {{"full", std::to_string(id) + ".png"}}}};
}

Json baseline_object(long long id, long long games, double win_rate, double sd) {
    return Json{{"champion_id", id},
                {"games", games},
                {"wins", static_cast<long long>(games * win_rate)},
                {"posterior_win_rate", win_rate},
                {"posterior_sd", sd},
                {"ranking_score", win_rate - sd},
                {"confidence", "high"}};
}

Json augment_row(long long augment_id, double win_rate, double sd, const char* confidence, long long games) {
    return Json{{"augment_id", augment_id}, {"posterior_win_rate", win_rate},
                {"posterior_sd", sd},       {"confidence", confidence},
                {"games", games},           {"raw_win_rate", win_rate}};
}

Json& ReleaseFixture::add_champion(long long id, long long games) {
    Json baseline = baseline_object(id, games);
    champion_index["values"].push_back(Json{{"champion", champion_object(id)},
                                            {"baseline", baseline},
                                            {"file", "champions/" + std::to_string(id) + ".json.gz"}});
    Json& payload = payloads[id];
    payload = Json{{"contract_version", 4},           {"patch", "15.24"},
                   {"champion", champion_object(id)}, {"baseline", baseline},
                   {"augments_any", Json::array()},   {"pair_adjustments_any", Json::array()},
                   {"items", Json::array()},          {"item_pairs", Json::array()},
                   {"augment_items", Json::object()}};
    return payload;
}

void ReleaseFixture::add_global(long long augment_id, double win_rate, double sd, long long games) {
    global_index["values_any"].push_back(augment_row(augment_id, win_rate, sd, "high", games));
}

Files ReleaseFixture::served() const {
    Files release = extra;
    auto put = [&](const std::string& path, const Json& document) {
        std::string text = document.dump();
        bool gz = path.size() > 8 && path.compare(path.size() - 8, 8, ".json.gz") == 0;
        if (!release.count(path)) release[path] = gz ? release::gzip(text) : text;
    };
    put("schemas/contract.json", contract);
    put("champions/index.json.gz", champion_index);
    put("augments/catalog.json.gz", augment_catalog);
    put("augments/index.json.gz", global_index);
    put("items/index.json.gz", item_index);
    for (const auto& [id, payload] : payloads) put("champions/" + std::to_string(id) + ".json.gz", payload);

    Json full_manifest = manifest;
    if (!full_manifest.contains("files")) {
        Json files = Json::object();
        for (const auto& [path, bytes] : release)
            files[path] = Json{{"bytes", bytes.size()}, {"sha256", release::sha256_hex(bytes)}};
        full_manifest["files"] = files;
    }
    if (!full_manifest.contains("catalogs")) {
        auto count = champion_index.contains("values") && champion_index["values"].is_array()
                         ? champion_index["values"].size()
                         : 0;
        full_manifest["catalogs"] = Json{{"champions", count}, {"champion_index_baselines", count}};
    }
    Files served;
    served["current.json"] = current.dump();
    const Json* named = current.contains("manifest") ? &current["manifest"] : nullptr;
    std::string manifest_path = named && named->is_string() ? named->get<std::string>() : "releases/r1/manifest.json";
    served[manifest_path] = full_manifest.dump();
    for (const auto& [path, bytes] : release) served[prefix + path] = bytes;
    return served;
}

}  // namespace lanzhou::testing
