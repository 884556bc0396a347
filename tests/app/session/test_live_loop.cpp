// The live loop as the window wires it: the real recognition monitor, one scripted pass at a
// time, feeding the real session controller over the sample release. Frames, the pointer and
// the player's actions in the assistant go in; the augments recorded, the recognition pill and
// the tags over the game come out.
#include "app/monitors/augment_monitor.h"
#include "session_fixture.h"
#include "support/scripted_recognition.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace lanzhou::testing {
namespace {

using core::GamePhase;

// The detail a pending offer carries. Rows that expect the offer to survive a disturbance look for
// it in the tooltip.
const QString OFFERED_DETAIL = "点击游戏中的卡片后会自动记录；也可手动点选";

// Holds one controller and one monitor joined by signals, plus the scripted harness that stands in
// for screen, pointer and clock. The tests look at the controller right after a frame without
// running an event loop, so they rely on the signals being delivered directly within the monitor's
// step.
class LiveLoop : public ReleaseTest {
public:  // the rows' scripts drive it
    // The core application must exist before a controller starts fetching, because fetch results
    // arrive as queued signals and need an event loop to be delivered.
    static void SetUpTestSuite() {
        ReleaseTest::SetUpTestSuite();
        ensure_core_application();
    }
    // The harness and the log are replaced before the objects built from them, so the monitor
    // starts with no frames left over and the controller with no old answers. The row table also
    // calls this by hand, so it has to rebuild the whole state and not rely on a fresh fixture.
    void SetUp() override {
        ReleaseTest::SetUp();
        harness = Harness{};  // a row's pointer and frames are not the next row's
        log_ = PromptLog{};
        controller = std::make_unique<app::SessionController>(core_, log_.prompts());
        monitor = std::make_unique<app::AugmentMonitor>(std::vector<release::AugmentInfo>{}, "model.onnx", "config.yml",
                                                        harness.platform());
        using app::AugmentMonitor;
        using app::SessionController;
        auto* c = controller.get();
        // The monitor is the context object of this connection, so Qt drops the lambda when the
        // monitor is destroyed and a later phase change cannot reach a dead pointer. This is the
        // one link from controller to monitor; the five below run the other way.
        QObject::connect(c, &SessionController::phase_changed, monitor.get(),
                         [this](const GamePhase& phase) { monitor->set_phase(phase); });
        QObject::connect(monitor.get(), &AugmentMonitor::status_ready, c, &SessionController::on_recognition_status);
        QObject::connect(monitor.get(), &AugmentMonitor::offer_ready, c, &SessionController::on_offer);
        QObject::connect(monitor.get(), &AugmentMonitor::choice_ready, c, &SessionController::on_choice);
        QObject::connect(monitor.get(), &AugmentMonitor::cards_gone, c, &SessionController::on_cards_gone);
        QObject::connect(monitor.get(), &AugmentMonitor::slot_rerolled, c, &SessionController::on_slot_rerolled);
        tags = std::make_unique<QSignalSpy>(c, &SessionController::offer_changed);
        ASSERT_TRUE(monitor->set_up());
        // Twelve ids are enough for the longest script: six rounds take ids[6] to ids[11] and
        // leave ids[0] to ids[5] for the cards on screen and a reroll.
        ids = current_augments(12);
    }
    // Takes the objects down in the reverse order of their creation: the spy that watches the
    // controller, then the monitor, then the controller, and the base class last. Resetting an
    // empty pointer does nothing, so a second call is harmless here.
    void TearDown() override {
        tags.reset();
        monitor.reset();
        controller.reset();
        ReleaseTest::TearDown();
    }

    // In the game with `hero` (or none yet), ranked.
    void enter_game(std::optional<long long> hero) {
        // Without a hero the snapshot reports just the phase. Waiting for the controller to settle
        // means that the hero's ranking is in place before a script shows its first offer.
        controller->on_runtime(hero ? snapshot(GamePhase::InProgress, *hero) : snapshot(GamePhase::InProgress));
        ASSERT_TRUE(settled(*controller));
    }
    // Queues one recognition result and runs one pass over it. The result must be queued before
    // the step that reads it. The step's return value moves the scripted clock forward, so the
    // monitor's pacing is followed without real waiting.
    void frame(const RecognitionResult& result) {
        harness.frames.push_back([result] { return result; });
        harness.now += monitor->step();
    }
    // The offer of ids[first..first+2] read twice: posted.
    void show_offer(std::size_t first) {
        for (int i = 0; i < 2; ++i) frame(augment_screen(offer(ids[first], ids[first + 1], ids[first + 2])));
    }
    // Two frames without the cards are needed for them to count as gone. After a single one the
    // offer is still pending, as the row with one frame without the screen shows.
    void vanish() {
        frame(scene());
        frame(scene());
    }
    // Whether the tags over the game were last shown, and with which texts.
    std::optional<app::OfferSlotTags> shown_tags() const {
        // The first argument of offer_changed says whether the tags are visible and the second
        // holds them. No signal yet and a last signal that hid the tags both give nullopt.
        if (tags->isEmpty() || !tags->back()[0].toBool()) return std::nullopt;
        return tags->back()[1].value<app::OfferSlotTags>();
    }
    std::vector<long long> picked(std::initializer_list<std::size_t> indexes) const {
        std::vector<long long> out;
        for (auto i : indexes) out.push_back(ids[i]);
        return out;
    }

    PromptLog log_;
    Harness harness;
    std::unique_ptr<app::SessionController> controller;
    std::unique_ptr<app::AugmentMonitor> monitor;
    std::unique_ptr<QSignalSpy> tags;
    std::vector<long long> ids;
};

// What the player is told and what is recorded after each script, with the cards of the offer
// ids[0..2] on the screen unless the script takes them away.
TEST_F(LiveLoop, ThePillAndTheRecordTellTheTruthAfterEachScript) {
    struct Row {
        const char* label;
        std::function<void(LiveLoop&)> script;
        // Compared as a whole list, so order, extra rounds and missing rounds all count.
        std::vector<std::size_t> recorded;  // indexes into ids
        QString pill;
        bool good;
        QString tooltip;  // a part of the tooltip
    };
    const std::vector<Row> rows{
        {"a round recorded in the row while the cards are up, then a click in the game",
         [](LiveLoop& t) {
             // The pointer rests on slot 2 while the player confirms slot 1 in the assistant. If
             // the vanished cards were still taken as a click in the game, ids[2] would be
             // recorded beside ids[1].
             t.harness.cursor = card_centre(2);
             t.show_offer(0);
             t.controller->confirm_offer_slot(1);
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));
             t.vanish();
         },
         {1},
         "OCR 不自动记录",
         false,
         "这组候选已经记录过一轮，游戏中的选择不会再次自动记录"},
        {"a round recorded from the picker while the cards are up",
         [](LiveLoop& t) {
             t.show_offer(0);
             // The picker's answer is an augment that is not among the three cards, so the record
             // can come from the picker alone and not from a slot.
             t.log_.pick_answer = t.ids[9];
             t.controller->pick_selected_augment();
         },
         {9},
         "OCR 不自动记录",
         false,
         "游戏中的选择不会再次自动记录"},
        {"a roll back while the cards are up",
         [](LiveLoop& t) {
             // A round has to exist before the roll back has something to remove. The offer comes
             // after it, and the roll back then closes that offer too.
             t.controller->record_selected(t.ids[9]);
             t.show_offer(0);
             t.controller->truncate_augments(0);
         },
         {},
         "OCR 不自动记录",
         false,
         "可在助手中补录实际选择的海克斯"},
        {"the in-game click after a roll back is not recorded, and was announced so",
         [](LiveLoop& t) {
             t.controller->record_selected(t.ids[9]);
             // The pointer is on slot 0 when the cards vanish, which would normally record ids[0].
             // The roll back has closed the offer, so the record must stay empty.
             t.harness.cursor = card_centre(0);
             t.show_offer(0);
             t.controller->truncate_augments(0);
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));
             t.vanish();
         },
         {},
         "OCR 不自动记录",
         false,
         "可在助手中补录"},
        {"a flicker after a round recorded in the row does not reopen the offer",
         [](LiveLoop& t) {
             t.show_offer(0);
             t.controller->confirm_offer_slot(0);
             t.vanish();
             // The pointer moves to another card before the same cards flash up once. If that one
             // read reopened the offer, the following vanish would record ids[1] as a second
             // round.
             t.harness.cursor = card_centre(1);
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));  // the same cards, read once
             t.vanish();
         },
         {0},
         "OCR 不自动记录",
         false,
         "这组候选已经记录过一轮"},
        {"a flicker after an inferred pick does not reopen the offer",
         [](LiveLoop& t) {
             // Here the first vanish itself records ids[2] from the pointer position. The later
             // single read and vanish must neither add a round nor replace the confirmation shown
             // in the pill.
             t.harness.cursor = card_centre(2);
             t.show_offer(0);
             t.vanish();
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));
             t.vanish();
         },
         {2},
         "OCR 已自动确认",
         true,
         ""},
        {"one frame without the screen, then the offer again",
         [](LiveLoop& t) {
             t.show_offer(0);
             t.frame(scene());
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));
         },
         {},
         "OCR 待确认",
         true,
         OFFERED_DETAIL},
        {"one weak frame, then the offer again",
         [](LiveLoop& t) {
             t.show_offer(0);
             // The first card still reads as the same augment, just at 0.4, below the gate. That
             // counts as a disturbance and not as a reroll, so the offer is still pending
             // afterwards.
             t.frame(augment_screen({{t.ids[0], 0.4}, {t.ids[1]}, {t.ids[2]}}));
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));
         },
         {},
         "OCR 待确认",
         true,
         OFFERED_DETAIL},
        {"a disturbed frame, then the card under the pointer taken",
         [](LiveLoop& t) {
             t.harness.cursor = card_centre(1);
             t.show_offer(0);
             t.frame(augment_screen({{t.ids[0], 0.4}, {t.ids[1]}, {t.ids[2]}}));
             // One good read after the disturbed frame is enough to carry on with the posted
             // offer, so the vanish still records slot 1, the card under the pointer.
             t.frame(augment_screen(offer(t.ids[0], t.ids[1], t.ids[2])));
             t.vanish();
         },
         {1},
         "OCR 已自动确认",
         true,
         ""},
        {"a card rerolled into one read below the gate, then taken",
         [](LiveLoop& t) {
             t.harness.cursor = card_centre(1);
             t.show_offer(0);
             // Unlike a weak read of the same card, this one names another augment, ids[7]. The
             // slot no longer holds ids[1] for certain, so taking it must record neither of the
             // two and ask the player to enter the choice.
             t.frame(augment_screen({{t.ids[0]}, {t.ids[7], 0.3}, {t.ids[2]}}));
             t.vanish();
         },
         {},
         "OCR 待补录",
         false,
         "所选卡片刷新后未能确认"},
        {"the reroll warning ends with a roll back",
         [](LiveLoop& t) {
             t.controller->record_selected(t.ids[9]);
             t.harness.cursor = card_centre(1);
             t.show_offer(0);
             // The new card reads clearly but just once, and one read does not confirm a reroll.
             // The vanish therefore raises the warning, and the roll back that follows must clear
             // it so that the next blank frame can show the scanning status.
             t.frame(augment_screen(offer(t.ids[0], t.ids[7], t.ids[2])));
             t.vanish();
             t.controller->truncate_augments(0);
             t.frame(scene());
         },
         {},
         "OCR 扫描中",
         false,
         "未检测到海克斯选择界面"},
        {"the reroll warning of an offer not kept does not stand",
         [](LiveLoop& t) {
             // Six recorded rounds fill the session, so the offer that follows is not kept. A
             // rerolled card in it then has no round to fill in, and no warning may stay behind.
             // ids[5] serves as the reroll because it is not among the recorded six.
             for (std::size_t i = 0; i < 6; ++i) t.controller->record_selected(t.ids[6 + i]);
             t.harness.cursor = card_centre(1);
             t.show_offer(0);
             t.frame(augment_screen(offer(t.ids[0], t.ids[5], t.ids[2])));
             t.vanish();
             t.frame(scene());
         },
         {6, 7, 8, 9, 10, 11},
         "OCR 扫描中",
         false,
         "未检测到海克斯选择界面"},
        {"six rounds, then a roll back with the cards up",
         [](LiveLoop& t) {
             for (std::size_t i = 0; i < 6; ++i) t.controller->record_selected(t.ids[6 + i]);
             t.show_offer(0);
             // Truncating at index 5 keeps five rounds and makes room for one more, but the offer
             // was turned down while the session was full and is not taken up afterwards.
             t.controller->truncate_augments(5);
         },
         {6, 7, 8, 9, 10},
         "OCR 不自动记录",
         false,
         "可在助手中补录"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row gets a new controller, monitor, harness and service state. The framework has
        // already run SetUp before the first row, so that first set of objects is torn down
        // unused.
        TearDown();
        SetUp();
        enter_game(champion());
        row.script(*this);
        std::vector<long long> expected;
        for (auto i : row.recorded) expected.push_back(ids[i]);
        EXPECT_EQ(controller->session().selected_augments, expected);
        const app::PillStatus pill = controller->recognition_status();
        EXPECT_EQ(pill.text, row.pill);
        EXPECT_EQ(pill.good, row.good);
        EXPECT_TRUE(pill.tooltip.contains(row.tooltip)) << pill.tooltip.toStdString();
        // The text about all six rounds being recorded may not outlive a roll back. It is checked
        // on every row, and matters most for the last one, which goes from six rounds to five with
        // the cards still up.
        EXPECT_FALSE(pill.tooltip.contains("六轮海克斯都已记录") && controller->session().selected_augments.size() < 6)
            << pill.tooltip.toStdString();
    }
}

// A card rerolled into one that reads only below the gate: its tag goes at once (the gold one
// included), the others stay, and it comes back when the card reads as the offer's again.
TEST_F(LiveLoop, ARerolledCardsTagGoesAtOnce) {
    enter_game(champion());
    const auto& ranked = controller->session().current_ranking.candidates();
    // Puts the best ranked augment in slot 1, the second and third in slots 0 and 2, and keeps the
    // fourth as the reroll. The ids are copied out here because ranked refers to the controller's
    // live ranking.
    ids = {ranked[1].augment_id, ranked[0].augment_id, ranked[2].augment_id, ranked[3].augment_id};
    show_offer(0);
    const auto before = shown_tags();
    ASSERT_TRUE(before);
    ASSERT_TRUE((*before)[1].best);
    // Slot 1 now reads as another augment at 0.3. That is too weak to tag the new card but enough
    // to show that the old tag no longer belongs there.
    frame(augment_screen({{ids[0]}, {ids[3], 0.3}, {ids[2]}}));
    const auto after = shown_tags();
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)[1], app::OfferSlotTag{});
    EXPECT_EQ((*after)[0], (*before)[0]);
    EXPECT_EQ((*after)[2], (*before)[2]);
    // One read is enough to bring the tag back, since the offer was already posted. The tags must
    // equal the first set, the gold mark included.
    frame(augment_screen(offer(ids[0], ids[1], ids[2])));
    EXPECT_EQ(shown_tags(), before);
}

// The client names a champion the release lacks while the hero stays: nothing is ranked,
// tagged, given items or recorded for the hero, and the pill says so in the warn colour.
TEST_F(LiveLoop, ASwapToAChampionTheReleaseLacksWithdrawsWhatWasForTheHero) {
    const QString why = "LCU 报告的当前英雄（ID 987654）不在服务器发布的数据中，无法给出推荐或记录海克斯。";
    enter_game(champion());
    // The pointer stays on slot 0 through the whole test. Each vanish would therefore record the
    // first card of its offer if the session still accepted one.
    harness.cursor = card_centre(0);
    show_offer(0);
    ASSERT_TRUE(shown_tags());
    controller->on_runtime(snapshot(GamePhase::InProgress, 987654));
    EXPECT_EQ(controller->session().hero_id, champion());  // the tile stays
    EXPECT_TRUE(controller->session().current_ranking.empty());
    EXPECT_TRUE(controller->recommended_items().items.empty());
    EXPECT_EQ(controller->items_problem(), why);
    EXPECT_FALSE(shown_tags());
    EXPECT_FALSE(controller->session().offer_visible);
    const app::PillStatus pill = controller->recognition_status();
    EXPECT_EQ(pill.text, "OCR 不自动记录");
    EXPECT_FALSE(pill.good);
    // The reason applies to the offer and to the ranking alike, so the count checks that joining
    // both into one tooltip does not repeat it.
    EXPECT_EQ(pill.tooltip.count(why), 1) << pill.tooltip.toStdString();
    vanish();  // the card under the pointer taken
    // A complete new offer under the unknown champion, read twice and then taken, must leave no
    // record either.
    show_offer(3);
    vanish();
    EXPECT_TRUE(controller->session().selected_augments.empty());
    frame(scene());
    EXPECT_FALSE(controller->recognition_status().good);  // even "扫描中" says it
    EXPECT_TRUE(controller->recognition_status().tooltip.contains(why));
    controller->pick_selected_augment();
    EXPECT_TRUE(log_.picks.empty());

    controller->on_runtime(snapshot(GamePhase::InProgress, champion()));  // back
    ASSERT_TRUE(settled(*controller));
    EXPECT_FALSE(controller->session().current_ranking.empty());
    EXPECT_FALSE(controller->recommended_items().items.empty());
    // Cards not shown before, so this offer cannot be mistaken for one turned down earlier. With
    // the pointer still on slot 0, the vanish records ids[6].
    show_offer(6);
    ASSERT_TRUE(shown_tags());
    EXPECT_TRUE(controller->recognition_status().good);
    EXPECT_FALSE(controller->recognition_status().tooltip.contains(why));
    vanish();
    EXPECT_EQ(controller->session().selected_augments, std::vector<long long>{ids[6]});
}

// An offer posted just before the phase left the game arrives after it: it is not shown.
TEST_F(LiveLoop, AnOfferThatArrivesAfterThePhaseLeftTheGameIsIgnored) {
    enter_game(champion());
    for (GamePhase phase :
         {GamePhase(GamePhase::EndOfGame), GamePhase(GamePhase::WaitingForStats), GamePhase(GamePhase::Unavailable)}) {
        SCOPED_TRACE(phase.text());
        controller->on_runtime(snapshot(phase, champion(), {}, {}, phase != GamePhase::Unavailable));
        // Drops the signals sent by the phase change itself, so shown_tags() reports just what the
        // late offer causes.
        tags->clear();
        // Calls the controller's slot directly instead of going through a frame, which reproduces
        // a signal that was already on its way when the phase changed.
        controller->on_offer(offer_cards(picked({0, 1, 2})));
        EXPECT_FALSE(controller->session().offer_visible);
        EXPECT_FALSE(shown_tags());
        controller->on_choice(0, picked({0, 1, 2}));
        EXPECT_TRUE(controller->session().selected_augments.empty());
        // Back into the game, so that the next phase in the list is again entered from a running
        // game.
        controller->on_runtime(snapshot(GamePhase::InProgress, champion()));
    }
}

}  // namespace
}  // namespace lanzhou::testing
