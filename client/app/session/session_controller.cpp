#include "app/session/session_controller.h"

#include "augment_recognition/recognizer.h"

#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>

namespace lanzhou::app {

using core::GamePhase;

namespace {

QString problem_text(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Files asked for at once: the reader's cache holds 16 documents, and the ones asked for
// should not push each other out.
constexpr std::size_t FETCH_LIMIT = 12;

bool complete(const OfferIds& offer) {
    return std::all_of(offer.begin(), offer.end(), [](const auto& id) { return id.has_value(); });
}

}  // namespace

QString phase_pill_text(const GamePhase& phase) {
    switch (phase.kind()) {
    case GamePhase::Unavailable: return QStringLiteral("LCU 未连接");
    case GamePhase::None: return QStringLiteral("客户端空闲");
    case GamePhase::Lobby: return QStringLiteral("房间中");
    case GamePhase::Matchmaking: return QStringLiteral("匹配中");
    case GamePhase::ReadyCheck: return QStringLiteral("等待接受");
    case GamePhase::ChampSelect: return QStringLiteral("英雄选择");
    case GamePhase::InProgress: return QStringLiteral("游戏中");
    case GamePhase::WaitingForStats: return QStringLiteral("等待结算");
    case GamePhase::EndOfGame: return QStringLiteral("对局结束");
    default: return QString::fromStdString(phase.text());
    }
}

QString runtime_reason_text(const std::string& kind) {
    if (kind == "LcuUnavailableError") return QStringLiteral("找不到 League 客户端，或无法连接到它");
    if (kind == "JSONDecodeError") return QStringLiteral("League 客户端的回答不是有效的 JSON");
    if (kind == "InvalidValue") return QStringLiteral("League 客户端回答的数据类型不对");
    return QStringLiteral("读取 League 客户端状态时出错（%1）").arg(QString::fromStdString(kind));
}

SessionController::SessionController(std::shared_ptr<core::VelmoClientApp> core, SessionPrompts prompts,
                                     QObject* parent)
    : QObject(parent), core_(std::move(core)), prompts_(std::move(prompts)), bootstrap_(core_->bootstrap()) {
    qRegisterMetaType<PillStatus>();
    qRegisterMetaType<RecognitionStatus>();
    for (const auto& row : bootstrap_->champions) champion_rows_.emplace(row.champion_id, &row);
    confirmation_hold_.setSingleShot(true);
    confirmation_hold_.setInterval(CONFIRMATION_HOLD_MS);
    connect(&confirmation_hold_, &QTimer::timeout, this, [this] {
        if (auto held = std::exchange(held_status_, std::nullopt)) on_recognition_status(*held);
    });
    fetcher_ = new ChampionFileFetcher(core_, this);
    connect(fetcher_, &ChampionFileFetcher::fetched, this, &SessionController::on_fetched);
}

SessionController::~SessionController() = default;

// ---- what the widgets show -------------------------------------------------------------------

std::vector<long long> SessionController::selection_candidates() const {
    return app::selection_candidates(session_, champion_rows_, bootstrap_->champions, core_->champions());
}

OfferSlotTags SessionController::offer_tags() const {
    OfferSlotTags tags = offer_overlay_tags(session_.offer_ids, session_.current_ranking, session_.ranking_basis);
    // A rerolled card's tag would describe the card it replaced.
    for (std::size_t slot = 0; slot < tags.size(); ++slot)
        if (session_.rerolled_slots[slot]) tags[slot] = OfferSlotTag{};
    return tags;
}

HeroMetadata SessionController::hero_metadata(long long champion_id) const {
    HeroMetadata meta;
    if (auto found = champion_rows_.find(champion_id); found != champion_rows_.end()) meta.row = found->second;
    meta.champion = meta.row ? &meta.row->champion : core_->champions().find(champion_id);
    return meta;
}

HoverRecommendations SessionController::hover_recommendations(long long champion_id) {
    HoverRecommendations result;
    std::vector<long long> priors;
    if (session_.hero_id == champion_id && !session_.selected_augments.empty()) priors = session_.selected_augments;
    if (priors.size() < static_cast<std::size_t>(core::MAX_ROUNDS)) {
        try {
            auto ranking = core_->recommend_augments(champion_id, priors, true);
            for (std::size_t i = 0; i < ranking->candidates.size() && i < 3; ++i)
                result.augments.push_back(ranking->candidates[i]);
        } catch (const release::ChampionFileNotLoaded&) {
            result.loading = true;
        } catch (const std::exception&) {
            result.augments.clear();
        }
    }
    try {
        auto recommendation = core_->recommend_item_sets(champion_id, priors);
        auto items = app::recommended_items(*recommendation, !priors.empty()).items;
        if (items.size() > 3) items.resize(3);
        result.items = std::move(items);
    } catch (const release::ChampionFileNotLoaded&) {
        result.loading = true;
    } catch (const std::exception&) {
        result.items.clear();
    }
    if (result.loading) {
        // A failed download says so (the panel stops asking); it is tried once more, first in
        // the queue, without dropping what the session asked for.
        if (const auto failed = fetch_errors_.find(champion_id); failed != fetch_errors_.end()) {
            result.loading = false;
            result.problem = failed->second;
        }
        std::vector<long long> wanted{champion_id};
        if (session_.hero_id && *session_.hero_id != champion_id) wanted.insert(wanted.begin(), *session_.hero_id);
        fetcher_->request_first(wanted);
    }
    return result;
}

// ---- what the monitors report ----------------------------------------------------------------

void SessionController::on_runtime(const core::RuntimeSnapshot& snapshot) {
    const GamePhase phase(snapshot.phase);
    const long long champion_id = snapshot.champion_id.value_or(0);
    const bool has_champion = champion_id != 0;

    session_.phase = phase;
    // Why the client counts as unavailable (a fault of the monitor's own included) is the pill's
    // tooltip.
    show_runtime_status(snapshot.connected, phase_pill_text(phase),
                        !snapshot.connected && snapshot.reason && !snapshot.reason->empty()
                            ? QStringLiteral("原因：") + runtime_reason_text(*snapshot.reason)
                            : QString());
    emit phase_changed(phase);
    if (phase != GamePhase::InProgress) {
        release_standing_warning();
        last_offer_read_ = {};
        recorded_offer_ = {};
    }

    if (phase.in_session()) {
        if (phase == GamePhase::ChampSelect && !session_.session_active) reset_session();
        session_.session_active = true;
    } else if (phase.idle()) {
        if (session_.session_active) reset_session();
        session_.session_active = false;
    }

    if (phase == GamePhase::ChampSelect) {
        session_.hero_confirmed = false;
    } else if (phase == GamePhase::InProgress || phase == GamePhase::WaitingForStats || phase == GamePhase::EndOfGame) {
        if (session_.hero_id || has_champion) session_.hero_confirmed = true;
    }

    if (phase != GamePhase::InProgress && session_.offer_visible) clear_offer();

    if (phase == GamePhase::ChampSelect) {
        session_.bench_ids = snapshot.bench_champion_ids;
        session_.pickable_ids = snapshot.pickable_champion_ids;
        if (session_.pickable_ids.empty() || session_.pickable_ids.size() > MAX_PICKABLE) session_.pickable_ids.clear();
    }

    // An unknown champion is ignored by set_hero (the previous hero stays), but it is named
    // whenever a snapshot names it; the lists above still need showing.
    if (has_champion && session_.hero_id != champion_id) set_hero(champion_id);
    note_unknown_champion(has_champion && !knows_champion(champion_id) ? std::optional(champion_id) : std::nullopt);
    request_champion_files();
    emit session_changed();
}

QString SessionController::offer_refusal(const OfferIds& offer) const {
    if (session_.unknown_champion_id)
        return unknown_champion_text(*session_.unknown_champion_id) + QStringLiteral("这组候选不会自动记录。");
    if (!session_.hero_id)
        return QStringLiteral("还没有识别到当前英雄，这组候选不会自动记录；识别到英雄后可在助手中补录。");
    if (session_.rounds_complete()) return QStringLiteral("六轮海克斯都已记录，这组候选不会自动记录。");
    if (complete(recorded_offer_) && offer == recorded_offer_)
        return QStringLiteral("这组候选已经记录过一轮，游戏中的选择不会再次自动记录；如有误可在助手中回退或补录。");
    return {};
}

void SessionController::on_offer(const std::vector<recognition::RecognizedAugment>& cards) {
    // An offer read just before the phase left the game arrives after it: its round is over.
    if (session_.phase != GamePhase::InProgress) return;
    OfferIds offer{};
    for (const auto& card : cards)
        if (card.slot >= 0 && card.slot <= 2 && card.id != 0) offer[card.slot] = card.id;
    if (!complete(offer)) return;
    // The cards a rerolled-card warning was about are gone, whether or not this offer is kept.
    release_standing_warning();
    last_offer_read_ = offer;
    if (offer != recorded_offer_) recorded_offer_ = {};  // another offer: the next round's
    if (!offer_refusal(offer).isEmpty()) {
        show_recognition_status();
        return;
    }
    request_champion_files();
    session_.offer_ids = offer;
    session_.offer_cards_on_screen = true;
    session_.rerolled_slots = {};
    set_offer_visible(true);
    show_recognition_status();
}

void SessionController::on_cards_gone() {
    if (!session_.offer_cards_on_screen) return;
    session_.offer_cards_on_screen = false;
    if (session_.offer_visible) emit offer_changed(false, OfferSlotTags{});
}

void SessionController::on_slot_rerolled(int slot, bool rerolled) {
    if (slot < 0 || slot > 2 || !session_.offer_visible) return;
    if (std::exchange(session_.rerolled_slots[slot], rerolled) == rerolled) return;
    if (session_.offer_cards_on_screen) emit offer_changed(true, offer_tags());
}

void SessionController::on_choice(int slot, const std::vector<long long>& offer) {
    if (!session_.offer_visible || slot < 0 || slot > 2) return;
    if (offer.size() != 3) return;
    for (int i = 0; i < 3; ++i)
        if (session_.offer_ids[i].value_or(0) != offer[i]) return;
    const auto id = session_.offer_ids[slot];
    if (!id) return;
    const auto* info = core_->augments().find(*id);
    if (record_selected(*id)) {
        on_recognition_status(
            {RecognitionStatus::Kind::auto_recorded,
             QStringLiteral("依据点击位置判断你选择了%1侧的「%2」。如判断有误，点击已选图标可回退该轮。")
                 .arg(slot_name(slot), augment_name(*id, info))});
    } else {
        // The pick was already recorded in an earlier round (a title read as an augment taken
        // before, say): saying it was recorded now would be false.
        on_recognition_status(
            {RecognitionStatus::Kind::not_recorded,
             QStringLiteral("你选择的%1侧「%2」在之前的轮次已经记录过，这次没有重复记录；如有误请手动点选。")
                 .arg(slot_name(slot), augment_name(*id, info))});
    }
    confirmation_hold_.start();
}

void SessionController::on_recognition_status(const RecognitionStatus& status) {
    using Kind = RecognitionStatus::Kind;
    if (status.kind == Kind::unconfirmed_pick) {
        // The player must act: while the session holds the offer this stands until its round is
        // recorded or the offer goes, and the slot taken shows as unknown.
        confirmation_hold_.stop();
        held_status_.reset();
        const auto slot = status.slot;
        if (session_.offer_visible && slot && *slot >= 0 && *slot <= 2 && session_.offer_ids[*slot]) {
            standing_warning_ = status;
            session_.unconfirmed_slot = slot;
            emit session_changed();
        }
        show(status);
        return;
    }
    if (standing_warning_ || (confirmation_hold_.isActive() && status.kind == Kind::scanning)) {
        held_status_ = status;
        return;
    }
    confirmation_hold_.stop();
    held_status_.reset();
    show(status);
}

RecognitionStatus SessionController::displayed(const RecognitionStatus& status) const {
    // "待确认" promises that a click in the game is recorded: true only while the session holds
    // the offer on screen.
    if (status.kind != RecognitionStatus::Kind::offer_posted || session_.offer_visible) return status;
    QString why = offer_refusal(last_offer_read_);
    if (why.isEmpty())
        why = QStringLiteral("助手中的记录已改动，游戏中选择这组候选不会自动记录；可在助手中补录实际选择的海克斯。");
    return {RecognitionStatus::Kind::offer_not_kept, why, std::nullopt};
}

void SessionController::release_standing_warning() {
    const bool slot_shown = session_.unconfirmed_slot.has_value();
    session_.unconfirmed_slot.reset();
    if (!standing_warning_) return;
    standing_warning_.reset();
    if (auto held = std::exchange(held_status_, std::nullopt)) show(*held);
    if (slot_shown) emit session_changed();
}

void SessionController::show_runtime_status(bool connected, const QString& text, const QString& tooltip) {
    runtime_status_ = PillStatus{text, tooltip, connected};
    emit runtime_status_changed(runtime_status_);
}

void SessionController::show(const RecognitionStatus& status) {
    recognition_ = status;
    show_recognition_status();
}

void SessionController::show_recognition_status() {
    if (!recognition_) return;  // nothing to say before the first status (the model may be loading)
    const RecognitionStatus shown = displayed(*recognition_);
    QString tooltip = shown.detail;
    const QString separator = tooltip.isEmpty() ? QString() : QStringLiteral("\n");
    if (!ranking_problem_.isEmpty()) {
        // The reason an offer is not kept may already be the ranking's problem (a champion the
        // release lacks): said once.
        if (!tooltip.contains(ranking_problem_))
            tooltip += separator + QStringLiteral("推荐暂不可用：") + ranking_problem_;
    } else if (loading_) {
        tooltip += separator + QStringLiteral("推荐数据下载中…");
    }
    // While the client names a champion the release lacks nothing is ranked or recorded: that
    // is never the good state.
    const bool good = shown.tone() == RecognitionStatus::Tone::good && !session_.unknown_champion_id;
    recognition_status_ = PillStatus{QStringLiteral("OCR ") + shown.label(), tooltip, good};
    emit recognition_status_changed(recognition_status_);
}

// ---- what the user does ----------------------------------------------------------------------

void SessionController::confirm_offer_slot(int slot) {
    if (slot < 0 || slot > 2) return;
    if (const auto id = session_.offer_ids[slot]) record_selected(*id);
}

void SessionController::confirm_truncate(int index) {
    const int chosen = static_cast<int>(session_.selected_augments.size());
    if (index < 0 || index >= chosen) return;
    const QString text = QStringLiteral("确定回退到第 %1 轮之前吗？\n将清除之后的 %2 条海克斯记录，需要重新确认。")
                             .arg(index + 1)
                             .arg(chosen - index);
    // The session may move on while the question is open (an automatic pick, a new hero).
    const auto hero = session_.hero_id;
    const auto before = session_.selected_augments;
    if (!prompts_.ask || !prompts_.ask(QStringLiteral("回退确认"), text)) return;
    if (session_.hero_id == hero && session_.selected_augments == before) truncate_augments(index);
    else
        tell_not_done(QStringLiteral("回退未执行"),
                      QStringLiteral("确认期间记录已经变化（自动记录了新的一轮，或英雄变了），这次回退没有执行。"
                                     "请查看当前记录后重新点击要回退的海克斯。"));
}

void SessionController::tell_not_done(const QString& title, const QString& text) {
    if (prompts_.inform) prompts_.inform(title, text);
}

std::vector<SessionPrompts::Entry> augment_picker_entries(const core::VelmoClientApp::AugmentMap& augments) {
    // UTF-8 bytes compare in code point order; pairs compare by name, then by id.
    std::vector<std::pair<std::string, long long>> named;
    named.reserve(augments.size());
    for (const auto& [id, record] : augments)
        named.emplace_back(record && !record->name.empty() ? record->name : std::to_string(id), id);
    std::sort(named.begin(), named.end());
    std::vector<SessionPrompts::Entry> entries;
    entries.reserve(named.size());
    for (const auto& [name, id] : named) entries.emplace_back(id, QString::fromStdString(name));
    return entries;
}

void SessionController::pick_selected_augment() {
    // The client's champion is not in the release (a previous hero may stay): recording for the
    // hero would record for a champion the player is not playing; waiting would change nothing.
    if (session_.unknown_champion_id) {
        if (prompts_.inform)
            prompts_.inform(QStringLiteral("英雄不在发布数据中"), unknown_champion_text(*session_.unknown_champion_id));
        return;
    }
    if (!session_.hero_id) {
        if (prompts_.inform)
            prompts_.inform(QStringLiteral("等待英雄"), QStringLiteral("等待 LCU 识别当前英雄后才能记录海克斯。"));
        return;
    }
    if (session_.rounds_complete()) return;
    std::vector<SessionPrompts::Entry> entries = augment_picker_entries(core_->current_patch_augments());
    if (!prompts_.pick) return;
    const auto hero = session_.hero_id;
    const auto before = session_.selected_augments;
    const auto picked = prompts_.pick(QStringLiteral("补录实际选择的海克斯"), std::move(entries));
    // A round recorded meanwhile (or a new hero) makes the pick stale.
    if (!picked) return;
    if (session_.hero_id == hero && session_.selected_augments == before) record_selected(*picked);
    else
        tell_not_done(QStringLiteral("补录未执行"),
                      QStringLiteral("选择期间记录已经变化（自动记录了新的一轮，或英雄变了），所选的海克斯没有记录。"
                                     "请查看当前记录后重新补录。"));
}

// ---- the session's steps ---------------------------------------------------------------------

bool SessionController::knows_champion(long long champion_id) const {
    return champion_rows_.count(champion_id) || core_->champions().contains(champion_id);
}

void SessionController::note_unknown_champion(std::optional<long long> champion_id) {
    const auto previous = session_.unknown_champion_id;
    if (previous == champion_id) return;
    session_.unknown_champion_id = champion_id;
    if (champion_id) ranking_problem_ = unknown_champion_text(*champion_id);
    else if (!session_.hero_id || ranking_problem_ == unknown_champion_text(*previous)) ranking_problem_.clear();
    if (session_.hero_id) {
        // The hero stays for its tile, but the player is not playing it now: no ranking, tags,
        // items or record for it until the client names it (or another known champion) again.
        if (champion_id) {
            session_.drop_offer();
            release_standing_warning();
        }
        refresh_recommendations();
        set_offer_visible(false);
    }
    show_recognition_status();
}

void SessionController::set_hero(long long champion_id) {
    if (!knows_champion(champion_id)) return;
    session_.unknown_champion_id.reset();
    const bool changed = session_.hero_id != champion_id;
    session_.hero_id = champion_id;
    if (changed) {
        session_.selected_augments.clear();
        session_.drop_offer();
        release_standing_warning();
        recorded_offer_ = {};
    }
    refresh_recommendations();
    if (changed) set_offer_visible(false);
    else emit session_changed();
}

void SessionController::refresh_recommendations() {
    session_.current_ranking = CurrentRanking();
    session_.ranking_basis = release::RANKING_BASIS_CHAMPION_LOCAL;
    const bool had_problem = !ranking_problem_.isEmpty() || loading_;
    ranking_problem_.clear();
    if (session_.unknown_champion_id) ranking_problem_ = unknown_champion_text(*session_.unknown_champion_id);
    bool not_loaded = false;
    const bool playing_hero = session_.hero_id && !session_.unknown_champion_id;
    if (playing_hero && !session_.rounds_complete()) {
        try {
            auto ranking = core_->recommend_augments(*session_.hero_id, session_.selected_augments);
            session_.ranking_basis =
                ranking->ranking_basis.empty() ? release::RANKING_BASIS_CHAMPION_LOCAL : ranking->ranking_basis;
            session_.current_ranking = CurrentRanking(std::move(ranking));
        } catch (const release::ChampionFileNotLoaded&) {
            not_loaded = true;
        } catch (const std::exception& error) {
            // The session stays; the row shows the cards without ranks and the pill says why.
            ranking_problem_ = problem_text(error);
        }
    }
    item_sets_.reset();
    items_ = {};
    items_problem_.clear();
    if (session_.unknown_champion_id) items_problem_ = ranking_problem_;
    if (playing_hero) {
        try {
            item_sets_ = core_->recommend_item_sets(*session_.hero_id, session_.selected_augments);
            items_ = app::recommended_items(*item_sets_, !session_.selected_augments.empty());
        } catch (const release::ChampionFileNotLoaded&) {
            not_loaded = true;
        } catch (const std::exception& error) {
            items_problem_ = problem_text(error);
        }
    }
    loading_ = false;
    if (not_loaded) {
        // A failed fetch says why until a later snapshot's fetch succeeds; otherwise the file
        // is on its way.
        if (auto failed = fetch_errors_.find(*session_.hero_id); failed != fetch_errors_.end()) {
            ranking_problem_ = items_problem_ = failed->second;
        } else {
            loading_ = true;
            request_champion_files();
        }
    }
    ++session_.recommendations_revision;
    if (had_problem || loading_ || !ranking_problem_.isEmpty()) show_recognition_status();
}

void SessionController::request_champion_files() {
    std::vector<long long> wanted;
    if (session_.hero_id) wanted.push_back(*session_.hero_id);
    if (session_.phase == GamePhase::ChampSelect)
        for (long long id : selection_candidates())
            if (std::find(wanted.begin(), wanted.end(), id) == wanted.end()) wanted.push_back(id);
    if (wanted.size() > FETCH_LIMIT) wanted.resize(FETCH_LIMIT);
    std::erase_if(wanted, [this](long long id) {
        try {
            return core_->engine().champion_file_cached(id);
        } catch (const std::exception&) {
            return true;  // not in the release: nothing to fetch
        }
    });
    if (!wanted.empty()) fetcher_->request(std::move(wanted));
}

void SessionController::on_fetched(long long champion_id, const QString& error) {
    if (error.isEmpty()) fetch_errors_.erase(champion_id);
    else fetch_errors_[champion_id] = error;
    if (session_.hero_id != champion_id || (!loading_ && error.isEmpty() && ranking_problem_.isEmpty())) return;
    refresh_recommendations();
    if (session_.offer_visible && session_.offer_cards_on_screen) emit offer_changed(true, offer_tags());
    emit session_changed();
}

void SessionController::set_offer_visible(bool visible) {
    session_.offer_visible = visible;
    const bool tags = visible && session_.offer_cards_on_screen;
    emit offer_changed(tags, tags ? offer_tags() : OfferSlotTags{});
    emit session_changed();
}

void SessionController::clear_offer() {
    session_.drop_offer();
    release_standing_warning();
    set_offer_visible(false);
}

bool SessionController::record_selected(long long augment_id) {
    if (!session_.hero_id || session_.rounds_complete()) return false;
    auto& chosen = session_.selected_augments;
    if (std::find(chosen.begin(), chosen.end(), augment_id) != chosen.end()) return false;
    chosen.push_back(augment_id);
    if (session_.offer_complete()) recorded_offer_ = session_.offer_ids;
    session_.drop_offer();
    release_standing_warning();
    refresh_recommendations();
    set_offer_visible(false);
    show_recognition_status();  // a "待确认" of cards still on the screen no longer holds
    return true;
}

void SessionController::truncate_augments(int index) {
    if (index < 0) return;
    if (static_cast<std::size_t>(index) < session_.selected_augments.size())
        session_.selected_augments.resize(static_cast<std::size_t>(index));
    session_.drop_offer();
    release_standing_warning();
    refresh_recommendations();
    set_offer_visible(false);
    show_recognition_status();  // the reason an offer is not kept may have changed with the rounds
}

void SessionController::reset_session() {
    session_.hero_id.reset();
    session_.unknown_champion_id.reset();
    session_.hero_confirmed = false;
    session_.bench_ids.clear();
    session_.pickable_ids.clear();
    session_.selected_augments.clear();
    session_.drop_offer();
    release_standing_warning();
    last_offer_read_ = {};
    recorded_offer_ = {};
    session_.current_ranking = CurrentRanking();
    session_.ranking_basis = release::RANKING_BASIS_CHAMPION_LOCAL;
    item_sets_.reset();
    items_ = {};
    items_problem_.clear();
    ++session_.recommendations_revision;
    emit session_reset();
    if (!ranking_problem_.isEmpty() || loading_) {
        ranking_problem_.clear();
        loading_ = false;
        show_recognition_status();
    }
    set_offer_visible(false);
}

void SessionController::load(Session session) {
    const bool offer = session.offer_visible;
    session.offer_cards_on_screen = offer;  // a sample's offer stands for cards on the screen
    session.recommendations_revision = session_.recommendations_revision;
    session_ = std::move(session);
    session_.offer_visible = false;
    refresh_recommendations();
    set_offer_visible(offer);
}

}  // namespace lanzhou::app
