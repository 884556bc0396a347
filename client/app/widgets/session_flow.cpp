// The main window's game session: runtime snapshots, recognised offers and choices, clicks on
// the slot row, and the augment ranking kept for the current state.
#include "app/widgets/main_window.h"

#include "augment_recognition/recognizer.h"
#include "app/monitors/augment_monitor.h"
#include "app/overlays/overlays.h"

#include <QLabel>

#include <algorithm>

namespace lanzhou::app {

namespace {

bool one_of(const std::string& phase, std::initializer_list<const char*> phases) {
    return std::any_of(phases.begin(), phases.end(), [&](const char* p) { return phase == p; });
}

bool is_session_phase(const std::string& phase) {
    return one_of(phase, {"ChampSelect", "GameStart", "InProgress", "Reconnect", "WaitingForStats", "PreEndOfGame",
                          "EndOfGame"});
}

bool is_idle_phase(const std::string& phase) { return one_of(phase, {"None", "Lobby", "Matchmaking", "ReadyCheck"}); }

QString problem_text(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

// Applies one runtime snapshot in a fixed order: session start or end first, then the confirmed
// flag, the offer and the champion lists, and the champion last. A reset clears the champion and
// the lists, so it has to run before this snapshot's values are stored.
void MainWindow::_on_runtime(const core::RuntimeSnapshot& snapshot) {
    const bool connected = snapshot.connected;
    const std::string phase = snapshot.phase.empty() ? std::string("Unavailable") : snapshot.phase;
    const long long champion_id = snapshot.champion_id.value_or(0);
    const bool has_champion = champion_id != 0;

    session.runtime_phase = phase;
    _set_runtime_status(connected, phase_pill_text(phase));
    if (ocr_worker_) ocr_worker_->set_phase(phase);

    // A phase in neither list, such as "Unavailable" for an empty one, changes nothing here, so an
    // interruption in mid-game keeps the champion and the recorded choices.
    if (is_session_phase(phase)) {
        // Only the first ChampSelect of a session resets. Later snapshots of that phase find the
        // session active and keep its state.
        if (phase == "ChampSelect" && !session.session_active) reset_session();
        session.session_active = true;
    } else if (is_idle_phase(phase)) {
        if (session.session_active) reset_session();
        session.session_active = false;
    }

    if (phase == "ChampSelect") {
        session.hero_confirmed = false;
    } else if (one_of(phase, {"InProgress", "WaitingForStats", "EndOfGame"})) {
        // A champion known from an earlier snapshot is enough, so a snapshot without a champion id
        // still confirms it.
        if (session.hero_id || has_champion) session.hero_confirmed = true;
    }

    if (phase != "InProgress" && session.offer_visible) _clear_offer();

    if (phase == "ChampSelect") {
        session.bench_ids = snapshot.bench_champion_ids;
        session.pickable_ids = snapshot.pickable_champion_ids;
        // A list longer than MAX_PICKABLE is dropped whole, not shortened.
        if (session.pickable_ids.empty() || session.pickable_ids.size() > MAX_PICKABLE) session.pickable_ids.clear();
    }

    // Id 0 stands for no champion and never replaces the known one. An unchanged champion skips
    // _set_hero and with it a new ranking request.
    if (has_champion && session.hero_id != champion_id) {
        _set_hero(champion_id);
        // An unknown champion is ignored by _set_hero; the lists above still need showing.
        if (session.hero_id != champion_id) _render_all();
    } else {
        _render_all();
    }
}

// Choices and offer belong to one champion, so a different id discards both before the ranking is
// requested; otherwise the new champion would be ranked with the old one's augments. Setting the
// same id again keeps them and only refreshes.
void MainWindow::_set_hero(long long champion_id) {
    if (!champion_rows_.count(champion_id) && !core_->champions().contains(champion_id)) return;
    const bool changed = session.hero_id != champion_id;
    session.hero_id = champion_id;
    if (changed) {
        session.selected_augments.clear();
        session.offer_ids = {};
        _set_offer_visible(false);
    }
    _refresh_recommendations();
    _render_all();
}

// Rebuilds the ranking from the champion and the choices so far, so it has to run after either
// changes and before the rendering that shows it. The old ranking is dropped first: without a
// champion, with all rounds complete or after an error, the result is an empty ranking and not a
// stale one.
void MainWindow::_refresh_recommendations() {
    session.current_ranking = CurrentRanking();
    session.ranking_basis = "champion_local";
    const bool had_problem = !ranking_problem_.isEmpty();
    ranking_problem_.clear();
    if (session.hero_id && !session.rounds_complete()) {
        try {
            auto ranking = core_->recommend_augments(*session.hero_id, session.selected_augments);
            session.ranking_basis = ranking->ranking_basis.empty() ? "champion_local" : ranking->ranking_basis;
            session.current_ranking = CurrentRanking(std::move(ranking));
        } catch (const std::exception& error) {
            // The session stays; the row shows the cards without ranks and the pill says why.
            ranking_problem_ = problem_text(error);
        }
    }
    // The pill is also redrawn when an earlier problem has just gone away, or its text would
    // outlast the error.
    if (had_problem || !ranking_problem_.isEmpty()) _show_ocr_pill();
}

// Switches the flag, the overlay and the slot row together. Callers update offer_ids first,
// because this function does not touch them.
void MainWindow::_set_offer_visible(bool visible) {
    session.offer_visible = visible;
    if (visible) {
        const OfferSlotTags tags = _offer_overlay_tags();
        offer_overlay->show_offer(tags);
    } else {
        offer_overlay->clear_offer();
    }
    _render_slots();
}

void MainWindow::_clear_offer() {
    session.offer_ids = {};
    _set_offer_visible(false);
}

// Takes an offer only when all three slots have a non-zero id. Cards for slots 0 and 1 alone are
// ignored and the offer already shown stays; if two cards name the same slot, the later one wins.
void MainWindow::_on_ocr_offer(const std::vector<recognition::RecognizedAugment>& cards) {
    if (!session.hero_id || session.rounds_complete()) return;
    OfferIds offer{};
    for (const auto& card : cards)
        if (card.slot >= 0 && card.slot <= 2 && card.id != 0) offer[card.slot] = card.id;
    if (!std::all_of(offer.begin(), offer.end(), [](const auto& id) { return id.has_value(); })) return;
    session.offer_ids = offer;
    _set_offer_visible(true);
    if (collapsed_) collapsed_dot->setStyleSheet(QStringLiteral("color: #55e2c8;"));
}

// Records a recognised click only if the three ids it was judged against equal the current offer,
// slot by slot. A click that arrives late, after the offer changed or was hidden, is therefore
// dropped.
void MainWindow::_on_ocr_choice(int slot, const std::vector<long long>& offer) {
    if (!session.offer_visible || slot < 0 || slot > 2) return;
    if (offer.size() != 3) return;
    for (int i = 0; i < 3; ++i)
        if (session.offer_ids[i].value_or(0) != offer[i]) return;
    // This is a copy: _record_selected empties offer_ids, and the id is still needed for the
    // status text below.
    const auto id = session.offer_ids[slot];
    // An empty slot compares as 0 above, so a 0 in the incoming offer can match it; this check
    // stops that case.
    if (!id) return;
    _record_selected(*id);
    const auto* info = core_->augments().find(*id);
    _on_ocr_status(QStringLiteral("已自动确认"),
                   QStringLiteral("依据点击位置判断你选择了%1侧的「%2」。如判断有误，点击已选图标可回退该轮。")
                       .arg(slot_name(slot), augment_name(*id, info)));
}

void MainWindow::_confirm_offer_slot(int slot) {
    if (slot < 0 || slot > 2) return;
    if (const auto id = session.offer_ids[slot]) _record_selected(*id);
}

void MainWindow::_pick_selected_augment() {
    if (!session.hero_id) {
        if (seams_.inform)
            seams_.inform(this, QStringLiteral("等待英雄"), QStringLiteral("等待 LCU 识别当前英雄后才能记录海克斯。"));
        return;
    }
    if (session.rounds_complete()) return;
    // By name in character-code order (UTF-8 bytes compare in code point order), then by id.
    std::vector<std::pair<std::string, long long>> named;
    for (const auto& [id, record] : core_->current_patch_augments())
        named.emplace_back(record && !record->name.empty() ? record->name : std::to_string(id), id);
    // Pairs compare by name, then id. Unnamed augments sort by their id as text, so "10" comes
    // before "9".
    std::stable_sort(named.begin(), named.end());
    std::vector<WindowSeams::Entry> entries;
    entries.reserve(named.size());
    for (const auto& [name, id] : named) entries.emplace_back(id, QString::fromStdString(name));
    if (!seams_.pick) return;
    if (const auto picked = seams_.pick(this, QStringLiteral("补录实际选择的海克斯"), std::move(entries)))
        _record_selected(*picked);
}

// Every way of choosing an augment ends here, whether recognised, clicked or picked by hand. A
// repeated id is ignored, so the list holds each augment once and its length counts the rounds
// recorded. The choice is appended before the refresh because the ranking depends on it.
void MainWindow::_record_selected(long long augment_id) {
    if (!session.hero_id || session.rounds_complete()) return;
    auto& chosen = session.selected_augments;
    if (std::find(chosen.begin(), chosen.end(), augment_id) != chosen.end()) return;
    chosen.push_back(augment_id);
    session.offer_ids = {};
    _set_offer_visible(false);
    _refresh_recommendations();
    _render_all();
}

// The index is zero-based and its own round is removed too. With three choices and index 1, the
// question names round 2 and two records to clear, and only the first choice remains.
void MainWindow::_confirm_truncate(int index) {
    const int chosen = static_cast<int>(session.selected_augments.size());
    if (index < 0 || index >= chosen) return;
    const QString text = QStringLiteral("确定回退到第 %1 轮之前吗？\n将清除之后的 %2 条海克斯记录，需要重新确认。")
                             .arg(index + 1)
                             .arg(chosen - index);
    if (seams_.ask && seams_.ask(this, QStringLiteral("回退确认"), text)) _truncate_augments(index);
}

// Keeps the first `index` choices. An index at or past the end removes none, but the offer is
// still hidden and the ranking rebuilt.
void MainWindow::_truncate_augments(int index) {
    if (index < 0) return;
    if (static_cast<std::size_t>(index) < session.selected_augments.size())
        session.selected_augments.resize(static_cast<std::size_t>(index));
    session.offer_ids = {};
    _set_offer_visible(false);
    _refresh_recommendations();
    _render_all();
}

// Empties all that belongs to one game. It leaves session_active alone, which _on_runtime sets
// right after the call, and asks for no new ranking because there is no champion.
void MainWindow::reset_session() {
    session.hero_id.reset();
    session.hero_confirmed = false;
    session.bench_ids.clear();
    session.pickable_ids.clear();
    session.selected_augments.clear();
    session.offer_ids = {};
    session.current_ranking = CurrentRanking();
    session.ranking_basis = "champion_local";
    emit session_reset();
    // The ranking is not refreshed here, so an old ranking problem has to be cleared and the pill
    // redrawn separately.
    if (!ranking_problem_.isEmpty()) {
        ranking_problem_.clear();
        _show_ocr_pill();
    }
    _set_offer_visible(false);
    _render_all();
}

}  // namespace lanzhou::app
