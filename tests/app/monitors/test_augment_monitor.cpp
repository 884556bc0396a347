// The screen recognition monitor's loop, one pass at a time, with capture, analysis, cursor and
// clock given by the test: when an offer is posted, when a choice is inferred, what the pill
// is told, and how long each pause is.
#include "app/monitors/augment_monitor.h"
#include "core/game_phase.h"
#include "support/scripted_recognition.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <stdexcept>

namespace lanzhou::app {
namespace {

using namespace lanzhou::testing;

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        monitor = std::make_unique<AugmentMonitor>(std::vector<release::AugmentInfo>{}, "model.onnx", "config.yml",
                                                   harness.platform());
        statuses = std::make_unique<QSignalSpy>(monitor.get(), &AugmentMonitor::status_ready);
        offers = std::make_unique<QSignalSpy>(monitor.get(), &AugmentMonitor::offer_ready);
        choices = std::make_unique<QSignalSpy>(monitor.get(), &AugmentMonitor::choice_ready);
        gone = std::make_unique<QSignalSpy>(monitor.get(), &AugmentMonitor::cards_gone);
        ASSERT_TRUE(monitor->set_up());
        statuses->clear();
        monitor->set_phase(core::GamePhase::InProgress);
    }

    // Leaves the game and comes back: nothing posted, nothing pending.
    void start_a_fresh_game() {
        monitor->set_phase(core::GamePhase::Unavailable);
        monitor->step();
        monitor->set_phase(core::GamePhase::InProgress);
    }
    // One pass over `frame`; the pause it chose. The clock moves on by that pause.
    double step(RecognitionResult frame) {
        harness.frames.push_back([frame] { return frame; });
        const double pause = monitor->step();
        harness.now += pause;
        return pause;
    }
    std::vector<std::pair<QString, QString>> take_statuses() {
        std::vector<std::pair<QString, QString>> seen;
        for (const auto& args : *statuses) {
            const auto status = args.at(0).value<RecognitionStatus>();
            seen.emplace_back(status.label(), status.detail);
        }
        statuses->clear();
        return seen;
    }
    std::vector<long long> offer_ids(int index) const {
        std::vector<long long> ids;
        for (const auto& card : offers->at(index).at(0).value<std::vector<RecognizedAugment>>()) ids.push_back(card.id);
        return ids;
    }

    Harness harness;
    std::unique_ptr<AugmentMonitor> monitor;
    std::unique_ptr<QSignalSpy> statuses, offers, choices, gone;
};

using Statuses = std::vector<std::pair<QString, QString>>;
const std::pair<QString, QString> CHECKING{"复核中", "连续识别 1/2 帧"};
const std::pair<QString, QString> OFFERED{"待确认", "点击游戏中的卡片后会自动记录；也可手动点选"};
const std::pair<QString, QString> SCANNING{"扫描中", "未检测到海克斯选择界面"};

TEST_F(Monitor, TheSameReadingTwiceIsPostedOnceInSlotOrder) {
    EXPECT_DOUBLE_EQ(step(augment_screen(offer(1, 2, 3))), AugmentMonitor::CONFIRM_INTERVAL);
    EXPECT_EQ(take_statuses(), Statuses{CHECKING});
    EXPECT_DOUBLE_EQ(step(augment_screen(offer(1, 2, 3))), AugmentMonitor::ACTIVE_INTERVAL);
    ASSERT_EQ(offers->count(), 1);
    EXPECT_EQ(offer_ids(0), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(take_statuses(), Statuses{OFFERED});
    step(augment_screen(offer(1, 2, 3)));  // the published reading again: nothing
    EXPECT_EQ(offers->count(), 1);
    EXPECT_TRUE(take_statuses().empty());
}

TEST_F(Monitor, AChangedReadingIsCheckedAgainBeforeItIsPosted) {
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(4, 5, 6)));
    EXPECT_EQ(take_statuses(), (Statuses{CHECKING, CHECKING}));
    step(augment_screen(offer(4, 5, 6)));
    ASSERT_EQ(offers->count(), 1);
    EXPECT_EQ(offer_ids(0), (std::vector<long long>{4, 5, 6}));
    // A reroll of the posted offer: checked, then posted anew.
    step(augment_screen(offer(4, 7, 6)));
    step(augment_screen(offer(4, 7, 6)));
    ASSERT_EQ(offers->count(), 2);
    EXPECT_EQ(offer_ids(1), (std::vector<long long>{4, 7, 6}));
}

TEST_F(Monitor, WeakOrIncompleteReadingsAreNotPosted) {
    struct Case {
        std::vector<Card> cards;
        std::pair<QString, QString> status;
    };
    const std::vector<Case> cases{
        {{{1, 0.85, 0.8}, {2}, {3}}, {"低置信", "最低综合置信度 68%"}},
        {{{1}, {2}}, {"识别中", "当前识别 2/3 张"}},
        {{}, {"识别中", "当前识别 0/3 张"}},
    };
    for (const auto& c : cases) {
        step(scene());                         // nothing pending
        step(augment_screen(offer(1, 2, 3)));  // pending 1 hit
        take_statuses();
        EXPECT_DOUBLE_EQ(step(augment_screen(c.cards)), AugmentMonitor::ACTIVE_INTERVAL);
        EXPECT_EQ(take_statuses(), Statuses{c.status});
        step(augment_screen(offer(1, 2, 3)));  // pending was cleared: one hit again
        EXPECT_EQ(take_statuses(), Statuses{CHECKING});
        EXPECT_EQ(offers->count(), 0);
    }
    step(scene());
    step(augment_screen({{1, 0.9, 0.8}, {2}, {3}}));  // 0.72 passes
    EXPECT_EQ(offers->count(), 0);
    step(augment_screen({{1, 0.9, 0.8}, {2}, {3}}));
    EXPECT_EQ(offers->count(), 1);
}

TEST_F(Monitor, VanishingCardsGiveTheCardUnderTheCursor) {
    harness.cursor = card_centre(1);
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    ASSERT_EQ(offers->count(), 1);
    take_statuses();
    EXPECT_DOUBLE_EQ(step(scene()), AugmentMonitor::ACTIVE_INTERVAL);  // a quick second look
    EXPECT_EQ(choices->count(), 0);
    EXPECT_TRUE(take_statuses().empty());
    EXPECT_DOUBLE_EQ(step(scene()), AugmentMonitor::IDLE_INTERVAL);
    ASSERT_EQ(choices->count(), 1);
    EXPECT_EQ(choices->at(0).at(0).toInt(), 1);
    EXPECT_EQ(choices->at(0).at(1).value<std::vector<long long>>(), (std::vector<long long>{1, 2, 3}));
    EXPECT_TRUE(take_statuses().empty());
    step(scene());
    EXPECT_EQ(take_statuses(), Statuses{SCANNING});
    EXPECT_EQ(choices->count(), 1);
}

TEST_F(Monitor, NoChoiceWithoutACardUnderTheCursorOrTooLate) {
    struct Case {
        const char* label;
        std::optional<ScreenPoint> cursor;
        double late = 0.0;  // extra time before the second vanished frame
    };
    for (const Case& c : {Case{"reroll strip", reroll_centre(1)}, Case{"no cursor", std::nullopt},
                          Case{"far away", ScreenPoint{0, 0}}, Case{"after 1.5 s", card_centre(2), 1.3}}) {
        SCOPED_TRACE(c.label);
        harness.cursor = c.cursor;
        step(augment_screen(offer(10, 20, 30)));
        step(augment_screen(offer(10, 20, 30)));  // posted (or already posted) reading
        take_statuses();
        step(scene());
        harness.now += c.late;
        step(scene());
        EXPECT_EQ(choices->count(), 0);
        EXPECT_EQ(take_statuses().back(), SCANNING);
    }
}

TEST_F(Monitor, ARerolledCardTakenBeforeItsNewReadingIsConfirmedIsNotInferred) {
    const std::pair<QString, QString> NOT_RECORDED{
        "待补录", "所选卡片刷新后未能确认，没有自动记录；请在助手中点选实际选择的一张"};
    struct Case {
        const char* label;
        std::vector<Card> reroll;  // what the rerolled screen reads, once
        int cursor_slot;
        bool inferred;
    };
    const std::vector<Case> cases{
        {"one confident reading", offer(1, 7, 3), 1, false},
        {"still reading", {{1}, {7}}, 1, false},
        // A card read as another one only below the confidence gate may be a reroll as well:
        // inferring the posted card there could record one the player did not take.
        {"another card below the gate", {{1}, {7, 0.5}, {3}}, 1, false},
        {"another card taken", offer(1, 7, 3), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        start_a_fresh_game();
        const int choices_before = choices->count();
        harness.cursor = card_centre(c.cursor_slot);
        step(augment_screen(offer(1, 2, 3)));
        step(augment_screen(offer(1, 2, 3)));  // posted
        step(augment_screen(c.reroll));        // card 2 rerolled, not yet confirmed
        statuses->clear();
        step(scene());
        step(scene());
        if (c.inferred) {
            ASSERT_EQ(choices->count(), choices_before + 1);
            EXPECT_EQ(choices->back().at(0).toInt(), c.cursor_slot);
        } else {
            EXPECT_EQ(choices->count(), choices_before);
            ASSERT_EQ(statuses->count(), 1);
            const auto status = statuses->at(0).at(0).value<RecognitionStatus>();
            EXPECT_EQ(status.kind, RecognitionStatus::Kind::unconfirmed_pick);
            EXPECT_EQ(status.slot, c.cursor_slot);  // the window shows that slot as unknown
            EXPECT_EQ(take_statuses(), Statuses{NOT_RECORDED});
            EXPECT_EQ(status.tone(), RecognitionStatus::Tone::warn);
        }
    }
    // A confident misread that the next frame reads right again marks nothing.
    harness.cursor = card_centre(1);
    monitor->set_phase(core::GamePhase::Unavailable);
    monitor->step();
    monitor->set_phase(core::GamePhase::InProgress);
    step(augment_screen(offer(11, 12, 13)));
    step(augment_screen(offer(11, 12, 13)));
    step(augment_screen(offer(11, 17, 13)));
    step(augment_screen(offer(11, 12, 13)));
    const int marked_before = choices->count();
    step(scene());
    step(scene());
    ASSERT_EQ(choices->count(), marked_before + 1);
    EXPECT_EQ(choices->back().at(1).value<std::vector<long long>>(), (std::vector<long long>{11, 12, 13}));
    // Once the new card is confirmed, its offer is posted and a choice of it is inferred.
    harness.cursor = card_centre(1);
    step(augment_screen(offer(4, 5, 6)));
    step(augment_screen(offer(4, 5, 6)));
    step(augment_screen(offer(4, 8, 6)));
    step(augment_screen(offer(4, 8, 6)));
    EXPECT_EQ(offer_ids(offers->count() - 1), (std::vector<long long>{4, 8, 6}));
    const int before = choices->count();
    step(scene());
    step(scene());
    ASSERT_EQ(choices->count(), before + 1);
    EXPECT_EQ(choices->back().at(1).value<std::vector<long long>>(), (std::vector<long long>{4, 8, 6}));
}

// One disturbed frame during a posted offer: when the posted reading comes back, the pill says
// again that the offer stands, instead of keeping the disturbance's status for the whole offer.
TEST_F(Monitor, ThePostedOfferReadAgainAfterADisturbedFrameIsAnnouncedAgain) {
    struct Case {
        const char* label;
        RecognitionResult disturbance;
        std::pair<QString, QString> status;
    };
    const std::vector<Case> cases{
        {"no augment screen", scene(), SCANNING},
        {"a weak card", augment_screen({{1, 0.5}, {2}, {3}}), {"低置信", "最低综合置信度 50%"}},
        {"two cards", augment_screen({{1}, {2}}), {"识别中", "当前识别 2/3 张"}},
    };
    harness.cursor = std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        start_a_fresh_game();
        const int posted = offers->count();
        step(augment_screen(offer(1, 2, 3)));
        step(augment_screen(offer(1, 2, 3)));
        take_statuses();
        step(c.disturbance);
        EXPECT_EQ(take_statuses(), Statuses{c.status});
        step(augment_screen(offer(1, 2, 3)));
        EXPECT_EQ(take_statuses(), Statuses{OFFERED});
        step(augment_screen(offer(1, 2, 3)));
        EXPECT_TRUE(take_statuses().empty());
        EXPECT_EQ(offers->count(), posted + 1);  // the same offer: not posted again
    }
}

// A slot whose card reads as another one, at any confidence, is said at once (its tag goes),
// and said again when it reads as the offer's card once more.
TEST_F(Monitor, ASlotThatReadsAsAnotherCardIsSaidAtOnceAtAnyConfidence) {
    QSignalSpy rerolled(monitor.get(), &AugmentMonitor::slot_rerolled);
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen({{1}, {7, 0.3}, {3}}));  // far below the gate
    ASSERT_EQ(rerolled.count(), 1);
    EXPECT_EQ(rerolled[0][0].toInt(), 1);
    EXPECT_TRUE(rerolled[0][1].toBool());
    step(augment_screen({{1}, {7, 0.3}, {3}}));
    EXPECT_EQ(rerolled.count(), 1);  // said once
    step(augment_screen(offer(1, 2, 3)));
    ASSERT_EQ(rerolled.count(), 2);
    EXPECT_FALSE(rerolled[1][1].toBool());
    step(augment_screen(offer(1, 7, 3)));
    step(augment_screen(offer(1, 7, 3)));  // the reroll confirmed: a new offer, nothing rerolled in it
    ASSERT_EQ(offers->count(), 2);
    ASSERT_EQ(rerolled.count(), 4);
    EXPECT_FALSE(rerolled[3][1].toBool());
}

TEST_F(Monitor, CardsThatReturnAfterVanishingStartTheCountAgainWhereThePointerIsNow) {
    harness.cursor = card_centre(1);
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    step(scene());                         // one vanished frame
    harness.cursor = ScreenPoint{0, 0};    // the pointer leaves the cards
    step(augment_screen(offer(1, 2, 3)));  // the screen returns
    step(scene());
    step(scene());
    EXPECT_EQ(choices->count(), 0);  // no card under the pointer now

    harness.cursor = card_centre(2);
    step(augment_screen(offer(1, 2, 3)));  // gone without a choice: the same offer again at once
    step(augment_screen(offer(1, 2, 3)));
    step(scene());                         // one vanished frame
    step(augment_screen(offer(1, 2, 3)));  // back: the count starts again
    step(scene());
    EXPECT_EQ(choices->count(), 0);
    step(scene());
    ASSERT_EQ(choices->count(), 1);
    EXPECT_EQ(choices->at(0).at(0).toInt(), 2);
}

TEST_F(Monitor, CardsGoneWithoutAChoiceAreSaidOnceAndPostedAgainWhenTheyReturn) {
    harness.cursor = ScreenPoint{0, 0};  // on no card
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    ASSERT_EQ(offers->count(), 1);
    step(scene());  // a slow frame: not gone yet
    EXPECT_EQ(gone->count(), 0);
    step(augment_screen(offer(1, 2, 3)));
    step(scene());
    step(scene());
    EXPECT_EQ(gone->count(), 1);
    step(scene());
    EXPECT_EQ(gone->count(), 1);  // said once
    EXPECT_EQ(choices->count(), 0);

    step(augment_screen(offer(1, 2, 3)));  // back: the same offer again at its first reading, for the tags
    EXPECT_EQ(offers->count(), 2);
    step(augment_screen(offer(1, 2, 3)));
    EXPECT_EQ(offers->count(), 2);

    harness.cursor = card_centre(0);  // taken this time: gone after the choice
    step(augment_screen(offer(1, 2, 3)));
    step(scene());
    step(scene());
    ASSERT_EQ(choices->count(), 1);
    EXPECT_EQ(gone->count(), 2);
}

// The cards off the screen for two passes (the tags hidden) and back: a click at once is
// inferred, without waiting for two readings again.
TEST_F(Monitor, AQuickClickAfterAFlickerIsInferred) {
    harness.cursor = std::nullopt;
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    step(scene());
    step(scene());
    ASSERT_EQ(gone->count(), 1);
    harness.cursor = card_centre(0);
    step(augment_screen(offer(1, 2, 3)));
    EXPECT_EQ(offers->count(), 2);
    step(scene());
    step(scene());
    ASSERT_EQ(choices->count(), 1);
    EXPECT_EQ(choices->at(0).at(0).toInt(), 0);
    EXPECT_EQ(choices->at(0).at(1).value<std::vector<long long>>(), (std::vector<long long>{1, 2, 3}));
}

// A fault in any part of a pass (here the card layout for the cursor) costs that pass only.
TEST_F(Monitor, AFaultInAnyPartOfAPassIsACaptureFailureAndTheLoopGoesOn) {
    monitor.reset();
    int layouts = 0;
    auto platform = harness.platform();
    platform.card_layout = [&layouts](int w, int h) {
        if (++layouts == 1) throw std::runtime_error("bad profile");
        return recognition::create_card_layout(w, h);
    };
    monitor = std::make_unique<AugmentMonitor>(std::vector<release::AugmentInfo>{}, "model.onnx", "config.yml",
                                               std::move(platform));
    QSignalSpy seen(monitor.get(), &AugmentMonitor::status_ready);
    QSignalSpy posted(monitor.get(), &AugmentMonitor::offer_ready);
    ASSERT_TRUE(monitor->set_up());
    monitor->set_phase(core::GamePhase::InProgress);
    harness.cursor = card_centre(0);
    EXPECT_DOUBLE_EQ(step(augment_screen(offer(1, 2, 3))), AugmentMonitor::FAILURE_INTERVAL);
    EXPECT_EQ(seen.back().at(0).value<RecognitionStatus>(),
              (RecognitionStatus{RecognitionStatus::Kind::capture_failed, "RuntimeError", std::nullopt}));
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    EXPECT_EQ(posted.count(), 1);
}

TEST_F(Monitor, LeavingTheGamePausesOnceAndForgetsTheOffer) {
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    take_statuses();
    monitor->set_phase(core::GamePhase::Unavailable);
    const int captures = harness.captures;
    EXPECT_DOUBLE_EQ(step(scene()), AugmentMonitor::PAUSED_INTERVAL);
    EXPECT_DOUBLE_EQ(monitor->step(), AugmentMonitor::PAUSED_INTERVAL);
    EXPECT_EQ(take_statuses(), (Statuses{{"待机", "不在对局中，屏幕识别已暂停"}}));
    EXPECT_EQ(harness.captures, captures);  // nothing captured while paused
    harness.frames.clear();

    // Back in the game, the same cards are an offer again.
    monitor->set_phase(core::GamePhase::InProgress);
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    EXPECT_EQ(offers->count(), 2);
}

TEST_F(Monitor, TheSameCardsAfterAChoiceAreNotPostedAgain) {
    // The window rolled a round back while the very same cards are still on screen.
    harness.cursor = card_centre(0);
    for (int i = 0; i < 4; ++i) step(augment_screen(offer(1, 2, 3)));
    step(scene());
    step(scene());
    ASSERT_EQ(choices->count(), 1);
    for (int i = 0; i < 3; ++i) step(augment_screen(offer(1, 2, 3)));
    EXPECT_EQ(offers->count(), 1);
    step(augment_screen(offer(1, 2, 4)));
    step(augment_screen(offer(1, 2, 4)));
    EXPECT_EQ(offers->count(), 2);
}

TEST_F(Monitor, AFailedCaptureWaitsThreeSecondsAndKeepsTheLoopState) {
    step(augment_screen(offer(1, 2, 3)));  // one hit pending
    take_statuses();
    harness.frames.push_back([]() -> RecognitionResult { throw std::runtime_error("grab failed"); });
    EXPECT_DOUBLE_EQ(monitor->step(), AugmentMonitor::FAILURE_INTERVAL);
    EXPECT_EQ(take_statuses(), (Statuses{{"采集异常", "RuntimeError"}}));
    step(augment_screen(offer(1, 2, 3)));  // the pending hit survived: posted now
    EXPECT_EQ(offers->count(), 1);
}

// Signals from the monitor's thread arrive through the event loop.
QCoreApplication& event_loop() {
    static int argc = 1;
    static char name[] = "test_augment_monitor";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);  // never destroyed, as in the GUI tests
    return *application;
}

TEST_F(Monitor, BlackFramesOfTheGameInFrontAreToldAndClearedWhenFramesComeBack) {
    const std::pair<QString, QString> black{
        "画面全黑", "游戏画面截取为全黑，可能处于独占全屏模式：请在游戏设置中把显示模式改为无边框或窗口模式"};
    step(augment_screen(offer(1, 2, 3)));
    step(augment_screen(offer(1, 2, 3)));
    take_statuses();
    // The player switches to exclusive fullscreen with the offer up: a moment of black is not
    // told, three passes are; nothing is read or inferred from them.
    harness.frame = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    harness.cursor = card_centre(0);
    for (int pass = 1; pass < AugmentMonitor::BLACK_FRAMES; ++pass)
        EXPECT_DOUBLE_EQ(monitor->step(), AugmentMonitor::IDLE_INTERVAL);
    EXPECT_TRUE(take_statuses().empty());
    const int captured_before = harness.captures;
    monitor->step();
    EXPECT_EQ(harness.captures, captured_before + 1);
    EXPECT_EQ(take_statuses(), Statuses{black});
    EXPECT_EQ(choices->count(), 0);
    EXPECT_EQ(gone->count(), 0);
    // Frames again: the standing offer is what the pill says, and the reading goes on.
    harness.frame = cv::Mat();
    step(augment_screen(offer(1, 2, 3)));
    EXPECT_EQ(take_statuses(), Statuses{OFFERED});
    EXPECT_EQ(offers->count(), 1);

    // Black while another window is in front (the game minimised behind it) is not the game's
    // fault; where the system cannot tell, black frames of the game window are told.
    harness.frame = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    harness.game_in_front = false;
    for (int pass = 0; pass < AugmentMonitor::BLACK_FRAMES + 1; ++pass) step(scene());
    for (const auto& status : take_statuses()) EXPECT_NE(status.first, "画面全黑");
    harness.game_in_front = std::nullopt;
    for (int pass = 0; pass < AugmentMonitor::BLACK_FRAMES; ++pass) monitor->step();
    EXPECT_EQ(take_statuses().back(), black);
}

TEST(BlackFrame, OnlyAFrameWithoutAnyLitPixelIsBlack) {
    const struct {
        cv::Mat frame;
        bool black;
    } cases[] = {
        {cv::Mat(), false},
        {cv::Mat(90, 160, CV_8UC3, cv::Scalar::all(0)), true},
        {cv::Mat(90, 160, CV_8UC3, cv::Scalar(8, 8, 8)), true},  // a panel's black level
        {cv::Mat(90, 160, CV_8UC3, cv::Scalar(0, 0, 9)), false},
        {[] {
             cv::Mat frame(90, 160, CV_8UC3, cv::Scalar::all(0));
             frame.at<cv::Vec3b>(89, 159) = cv::Vec3b(0, 200, 0);  // one lit pixel, the very last
             return frame;
         }(),
         false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(recognition::is_black_frame(cases[i].frame), cases[i].black) << "case " << i;
}

TEST(MonitorSetUp, AnUnusableModelSaysSoAndEndsTheThread) {
    event_loop();
    Harness harness;
    harness.backend_problem = "未配置 PaddleOCR ONNX 模型";
    AugmentMonitor monitor({}, "", "", harness.platform());
    QSignalSpy statuses(&monitor, &AugmentMonitor::status_ready);
    monitor.start();
    ASSERT_TRUE(monitor.wait(QDeadlineTimer(20000)));
    ASSERT_EQ(statuses.count(), 1);
    const auto status = statuses.at(0).at(0).value<RecognitionStatus>();
    EXPECT_EQ(status.label(), "待配置");
    EXPECT_EQ(status.detail, "未配置 PaddleOCR ONNX 模型");
    EXPECT_EQ(harness.captures, 0);
}

TEST(MonitorSetUp, StopEndsTheRunningLoopAtTheNextWait) {
    event_loop();
    Harness harness;
    AugmentMonitor monitor({}, "", "", harness.platform());
    QSignalSpy statuses(&monitor, &AugmentMonitor::status_ready);
    monitor.start();  // paused: phase Unavailable, one pass a second
    // Not statuses.wait(): the first status may come before the wait begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses.isEmpty(); }, 20000));
    EXPECT_EQ(statuses.at(0).at(0).value<RecognitionStatus>().label(), "待机");
    monitor.stop();
    EXPECT_TRUE(monitor.wait(QDeadlineTimer(20000)));
}

}  // namespace
}  // namespace lanzhou::app
