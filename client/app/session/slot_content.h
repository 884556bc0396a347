#pragma once
// What the slot row and its hover content show, computed without any widget: the render key,
// the candidate champions of the selection view, the recommended items, the tooltip markup of
// tiles and the tags drawn over the game's cards. The main window builds its tiles from these.

#include "app/session/session.h"
#include "core/client_app.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lanzhou::app {

// The start-up record's champion rows by id (pointers into the record).
using ChampionRows = std::unordered_map<long long, const release::ChampionCandidate*>;

// A rank that stands for "none" when the best rank of an offer is sought.
inline constexpr long long NO_RANK = 999999;

// One tag drawn above a card of the game: its text (empty for none) and whether it is the
// offer's best card.
struct OfferSlotTag {
    QString text;
    bool best = false;
    bool operator==(const OfferSlotTag&) const = default;
};
using OfferSlotTags = std::array<OfferSlotTag, 3>;

// The state last rendered: the row is rebuilt only when this changes.
struct RenderKey {
    bool hero_confirmed = false;
    std::optional<long long> hero_id;
    std::optional<long long> unknown_champion_id;
    std::vector<long long> selected_augments;
    OfferIds offer_ids{};
    bool offer_visible = false;
    std::optional<int> unconfirmed_slot;
    std::vector<long long> candidates;  // only while the hero is not confirmed
    unsigned recommendations_revision = 0;
    bool operator==(const RenderKey&) const = default;
};
RenderKey render_key(const Session& session, const std::vector<long long>& candidates);

// Why nothing is ranked for a champion the League client named but the release lacks.
QString unknown_champion_text(long long champion_id);

// "左", "中", "右" for card slots 0, 1, 2.
QString slot_name(int slot);
// "白银", "黄金", "棱彩" for the published rarities, "未知品质" otherwise.
QString rarity_name(const release::Json& augment_data);
// The catalogue name, or the id as text.
QString augment_name(long long id, const release::AugmentInfo* info);
// A champion's display name: its `title`, else its `name`, else the id as text.
QString champion_name(long long id, const release::ChampionInfo* info);

// & < > " ' as character references.
QString html_escape(const QString& text);
// Rich-text tooltip: a bold title, one block per non-empty line, and an optional muted note
// whose line breaks are kept. Every text is escaped.
QString tooltip_markup(const QString& title, const QStringList& lines, const QString& note = {});

// Candidate champions of the selection view: pickable, then bench (known champions only,
// without the hero), or the release's champions outside champion select; best win rate
// first, at most nine.
inline constexpr std::size_t SELECTION_SLOTS = 9;
std::vector<long long> selection_candidates(const Session& session, const ChampionRows& rows,
                                            const std::vector<release::ChampionCandidate>& ranked,
                                            const release::Catalogue<release::ChampionInfo>& catalogue);
// The champion's published win rate, or -1 when the row or the value is missing or zero.
double hero_sort_value(const ChampionRows& rows, long long champion_id);

// The set recommended to the player and its items.
struct RecommendedItems {
    std::vector<release::ItemInfo> items;
    bool linked = false;                             // the augment-linked sets are used
    const release::ItemSetCandidate* set = nullptr;  // null without a set
};
RecommendedItems recommended_items(const release::ItemSetRecommendation& recommendation, bool any_chosen);
// The items of one set: its build order's items, or its `items` without a build order.
std::vector<release::ItemInfo> set_items(const release::ItemSetCandidate& set);

// The smallest rank among the offered cards (NO_RANK for a card without one).
long long best_offer_rank(const OfferIds& offer, const CurrentRanking& ranking);
long long rank_or_none(const release::AugmentCandidate* candidate);

// Where an augment tile stands: chosen in a round (1 to 6) or offered in a card slot (0 to 2).
struct AugmentPlace {
    std::optional<int> round;
    std::optional<int> slot;
};
QString augment_tooltip(long long augment_id, const release::AugmentInfo* info, const CurrentRanking& ranking,
                        const std::string& ranking_basis, const AugmentPlace& place);
// Tooltip of an augment in the champion hover panel (no click hint).
QString hover_augment_tooltip(const release::AugmentCandidate& candidate);
// The note of an augment tooltip: the trimmed description, or the text for a missing one.
QString augment_note(const release::AugmentInfo* info);

OfferSlotTags offer_overlay_tags(const OfferIds& offer, const CurrentRanking& ranking,
                                 const std::string& ranking_basis);

}  // namespace lanzhou::app
