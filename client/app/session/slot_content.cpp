/*
 * Derives what the widgets draw from the session, the release's catalogue and the current ranking:
 * candidate champions, recommended items, names, tooltips and the tags over an offer. The
 * functions keep no state between calls, so a caller must ask again when the session or ranking
 * changes. Ranks pass through rank_or_none and best_offer_rank, so that tooltips and tags agree on
 * what counts as unranked. Text from the release is escaped where tooltips are assembled, not
 * where it is looked up.
 */
#include "app/session/slot_content.h"

#include "app/session/formatting.h"
#include "published_release/json_values.h"

#include <algorithm>
#include <unordered_set>

namespace lanzhou::app {

using release::AugmentCandidate;
using release::Json;

namespace {

QString text_of(const Json& data, std::string_view key) {
    return QString::fromStdString(release::text_field(data, key));
}

}  // namespace

// Collects the inputs a redraw depends on, so that two keys can be compared instead of the
// widgets. A new input of the drawing has to be added here, or its changes would go unnoticed.
RenderKey render_key(const Session& session, const std::vector<long long>& candidates) {
    RenderKey key;
    key.hero_confirmed = session.hero_confirmed;
    key.hero_id = session.hero_id;
    key.unknown_champion_id = session.unknown_champion_id;
    key.selected_augments = session.selected_augments;
    key.offer_ids = session.offer_ids;
    key.offer_visible = session.offer_visible;
    key.unconfirmed_slot = session.unconfirmed_slot;
    // Once the hero is confirmed the candidates are left out, so changes on the bench no longer
    // alter the key.
    if (!session.hero_confirmed) key.candidates = candidates;
    key.recommendations_revision = session.recommendations_revision;
    return key;
}

QString unknown_champion_text(long long champion_id) {
    return QStringLiteral("LCU 报告的当前英雄（ID %1）不在服务器发布的数据中，无法给出推荐或记录海克斯。")
        .arg(champion_id);
}

// A slot outside 0 to 2 gives its number instead of reading past the array.
QString slot_name(int slot) {
    static const QString names[] = {QStringLiteral("左"), QStringLiteral("中"), QStringLiteral("右")};
    return slot >= 0 && slot < 3 ? names[slot] : QString::number(slot);
}

QString rarity_name(const Json& augment_data) {
    const std::string rarity = release::text_field(augment_data, "rarity");
    if (rarity == "kSilver") return QStringLiteral("白银");
    if (rarity == "kGold") return QStringLiteral("黄金");
    if (rarity == "kPrismatic") return QStringLiteral("棱彩");
    return QStringLiteral("未知品质");
}

QString augment_name(long long id, const release::AugmentInfo* info) {
    if (info && !info->name.empty()) return QString::fromStdString(info->name);
    return QString::number(id);
}

// The title is preferred to the name, and the id stands in when the record is absent or both
// fields are empty.
QString champion_name(long long id, const release::ChampionInfo* info) {
    if (info) {
        if (QString title = text_of(info->data, "title"); !title.isEmpty()) return title;
        if (QString name = text_of(info->data, "name"); !name.isEmpty()) return name;
    }
    return QString::number(id);
}

// Works one character at a time, so the ampersand of an entity just written is not escaped again.
QString html_escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

// Takes plain text and escapes the title, lines and note itself; passing text already escaped
// would show the entities to the player. Empty lines are dropped, and an empty note adds no block.
QString tooltip_markup(const QString& title, const QStringList& lines, const QString& note) {
    QString body;
    for (const QString& line : lines)
        if (!line.isEmpty()) body += QLatin1String("<div>") + html_escape(line) + QLatin1String("</div>");
    QString note_markup;
    if (!note.isEmpty()) {
        QString escaped = html_escape(note);
        // Must follow the escaping: a break tag inserted earlier would itself be escaped and shown
        // as text.
        escaped.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
        note_markup = QLatin1String("<div style='color:#8795aa;margin-top:5px'>") + escaped + QLatin1String("</div>");
    }
    return QLatin1String("<div style='min-width:170px;max-width:320px;padding:3px'><b style='font-size:14px'>") +
           html_escape(title) + QLatin1String("</b>") + body + note_markup + QLatin1String("</div>");
}

// A champion without a row, without a rate or with a rate of exactly 0 gives -1, which sorts below
// the real win rates.
double hero_sort_value(const ChampionRows& rows, long long champion_id) {
    auto found = rows.find(champion_id);
    if (found == rows.end() || !found->second->posterior_win_rate || *found->second->posterior_win_rate == 0.0)
        return -1.0;
    return *found->second->posterior_win_rate;
}

// Gathers the pickable champions and then the bench, falls back to the ranked list outside
// champion select, and keeps the best SELECTION_SLOTS by win rate.
std::vector<long long> selection_candidates(const Session& session, const ChampionRows& rows,
                                            const std::vector<release::ChampionCandidate>& ranked,
                                            const release::Catalogue<release::ChampionInfo>& catalogue) {
    std::vector<long long> taken;
    std::unordered_set<long long> seen;
    for (const auto* list : {&session.pickable_ids, &session.bench_ids}) {
        for (long long id : *list) {
            // An id present in both lists is taken once, at its pickable position. With no hero
            // set, the comparison with the empty optional excludes nobody.
            if (id == session.hero_id || seen.count(id)) continue;
            // An id with neither a ranking row nor a catalogue record is skipped; one of the two
            // is enough.
            if (!rows.count(id) && !catalogue.contains(id)) continue;
            seen.insert(id);
            taken.push_back(id);
        }
    }
    // During selection an empty list stays empty, since ranked champions would suggest picks the
    // player does not have. A lost client counts as selection while the session is active and the
    // hero unconfirmed.
    const bool selecting =
        session.phase == core::GamePhase::ChampSelect ||
        (session.phase == core::GamePhase::Unavailable && session.session_active && !session.hero_confirmed);
    if (taken.empty() && !selecting)
        for (const auto& row : ranked)
            if (row.champion_id != session.hero_id) taken.push_back(row.champion_id);

    std::vector<std::pair<double, long long>> keyed;
    keyed.reserve(taken.size());
    for (long long id : taken) keyed.emplace_back(hero_sort_value(rows, id), id);
    // Stable, so ties keep the gathering order: A 0.52, B unrated, C 0.55 and D 0.52 become C, A,
    // D, B. The cut to SELECTION_SLOTS comes after, so a strong champion late in the list is not
    // lost.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<long long> chosen;
    for (std::size_t i = 0; i < keyed.size() && i < SELECTION_SLOTS; ++i) chosen.push_back(keyed[i].second);
    return chosen;
}

// A build order, when there is one, replaces the set's plain item list and decides the sequence
// shown.
std::vector<release::ItemInfo> set_items(const release::ItemSetCandidate& set) {
    if (set.build_order.empty()) return set.items;
    std::vector<release::ItemInfo> items;
    items.reserve(set.build_order.size());
    for (const auto& entry : set.build_order) items.push_back(entry.item);
    return items;
}

// Sets linked to augments are used only when an augment was chosen and such sets exist; otherwise
// the base sets serve. The result's set points into the recommendation, which must outlive it.
// With no sets at all, set and items stay as default-constructed.
RecommendedItems recommended_items(const release::ItemSetRecommendation& recommendation, bool any_chosen) {
    RecommendedItems result;
    result.linked = any_chosen && !recommendation.augment_linked_sets.empty();
    const auto& sets = result.linked ? recommendation.augment_linked_sets : recommendation.base_sets;
    if (sets.empty()) return result;
    result.set = &sets.front();
    result.items = set_items(sets.front());
    return result;
}

// A missing candidate and a rank of 0 or less both count as unranked.
long long rank_or_none(const AugmentCandidate* candidate) {
    return candidate && candidate->rank > 0 ? candidate->rank : NO_RANK;
}

// The minimum starts from NO_RANK, so this relies on NO_RANK being larger than real ranks. Ranks
// 4, none and 2 give 2; an offer without ranks gives NO_RANK.
long long best_offer_rank(const OfferIds& offer, const CurrentRanking& ranking) {
    long long best = NO_RANK;
    for (const auto& id : offer)
        if (id) best = std::min(best, rank_or_none(ranking.find(*id)));
    return best;
}

QString augment_note(const release::AugmentInfo* info) {
    QString description = info ? text_of(info->data, "description").trimmed() : QString();
    if (description.isEmpty()) return QStringLiteral("当前目录没有效果全文；具体机制以游戏内说明为准。");
    return description;
}

namespace {

QString sample_line(const AugmentCandidate& candidate) {
    const QString confidence =
        candidate.confidence.empty() ? QStringLiteral("—") : QString::fromStdString(candidate.confidence);
    return QStringLiteral("样本 %1 场 · %2 置信").arg(group_digits(candidate.games), confidence);
}

}  // namespace

// The place decides the content: a round adds when the augment was taken, a slot adds rank, win
// rate and sample. If both are given, both groups of lines appear but the closing hint is the one
// for rolling back.
QString augment_tooltip(long long augment_id, const release::AugmentInfo* info, const CurrentRanking& ranking,
                        const std::string& ranking_basis, const AugmentPlace& place) {
    const AugmentCandidate* candidate = ranking.find(augment_id);
    QStringList lines;
    lines << rarity_name(info ? info->data : Json::object());
    if (place.round) lines << QStringLiteral("第 %1 轮已选").arg(*place.round);
    if (place.slot) {
        const long long rank = rank_or_none(candidate);
        lines << QStringLiteral("%1侧候选 · 当前推荐 #%2")
                     .arg(slot_name(*place.slot), rank == NO_RANK ? QStringLiteral("—") : QString::number(rank));
        // For an augment not observed with this champion, the rate is labelled as a global
        // reference, so it is not read as the champion's own.
        if (candidate && candidate->status == "not_observed_for_champion") {
            lines << QStringLiteral("该英雄无实战记录 · 不推荐");
            if (candidate->posterior_win_rate)
                lines << QStringLiteral("全局参考胜率 %1").arg(win_rate(candidate->posterior_win_rate));
        } else if (candidate && candidate->posterior_win_rate) {
            lines << QStringLiteral("稳定胜率 %1").arg(win_rate(candidate->posterior_win_rate));
        }
        if (ranking_basis == release::RANKING_BASIS_LOW_DATA)
            lines << QStringLiteral("该英雄数据积累中 · 按全局表现推荐");
        if (candidate && candidate->games > 0) lines << sample_line(*candidate);
    }
    QString note = augment_note(info);
    if (place.round) note += QStringLiteral("\n点击图标会先询问，确认后回退到这一轮之前。");
    else if (place.slot) note += QStringLiteral("\n点击图标确认这是你在游戏中实际选择的一张。");
    return tooltip_markup(augment_name(augment_id, info), lines, note);
}

QString hover_augment_tooltip(const AugmentCandidate& candidate) {
    const release::AugmentInfo* info = candidate.augment.get();
    QStringList lines;
    lines << rarity_name(info ? info->data : Json::object());
    lines << QStringLiteral("稳定胜率 %1").arg(win_rate(candidate.posterior_win_rate));
    if (candidate.games > 0) lines << sample_line(candidate);
    return tooltip_markup(augment_name(candidate.augment_id, info), lines, augment_note(info));
}

// Builds the tags in slot order; an empty slot keeps its default tag. Whether any card on offer is
// ranked for this champion is settled first, because it changes how the unobserved cards are
// worded.
OfferSlotTags offer_overlay_tags(const OfferIds& offer, const CurrentRanking& ranking,
                                 const std::string& ranking_basis) {
    const long long best = best_offer_rank(offer, ranking);
    bool any_ranked = false;
    for (const auto& id : offer)
        if (id)
            if (const auto* candidate = ranking.find(*id); candidate && candidate->status == "ranked")
                any_ranked = true;

    OfferSlotTags tags;
    for (int slot = 0; slot < 3; ++slot) {
        if (!offer[slot]) continue;
        const AugmentCandidate* candidate = ranking.find(*offer[slot]);
        const long long rank = rank_or_none(candidate);
        // The NO_RANK test matters when nothing on offer is ranked: best is then NO_RANK too, and
        // equality alone would mark every card as best.
        const bool is_best = rank != NO_RANK && rank == best;
        const QString rate = candidate && candidate->posterior_win_rate ? win_rate(candidate->posterior_win_rate)
                                                                        : QStringLiteral("暂无数据");
        OfferSlotTag& tag = tags[slot];
        if (candidate && candidate->status == "not_observed_for_champion") {
            // Beside a ranked card, an unobserved one is advised against and shows no rate. When
            // none is ranked, the global rate is the only guide left, so it is shown and can be
            // marked best.
            if (any_ranked) {
                tag.text = QStringLiteral("该英雄未用过 · 不推荐");
            } else {
                tag.text = QStringLiteral("全局参考 ") + rate;
                tag.best = is_best;
            }
            // Skips the rank prefix and the low-data suffix below, which are for the other
            // statuses.
            continue;
        }
        tag.text = rate;
        // Rank 1 with the rate text 54.2% reads "#1 · 54.2%", and on a low-data basis "#1 · 54.2%
        // · 全局". An unranked card shows the rate text alone.
        if (rank != NO_RANK) tag.text = QStringLiteral("#%1 · ").arg(rank) + tag.text;
        if (ranking_basis == release::RANKING_BASIS_LOW_DATA) tag.text += QStringLiteral(" · 全局");
        tag.best = is_best;
    }
    return tags;
}

}  // namespace lanzhou::app
