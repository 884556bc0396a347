#pragma once
// The confounder switches of the match simulator, declared once for the programs that must
// agree on them: simulate_matches draws with them, compare_with_truth needs the same to
// rebuild the truth and to draw its held-out offers.

#include "shared/match_simulation.h"
#include "shared/program.h"

#include <vector>

namespace lanzhou::simulation {

inline std::vector<tools::Option> confounder_options() {
    return {
        {"--skill-picks", "", "选择随玩家水平和局势而变：水平高的更常选真正最好的卡，落后的一方偏向翻盘海克斯"},
        {"--items-follow-result", "", "胜方在胜负已定后多完成一件装备（不影响胜负）"},
        {"--champion-pools", "", "每个英雄只会被提供自己的海克斯池（有些海克斯从不提供给某些英雄）"},
        {"--global-augment-effects", "", "海克斯效果 = 全局部分 + 英雄各自的部分"},
    };
}

inline Confounders confounders_from(const tools::Options& options) {
    Confounders on;
    on.skill_picks = options.flag("--skill-picks");
    on.items_follow_result = options.flag("--items-follow-result");
    on.champion_pools = options.flag("--champion-pools");
    on.global_augments = options.flag("--global-augment-effects");
    return on;
}

// The names of the switches that are on, as the options spell them without "--".
inline std::vector<std::string> confounder_names(const Confounders& on) {
    std::vector<std::string> names;
    if (on.skill_picks) names.emplace_back("skill-picks");
    if (on.items_follow_result) names.emplace_back("items-follow-result");
    if (on.champion_pools) names.emplace_back("champion-pools");
    if (on.global_augments) names.emplace_back("global-augment-effects");
    return names;
}

}  // namespace lanzhou::simulation
