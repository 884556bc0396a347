#pragma once
// The state of one game session: the player's champion, the champion-select lists, the
// augments chosen so far, the offer on screen and the augment ranking for that state. Plain
// data; the session controller changes it.

#include "core/client_app.h"
#include "core/game_phase.h"
#include "published_release/records.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lanzhou::app {

// Champion select lists more champions than this only when it is not the player's own choice.
inline constexpr std::size_t MAX_PICKABLE = 20;

// The augment ranking of the current hero given the chosen augments, in rank order, with a
// lookup by augment id. It shares the service's memoised record instead of copying it.
class CurrentRanking {
public:
    CurrentRanking() = default;
    explicit CurrentRanking(std::shared_ptr<const release::AugmentRanking> ranking);

    bool empty() const { return !ranking_ || ranking_->candidates.empty(); }
    std::size_t size() const { return ranking_ ? ranking_->candidates.size() : 0; }
    // The candidate of `augment_id`, or nullptr.
    const release::AugmentCandidate* find(long long augment_id) const;
    // Candidates in rank order (rank 1 first).
    const std::vector<release::AugmentCandidate>& candidates() const;

private:
    std::shared_ptr<const release::AugmentRanking> ranking_;
    std::unordered_map<long long, const release::AugmentCandidate*> by_id_;
};

using OfferIds = std::array<std::optional<long long>, 3>;

struct Session {
    std::optional<long long> hero_id;
    // The champion the League client named that the release does not have (no hero then).
    std::optional<long long> unknown_champion_id;
    bool hero_confirmed = false;
    std::vector<long long> bench_ids;
    std::vector<long long> pickable_ids;
    std::vector<long long> selected_augments;
    OfferIds offer_ids{};
    CurrentRanking current_ranking;
    std::string ranking_basis = release::RANKING_BASIS_CHAMPION_LOCAL;
    core::GamePhase phase;  // of the last snapshot
    // Counts the times the rankings and item sets were computed anew, so that a view drawn
    // from them knows when to redraw.
    unsigned recommendations_revision = 0;
    bool session_active = false;
    bool offer_visible = false;
    // Whether the standing offer's cards are on the screen, as the monitor last said: the tags
    // in the game follow it. Dropped with the offer, so it cannot outlive the ids it is about.
    bool offer_cards_on_screen = false;
    // The slot of the standing offer whose card was rerolled and then taken without being read
    // again: the row shows it as unknown, and a click on it opens the picker.
    std::optional<int> unconfirmed_slot;
    // Slots of the standing offer whose card now reads as another one (a reroll not yet read
    // as a new offer): their tags over the game are withdrawn.
    std::array<bool, 3> rerolled_slots{};

    bool rounds_complete() const { return selected_augments.size() >= static_cast<std::size_t>(core::MAX_ROUNDS); }
    void drop_offer() {
        offer_ids = {};
        offer_cards_on_screen = false;  // the next offer's cards are reported anew
        rerolled_slots = {};
    }
    bool offer_complete() const {
        for (const auto& id : offer_ids)
            if (!id) return false;
        return true;
    }
};

}  // namespace lanzhou::app
