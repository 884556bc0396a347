#include "build_release/quality_gate.h"

#include "build_release/loopback_release.h"
#include "published_release/decision_engine.h"

#include <cmath>

namespace lanzhou::builder {

namespace {

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void walk(const release::Json& value, const std::string& at, std::vector<std::string>& found) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            const std::string here = at + "." + key;
            const bool probability = ends_with(key, "_win_rate") || key == "posterior_sd";
            const bool log_odds = ends_with(key, "_log_odds");
            if ((probability || log_odds) && !member.is_number()) {
                found.push_back(here + " 不是数值");
            } else if (probability || log_odds) {
                const double number = member.get<double>();
                if (!std::isfinite(number)) found.push_back(here + " 不是有限数");
                else if (probability && (number < 0.0 || number > 1.0))
                    found.push_back(here + " = " + std::to_string(number) + "，不在 [0, 1] 内");
            } else {
                walk(member, here, found);
            }
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) walk(value[i], at + "[" + std::to_string(i) + "]", found);
    }
}

}  // namespace

std::vector<std::string> improper_values(const release::Json& document, const std::string& name) {
    std::vector<std::string> found;
    walk(document, name, found);
    return found;
}

std::vector<std::string> check_release(const std::filesystem::path& root, const std::string& next_current,
                                       long long matches, const QualityThresholds& thresholds) {
    std::vector<std::string> failures;
    if (matches < thresholds.min_matches)
        failures.push_back("对局太少：" + std::to_string(matches) + " 场，至少需要 " +
                           std::to_string(thresholds.min_matches) + " 场");
    try {
        const LoopbackRelease served(root, {{"current.json", next_current}});
        release::PublishedDecisionEngine engine(served.base_url());
        // Every listed file, downloaded, checked against its size and digest, and parsed.
        for (const auto& [path, file] : engine.release().files()) {
            if (!ends_with(path, ".json") && !ends_with(path, ".json.gz")) continue;
            const auto document = engine.release().read_release_json(path);
            for (auto& line : improper_values(*document, path)) failures.push_back(std::move(line));
        }
        const auto index = engine.release().read_release_json("champions/index.json.gz");
        for (const auto& row : index->at("values")) {
            const long long games = row.at("baseline").at("games").get<long long>();
            if (games < thresholds.min_champion_games)
                failures.push_back("英雄 " + std::to_string(row.at("champion").at("id").get<long long>()) + " 只有 " +
                                   std::to_string(games) + " 场");
        }
        // The rankings the assistant makes from it, for every champion.
        const auto champions = engine.available_champion_ids();
        if (champions.empty()) failures.push_back("发布中没有英雄");
        engine.recommend_champions(champions);
        for (long long champion : champions) {
            const auto augments = engine.recommend_augments(champion);
            std::vector<long long> chosen;
            if (!augments.candidates.empty()) chosen.push_back(augments.candidates.front().augment_id);
            engine.recommend_item_sets(champion, chosen, 3);
        }
    } catch (const std::exception& error) {
        failures.push_back(std::string("助手读不了这个发布：") + error.what());
    }
    return failures;
}

}  // namespace lanzhou::builder
