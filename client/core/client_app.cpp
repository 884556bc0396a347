#include "core/client_app.h"

#include "common/url_text.h"
#include "core/detail.h"
#include "published_release/json_values.h"

#include <algorithm>

namespace lanzhou::core {

using release::AugmentRanking;
using release::ItemSetRecommendation;
using release::Json;

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits without leading zeros ("0" for zero).
std::string_view strip_zeros(std::string_view digits) {
    std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? digits.substr(digits.size() - 1) : digits.substr(first);
}

// Digits (at least two) plus 10, worked on the text so that no length of number overflows:
// one is carried in at the tens digit.
std::string plus_ten(std::string_view digits) {
    std::string sum(digits);
    for (std::size_t tens = sum.size() - 1; tens-- > 0;) {
        if (sum[tens] != '9') {
            ++sum[tens];
            return sum;
        }
        sum[tens] = '0';
    }
    return "1" + sum;
}

}  // namespace

std::string detail::public_patch(std::string_view resource_patch) {
    std::size_t dot = resource_patch.find('.');
    if (dot == std::string_view::npos) return std::string(resource_patch);
    std::string_view major = resource_patch.substr(0, dot), minor = resource_patch.substr(dot + 1);
    if (!all_digits(major) || !all_digits(minor)) return std::string(resource_patch);
    major = strip_zeros(major);
    minor = strip_zeros(minor);
    bool renumbered = major.size() > 2 || (major.size() == 2 && major >= "15");
    return (renumbered ? plus_ten(major) : std::string(major)) + "." + std::string(minor);
}

Json BootstrapRecord::to_json() const {
    Json out = Json::object();
    out["patch"] = patch;
    out["game_patch"] = game_patch;
    out["model_version"] = model_version;
    out["contract_version"] = contract_version;
    out["artifact_version"] = artifact_version;
    out["data_url"] = data_url;
    out["max_rounds"] = max_rounds;
    Json list = Json::array();
    for (const auto& candidate : champions) list.push_back(candidate.to_json());
    out["champions"] = std::move(list);
    out["limitations"] = limitations;
    return out;
}

VelmoClientApp::VelmoClientApp(std::string_view data_url, double request_timeout, RuntimeStateOptions runtime_options,
                               release::Interrupted interrupted)
    : engine_(data_url, request_timeout, {}, std::move(interrupted)),
      data_url_(url_without_userinfo(engine_.release().base_url())),
      current_patch_augments_([this] {
          AugmentMap current;  // std::set walks the observed ids in ascending order
          for (long long id : engine_.observed_augment_ids())
              if (auto record = engine_.augments().share(id)) current.emplace(id, std::move(record));
          return current;
      }()),
      runtime_(engine_.champions(), std::move(runtime_options)) {}

std::shared_ptr<const BootstrapRecord> VelmoClientApp::bootstrap() {
    if (auto memoised = bootstrap_memo_.get(0)) return *memoised;
    release::ChampionRanking ranking = engine_.recommend_champions(engine_.available_champion_ids());
    auto record = std::make_shared<BootstrapRecord>();
    record->patch = engine_.patch();
    record->game_patch = detail::public_patch(record->patch);
    record->model_version = engine_.model_version();
    record->contract_version = engine_.contract_version();
    record->artifact_version = release::value_or_null(engine_.release().manifest(), "artifact_version");
    record->data_url = data_url_;
    record->champions = std::move(ranking.candidates);
    for (auto& candidate : record->champions) candidate.champion = champion_info(candidate.champion_id);
    bootstrap_memo_.put(0, record);
    return record;
}

std::shared_ptr<AugmentRanking> VelmoClientApp::recommend_augments(long long champion_id,
                                                                   const std::vector<long long>& prior_ids,
                                                                   bool observed_only) {
    AugmentKey key{champion_id, prior_ids, observed_only};
    if (auto memoised = augment_memo_.get(key)) return *memoised;
    auto ranking = std::make_shared<AugmentRanking>(engine_.recommend_augments(champion_id, prior_ids, observed_only));
    attach_records(*ranking, champion_id, prior_ids);
    augment_memo_.put(std::move(key), ranking);
    return ranking;
}

std::shared_ptr<ItemSetRecommendation> VelmoClientApp::recommend_item_sets(long long champion_id,
                                                                           const std::vector<long long>& augment_ids) {
    ItemSetKey key{champion_id, augment_ids};
    if (auto memoised = item_set_memo_.get(key)) return *memoised;
    auto recommendation =
        std::make_shared<ItemSetRecommendation>(engine_.recommend_item_sets(champion_id, augment_ids, ITEM_SET_LIMIT));
    attach_records(*recommendation, champion_id, augment_ids);
    item_set_memo_.put(std::move(key), recommendation);
    return recommendation;
}

// The engine fills these from the same catalogues; setting them here keeps every result
// tied to the records callers look up through this object. A candidate already holds the
// catalogue's own record (shared, not copied), so only a missing one is looked up: a ranking
// carries hundreds of candidates.
void VelmoClientApp::attach_records(AugmentRanking& ranking, long long champion_id,
                                    const std::vector<long long>& prior_ids) const {
    ranking.champion = champion_info(champion_id);
    ranking.prior_augments.clear();
    for (long long id : prior_ids) ranking.prior_augments.push_back(augment_info(id));
    for (auto& candidate : ranking.candidates)
        if (!candidate.augment || candidate.augment->id != candidate.augment_id)
            candidate.augment = engine_.shared_augment_info(candidate.augment_id);
}

void VelmoClientApp::attach_records(ItemSetRecommendation& recommendation, long long champion_id,
                                    const std::vector<long long>& augment_ids) const {
    recommendation.champion = champion_info(champion_id);
    recommendation.current_augments.clear();
    for (long long id : augment_ids) recommendation.current_augments.push_back(augment_info(id));
    for (auto* sets : {&recommendation.base_sets, &recommendation.augment_linked_sets}) {
        for (auto& set : *sets) {
            set.items.clear();
            for (long long id : set.item_ids) set.items.push_back(item_info(id));
            for (auto& entry : set.build_order) entry.item = item_info(entry.item_id);
            for (auto& augment : set.matched_augments) augment = augment_info(augment.id);
        }
    }
    if (!recommendation.mechanic_bindings) return;
    for (auto& binding : *recommendation.mechanic_bindings) {
        binding.augment = augment_info(binding.augment.id);
        for (auto& group : binding.required_item_groups)
            for (auto& item : group) item = item_info(item.id);
    }
}

RuntimeSnapshot VelmoClientApp::runtime_snapshot() { return runtime_.snapshot(); }

void VelmoClientApp::close() {
    runtime_.close();
    engine_.close();
}

release::ChampionInfo VelmoClientApp::champion_info(long long id) const { return engine_.champion_info(id); }
release::AugmentInfo VelmoClientApp::augment_info(long long id) const { return engine_.augment_info(id); }
release::ItemInfo VelmoClientApp::item_info(long long id) const { return engine_.item_info(id); }

}  // namespace lanzhou::core
