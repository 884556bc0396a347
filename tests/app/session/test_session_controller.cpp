// The game session without a window: how snapshots move it between no session, selection and
// game, and how offers, choices, clicks and roll backs change the chosen augments.
#include "app/session/session_fixture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <chrono>
#include <map>

namespace lanzhou::testing {
namespace {

using core::GamePhase;
using Kind = app::RecognitionStatus::Kind;

// A reduced view of the session for the transition table. The session itself keeps two flags, and
// state_of() maps them to one of these.
enum class State { None, Selection, Game };

const char* name(State state) {
    switch (state) {
    case State::None: return "none";
    case State::Selection: return "selection";
    case State::Game: return "game";
    }
    // Reached just for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new state lacks a name.
    return "?";
}

// The active flag is looked at first, so a confirmed hero without an active session still counts
// as no session.
State state_of(const app::Session& session) {
    if (!session.session_active) return State::None;
    return session.hero_confirmed ? State::Game : State::Selection;
}

// Drives the controller by calling its slots directly, without a monitor. log_ stands in for the
// dialogs: it supplies the answers and keeps what was asked.
class SessionControllerTest : public ReleaseTest {
protected:
    static void SetUpTestSuite() {
        ReleaseTest::SetUpTestSuite();
        // The fetcher's results arrive as queued signals.
        ensure_core_application();
    }
    // Replaces the controller of the previous call, so references returned earlier become invalid.
    // The log is not replaced: its entries add up across controllers, and tests that count them
    // clear it or expect the running total.
    app::SessionController& make_controller() {
        controller_ = std::make_unique<app::SessionController>(core_, log_.prompts());
        return *controller_;
    }
    // A fresh controller in `state`; the hero (when there is one) is champion(0).
    app::SessionController& controller_in(State state) {
        // Reaches the state through snapshots, as in use, and not by setting flags. A game is
        // entered by way of champion select with the hero known, so a row that starts there has
        // passed through both earlier states.
        auto& controller = make_controller();
        if (state == State::Selection) controller.on_runtime(snapshot(GamePhase::ChampSelect));
        if (state == State::Game) {
            controller.on_runtime(snapshot(GamePhase::ChampSelect, champion()));
            controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
        }
        // Confirms the starting point, so that a wrong result later can be put down to the
        // snapshot under test.
        EXPECT_EQ(state_of(controller.session()), state);
        return controller;
    }

    std::unique_ptr<app::SessionController> controller_;
    PromptLog log_;
};

// Sends one snapshot from each starting state and checks everything it may touch: state, reset
// signal, phase pill, phase signal, hero, and an offer that may be on screen.
TEST_F(SessionControllerTest, EverySnapshotRowMovesTheSessionAsTheTableSays) {
    using S = State;
    struct Row {
        S from;
        GamePhase phase;
        bool hero_known;
        S to;
        bool reset;
    };
    // Each value of known adds 39 rows: 3 for champion select, 9 for the phases that can confirm a
    // hero, 9 for those that cannot, 12 for the idle phases and 6 for the last group. That makes
    // 78 rows, and the 26 that start in a game run twice, for 104 runs.
    std::vector<Row> rows;
    for (bool known : {false, true}) {
        // Champion select signals a reset just when it opens a new session. A repeated snapshot
        // keeps the selection, and coming from a game goes back to selection without the signal.
        rows.push_back({S::None, GamePhase::ChampSelect, known, S::Selection, true});
        rows.push_back({S::Selection, GamePhase::ChampSelect, known, S::Selection, false});
        rows.push_back({S::Game, GamePhase::ChampSelect, known, S::Selection, false});
        for (GamePhase phase : {GamePhase::InProgress, GamePhase::WaitingForStats, GamePhase::EndOfGame}) {
            // With a known hero these phases confirm it and enter the game even when no session
            // existed. Without one the session is active but stays in selection.
            rows.push_back({S::None, phase, known, known ? S::Game : S::Selection, false});
            rows.push_back({S::Selection, phase, known, known ? S::Game : S::Selection, false});
            // A game already entered is not given up because a later snapshot lacks the hero.
            rows.push_back({S::Game, phase, known, S::Game, false});
        }
        for (GamePhase phase : {GamePhase::GameStart, GamePhase::Reconnect, GamePhase::PreEndOfGame}) {
            // These phases open a session but do not confirm the hero, so even a known hero leaves
            // it in selection. A running game stays a game.
            rows.push_back({S::None, phase, known, S::Selection, false});
            rows.push_back({S::Selection, phase, known, S::Selection, false});
            rows.push_back({S::Game, phase, known, S::Game, false});
        }
        for (GamePhase phase : {GamePhase::None, GamePhase::Lobby, GamePhase::Matchmaking, GamePhase::ReadyCheck}) {
            // The idle phases end whatever session there is. The reset is signalled just when
            // there was one to end, so repeated idle snapshots stay quiet.
            rows.push_back({S::None, phase, known, S::None, false});
            rows.push_back({S::Selection, phase, known, S::None, true});
            rows.push_back({S::Game, phase, known, S::None, true});
        }
        for (GamePhase phase : {GamePhase(GamePhase::Unavailable), GamePhase("TerminatedInError")}) {
            // A lost client or a phase name without a meaning of its own tells nothing about the
            // game, so the session stays as it was.
            rows.push_back({S::None, phase, known, S::None, false});
            rows.push_back({S::Selection, phase, known, S::Selection, false});
            rows.push_back({S::Game, phase, known, S::Game, false});
        }
    }
    // Phases without a label of their own appear under their raw name. The lookup below uses at(),
    // which throws on a missing key, so a phase added to the rows needs an entry here too.
    const std::map<std::string, QString> pill{
        {core::phase_text(GamePhase::ChampSelect), "英雄选择"},
        {core::phase_text(GamePhase::InProgress), "游戏中"},
        {core::phase_text(GamePhase::WaitingForStats), "等待结算"},
        {core::phase_text(GamePhase::EndOfGame), "对局结束"},
        {core::phase_text(GamePhase::GameStart), "GameStart"},
        {core::phase_text(GamePhase::Reconnect), "Reconnect"},
        {core::phase_text(GamePhase::PreEndOfGame), "PreEndOfGame"},
        {core::phase_text(GamePhase::None), "客户端空闲"},
        {core::phase_text(GamePhase::Lobby), "房间中"},
        {core::phase_text(GamePhase::Matchmaking), "匹配中"},
        {core::phase_text(GamePhase::ReadyCheck), "等待接受"},
        {core::phase_text(GamePhase::Unavailable), "LCU 未连接"},
        {"TerminatedInError", "TerminatedInError"},
    };
    const auto offered = current_augments(3);
    for (const Row& row : rows) {
        // In a game, with and without an offer on screen; the card then taken is recorded only
        // while the offer still shows, which only the game phase keeps.
        for (bool with_offer : row.from == S::Game ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
            SCOPED_TRACE(std::string(name(row.from)) + (with_offer ? " with an offer" : "") + " + " + row.phase.text() +
                         (row.hero_known ? " (hero known)" : ""));
            auto& controller = controller_in(row.from);
            // The offer is put up before the spies are attached, so the signals counted below
            // belong to the snapshot alone.
            if (with_offer) {
                controller.on_offer(offer_cards(offered));
                ASSERT_TRUE(controller.session().offer_visible);
            }
            QSignalSpy resets(&controller, &app::SessionController::session_reset);
            QSignalSpy phases(&controller, &app::SessionController::phase_changed);
            // Only Unavailable stands for a lost connection. The unknown phase name still comes
            // from a connected client, so its pill must have the good tone.
            const bool connected = row.phase != GamePhase::Unavailable;
            controller.on_runtime(
                snapshot(row.phase, row.hero_known ? std::optional(champion()) : std::nullopt, {}, {}, connected));
            // A reference to the live session, not a copy: the checks after on_choice() read the
            // updated record through it.
            const app::Session& session = controller.session();
            EXPECT_EQ(state_of(session), row.to);
            EXPECT_EQ(resets.count() > 0, row.reset);
            EXPECT_EQ(controller.runtime_status(), (app::PillStatus{pill.at(row.phase.text()), {}, connected}));
            // The signal is sent once per snapshot even when the phase is the same as before, as
            // in the rows that repeat champion select or the running game.
            ASSERT_EQ(phases.count(), 1);
            EXPECT_EQ(phases[0][0].value<GamePhase>(), row.phase);
            EXPECT_EQ(session.phase, row.phase);
            if (row.hero_known) {
                // The hero is taken over in every phase, the idle ones and a lost client included.
                // Nothing is checked for a snapshot without a hero, because whether the old one
                // stays depends on the row.
                EXPECT_EQ(session.hero_id, champion());
            }
            const bool offer_stays = with_offer && row.phase == GamePhase::InProgress;
            EXPECT_EQ(session.offer_visible, offer_stays);
            if (with_offer) {
                // Plays the part of a choice that arrives after the snapshot. If the offer was
                // withdrawn the choice must not be recorded, so the list stays empty.
                controller.on_choice(1, offered);
                EXPECT_EQ(session.selected_augments,
                          offer_stays ? std::vector<long long>{offered[1]} : std::vector<long long>{});
            }
        }
    }
}

// Covers an assistant opened in the middle of a game: no champion select was seen, and there is no
// earlier session to reset. The hero is not the default one, so a fallback to champion(0) would
// show up.
TEST_F(SessionControllerTest, StartedDuringAGameEntersTheGameDirectly) {
    auto& controller = make_controller();
    QSignalSpy resets(&controller, &app::SessionController::session_reset);
    const long long hero = champion(3);
    controller.on_runtime(snapshot(GamePhase::InProgress, hero));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(controller.session().hero_id, hero);
    // The snapshot sets the hero at once, but ranking and items need the champion's file. They can
    // be checked just after the fetch has ended.
    ASSERT_TRUE(settled(controller));
    EXPECT_TRUE(controller.session().hero_confirmed && controller.session().session_active);
    EXPECT_FALSE(controller.session().current_ranking.empty());
    EXPECT_FALSE(controller.recommended_items().items.empty());
}

TEST_F(SessionControllerTest, ADodgeResetsAndLosingTheClientInAGameKeepsTheGame) {
    auto& controller = make_controller();
    QSignalSpy offers(&controller, &app::SessionController::offer_changed);
    // The bench is filled as well as the hero, so that the reset after the dodge has both to
    // clear.
    controller.on_runtime(snapshot(GamePhase::ChampSelect, champion(), {champion(1)}));
    controller.on_runtime(snapshot(GamePhase::Lobby));
    EXPECT_EQ(controller.runtime_status().text, "房间中");
    EXPECT_FALSE(controller.session().hero_id);
    EXPECT_TRUE(controller.session().bench_ids.empty());

    controller.on_runtime(snapshot(GamePhase::ChampSelect, champion()));
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    const auto chosen = current_augments(5);
    controller.record_selected(chosen[0]);
    // Discards the signals of the earlier steps, which makes the offer below the first entry in
    // the spy.
    offers.clear();
    controller.on_offer(offer_cards({chosen[1], chosen[2], chosen[3]}));
    ASSERT_TRUE(controller.session().offer_visible);
    ASSERT_EQ(offers.count(), 1);
    EXPECT_TRUE(offers[0][0].toBool());
    EXPECT_EQ(offers[0][1].value<app::OfferSlotTags>(), controller.offer_tags());

    // The snapshot carries no hero and is marked as not connected. Hero and recorded rounds must
    // survive it, because the game goes on while the client cannot be reached.
    controller.on_runtime(snapshot(GamePhase::Unavailable, std::nullopt, {}, {}, false));
    EXPECT_EQ(controller.runtime_status(), (app::PillStatus{"LCU 未连接", {}, false}));
    EXPECT_EQ(controller.session().hero_id, champion());
    EXPECT_EQ(controller.session().selected_augments, std::vector<long long>{chosen[0]});
    EXPECT_FALSE(controller.session().offer_visible);
    // The ids are emptied along with the visible flag, so a late choice has no offer left that it
    // could match.
    EXPECT_EQ(controller.session().offer_ids, app::OfferIds{});
    ASSERT_GE(offers.count(), 2);
    EXPECT_FALSE(offers.back()[0].toBool());  // the tags over the game go too
}

// Tests both sides of the limit. Twenty champions are kept in full; with twenty-one the list is
// dropped as a whole and not cut to its first twenty.
TEST_F(SessionControllerTest, PickableChampionsAreKeptOnlyUpToTwenty) {
    auto& controller = make_controller();
    std::vector<long long> ids;
    for (std::size_t i = 0; i < 21; ++i) ids.push_back(champion(i));
    controller.on_runtime(
        snapshot(GamePhase::ChampSelect, std::nullopt, {}, std::vector<long long>(ids.begin(), ids.begin() + 20)));
    EXPECT_EQ(controller.session().pickable_ids.size(), 20u);
    controller.on_runtime(snapshot(GamePhase::ChampSelect, std::nullopt, {}, ids));
    EXPECT_TRUE(controller.session().pickable_ids.empty());
}

TEST_F(SessionControllerTest, OnlyADifferentChampionEmptiesTheChosenAugments) {
    auto& controller = make_controller();
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    const auto chosen = current_augments(2);
    controller.record_selected(chosen[0]);
    // Snapshots keep arriving during a game and repeat the same hero, so a repeat must not count
    // as a change and empty the record.
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    EXPECT_EQ(controller.session().selected_augments.size(), 1u);

    // An id that no catalogue knows does not replace the hero, so the rounds recorded for that
    // hero stay too.
    controller.on_runtime(snapshot(GamePhase::InProgress, 999999));  // in neither catalogue: ignored
    EXPECT_EQ(controller.session().hero_id, champion());
    EXPECT_EQ(controller.session().selected_augments.size(), 1u);

    controller.on_runtime(snapshot(GamePhase::InProgress, champion(1)));
    EXPECT_EQ(controller.session().hero_id, champion(1));
    EXPECT_TRUE(controller.session().selected_augments.empty());
}

TEST_F(SessionControllerTest, RollingBackAsksFirstAndKeepsTheEarlierRounds) {
    auto& controller = make_controller();
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(controller));
    const auto chosen = current_augments(4);
    // Four rounds are recorded here, which gives the numbers in the question: index 1 is the
    // second round as players count, and rolling back to before it removes 4 - 1 = 3 records.
    for (long long id : chosen) controller.record_selected(id);
    ASSERT_EQ(controller.session().selected_augments, chosen);

    log_.answers = {false};
    controller.confirm_truncate(1);
    ASSERT_EQ(log_.questions.size(), 1u);
    EXPECT_EQ(log_.questions[0].first, "回退确认");
    EXPECT_EQ(log_.questions[0].second, "确定回退到第 2 轮之前吗？\n将清除之后的 3 条海克斯记录，需要重新确认。");
    // The answer was no, so the record must be untouched. The question alone may not change
    // anything.
    EXPECT_EQ(controller.session().selected_augments, chosen);

    log_.answers = {true};
    controller.confirm_truncate(1);
    // The index is also the number of rounds kept: 1 leaves the first round. The ranking must be
    // there again for the next one.
    EXPECT_EQ(controller.session().selected_augments, std::vector<long long>{chosen[0]});
    EXPECT_FALSE(controller.session().current_ranking.empty());

    // One round is left, so index 1 points past the end. The count of questions stays at the two
    // asked before.
    controller.confirm_truncate(1);  // no such round any more: nothing asked
    EXPECT_EQ(log_.questions.size(), 2u);
}

TEST_F(SessionControllerTest, AChoiceIsRecordedOnceForTheVeryOfferOnScreen) {
    auto& controller = make_controller();
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    const auto ids = current_augments(4);
    controller.record_selected(ids[0]);
    // An augment can be recorded once per session, so the second call changes nothing and does not
    // use up a round.
    controller.record_selected(ids[0]);  // already chosen
    EXPECT_EQ(controller.session().selected_augments.size(), 1u);

    controller.on_offer(offer_cards({ids[1], ids[2]}));  // two cards: ignored
    EXPECT_FALSE(controller.session().offer_visible);
    controller.on_offer(offer_cards({ids[1], ids[2], ids[3]}));
    EXPECT_TRUE(controller.session().offer_visible);
    // The same three augments, but in another order. Slot 1 would be ids[3] here and ids[2] on
    // screen, so the lists have to match position by position before a slot number can be used.
    controller.on_choice(1, {ids[1], ids[3], ids[2]});  // another offer
    EXPECT_EQ(controller.session().selected_augments.size(), 1u);

    controller.confirm_offer_slot(2);  // a click on the right card
    EXPECT_EQ(controller.session().selected_augments, (std::vector<long long>{ids[0], ids[3]}));
    EXPECT_FALSE(controller.session().offer_visible);
    // The right offer this time, but the click has already recorded and closed it. Without that
    // rule one round would be counted twice.
    controller.on_choice(2, {ids[1], ids[2], ids[3]});  // the automatic choice comes late
    EXPECT_EQ(controller.session().selected_augments.size(), 2u);
}

TEST_F(SessionControllerTest, AnAutomaticChoiceRecordsTheCardAndSaysWhich) {
    auto& controller = make_controller();
    QSignalSpy statuses(&controller, &app::SessionController::recognition_status_changed);
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(controller));
    const auto ids = current_augments(3);
    controller.on_offer(offer_cards(ids));
    controller.on_choice(1, ids);
    EXPECT_EQ(controller.session().selected_augments, std::vector<long long>{ids[1]});
    const std::string name = core_->augments().find(ids[1])->name;
    // Slot 1 is the middle card, which the text has to name along with the augment. It also tells
    // the player how to undo a wrong guess.
    const app::PillStatus expected{
        "OCR 已自动确认",
        QString::fromStdString("依据点击位置判断你选择了中侧的「" + name + "」。如判断有误，点击已选图标可回退该轮。"),
        true};
    EXPECT_EQ(controller.recognition_status(), expected);
    ASSERT_GE(statuses.count(), 1);
    // Listeners and callers must see the same status, so the last signal is compared with what the
    // getter returns.
    EXPECT_EQ(statuses.back()[0].value<app::PillStatus>(), expected);

    // The routine scan that follows waits until the outcome could be read...
    controller.on_recognition_status({Kind::scanning, "未检测到海克斯选择界面"});
    EXPECT_EQ(controller.recognition_status(), expected);
    // Waiting this way runs the event loop, which the held status needs in order to appear. The 20
    // seconds are an upper limit and not the expected time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.recognition_status().text == "OCR 扫描中"; }, 20000));
    // ...but the next augment screen does not wait.
    const auto next = current_augments(6);
    // Cards from further down the list, so that the second choice is not turned down as an augment
    // already recorded.
    controller.on_offer(offer_cards({next[3], next[4], next[5]}));
    controller.on_choice(2, {next[3], next[4], next[5]});
    EXPECT_EQ(controller.recognition_status().text, "OCR 已自动确认");
    // This comes straight after a second confirmation. A scanning status would be held back here,
    // but a reading status means that new cards are on screen and takes its place at once.
    controller.on_recognition_status({Kind::reading, "当前识别 1/3 张"});
    EXPECT_EQ(controller.recognition_status().text, "OCR 识别中");
}

TEST_F(SessionControllerTest, CardsGoneWithoutAChoiceTakeTheirTagsButLeaveTheOffer) {
    auto& controller = make_controller();
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(controller));
    QSignalSpy tags(&controller, &app::SessionController::offer_changed);
    const auto ids = current_augments(3);
    controller.on_offer(offer_cards(ids));
    // Two signals are expected in all: one that shows the tags for the offer and one that hides
    // them now. The offer itself stays in the session.
    controller.on_cards_gone();
    ASSERT_EQ(tags.count(), 2);
    EXPECT_TRUE(tags[0][0].toBool());
    EXPECT_FALSE(tags[1][0].toBool());
    EXPECT_TRUE(controller.session().offer_visible);  // still in the row, to confirm by hand
    // A repeated report sends no further signal, since the tags are already hidden.
    controller.on_cards_gone();
    EXPECT_EQ(tags.count(), 2);

    // Although the session still holds this very offer, its tags were hidden, so reading the cards
    // again has to show them once more.
    controller.on_offer(offer_cards(ids));  // the same cards are read again
    ASSERT_EQ(tags.count(), 3);
    EXPECT_TRUE(tags[2][0].toBool());
    controller.on_cards_gone();
    // Hidden tags do not block a click in the assistant: slot 2 is still recorded, and the offer
    // closes just then.
    controller.confirm_offer_slot(2);
    EXPECT_EQ(controller.session().selected_augments, std::vector<long long>{ids[2]});
    EXPECT_FALSE(controller.session().offer_visible);
}

TEST_F(SessionControllerTest, AChoiceOfAnAugmentChosenBeforeSaysNothingWasRecorded) {
    auto& controller = make_controller();
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(controller));
    const auto ids = current_augments(3);
    // Recording ids[0] first makes the choice of slot 0 below a duplicate. The session must refuse
    // it and also tell the player, because otherwise a misread title would pass unnoticed.
    controller.record_selected(ids[0]);
    controller.on_offer(offer_cards(ids));  // the first title read as the augment taken before
    controller.on_choice(0, ids);
    EXPECT_EQ(controller.session().selected_augments, std::vector<long long>{ids[0]});
    const std::string name = core_->augments().find(ids[0])->name;
    EXPECT_EQ(controller.recognition_status(),
              (app::PillStatus{"OCR 未记录",
                               QString::fromStdString("你选择的左侧「" + name +
                                                      "」在之前的轮次已经记录过，这次没有重复记录；如有误请手动点选。"),
                               false}));
    EXPECT_TRUE(controller.session().offer_visible);  // still there to confirm by hand
}

// A dialog stays open while the game goes on. The controller has to notice that the session
// changed between question and answer, drop the answer and say so, both for a roll back and for a
// manual entry.
TEST_F(SessionControllerTest, AnAnswerGivenAfterTheSessionMovedOnChangesNothing) {
    const auto ids = current_augments(4);
    struct Case {
        const char* label;
        // What happens to the session while the dialog is open. It takes the controller as an
        // argument because it is run on the tested one and on the probe.
        std::function<void(app::SessionController&)> meanwhile;
    };
    const std::vector<Case> cases{
        {"an automatic pick", [&](app::SessionController& c) { c.record_selected(ids[3]); }},
        {"a new hero", [&](app::SessionController& c) { c.on_runtime(snapshot(GamePhase::InProgress, champion(1))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto& controller = make_controller();
        controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
        controller.record_selected(ids[0]);
        controller.record_selected(ids[1]);
        // Runs while the prompt is open, that is after the question and before the answer. It
        // refers to the current controller and case, so it must be replaced before another prompt
        // opens on a new controller.
        log_.while_open = [&] { c.meanwhile(controller); };
        // Finds the expected record by running the same steps on a second controller that is asked
        // nothing. The automatic pick gives ids[0], ids[1], ids[3], and the new hero gives an
        // empty list.
        const auto after_meanwhile = [&] {
            auto probe = std::make_unique<app::SessionController>(core_);
            probe->on_runtime(snapshot(GamePhase::InProgress, champion()));
            probe->record_selected(ids[0]);
            probe->record_selected(ids[1]);
            c.meanwhile(*probe);
            return probe->session().selected_augments;
        }();

        // A yes makes the case meaningful: with a no the record would stay as it is whether or not
        // the controller noticed the change.
        log_.answers = {true};
        log_.informations.clear();
        controller.confirm_truncate(0);  // Yes, but to what the question no longer describes
        EXPECT_EQ(controller.session().selected_augments, after_meanwhile);
        ASSERT_EQ(log_.informations.size(), 1u);  // and the player is told
        EXPECT_EQ(log_.informations[0].first, "回退未执行");

        // Destroys the controller used so far, so the earlier reference and the callback holding
        // it may not be used again. The callback is replaced below before the picker opens.
        auto& again = make_controller();
        again.on_runtime(snapshot(GamePhase::InProgress, champion()));
        again.record_selected(ids[0]);
        again.record_selected(ids[1]);
        log_.while_open = [&] { c.meanwhile(again); };
        // An augment that is in neither version of the record, so it would show up if the outdated
        // answer were accepted.
        log_.pick_answer = ids[2];
        log_.informations.clear();
        again.pick_selected_augment();  // a second augment for the same round would be recorded
        EXPECT_EQ(again.session().selected_augments, after_meanwhile);
        ASSERT_EQ(log_.informations.size(), 1u);
        EXPECT_EQ(log_.informations[0].first, "补录未执行");
        // The callback refers to variables of this loop pass, so it is removed before they go out
        // of scope.
        log_.while_open = nullptr;
    }
}

// Each kind's label, byte for byte, and its tone: good only while waiting or confirmed.
TEST_F(SessionControllerTest, RecognitionStatusesAreGoodOnlyWhenWaitingOrConfirmed) {
    auto& controller = make_controller();
    EXPECT_EQ(controller.recognition_status(), app::PillStatus{});       // nothing before the first status
    // Ranking the hero refreshes the pill's extra text, but with no recognition status yet the
    // pill has to stay empty.
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));  // a ranking refresh says nothing
    EXPECT_EQ(controller.recognition_status().text, "");
    // An offer must be held by the session here. Without one the offer_posted row would turn into
    // the status for an offer that is not kept.
    controller.on_offer(offer_cards(current_augments(3)));  // the offer "待确认" is about
    struct Row {
        Kind kind;
        const char* label;
        bool good;
    };
    const Row rows[] = {
        {Kind::off, "已关闭", false},
        {Kind::unavailable, "待配置", false},
        {Kind::idle, "待机", true},
        {Kind::scanning, "扫描中", false},
        {Kind::reading, "识别中", false},
        {Kind::low_confidence, "低置信", false},
        {Kind::confirming, "复核中", false},
        {Kind::offer_posted, "待确认", true},
        {Kind::offer_not_kept, "不自动记录", false},
        {Kind::capture_failed, "采集异常", false},
        {Kind::auto_recorded, "已自动确认", true},
        {Kind::not_recorded, "未记录", false},
    };
    for (const Row& row : rows) {
        controller.on_recognition_status({row.kind, "detail"});
        const app::PillStatus shown = controller.recognition_status();
        EXPECT_EQ(shown.text, QString("OCR ") + row.label) << row.label;
        EXPECT_EQ(shown.good, row.good) << row.label;
        // Only the start is compared, because the controller may add the state of the
        // recommendations after the detail, such as a download still going on.
        EXPECT_TRUE(shown.tooltip.startsWith("detail")) << row.label;
    }
}

// A rerolled card taken before it was read again: the warning stands (in the warn colour) over
// the routine statuses until the round is recorded, the slot shows as unknown, and a click on
// it opens the picker.
TEST_F(SessionControllerTest, ARerolledCardTakenUnreadKeepsItsWarningUntilTheRoundIsRecorded) {
    const QString detail = "所选卡片刷新后未能确认，没有自动记录；请在助手中点选实际选择的一张";
    const auto ids = current_augments(7);
    struct Case {
        const char* label;
        // The event that ends the warning. Just the manual pick also records a round; the other
        // two leave the record empty.
        std::function<void(app::SessionController&)> release;
        bool recorded;
    };
    const std::vector<Case> cases{
        {"a pick by hand",
         [&](app::SessionController& c) {
             log_.pick_answer = ids[6];
             c.pick_selected_augment();
         },
         true},
        {"the next offer",
         [&](app::SessionController& c) {
             c.on_offer(offer_cards({ids[3], ids[4], ids[5]}));
         },
         false},
        {"the game ends", [&](app::SessionController& c) { c.on_runtime(snapshot(GamePhase::EndOfGame, champion())); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto& controller = make_controller();
        controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
        ASSERT_TRUE(settled(controller));
        controller.on_offer(offer_cards({ids[0], ids[1], ids[2]}));
        controller.on_recognition_status({Kind::offer_posted, "点击游戏中的卡片后会自动记录；也可手动点选"});
        // The third value is the slot whose card could not be confirmed. It is stored in the
        // session next to the text of the pill.
        controller.on_recognition_status({Kind::unconfirmed_pick, detail, 1});
        const app::PillStatus warning = controller.recognition_status();
        EXPECT_EQ(warning.text, "OCR 待补录");
        EXPECT_FALSE(warning.good);
        EXPECT_TRUE(warning.tooltip.startsWith(detail));
        EXPECT_EQ(controller.session().unconfirmed_slot, 1);
        // The slot must be part of the render key as well, so that the key differs once a slot
        // becomes unconfirmed.
        EXPECT_NE(app::render_key(controller.session(), {}).unconfirmed_slot, std::nullopt);
        for (Kind routine : {Kind::scanning, Kind::idle, Kind::reading, Kind::confirming})
            controller.on_recognition_status({routine, "later"});
        // Runs the event loop for a tenth of the hold time, so that a status queued by mistake
        // would have a chance to replace the warning.
        QTest::qWait(app::SessionController::CONFIRMATION_HOLD_MS / 10);
        EXPECT_EQ(controller.recognition_status(), warning);

        c.release(controller);
        EXPECT_FALSE(controller.session().unconfirmed_slot);
        EXPECT_EQ(controller.session().selected_augments.size(), c.recorded ? 1u : 0u);
        EXPECT_NE(controller.recognition_status(), warning);
        // The same kind of status that was ignored above must now show at once, which proves that
        // the warning no longer blocks it.
        controller.on_recognition_status({Kind::scanning, "未检测到海克斯选择界面"});
        EXPECT_EQ(controller.recognition_status().text, "OCR 扫描中");
    }
}

// An offer the session cannot keep is not announced as one that a click will record.
TEST_F(SessionControllerTest, AnOfferNotKeptSaysWhyInTheWarnColour) {
    const auto ids = current_augments(3);
    const long long unknown = 987654;
    struct Case {
        const char* label;
        std::optional<long long> champion;
        QString why;
    };
    const std::vector<Case> cases{
        {"no hero yet", std::nullopt, "还没有识别到当前英雄，这组候选不会自动记录；识别到英雄后可在助手中补录。"},
        {"a champion the release lacks", unknown,
         "LCU 报告的当前英雄（ID 987654）不在服务器发布的数据中，无法给出推荐或记录海克斯。这组候选不会自动记录。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto& controller = make_controller();
        // An empty champion means that the client has not named one. The second case names one
        // that is in no catalogue, and the two must give different reasons.
        controller.on_runtime(c.champion ? snapshot(GamePhase::InProgress, *c.champion)
                                         : snapshot(GamePhase::InProgress));
        controller.on_offer(offer_cards(ids));
        // The monitor announces the offer without knowing whether the session kept it. The
        // controller checks its own offer and turns the announcement into a warning.
        controller.on_recognition_status({Kind::offer_posted, "点击游戏中的卡片后会自动记录；也可手动点选"});
        EXPECT_EQ(controller.recognition_status().text, "OCR 不自动记录");
        EXPECT_FALSE(controller.recognition_status().good);
        const QString tooltip = controller.recognition_status().tooltip;
        EXPECT_TRUE(tooltip.startsWith(c.why)) << tooltip.toStdString();
        // The reason is the ranking's problem too (a champion the release lacks): said once.
        EXPECT_EQ(tooltip.count("无法给出推荐或记录海克斯"), c.champion ? 1 : 0) << tooltip.toStdString();
    }
    // Once the hero is known the next offer is kept and announced as before.
    auto& controller = make_controller();
    controller.on_runtime(snapshot(GamePhase::InProgress));
    // Arrives before the hero is known and is therefore not kept. Learning the hero does not bring
    // it back, so the same cards have to be offered again before a click can record one.
    controller.on_offer(offer_cards(ids));
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    controller.on_offer(offer_cards(ids));
    controller.on_recognition_status({Kind::offer_posted, "点击游戏中的卡片后会自动记录；也可手动点选"});
    EXPECT_TRUE(controller.recognition_status().good);
}

// The reason the client counts as unavailable (a fault of the monitor's included) is the phase
// pill's tooltip, in the player's language.
TEST_F(SessionControllerTest, WhyTheClientIsUnavailableIsThePhasePillsTooltipInChinese) {
    // The first three kinds have wording of their own. LogicError stands for a kind without one:
    // it gets the general sentence with its name in brackets, so the cause is not lost.
    const std::pair<std::string, QString> reasons[] = {
        {"LcuUnavailableError", "原因：找不到 League 客户端，或无法连接到它"},
        {"JSONDecodeError", "原因：League 客户端的回答不是有效的 JSON"},
        {"InvalidValue", "原因：League 客户端回答的数据类型不对"},
        {"LogicError", "原因：读取 League 客户端状态时出错（LogicError）"},
    };
    auto& controller = make_controller();
    for (const auto& [kind, tooltip] : reasons) {
        core::RuntimeSnapshot lost = snapshot(GamePhase::Unavailable);
        // The snapshot is marked as disconnected by hand and given its reason, which is the part
        // that changes between the rows.
        lost.connected = false;
        lost.reason = kind;
        controller.on_runtime(lost);
        EXPECT_EQ(controller.runtime_status(), (app::PillStatus{"LCU 未连接", tooltip, false}));
    }
    // Once the client answers again the old reason must go, or the pill would explain a failure
    // that is over.
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    EXPECT_EQ(controller.runtime_status().tooltip, "");
}

TEST_F(SessionControllerTest, ManualEntryWaitsForTheHeroThenPicksFromTheCurrentPatch) {
    auto& controller = make_controller();
    // Without a hero there is nothing to record for, so the player gets a message and the picker
    // does not open.
    controller.pick_selected_augment();
    ASSERT_EQ(log_.informations.size(), 1u);
    EXPECT_EQ(log_.informations[0],
              (std::pair<QString, QString>{"等待英雄", "等待 LCU 识别当前英雄后才能记录海克斯。"}));
    EXPECT_TRUE(log_.picks.empty());

    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    const long long picked = current_augments(1)[0];
    log_.pick_answer = picked;
    controller.pick_selected_augment();
    ASSERT_EQ(log_.picks.size(), 1u);
    const auto& entries = log_.picks[0];
    EXPECT_EQ(entries.size(), core_->current_patch_augments().size());
    // Compares the UTF-8 bytes, whose order is the code point order. Comparing QString values
    // directly goes by UTF-16 units, which can differ for characters beyond the basic plane.
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.toStdString() < b.second.toStdString();
    }));
    EXPECT_EQ(controller.session().selected_augments, std::vector<long long>{picked});
}

// By name in code point order (so "Z" before "a" before any Chinese name), ties by id, and an
// augment without a name under its id.
TEST(AugmentPickerEntries, ByNameThenIdAndUnnamedByTheirId) {
    auto augment = [](long long id, const std::string& name) {
        auto info = std::make_shared<release::AugmentInfo>();
        info->id = id;
        info->name = name;
        return std::shared_ptr<const release::AugmentInfo>(info);
    };
    // The two 猛攻 entries are listed with the higher id first, to check the tie. Id 1001 has an
    // empty name and id 2 has no data at all; both must still be offered.
    core::VelmoClientApp::AugmentMap augments{{30, augment(30, "猛攻")}, {12, augment(12, "猛攻")},
                                              {7, augment(7, "a")},      {5, augment(5, "Z")},
                                              {1001, augment(1001, "")}, {2, nullptr}};
    // The ids shown as names are sorted as text, so "1001" comes before "2". Digits come before
    // "Z", capitals before "a", and the two equal names follow by id, 12 before 30.
    const std::vector<app::SessionPrompts::Entry> expected{{1001, "1001"}, {2, "2"},     {5, "Z"},
                                                           {7, "a"},       {12, "猛攻"}, {30, "猛攻"}};
    EXPECT_EQ(app::augment_picker_entries(augments), expected);
}

TEST_F(SessionControllerTest, AChampionTheReleaseLacksIsNamedInsteadOfWaitingForTheClient) {
    auto& controller = make_controller();
    const long long unknown = 987654;
    const QString why = "LCU 报告的当前英雄（ID 987654）不在服务器发布的数据中，无法给出推荐或记录海克斯。";
    // Gives the pill a status first, so that there is a tooltip to which the reason can be added.
    controller.on_recognition_status({Kind::idle, "进入游戏后自动检测三张候选"});
    controller.on_runtime(snapshot(GamePhase::InProgress, unknown));
    // The unknown id is kept apart from the hero: it explains the problem but is not used as a
    // champion.
    EXPECT_FALSE(controller.session().hero_id);
    EXPECT_EQ(controller.session().unknown_champion_id, unknown);
    EXPECT_EQ(controller.ranking_problem(), why);
    EXPECT_TRUE(controller.recognition_status().tooltip.contains(why));
    controller.pick_selected_augment();
    ASSERT_EQ(log_.informations.size(), 1u);
    // The title differs from the one shown while waiting for the client, because waiting would not
    // help in this case.
    EXPECT_EQ(log_.informations[0], (std::pair<QString, QString>{"英雄不在发布数据中", why}));
    EXPECT_TRUE(log_.picks.empty());

    // The client names a champion the release has: the game goes on with it.
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    EXPECT_EQ(controller.session().hero_id, champion());
    EXPECT_FALSE(controller.session().unknown_champion_id);
    ASSERT_TRUE(settled(controller));
    EXPECT_TRUE(controller.ranking_problem().isEmpty());
    EXPECT_FALSE(controller.recognition_status().tooltip.contains(why));
}

TEST_F(SessionControllerTest, AfterSixRoundsNothingIsRankedAndOffersAreIgnored) {
    auto& controller = make_controller();
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    const auto ids = current_augments(9);
    // The seventh call comes when six rounds are already recorded and must be ignored, although
    // its augment is new.
    for (std::size_t i = 0; i < 7; ++i) controller.record_selected(ids[i]);
    EXPECT_EQ(controller.session().selected_augments.size(), 6u);
    EXPECT_TRUE(controller.session().current_ranking.empty());
    // None of the three cards has been recorded, so it is the full session and not a duplicate
    // that makes the offer go away.
    controller.on_offer(offer_cards({ids[6], ids[7], ids[8]}));
    EXPECT_FALSE(controller.session().offer_visible);
    controller.pick_selected_augment();
    EXPECT_TRUE(log_.picks.empty());
}

TEST_F(SessionControllerTest, AReleaseWithoutTheChampionsDataKeepsTheSessionGoing) {
    const long long hero = champion();
    // Broken before the controller exists, so its first fetch already meets the bad file.
    service_->set_file(champion_file(hero), "not gzip at all");
    auto& controller = make_controller();
    controller.on_recognition_status({Kind::idle, "进入游戏后自动检测三张候选"});
    controller.on_runtime(snapshot(GamePhase::InProgress, hero));
    EXPECT_EQ(controller.session().hero_id, hero);
    // Ranked from the cache only: until the fetch ends the session is loading, not failed.
    EXPECT_TRUE(controller.recommendations_loading());
    EXPECT_TRUE(controller.ranking_problem().isEmpty());
    // The tooltip has to tell a download in progress from a failure; the second text may appear
    // just after the fetch has ended.
    EXPECT_TRUE(controller.recognition_status().tooltip.contains("推荐数据下载中…"));
    ASSERT_TRUE(settled(controller));
    EXPECT_TRUE(controller.session().current_ranking.empty());
    EXPECT_FALSE(controller.ranking_problem().isEmpty());
    EXPECT_TRUE(controller.recognition_status().tooltip.contains("推荐暂不可用："));
    EXPECT_TRUE(controller.recommended_items().items.empty());
    EXPECT_FALSE(controller.items_problem().isEmpty());

    // The offer asks for the file again; that fetch gets the broken file and answers slowly.
    const auto path = champion_file(hero);
    // The count before the offer is the baseline. The wait further down compares with it to know
    // that the new request has reached the service.
    const int asked = service_->request_count(path);
    service_->delay(path, std::chrono::milliseconds(1500));
    const auto ids = current_augments(3);
    controller.on_offer(offer_cards(ids));  // the offer still shows, without ranks
    EXPECT_TRUE(controller.session().offer_visible);
    // Recording does not depend on the ranking, so a click works even while the champion's data is
    // missing.
    controller.confirm_offer_slot(0);
    EXPECT_EQ(controller.session().selected_augments, std::vector<long long>{ids[0]});
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_->request_count(path) > asked; }, 10000));

    // The data comes back while that fetch is under way: the next snapshot asks again, and the
    // file is fetched once more when the broken one fails.
    service_->set_files(*files_);
    service_->heal(path);
    // Removing the round asks for a ranking again, but the file is still missing, so the result
    // stays empty until a snapshot prompts another try.
    controller.truncate_augments(0);
    EXPECT_TRUE(controller.session().current_ranking.empty()) << "no retry before the next snapshot";
    controller.on_runtime(snapshot(GamePhase::InProgress, hero));
    // The limit leaves room for the delayed fetch to fail first and for the second one to follow
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.session().current_ranking.empty(); }, 20000));
    EXPECT_TRUE(controller.ranking_problem().isEmpty());
    EXPECT_FALSE(controller.recognition_status().tooltip.contains("推荐暂不可用："));
    EXPECT_FALSE(controller.recommended_items().items.empty());
}

// A champion whose file fails: the hover panel says so (not "加载中…" for ever), and asking
// again and again while a fetch is on its way does not ask the service again.
TEST_F(SessionControllerTest, TheHoverPanelOfAChampionWhoseFileFailsSaysWhy) {
    const long long other = champion(1);
    service_->set_file(champion_file(other), "not gzip at all");
    auto& controller = make_controller();
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(controller));
    // The fetcher is found as a child object of the controller. The spy is attached after the
    // hero's own file has settled, so the first entry belongs to the hovered champion.
    QSignalSpy fetched(controller.findChild<app::ChampionFileFetcher*>(), &app::ChampionFileFetcher::fetched);
    EXPECT_TRUE(controller.hover_recommendations(other).loading);
    // Imitates a panel that asks again while it is open. The calls come while the fetch is under
    // way and must join it instead of starting others.
    for (int poll = 0; poll < 5; ++poll) controller.hover_recommendations(other);  // the panel polling
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fetched.isEmpty(); }, 20000));
    // Leaves time for an unwanted further request to arrive before the requests are counted.
    QTest::qWait(200);
    EXPECT_LE(service_->request_count(champion_file(other)), 2);  // one fetch (and the reader's one retry)
    const app::HoverRecommendations hover = controller.hover_recommendations(other);
    // The failure has to be remembered. If this call went back to loading, the panel would not get
    // to show the reason.
    EXPECT_FALSE(hover.loading);
    EXPECT_FALSE(hover.problem.isEmpty());
}

TEST_F(SessionControllerTest, ALoadedStateIsRankedAndItsOfferShown) {
    auto& controller = make_controller();
    QSignalSpy offers(&controller, &app::SessionController::offer_changed);
    // Built by hand, with a hero and a visible offer but no ranking, so the controller has to
    // produce the ranking itself after loading.
    app::Session sample;
    sample.hero_id = champion(2);
    sample.hero_confirmed = true;
    const auto ids = current_augments(3);
    for (int slot = 0; slot < 3; ++slot) sample.offer_ids[slot] = ids[slot];
    sample.offer_visible = true;
    controller.load(sample);
    EXPECT_TRUE(controller.session().offer_visible);
    // Sent during load() itself, before the hero's file is there, so the offer is visible without
    // waiting for the ranking.
    ASSERT_EQ(offers.count(), 1);
    EXPECT_TRUE(offers[0][0].toBool());
    // The tags are shown again once the hero's file arrived and the cards are ranked.
    ASSERT_TRUE(settled(controller));
    EXPECT_FALSE(controller.session().current_ranking.empty());
    ASSERT_EQ(offers.count(), 2);
    EXPECT_TRUE(offers[1][0].toBool());
    EXPECT_EQ(offers[1][1].value<app::OfferSlotTags>(), controller.offer_tags());
}

}  // namespace
}  // namespace lanzhou::testing
