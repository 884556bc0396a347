/*
 * Turns the engine's result records into JSON, one object per record and one key per field. A
 * ranking's to_json writes its plain fields directly and passes its vectors to list_json, which
 * calls the matching conversion for each element, so nested records are built from the inside out.
 * Catalogue records leave as their stored data object. Absence takes two forms: an unset real or
 * augment pointer in a candidate becomes null, while an unset optional field of the item set
 * recommendation leaves its key out. The conversions only read the records.
 */
#include "published_release/records.h"

namespace lanzhou::release {

namespace {

Json optional_real(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// Picks the conversion at compile time: a record with its own to_json member uses it, such as
// BuildOrderEntry, and the others, such as ItemInfo, go to the free overloads above the member
// definitions. A new record type needs one of the two.
template <typename Record>
Json list_json(const std::vector<Record>& records) {
    // Starting from an array makes an empty vector come out as [] and not as null.
    Json list = Json::array();
    for (const auto& record : records) {
        if constexpr (requires { record.to_json(); }) {
            list.push_back(record.to_json());
        } else {
            list.push_back(release::to_json(record));
        }
    }
    return list;
}

}  // namespace

Json to_json(const ChampionInfo& record) { return record.data; }
Json to_json(const AugmentInfo& record) { return record.data; }
Json to_json(const ItemInfo& record) { return record.data; }

Json ChampionCandidate::to_json() const {
    // The published baseline is copied first so that the assignments below overwrite keys of the
    // same name. Anything other than an object is replaced by an empty one, since keys could not
    // be set on an array or a number.
    Json out = baseline.is_object() ? baseline : Json::object();
    out["champion_id"] = champion_id;
    // The namespace must be spelled out: inside a member function a bare to_json finds the member,
    // which takes no argument and hides the free overloads.
    out["champion"] = release::to_json(champion);
    out["status"] = status;
    // An unset value writes null even where the baseline held a number under this key.
    out["posterior_win_rate"] = optional_real(posterior_win_rate);
    out["posterior_sd"] = optional_real(posterior_sd);
    out["ranking_score"] = optional_real(ranking_score);
    // A ranked entry shows the baseline's confidence as published (it may be null).
    if (status != "ranked" || !out.contains("confidence")) out["confidence"] = confidence;
    out["close_to_best"] = close_to_best;
    out["rank"] = rank;
    return out;
}

Json ChampionRanking::to_json() const {
    Json out = Json::object();
    out["decision"] = decision;
    out["patch"] = patch;
    out["objective"] = objective;
    out["candidates"] = list_json(candidates);
    out["limitation"] = limitation;
    return out;
}

Json AugmentCandidate::to_json() const {
    Json out = Json::object();
    out["augment_id"] = augment_id;
    out["status"] = status;
    out["posterior_win_rate"] = optional_real(posterior_win_rate);
    out["ranking_score"] = optional_real(ranking_score);
    out["posterior_sd"] = optional_real(posterior_sd);
    out["confidence"] = confidence;
    out["source"] = source;
    out["matched_prior_augments"] = matched_prior_augments;
    out["total_context_delta_log_odds"] = total_context_delta_log_odds;
    out["close_to_best"] = close_to_best;
    out["rank"] = rank;
    // The pointer may be empty, and the key is then still written, with null.
    out["augment"] = augment ? release::to_json(*augment) : Json(nullptr);
    out["games"] = games;
    out["raw_win_rate"] = raw_win_rate;
    out["evidence_source"] = evidence_source;
    return out;
}

Json AugmentRanking::to_json() const {
    Json out = Json::object();
    out["decision"] = decision;
    out["patch"] = patch;
    out["objective"] = objective;
    out["champion"] = release::to_json(champion);
    out["round_semantics"] = round_semantics;
    out["ranking_basis"] = ranking_basis;
    out["champion_games"] = champion_games;
    out["prior_augments"] = list_json(prior_augments);
    out["candidates"] = list_json(candidates);
    out["limitation"] = limitation;
    return out;
}

Json BuildOrderEntry::to_json() const {
    Json out = Json::object();
    out["position"] = position;
    out["item_id"] = item_id;
    out["item"] = release::to_json(item);
    out["order_source"] = order_source;
    out["order_confidence"] = order_confidence;
    out["order_games"] = order_games;
    return out;
}

Json ItemSetCandidate::to_json() const {
    Json out = Json::object();
    out["item_ids"] = item_ids;
    out["items"] = list_json(items);
    out["association_score"] = association_score;
    out["ranking_score"] = ranking_score;
    out["posterior_sd"] = posterior_sd;
    out["confidence"] = confidence;
    out["evidence_games"] = evidence_games;
    out["observed_pair_coverage"] = observed_pair_coverage;
    out["pair_synergy_log_odds"] = pair_synergy_log_odds;
    out["augment_synergy_log_odds"] = augment_synergy_log_odds;
    out["augment_synergy_status"] = augment_synergy_status;
    out["mechanic_bound"] = mechanic_bound;
    out["matched_augments"] = list_json(matched_augments);
    out["evidence_note"] = evidence_note;
    out["close_to_best"] = close_to_best;
    out["rank"] = rank;
    out["build_order"] = list_json(build_order);
    out["order_confidence"] = order_confidence;
    out["order_note"] = order_note;
    return out;
}

Json MechanicBinding::to_json() const {
    Json out = Json::object();
    out["augment"] = release::to_json(augment);
    Json groups = Json::array();
    // list_json takes records, not lists of them, so the outer level is built here: groups of two
    // and one items give [[a, b], [c]].
    for (const auto& group : required_item_groups) groups.push_back(list_json(group));
    out["required_item_groups"] = groups;
    return out;
}

Json ItemSetRecommendation::to_json() const {
    Json out = Json::object();
    out["decision"] = decision;
    out["patch"] = patch;
    if (objective) out["objective"] = *objective;
    out["champion"] = release::to_json(champion);
    out["current_augments"] = list_json(current_augments);
    out["base_sets"] = list_json(base_sets);
    out["augment_linked_sets"] = list_json(augment_linked_sets);
    // The test is on the optional, not on the list: a present but empty list is written as [], and
    // only an unset one drops the key.
    if (mechanic_bindings) out["mechanic_bindings"] = list_json(*mechanic_bindings);
    if (augment_link_status) out["augment_link_status"] = *augment_link_status;
    out["status"] = status;
    if (ranking_basis) out["ranking_basis"] = *ranking_basis;
    if (score_note) out["score_note"] = *score_note;
    if (order_note) out["order_note"] = *order_note;
    if (limitations) out["limitations"] = *limitations;
    return out;
}

}  // namespace lanzhou::release
