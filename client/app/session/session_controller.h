#pragma once
// The game session as the assistant follows it, without any widget: runtime snapshots move it
// between no session, champion select and the game; recognised offers, automatic choices,
// clicks and roll backs change the augments chosen. It keeps the rankings of the current state
// (computed through the client data service) and says what changed; the widgets draw from it.
//
//     SessionController controller(core, prompts);
//     connect(&controller, &SessionController::session_changed, row, ...);       // redraw
//     connect(&controller, &SessionController::offer_changed, overlay, ...);     // tags
//     connect(lcu_monitor, &LcuMonitor::snapshot_ready, &controller, &SessionController::on_runtime);
//     connect(augment_monitor, &AugmentMonitor::offer_ready, &controller, &SessionController::on_offer);
//
// Questions to the user (roll back, manual pick, waiting for the hero) go through the
// SessionPrompts given at construction; a missing prompt answers No or nothing.
//
// Threads: interface thread only; the engine's lookup tables are not shared with any other
// thread. The monitors reach it through queued signals. Champion data files come from a
// ChampionFileFetcher: the rankings read only the release reader's cache, so this thread never
// waits on the network; until the hero's file is there the session is "loading", and a failed
// fetch is tried again on the next snapshot or offer. Nothing throws: a failed ranking leaves
// the session unranked, and the recognition status and the item tiles say why.

#include "app/monitors/recognition_status.h"
#include "app/session/champion_file_fetcher.h"
#include "app/session/session.h"
#include "app/session/slot_content.h"
#include "core/client_app.h"
#include "core/game_phase.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lanzhou::recognition {
struct RecognizedAugment;
}

namespace lanzhou::app {

// What the session asks of the user; the window passes message boxes and the picker dialog.
struct SessionPrompts {
    using Entry = std::pair<long long, QString>;

    // A question with Yes and No, No being the default; true for Yes.
    std::function<bool(const QString& title, const QString& text)> ask;
    std::function<void(const QString& title, const QString& text)> inform;
    // A pick from a searchable list: the accepted id, or absent.
    std::function<std::optional<long long>(const QString& title, std::vector<Entry> entries)> pick;
};

// The picker's entries for recording an augment by hand: by name in character-code order, then
// by id; an augment without a catalogue name is listed under its id.
std::vector<SessionPrompts::Entry> augment_picker_entries(const core::VelmoClientApp::AugmentMap& augments);

// What a status pill shows: its text, its tooltip and whether the state is good.
struct PillStatus {
    QString text;
    QString tooltip;
    bool good = false;
    bool operator==(const PillStatus&) const = default;
};

// The phase pill's text of a gameflow phase (the client's own text when it has no name).
QString phase_pill_text(const core::GamePhase& phase);
// Why the League client counts as unavailable, in the player's words, from the error kind's name
// a snapshot carries as `reason` (an unexpected kind is named after a sentence of its own).
QString runtime_reason_text(const std::string& kind);

// A champion's start-up record row (if ranked) and catalogue record (if known).
struct HeroMetadata {
    const release::ChampionCandidate* row = nullptr;
    const release::ChampionInfo* champion = nullptr;
};

// What the panel under a champion portrait recommends: up to three augments and three items.
struct HoverRecommendations {
    std::vector<release::AugmentCandidate> augments;  // each with its catalogue record
    std::vector<release::ItemInfo> items;
    bool loading = false;  // the champion's data file is still being fetched
    QString problem;       // why the champion's data file could not be fetched (not loading then)
};

class SessionController : public QObject {
    Q_OBJECT
public:
    // How long the outcome of an automatic choice stays readable on the recognition pill.
    static constexpr int CONFIRMATION_HOLD_MS = 4000;

    explicit SessionController(std::shared_ptr<core::VelmoClientApp> core, SessionPrompts prompts = {},
                               QObject* parent = nullptr);
    ~SessionController() override;

    const Session& session() const { return session_; }
    // The release's augment catalogue, for what the widgets show.
    const release::Catalogue<release::AugmentInfo>& augments() const { return core_->augments(); }
    const core::BootstrapRecord& bootstrap() const { return *bootstrap_; }
    const ChampionRows& champion_rows() const { return champion_rows_; }

    // ---- what the widgets show ----
    // The candidate champions of the selection view (see selection_candidates()).
    std::vector<long long> selection_candidates() const;
    // The tags over the game's cards for the offer on screen.
    OfferSlotTags offer_tags() const;
    // The recommended items of the current state; none (with the reason) when the service fails.
    const RecommendedItems& recommended_items() const { return items_; }
    const QString& items_problem() const { return items_problem_; }
    // Why the augment ranking of the current state is missing; empty when it is not.
    const QString& ranking_problem() const { return ranking_problem_; }
    // The hero's data file is being fetched: no ranking and no items yet, and no failure.
    bool recommendations_loading() const { return loading_; }
    HeroMetadata hero_metadata(long long champion_id) const;
    // Computed on demand from the cache; failures give empty rows, a file not fetched yet is
    // asked for (`loading`).
    HoverRecommendations hover_recommendations(long long champion_id);
    const PillStatus& runtime_status() const { return runtime_status_; }
    // Empty text until the monitor (or the window) gave a first status.
    const PillStatus& recognition_status() const { return recognition_status_; }

    // ---- what the monitors report ----
    void on_runtime(const core::RuntimeSnapshot& snapshot);
    void on_offer(const std::vector<recognition::RecognizedAugment>& cards);
    // The card in `slot` of `offer` was taken; recorded only for the very offer on screen.
    void on_choice(int slot, const std::vector<long long>& offer);
    // The cards left the game's screen: their tags go, the offer stays in the row to confirm
    // by hand. The next recognised offer brings the tags back.
    void on_cards_gone();
    // The card in `slot` of the offer on screen now reads as another card (or as its own
    // again): its tag over the game is withdrawn (or shown again).
    void on_slot_rerolled(int slot, bool rerolled);
    // A routine "扫描中" waits while a recorded choice is being shown (CONFIRMATION_HOLD_MS);
    // any other status replaces it at once. A rerolled card taken unread (Kind::unconfirmed_pick)
    // stands, over every later status, while the session holds the offer it is about: until
    // the round is recorded or rolled back, the next offer is read or the game ends. While the
    // session does not hold the offer on screen (no hero, a champion the release lacks, six
    // rounds, a round recorded from it, or dropped by the player's record or roll back) the
    // monitor's "待确认" is shown as Kind::offer_not_kept with the reason, recomputed whenever
    // the session changes.
    void on_recognition_status(const lanzhou::app::RecognitionStatus& status);
    // A runtime status that no snapshot gives (the League client is not followed).
    void show_runtime_status(bool connected, const QString& text, const QString& tooltip = {});

    // ---- what the user does ----
    void confirm_offer_slot(int slot);
    // Asks first, then rolls back to before round `index + 1`, unless the session changed while
    // the question was open.
    void confirm_truncate(int index);
    // Records an augment picked from the current patch's list (after the hero is known), unless
    // the session changed while the list was open.
    void pick_selected_augment();

    // ---- the session's steps ----
    void set_hero(long long champion_id);
    // False when nothing was recorded (no hero, six rounds, or the augment already chosen).
    bool record_selected(long long augment_id);
    void truncate_augments(int index);
    void clear_offer();
    void reset_session();
    // Takes `session` as it is (a sample or restored state), ranks it and shows its offer.
    void load(Session session);

signals:
    // The session changed; the slot row redraws what differs.
    void session_changed();
    // The tags over the game's cards were shown (or replaced) or withdrawn: shown while an
    // offer stands and its cards are on the screen.
    void offer_changed(bool visible, const lanzhou::app::OfferSlotTags& tags);
    void runtime_status_changed(const lanzhou::app::PillStatus& status);
    void recognition_status_changed(const lanzhou::app::PillStatus& status);
    // The gameflow phase of each snapshot (recognition runs only in a game).
    void phase_changed(const lanzhou::core::GamePhase& phase);
    // The session was reset (a new champion select, or an idle phase after a game).
    void session_reset();

private:
    void refresh_recommendations();
    // Asks the fetcher for the files the session needs that are not cached: the hero's, then
    // the candidates' in champion select.
    void request_champion_files();
    bool knows_champion(long long champion_id) const;
    // Shows (or withdraws) that the client's champion is missing from the release.
    void note_unknown_champion(std::optional<long long> champion_id);
    void on_fetched(long long champion_id, const QString& error);
    void set_offer_visible(bool visible);
    void show(const RecognitionStatus& status);
    void show_recognition_status();
    // What the pill shows of the monitor's last status, given the session.
    RecognitionStatus displayed(const RecognitionStatus& status) const;
    // The warning of a rerolled card taken unread goes; the latest status takes its place.
    void release_standing_warning();
    // Why an offer of `offer`'s cards is not kept now; empty when it would be.
    QString offer_refusal(const OfferIds& offer) const;
    // Tells the player that what they asked for was not done, and why.
    void tell_not_done(const QString& title, const QString& text);

    std::shared_ptr<core::VelmoClientApp> core_;
    SessionPrompts prompts_;
    std::shared_ptr<const core::BootstrapRecord> bootstrap_;
    ChampionRows champion_rows_;
    Session session_;

    // The item sets behind items_ (its set points into them).
    std::shared_ptr<const release::ItemSetRecommendation> item_sets_;
    RecommendedItems items_;
    QString items_problem_;
    QString ranking_problem_;
    bool loading_ = false;
    ChampionFileFetcher* fetcher_ = nullptr;
    std::map<long long, QString> fetch_errors_;  // by champion, until a fetch succeeds

    PillStatus runtime_status_;
    PillStatus recognition_status_;
    std::optional<RecognitionStatus> recognition_;  // the monitor's last status; none before the first
    QTimer confirmation_hold_;
    std::optional<RecognitionStatus> standing_warning_;  // a rerolled card taken unread
    std::optional<RecognitionStatus> held_status_;       // arrived during the hold or the warning
    OfferIds last_offer_read_{};                         // the cards the monitor last posted
    // The offer a round was recorded from (by any means): not taken again until another offer
    // or a phase change, so that a flicker cannot record a second augment of one offer.
    OfferIds recorded_offer_{};
};

}  // namespace lanzhou::app

Q_DECLARE_METATYPE(lanzhou::app::PillStatus)
Q_DECLARE_METATYPE(lanzhou::app::OfferSlotTags)
Q_DECLARE_METATYPE(lanzhou::core::GamePhase)
