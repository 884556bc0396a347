// The slot row of a real window: the two views, their tiles and the render key.
#include "app/session/formatting.h"
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "app/widgets/window_fixture.h"
#include "augment_recognition/recognizer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

namespace lanzhou::testing {
namespace {

// Feeds snapshots, chosen augments and offers to the controller of a real window, then reads what
// the tiles carry: properties such as slotRole and championId, fallback texts, tooltips and the
// enabled state. The row has ten places with the hero first. The other nine hold champions outside
// a game; in a game they are six augment rounds followed by three places shared by items and
// offered cards. Tests that record augments or make an offer first wait for settled() after the
// game snapshot. A changed snapshot can replace the tiles, so tiles() is called again after each
// change that a test wants to see.
class SlotRow : public WindowTest {};

TEST_F(SlotRow, WithoutASessionThePlaceholderThenTheNineBestChampions) {
    make_window();
    const auto row = tiles();
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0]->property("slotRole"), "hero");
    EXPECT_EQ(row[0]->fallback(), "岚");
    EXPECT_TRUE(row[0]->toolTip().contains("进入英雄选择后，这里会显示当前所选英雄。"));
    EXPECT_EQ(row[0]->property("tileState"), "normal");
    // The placeholder stands for no champion, so it must not name one for the hover panel to open.
    EXPECT_FALSE(row[0]->property("hoverChampionId").isValid());

    std::vector<const release::ChampionCandidate*> best;
    for (const auto& candidate : bootstrap().champions) best.push_back(&candidate);
    // A missing win rate counts as -1, below any real rate: 0.52, none, 0.50 becomes 0.52, 0.50,
    // none. The stable sort keeps equal rates in release order, without which the expected tiles
    // would be ambiguous.
    std::stable_sort(best.begin(), best.end(), [](auto* a, auto* b) {
        return a->posterior_win_rate.value_or(-1) > b->posterior_win_rate.value_or(-1);
    });
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Place 0 is the placeholder, so the best champion (i = 0) is in place 1 and the ninth (i
        // = 8) in place 9.
        const auto* tile = row[i + 1];
        EXPECT_EQ(tile->property("slotRole"), "hero");
        EXPECT_EQ(tile->property("championId").toLongLong(), best[i]->champion_id);
        EXPECT_EQ(tile->property("hoverChampionId").toLongLong(), best[i]->champion_id);
        EXPECT_EQ(tile->caption(), app::win_rate(best[i]->posterior_win_rate));
        EXPECT_EQ(tile->property("tileState"), "normal");
        EXPECT_EQ(tile->cursor().shape(), Qt::ArrowCursor);
        // Text set here would make Qt pop up its own tooltip on top of the hover panel.
        EXPECT_TRUE(tile->toolTip().isEmpty());
        const auto& data = best[i]->champion.data;
        EXPECT_EQ(tile->fallback().toStdString(), data.at("title").get<std::string>().substr(0, 3));  // one CJK char
    }
}

TEST_F(SlotRow, ChampionSelectShowsTheHeroThenEmptyOrPickablePlaces) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(core::GamePhase::ChampSelect));
    auto row = tiles();
    ASSERT_EQ(row.size(), 10u);
    for (std::size_t i = 1; i < row.size(); ++i) {
        EXPECT_EQ(row[i]->property("slotRole"), "hero-candidate-empty");
        EXPECT_EQ(row[i]->fallback(), "·");
        EXPECT_FALSE(row[i]->isEnabled());
        EXPECT_TRUE(row[i]->toolTip().contains(QStringLiteral("<div>位置 %1</div>").arg(i)));
    }

    // The third argument is the bench and the fourth the pickable champions. champion(5) is both
    // selected and pickable; it must appear in the hero place alone, leaving three candidates.
    window.controller().on_runtime(
        snapshot(core::GamePhase::ChampSelect, champion(5), {champion(8)}, {champion(7), champion(5), champion(6)}));
    row = tiles();
    EXPECT_EQ(row[0]->property("championId").toLongLong(), champion(5));
    EXPECT_EQ(row[0]->property("tileState"), "selected");
    std::vector<long long> expected{champion(7), champion(6), champion(8)};  // pickable, then bench
    // Highest sort value first. On a tie the stable sort keeps the order above, so a pickable
    // champion stays ahead of one from the bench.
    std::stable_sort(expected.begin(), expected.end(), [&](long long a, long long b) {
        return app::hero_sort_value(window.controller().champion_rows(), a) >
               app::hero_sort_value(window.controller().champion_rows(), b);
    });
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(row[i + 1]->property("championId").toLongLong(), expected[i]);
    // Three candidates fill places 1 to 3, so place 4 is the first empty one.
    EXPECT_EQ(row[4]->property("slotRole"), "hero-candidate-empty");
}

// A champion the release lacks: the hero place says so, and the champions to pick still show.
TEST_F(SlotRow, ChampionSelectWithAChampionTheReleaseLacksStillListsTheCandidates) {
    auto& window = make_window();
    window.controller().on_runtime(
        snapshot(core::GamePhase::ChampSelect, 987654, {champion(8)}, {champion(7), champion(6)}));
    const auto row = tiles();
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0]->fallback(), "?");
    EXPECT_TRUE(row[0]->toolTip().contains("ID 987654"));
    std::vector<long long> shown;
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(row[i]->property("slotRole"), "hero");
        shown.push_back(row[i]->property("championId").toLongLong());
    }
    // Both lists are sorted by ID because this test is about who is listed; the order by value is
    // checked in the test before.
    std::sort(shown.begin(), shown.end());
    std::vector<long long> expected{champion(6), champion(7), champion(8)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(row[4]->property("slotRole"), "hero-candidate-empty");
}

// Back in champion select after a game with the same champion (a remake, a reconnect): the
// row shows the selection, and the chosen augments come back with the game.
TEST_F(SlotRow, ChampionSelectAfterAGameKeepsTheChosenAugments) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(window.controller()));
    const auto chosen = current_augments(2);
    for (long long id : chosen) window.controller().record_selected(id);

    // The champion is the same as in the game, which is why the session keeps its augments
    // although the row now shows candidates in their places.
    window.controller().on_runtime(snapshot(core::GamePhase::ChampSelect, champion(), {champion(8)}));
    EXPECT_EQ(tiles()[1]->property("championId").toLongLong(), champion(8));
    EXPECT_EQ(window.controller().session().selected_augments, chosen);

    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    // Read without waiting for settled(): the augments have to be back as soon as the game
    // snapshot has been handled.
    const auto row = tiles();
    EXPECT_EQ(row[1]->property("augmentId").toLongLong(), chosen[0]);
    EXPECT_EQ(row[2]->property("augmentId").toLongLong(), chosen[1]);
    // Two rounds are filled, so the third is the next one open for a choice.
    EXPECT_EQ(row[3]->fallback(), "+");
}

TEST_F(SlotRow, GameViewWithFourChosenAugmentsAndTheItems) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(window.controller()));
    std::vector<long long> chosen;
    // Takes the first four in the container's own order. The ranking plays no part, as any
    // augments of the current patch will do here.
    for (const auto& [id, record] : core_->current_patch_augments())
        if (chosen.size() < 4) chosen.push_back(id);
    for (long long id : chosen) window.controller().record_selected(id);

    // All six rounds have the role "augment", filled or not, so the roles alone do not tell how
    // many were chosen.
    EXPECT_EQ(roles(), (std::vector<QString>{"hero", "augment", "augment", "augment", "augment", "augment", "augment",
                                             "item", "item", "item"}));
    const auto row = tiles();
    // Rounds count from 1 and match the places in the row, while chosen counts from 0: round 4 is
    // row[4] and chosen[3].
    for (int round = 1; round <= 4; ++round) {
        const auto* tile = row[round];
        const auto* info = core_->augments().find(chosen[round - 1]);
        EXPECT_EQ(tile->property("augmentId").toLongLong(), chosen[round - 1]);
        EXPECT_TRUE(tile->property("smoothTooltip").toString().contains(QStringLiteral("第 %1 轮已选").arg(round)));
        EXPECT_TRUE(tile->toolTip().isEmpty());
        EXPECT_EQ(tile->image_url().toStdString(), info->image_url.value_or(""));
        EXPECT_EQ(tile->fallback_image_url().toStdString(), info->fallback_image_url.value_or(""));
        EXPECT_TRUE(tile->isEnabled());
    }
    EXPECT_EQ(row[5]->fallback(), "+");
    EXPECT_TRUE(row[5]->isEnabled());
    EXPECT_TRUE(row[5]->toolTip().contains("第 5 轮"));
    // Round 6 stays disabled while round 5 is open, so rounds can only be filled in order.
    EXPECT_EQ(row[6]->fallback(), "·");
    EXPECT_FALSE(row[6]->isEnabled());

    // The expected items come from the same recommendation functions the application has, so the
    // test checks that the tiles show the result, not whether the advice is good.
    auto sets = core_->recommend_item_sets(champion(), chosen);
    const auto expected = app::recommended_items(*sets, true);
    ASSERT_EQ(expected.items.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // One hero and six rounds come first, so the items are in places 7, 8 and 9.
        const auto* tile = row[7 + i];
        EXPECT_EQ(tile->property("itemId").toLongLong(), expected.items[i].id);
        // substr() counts bytes, and a common CJK character takes three of them in UTF-8, so this
        // is the first character of the name.
        EXPECT_EQ(tile->fallback().toStdString(), expected.items[i].name.substr(0, 3));
        const QString tip = tile->toolTip();
        EXPECT_TRUE(tip.contains(QStringLiteral("<div>建议顺序 %1</div>").arg(i + 1)));
        EXPECT_TRUE(tip.contains(expected.linked ? "<div>海克斯联动方案</div>" : "<div>基础方案</div>"));
        EXPECT_TRUE(tip.contains("<div>组合证据 " + app::group_digits(expected.set->evidence_games) + " 场</div>"));
    }
}

TEST_F(SlotRow, AnOfferReplacesTheItemsAndMarksTheBestCard) {
    log_.overlay_target.is_game = true;  // the game's window fills the screen
    auto& window = make_window();
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(window.controller()));
    const auto& ranked = window.controller().session().current_ranking.candidates();
    // Third, first and second of the ranking, left to right.
    const std::vector<long long> ids{ranked[2].augment_id, ranked[0].augment_id, ranked[1].augment_id};
    window.controller().on_offer(offer_cards(ids));

    const auto row = tiles();
    ASSERT_EQ(roles().back(), "offer");
    for (int slot = 0; slot < 3; ++slot) {
        const auto* tile = row[7 + slot];
        EXPECT_EQ(tile->property("augmentId").toLongLong(), ids[slot]);
        // The top-ranked augment was put in the middle card, so a tile marked by position instead
        // of rank would fail here.
        EXPECT_EQ(tile->property("tileState"), slot == 1 ? "best" : "normal");
        // The number is the rank, not the position: from left to right the cards are #3, #1 and
        // #2.
        EXPECT_TRUE(tile->property("smoothTooltip")
                        .toString()
                        .contains(QStringLiteral("%1侧候选 · 当前推荐 #%2")
                                      .arg(app::slot_name(slot))
                                      .arg(slot == 0   ? 3
                                           : slot == 1 ? 1
                                                       : 2)));
    }
    ASSERT_TRUE(window.offer_overlay()->isVisible());
    const auto tags = window.controller().offer_tags();
    // The overlay must carry the same tags as the controller, slot by slot, so that the screen and
    // the row cannot disagree about a card.
    EXPECT_EQ(window.offer_overlay()->slot_tags(), std::vector<app::OfferSlotTag>(tags.begin(), tags.end()));
    EXPECT_TRUE(tags[1].best);
    EXPECT_TRUE(tags[1].text.startsWith("#1 · "));

    row[7]->click();  // the left card is recorded
    EXPECT_EQ(window.controller().session().selected_augments, std::vector<long long>{ids[0]});
    // Recording a card ends the offer, and the last three places go back to items.
    EXPECT_EQ(roles().back(), "item");
}

// The card taken after a reroll, not read again, shows as unknown: a click on it opens the
// picker instead of recording the card that was rerolled away.
TEST_F(SlotRow, ARerolledSlotTakenUnreadShowsUnknownAndItsClickOpensThePicker) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(window.controller()));
    const auto& ranked = window.controller().session().current_ranking.candidates();
    const std::vector<long long> ids{ranked[0].augment_id, ranked[1].augment_id, ranked[2].augment_id};
    window.controller().on_offer(offer_cards(ids));
    // The final 1 is the slot that could not be confirmed, counted from 0, which is place 7 + 1 =
    // 8 in the row.
    window.controller().on_recognition_status({app::RecognitionStatus::Kind::unconfirmed_pick,
                                               "所选卡片刷新后未能确认，没有自动记录；请在助手中点选实际选择的一张",
                                               1});

    auto row = tiles();
    ASSERT_EQ(roles().back(), "offer");
    EXPECT_EQ(row[8]->fallback(), "?");
    EXPECT_FALSE(row[8]->property("augmentId").isValid());
    EXPECT_TRUE(row[8]->isEnabled());
    EXPECT_EQ(row[7]->property("augmentId").toLongLong(), ids[0]);  // the others as they were read
    // The answer the picker will give. Index 5 lies outside the three offered cards (0 to 2), so
    // finding this augment recorded shows that it came from the picker and not from the offer.
    log_.pick_answer = ranked[5].augment_id;
    row[8]->click();
    ASSERT_EQ(log_.picks.size(), 1u);
    EXPECT_EQ(window.controller().session().selected_augments, std::vector<long long>{ranked[5].augment_id});
    // The pick settles the doubt, so the mark on the slot has to go with it.
    EXPECT_FALSE(window.controller().session().unconfirmed_slot);
}

TEST_F(SlotRow, AnUnchangedSnapshotLeavesTheRowAndAnOpenPanelAlone) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(core::GamePhase::ChampSelect, champion(), {champion(2)}));
    // Taken after the first snapshot, so the later checks count only the renders caused by what
    // follows.
    const int renders = window.slot_row()->render_count();
    const auto before = tiles();
    // Both panels are opened by hand, because a needless render would close them under the user's
    // pointer and that is what the repeated snapshots must not do.
    window.hero_hover()->show_for(champion(), QPoint(100, 100));
    window.augment_hover()->schedule_show(QStringLiteral("<b>x</b>"), before[0]);
    window.augment_hover()->show_pending();
    ASSERT_TRUE(window.hero_hover()->isVisible());
    ASSERT_TRUE(window.augment_hover()->isVisible());
    for (int i = 0; i < 3; ++i)
        window.controller().on_runtime(snapshot(core::GamePhase::ChampSelect, champion(), {champion(2)}));
    EXPECT_EQ(window.slot_row()->render_count(), renders);
    EXPECT_TRUE(window.hero_hover()->isVisible());
    EXPECT_TRUE(window.augment_hover()->isVisible());
    // Compares the tile pointers, so the same widgets must have survived, not merely equal ones
    // built anew.
    EXPECT_EQ(tiles(), before);

    // Only the bench differs, from champion(2) to champion(3). That is enough to change the row,
    // and it must cost exactly one render.
    window.controller().on_runtime(snapshot(core::GamePhase::ChampSelect, champion(), {champion(3)}));
    EXPECT_EQ(window.slot_row()->render_count(), renders + 1);
    EXPECT_FALSE(window.hero_hover()->isVisible());  // its anchor is gone
    EXPECT_FALSE(window.augment_hover()->isVisible());
}

TEST_F(SlotRow, HoveringTilesReachesThePanels) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(window.controller()));
    // Fills round 1 so that place 1 has an augment to hover, while place 2 stays an empty round
    // for the last hover.
    window.controller().record_selected(window.controller().session().current_ranking.candidates().front().augment_id);
    const auto row = tiles();
    auto* hero = window.hero_hover();
    auto* tooltip = window.augment_hover();
    // sendEvent() delivers at once, so pending requests and timers can be checked on the next line
    // without moving a real pointer.
    const auto send = [](QWidget* tile, QEvent::Type type) {
        QEvent event(type);
        QCoreApplication::sendEvent(tile, &event);
    };

    send(row[0], QEvent::Enter);  // the portrait
    // Fatal because the next line dereferences the request.
    ASSERT_TRUE(hero->pending());
    EXPECT_EQ(hero->pending()->champion_id, champion());
    EXPECT_TRUE(hero->show_timer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(hero->isVisible(), 5000);
    send(row[0], QEvent::Leave);
    EXPECT_TRUE(hero->hide_timer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!hero->isVisible(), 5000);

    send(row[1], QEvent::Enter);  // round 1's augment
    ASSERT_TRUE(tooltip->pending());
    EXPECT_TRUE(tooltip->pending()->markup.contains("第 1 轮已选"));
    // The augment tile belongs to the tooltip alone; the hero panel must not be on its way as
    // well.
    EXPECT_FALSE(hero->show_timer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(tooltip->isVisible() && tooltip->label()->text().contains("第 1 轮已选"), 5000);
    send(row[1], QEvent::Leave);
    QTRY_VERIFY_WITH_TIMEOUT(!tooltip->isVisible(), 5000);

    send(row[2], QEvent::Enter);  // an empty round: no panel
    EXPECT_FALSE(tooltip->show_timer().isActive());
    EXPECT_FALSE(hero->show_timer().isActive());

    // Another champion's file is fetched off this thread first.
    EXPECT_TRUE(window.controller().hover_recommendations(champion(1)).loading);
    // qWaitFor() keeps the event loop running between polls, so a result from another thread can
    // be delivered. Each poll repeats the query until it no longer reports loading.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window.controller().hover_recommendations(champion(1)).loading; }, 20000));
    const auto hover = window.controller().hover_recommendations(champion(1));
    EXPECT_EQ(hover.augments.size(), 3u);
    for (const auto& candidate : hover.augments) EXPECT_TRUE(candidate.augment);
    // Unlike the augments, of which there must be exactly three, fewer items are accepted.
    EXPECT_LE(hover.items.size(), 3u);
    EXPECT_TRUE(window.controller().hover_recommendations(987654321).augments.empty());  // unknown: nothing, no error
}

}  // namespace
}  // namespace lanzhou::testing
