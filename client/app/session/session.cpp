/*
 * Indexes a shared ranking by augment id, so that a lookup need not scan the candidates; a null
 * ranking acts as an empty one.
 */
#include "app/session/session.h"

namespace lanzhou::app {

CurrentRanking::CurrentRanking(std::shared_ptr<const release::AugmentRanking> ranking) : ranking_(std::move(ranking)) {
    if (!ranking_) return;
    by_id_.reserve(ranking_->candidates.size());
    // The pointers stay valid while ranking_ shares the record; for a repeated id, emplace keeps
    // the first.
    for (const auto& candidate : ranking_->candidates) by_id_.emplace(candidate.augment_id, &candidate);
}

const release::AugmentCandidate* CurrentRanking::find(long long augment_id) const {
    auto found = by_id_.find(augment_id);
    return found == by_id_.end() ? nullptr : found->second;
}

const std::vector<release::AugmentCandidate>& CurrentRanking::candidates() const {
    static const std::vector<release::AugmentCandidate> none;
    return ranking_ ? ranking_->candidates : none;
}

}  // namespace lanzhou::app
