#include "build_release/quality_gate.h"

#include "common/parallel_for.h"
#include "published_release/decision_engine.h"
#include "shared/loopback_release.h"

#include <cmath>

namespace lanzhou::builder {

namespace {

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The path of a value ("champions/1.json.gz.items[3].posterior_sd") is put together only for a
// value that is wrong: a release holds millions of values, and building each one's path cost
// more than reading the release.
struct PathStep {
    std::string_view key;   // an object member's name, or
    std::size_t index = 0;  // an array element's place when key is empty
};

std::string path_text(const std::string& name, const std::vector<PathStep>& steps) {
    std::string text = name;
    for (const PathStep& step : steps) {
        if (step.key.empty()) text += "[" + std::to_string(step.index) + "]";
        else text.append(".").append(step.key);
    }
    return text;
}

void walk(const release::Json& value, const std::string& name, std::vector<PathStep>& steps,
          std::vector<std::string>& found) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();  // the document's own string: the step may point at it
            const release::Json& member = it.value();
            steps.push_back({key, 0});
            const bool probability = ends_with(key, "_win_rate") || key == "posterior_sd";
            const bool log_odds = ends_with(key, "_log_odds");
            if ((probability || log_odds) && !member.is_number()) {
                found.push_back(path_text(name, steps) + " 不是数值");
            } else if (probability || log_odds) {
                const double number = member.get<double>();
                if (!std::isfinite(number)) found.push_back(path_text(name, steps) + " 不是有限数");
                else if (probability && (number < 0.0 || number > 1.0))
                    found.push_back(path_text(name, steps) + " = " + std::to_string(number) + "，不在 [0, 1] 内");
            } else {
                walk(member, name, steps, found);
            }
            steps.pop_back();
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            steps.push_back({{}, i});
            walk(value[i], name, steps, found);
            steps.pop_back();
        }
    }
}

}  // namespace

std::vector<std::string> improper_values(const release::Json& document, const std::string& name) {
    std::vector<std::string> found;
    std::vector<PathStep> steps;
    walk(document, name, steps, found);
    return found;
}

std::vector<std::string> check_release(const std::filesystem::path& root, const std::string& next_current,
                                       long long matches, const QualityThresholds& thresholds) {
    std::vector<std::string> failures;
    if (matches < thresholds.min_matches)
        failures.push_back("对局太少：" + std::to_string(matches) + " 场，至少需要 " +
                           std::to_string(thresholds.min_matches) + " 场");
    try {
        const serving::LoopbackRelease served(root, {{"current.json", next_current}});
        release::PublishedDecisionEngine engine(served.base_url());
        // Every listed file, downloaded, checked against its size and digest, and parsed, on every
        // core (the reader is made to be shared by threads); failures are kept in file order.
        std::vector<std::string> paths;
        for (const auto& [path, file] : engine.release().files())
            if (ends_with(path, ".json") || ends_with(path, ".json.gz")) paths.push_back(path);
        std::vector<std::vector<std::string>> found(paths.size());
        parallel_for(paths.size(), [&](std::size_t i) {
            found[i] = improper_values(*engine.release().read_release_json(paths[i]), paths[i]);
        });
        for (auto& lines : found)
            for (auto& line : lines) failures.push_back(std::move(line));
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
