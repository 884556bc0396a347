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

const QString OFFERED_DETAIL = "点击游戏中的卡片后会自动记录；也可手动点选";

class LiveLoop : public ReleaseTest {
public:  // the rows' scripts drive it
    static void SetUpTestSuite() {
        ReleaseTest::SetUpTestSuite();
        static int argc = 1;
        static char name[] = "test_live_loop";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }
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
        QObject::connect(c, &SessionController::phase_changed, monitor.get(),
                         [this](const GamePhase& phase) { monitor->set_phase(phase); });
        QObject::connect(monitor.get(), &AugmentMonitor::status_ready, c, &SessionController::on_recognition_status);
        QObject::connect(monitor.get(), &AugmentMonitor::offer_ready, c, &SessionController::on_offer);
        QObject::connect(monitor.get(), &AugmentMonitor::choice_ready, c, &SessionController::on_choice);
        QObject::connect(monitor.get(), &AugmentMonitor::cards_gone, c, &SessionController::on_cards_gone);
        QObject::connect(monitor.get(), &AugmentMonitor::slot_rerolled, c, &SessionController::on_slot_rerolled);
        tags = std::make_unique<QSignalSpy>(c, &SessionController::offer_changed);
        ASSERT_TRUE(monitor->set_up());
        ids = current_augments(12);
    }
    void TearDown() override {
        tags.reset();
        monitor.reset();
        controller.reset();
        ReleaseTest::TearDown();
    }

    // In the game with `hero` (or none yet), ranked.
    void enter_game(std::optional<long long> hero) {
        controller->on_runtime(hero ? snapshot(GamePhase::InProgress, *hero) : snapshot(GamePhase::InProgress));
        ASSERT_TRUE(settled(*controller));
    }
    void frame(const RecognitionResult& result) {
        harness.frames.push_back([result] { return result; });
        harness.now += monitor->step();
    }
    // The offer of ids[first..first+2] read twice: posted.
    void show_offer(std::size_t first) {
        for (int i = 0; i < 2; ++i) frame(augment_screen(offer(ids[first], ids[first + 1], ids[first + 2])));
    }
    void vanish() {
        frame(scene());
        frame(scene());
    }
    // Whether the tags over the game were last shown, and with which texts.
    std::optional<app::OfferSlotTags> shown_tags() const {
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

// A card rerolled into one that reads only below the gate: its tag goes at once (the gold one
// included), the others stay, and it comes back when the card reads as the offer's again.
TEST_F(LiveLoop, ARerolledCardsTagGoesAtOnce) {
    enter_game(champion());
    const auto& ranked = controller->session().current_ranking.candidates();
    ids = {ranked[1].augment_id, ranked[0].augment_id, ranked[2].augment_id, ranked[3].augment_id};
    show_offer(0);
    const auto before = shown_tags();
    ASSERT_TRUE(before);
    ASSERT_TRUE((*before)[1].best);
    frame(augment_screen({{ids[0]}, {ids[3], 0.3}, {ids[2]}}));
    const auto after = shown_tags();
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)[1], app::OfferSlotTag{});
    EXPECT_EQ((*after)[0], (*before)[0]);
    EXPECT_EQ((*after)[2], (*before)[2]);
    frame(augment_screen(offer(ids[0], ids[1], ids[2])));
    EXPECT_EQ(shown_tags(), before);
}

}  // namespace
}  // namespace lanzhou::testing
