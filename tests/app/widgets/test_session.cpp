// The window follows its session: the pills, the game-window tags, and the clicks on the slot
// row that reach the session (the session itself is tested without a window).
#include "app/widgets/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace lanzhou::testing {
namespace {

using core::GamePhase;

// Drives a window through its controller, as the running program would, and reads the result from
// the pills, the tiles and the overlay. Snapshots go in through on_runtime, offers through
// on_offer and automatic picks through on_choice, while clicks on the tiles travel the other way
// and change the session. A snapshot with a champion has to come before offers and rounds, as the
// row holds only a placeholder until then. Questions and the picker are answered from log_, which
// also records what was asked, so the answers must be set before the click.
class WindowSession : public WindowTest {};

// The real question box (the roll-back asks it): Yes and No, with No the default, so that Enter
// keeps the recorded rounds.
TEST(RealSeams, TheQuestionDefaultsToNo) {
    gui_app();
    QWidget parent;
    parent.show();
    QStringList buttons;
    QString default_text;
    // ask() blocks in the event loop of the box, so the answer has to come from a timer that runs
    // inside that loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The first ticks may come before the box is up; the timer then simply tries again.
        if (!box) return;
        // Stopped before the key press, which closes the box, so that no further tick looks for
        // it. The texts are copied here because the box may be gone once ask() returns.
        answer.stop();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        if (box->defaultButton()) default_text = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start(10);
    const app::WindowSeams seams = app::WindowSeams::real();
    EXPECT_FALSE(seams.ask(&parent, QStringLiteral("回退确认"), QStringLiteral("确定回退到第 1 轮之前吗？")));
    EXPECT_EQ(buttons.size(), 2);
    // The expected text is taken from a fresh box with a No button, so the check holds in whatever
    // language Qt labels it.
    EXPECT_EQ(default_text, QMessageBox(QMessageBox::Question, {}, {}, QMessageBox::No).buttons().front()->text());
}

TEST_F(WindowSession, ThePhasePillFollowsTheSnapshots) {
    auto& window = make_window();
    struct Row {
        GamePhase phase;
        bool connected;
        QString text;
    };
    // A phase without a text of its own is shown by its raw name, as with TerminatedInError. The
    // colour follows the connection alone, so that row is still "good".
    const std::vector<Row> rows{
        {GamePhase::ChampSelect, true, "英雄选择"},
        {GamePhase::InProgress, true, "游戏中"},
        {GamePhase::Unavailable, false, "LCU 未连接"},
        {GamePhase("TerminatedInError"), true, "TerminatedInError"},
        {GamePhase::Lobby, true, "房间中"},
    };
    // All rows go to the same window, so each snapshot must also replace what the one before it
    // left behind.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phase.text());
        window.controller().on_runtime(snapshot(row.phase, std::nullopt, {}, {}, row.connected));
        EXPECT_EQ(window.phase_pill()->text(), row.text);
        EXPECT_EQ(window.phase_pill()->property("pillState").toString(), row.connected ? "good" : "warn");
    }
}

TEST_F(WindowSession, TheTagsOverTheGameGoWithTheOffer) {
    // Set before the window is made, so the overlay finds the game's window from the start.
    log_.overlay_target.is_game = true;  // the game's window fills the screen
    auto& window = make_window();
    window.controller().on_runtime(snapshot(GamePhase::InProgress, champion()));
    const auto ids = current_augments(3);
    window.controller().on_offer(offer_cards(ids));
    ASSERT_TRUE(window.offer_overlay()->isVisible());
    const auto tags = window.controller().offer_tags();
    EXPECT_EQ(window.offer_overlay()->slot_tags(), std::vector<app::OfferSlotTag>(tags.begin(), tags.end()));

    // Losing the connection ends the offer, and the tags must go with it.
    window.controller().on_runtime(snapshot(GamePhase::Unavailable, std::nullopt, {}, {}, false));
    EXPECT_FALSE(window.offer_overlay()->isVisible());
    EXPECT_EQ(roles().back(), "item");  // the row shows the items again
}

TEST_F(WindowSession, AnAutomaticChoiceShowsInTheRecognitionPill) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(GamePhase::InProgress, champion()));
    const auto ids = current_augments(3);
    window.controller().on_offer(offer_cards(ids));
    // The choice is an index from 0 into the offer, so 1 means the second card, ids[1]. It fills
    // round 1, whose tile is also at index 1.
    window.controller().on_choice(1, ids);
    EXPECT_EQ(window.ocr_pill()->text(), "OCR 已自动确认");
    EXPECT_EQ(window.ocr_pill()->property("pillState").toString(), "good");
    EXPECT_EQ(window.ocr_pill()->toolTip(), window.controller().recognition_status().tooltip);
    EXPECT_EQ(tiles().at(1)->property("augmentId").toLongLong(), ids[1]);
}

TEST_F(WindowSession, ClickingAChosenRoundAsksThenRollsBack) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(GamePhase::InProgress, champion()));
    const auto chosen = current_augments(2);
    for (long long id : chosen) window.controller().record_selected(id);

    log_.answers = {false};
    tiles().at(1)->click();  // round 1
    ASSERT_EQ(log_.questions.size(), 1u);
    EXPECT_EQ(log_.questions[0].first, "回退确认");
    // Going back to before round 1 clears rounds 1 and 2, hence the count of 2.
    EXPECT_EQ(log_.questions[0].second, "确定回退到第 1 轮之前吗？\n将清除之后的 2 条海克斯记录，需要重新确认。");
    // A No leaves both rounds as they were.
    EXPECT_EQ(window.controller().session().selected_augments, chosen);

    log_.answers = {true};
    tiles().at(2)->click();  // round 2
    // Going back to before round 2 keeps round 1, and the freed tile offers its "+" again.
    EXPECT_EQ(window.controller().session().selected_augments, std::vector<long long>{chosen[0]});
    EXPECT_EQ(tiles().at(2)->fallback(), "+");
}

TEST_F(WindowSession, TheClickedTileOutlivesAQuestionDuringWhichTheSessionChanged) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(GamePhase::InProgress, champion()));
    const auto ids = current_augments(3);
    window.controller().record_selected(ids[0]);
    // QPointer turns null when the tile is deleted, which makes its lifetime visible to the test.
    QPointer<app::ImageTile> clicked = tiles().at(1);
    bool alive_in_question = false;
    // Runs while the question is open, that is, in the middle of the tile's own click. Recording a
    // round there changes the row, and a tile deleted at that point would be gone before its click
    // handler returns.
    log_.while_open = [&] {
        window.controller().record_selected(ids[1]);  // an automatic pick while the box is open
        // What the question's own event loop does with deleted widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        alive_in_question = !clicked.isNull();
    };
    log_.answers = {true};
    clicked->click();
    EXPECT_TRUE(alive_in_question);
    // The row follows the session once the click is over; the stale Yes rolled nothing back.
    EXPECT_EQ(window.controller().session().selected_augments, (std::vector<long long>{ids[0], ids[1]}));
    // The round recorded during the question has its tile now, so the row was brought up to date
    // after all.
    EXPECT_EQ(tiles().at(2)->property("augmentId").toLongLong(), ids[1]);
}

TEST_F(WindowSession, ThePlusOfTheNextRoundOpensThePicker) {
    auto& window = make_window();
    tiles().front()->click();  // no hero yet: the placeholder does nothing
    EXPECT_TRUE(log_.picks.empty());

    window.controller().on_runtime(snapshot(GamePhase::InProgress, champion()));
    const long long picked = current_augments(1)[0];
    log_.pick_answer = picked;
    tiles().at(1)->click();  // the "+" of round 1
    ASSERT_EQ(log_.picks.size(), 1u);
    // The picker is offered every augment of the current patch, not just a part of them.
    EXPECT_EQ(log_.picks[0].size(), core_->current_patch_augments().size());
    EXPECT_EQ(window.controller().session().selected_augments, std::vector<long long>{picked});
    EXPECT_EQ(tiles().at(1)->property("augmentId").toLongLong(), picked);
}

TEST_F(WindowSession, AfterSixRoundsNoRoundOffersAPlus) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(GamePhase::InProgress, champion()));
    for (long long id : current_augments(6)) window.controller().record_selected(id);
    // With all six rounds filled there is no next round, so the row must not invite another pick.
    for (auto* tile : tiles()) EXPECT_NE(tile->fallback(), "+");
}

TEST_F(WindowSession, AReleaseWithoutTheChampionsDataSaysWhyOnTheItemsAndThePill) {
    const long long hero = champion();
    // Replaced before the window exists, so that the first fetch already meets the unreadable
    // file.
    service_->set_file(champion_file(hero), "not gzip at all");
    auto& window = make_window();
    window.controller().on_runtime(snapshot(GamePhase::InProgress, hero));
    // Until the fetch settles, the pill and the items report a download in progress and not yet a
    // failure.
    EXPECT_TRUE(window.ocr_pill()->toolTip().contains("推荐数据下载中…"));
    EXPECT_TRUE(tiles().back()->toolTip().contains("正在下载该英雄的推荐数据…"));
    ASSERT_TRUE(settled(window.controller()));
    EXPECT_TRUE(window.ocr_pill()->toolTip().contains("推荐暂不可用："));
    const auto item_tiles = tiles();
    // The last three tiles of the row are the items; the ones before them are not checked here.
    for (std::size_t i = item_tiles.size() - 3; i < item_tiles.size(); ++i) {
        EXPECT_FALSE(item_tiles[i]->isEnabled());
        EXPECT_TRUE(item_tiles[i]->toolTip().contains("推荐暂不可用：")) << item_tiles[i]->toolTip().toStdString();
    }

    service_->set_files(*files_);  // the data comes back: the next snapshot fetches it again
    // The same snapshot as before is enough: the failure must not be remembered as final.
    window.controller().on_runtime(snapshot(GamePhase::InProgress, hero));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.controller().items_problem().isEmpty(); }, 20000));
    EXPECT_FALSE(window.ocr_pill()->toolTip().contains("推荐暂不可用："));
    EXPECT_TRUE(tiles().back()->isEnabled());
}

}  // namespace
}  // namespace lanzhou::testing
