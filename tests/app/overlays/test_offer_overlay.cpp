// The offer overlay against a scripted system: which tags it paints where, in which colour,
// how it follows the target, and its shape.
#include "app/overlays/overlay_geometry.h"
#include "app/overlays/overlays.h"
#include "overlay_fixtures.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace lanzhou::app;
using lanzhou::recognition::Rect;
using lanzhou::testing::count_like;
using lanzhou::testing::count_painted;
using lanzhou::testing::painted;
using lanzhou::testing::ScriptedSystem;

// Longest time one wait may take before the test gives up on the timers.
constexpr int BOUND_MS = 15000;

// Tests change `system` and read back the overlay's picture, mask and geometry. `system` is
// declared before the overlay because the platform's callbacks point into it and must not outlive
// it.
class OfferOverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { lanzhou::testing::overlay_app(); }
    void SetUp() override {
        // The scripted default is not the game, and the overlay hides its tags over such a target,
        // so without this line show_offer would bring nothing up.
        system.target.is_game = true;  // the tags stand over the game's window
        overlay = std::make_unique<OfferOverlay>(system.platform());
    }
    // Waits for `count` more refreshes of the target.
    bool refreshes(int count) {
        // The count is captured when the condition is built, so the wait is relative: after 4
        // lookups, refreshes(3) ends at 7.
        return QTest::qWaitFor([&, calls = system.target_calls] { return system.target_calls >= calls + count; },
                               BOUND_MS);
    }

    // The band above a card where its tag stands (the full card width, 40 px high).
    static QRect band_above(const Rect& card) { return {card.left, card.top - 40, card.width, 40}; }
    // Works out the tag rectangles from the current scripted target and the overlay's present
    // size. It uses the standard card layout, so it fits only tests that leave `system.layout`
    // unset, and it has to be called after the overlay has been placed.
    std::vector<OfferTag> expected_tags(std::span<const OfferSlotTag> slot_tags) const {
        // Measured with the overlay as paint device, so text widths follow the same resolution as
        // its painting.
        const QFontMetricsF metrics(offer_tag_font(), overlay.get());
        const Rect& target = system.target.rect;
        return offer_tags(lanzhou::recognition::create_card_layout(target.width, target.height),
                          overlay_scale(QSizeF(overlay->size()), target), slot_tags,
                          [&](const QString& text) { return metrics.horizontalAdvance(text); });
    }

    ScriptedSystem system;
    std::unique_ptr<OfferOverlay> overlay;
};

TEST_F(OfferOverlayTest, NoTagForAnEmptyTextAndAGoldTagOverTheBestCard) {
    // Only the middle slot has text. The outer two are empty in different ways, one with an
    // explicit empty string and one left at its defaults.
    const OfferSlotTags tags{{{QString(), false}, {QStringLiteral("T1 推荐"), true}, {}}};
    overlay->show_offer(tags);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->following());
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 1920, 1080));

    const auto layout = lanzhou::recognition::create_card_layout(1920, 1080);
    const QImage image = painted(*overlay);
    EXPECT_EQ(count_painted(image, band_above(layout.card_rects[0])), 0) << "left card";
    EXPECT_EQ(count_painted(image, band_above(layout.card_rects[2])), 0) << "right card";
    const QRect middle = band_above(layout.card_rects[1]);
    EXPECT_GT(count_like(image, middle, QColor("#e6be5d")), 40);
    // The colour of a tag that is not the best must be absent, so the gold is not merely added to
    // it.
    EXPECT_EQ(count_like(image, middle, QColor("#8fe8d5")), 0);
    EXPECT_GT(count_like(image, middle, QColor(4, 12, 22), 12), 500) << "dark fill";
    // The area runs past the bottom of the image; count_painted clips it to what exists.
    EXPECT_EQ(count_painted(image, QRect(0, layout.card_rects[1].top, 1920, 1080)), 0) << "nothing on the cards";

    // Painted exactly where the tag's rectangle is: centred, 8 px above the card.
    const auto expected = expected_tags(tags);
    // Slots with empty text yield no rectangle, so the single entry is the middle tag and index 0
    // is valid below.
    ASSERT_EQ(expected.size(), 1u);
    const QRect tag = expected[0].rect.toAlignedRect();
    // Equal counts mean that all paint in the band lies within the tag's rectangle, with 1 px of
    // slack on each side for antialiased edges.
    EXPECT_EQ(count_painted(image, middle), count_painted(image, tag.adjusted(-1, -1, 1, 1)));
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: for a card starting
    // at row 200 the tag ends at row 191, leaving rows 192 to 199 free.
    EXPECT_EQ(tag.bottom(), layout.card_rects[1].top - 8 - 1);
    // One pixel of difference is allowed for rounding the tag to whole pixels and halving odd
    // widths.
    EXPECT_LE(std::abs(tag.center().x() - (layout.card_rects[1].left + layout.card_rects[1].width / 2)), 1);
}

TEST_F(OfferOverlayTest, ColoursAndShapeOfEveryDrawnTag) {
    const OfferSlotTags tags{
        {{QStringLiteral("T2"), false}, {QStringLiteral("T1"), true}, {QStringLiteral("数据少"), false}}};
    overlay->show_offer(tags);
    const auto layout = lanzhou::recognition::create_card_layout(1920, 1080);
    const QImage image = painted(*overlay);
    const QColor colours[] = {QColor("#8fe8d5"), QColor("#e6be5d"), QColor("#8fe8d5")};
    const QRegion shape = overlay->mask();
    for (std::size_t slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const QRect band = band_above(layout.card_rects[slot]);
        EXPECT_GT(count_like(image, band, colours[slot]), 20);
        // The colour that must not appear: gold for the outer slots, the green for the middle one.
        const QColor other = colours[slot] == colours[1] ? colours[0] : colours[1];
        EXPECT_EQ(count_like(image, band, other), 0);
        // Shaped to the tags: their middle belongs to the window, the card below does not.
        const QPoint card_centre(layout.card_rects[slot].left + layout.card_rects[slot].width / 2,
                                 layout.card_rects[slot].top + layout.card_rects[slot].height / 2);
        // A tag is 30 px high and ends 8 px above its card, so its middle is 8 + 15 px up: row 177
        // for a card at row 200. The check at 2 px above the card falls into the gap.
        EXPECT_TRUE(shape.contains(QPoint(card_centre.x(), layout.card_rects[slot].top - 8 - 15)));
        EXPECT_FALSE(shape.contains(card_centre));
        EXPECT_FALSE(shape.contains(QPoint(card_centre.x(), layout.card_rects[slot].top - 2)));
    }
    EXPECT_TRUE(shape.intersected(QRect(0, layout.card_rects[0].top, 1920, 1080)).isEmpty());
}

TEST_F(OfferOverlayTest, OnlyTheFirstThreeTagsAreDrawn) {
    const std::vector<OfferSlotTag> five{{QStringLiteral("一"), false},
                                         {QStringLiteral("二"), true},
                                         {QStringLiteral("三"), false},
                                         {QStringLiteral("四"), true},
                                         {QStringLiteral("五"), false}};
    overlay->show_offer(five);
    // The list is kept whole; the limit of three applies to drawing and shape only.
    EXPECT_EQ(overlay->slot_tags().size(), 5u);
    const QImage of_five = painted(*overlay);
    const QRegion shape_of_five = overlay->mask();
    // The fourth tag is marked best, so if it influenced the drawing of the first three, this
    // picture of three alone would differ.
    overlay->show_offer(std::span(five).first(3));
    EXPECT_EQ(painted(*overlay), of_five);
    EXPECT_EQ(overlay->mask(), shape_of_five);
    // No paint may lie outside the shape's bounds, where it would be cut off on screen.
    EXPECT_EQ(count_painted(of_five, QRect(0, 0, 1920, 1080)), count_painted(of_five, shape_of_five.boundingRect()));
}

TEST_F(OfferOverlayTest, ATagOverACardNearTheTopStandsAtTheTopEdge) {
    // A small target: its cards start 32 px below its top (0.1785 of 180).
    system.target = {{100, 50, 320, 180}, true};
    overlay->show_offer(OfferSlotTags{{{}, {QStringLiteral("推荐"), true}, {}}});
    EXPECT_EQ(overlay->geometry(), QRect(100, 50, 320, 180));
    const QImage image = painted(*overlay);
    const auto layout = lanzhou::recognition::create_card_layout(320, 180);
    // Guards the premise of the test: 38 is the tag's height of 30 plus the gap of 8. With the
    // card at row 32 the tag would start at row -6, so it has to be held at 0.
    ASSERT_LT(layout.card_rects[1].top, 38);
    const int centre = layout.card_rects[1].left + layout.card_rects[1].width / 2;
    EXPECT_GT(count_painted(image, QRect(centre - 5, 0, 10, 1)), 0) << "the tag's top row is the window's";
    EXPECT_GT(count_like(image, QRect(centre - 30, 0, 60, 30), QColor("#e6be5d")), 20);
    // Rows 31 to 179 must be empty. Row 30 is left out as slack for a blended lower edge.
    EXPECT_EQ(count_painted(image, QRect(0, 31, 320, 149)), 0) << "30 px high from the top";
}

TEST_F(OfferOverlayTest, ClearOfferHidesAndDropsTheTags) {
    overlay->show_offer(OfferSlotTags{{{QStringLiteral("T1"), true}, {QStringLiteral("T2"), false}, {}}});
    ASSERT_TRUE(overlay->isVisible());
    overlay->clear_offer();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->following());
    EXPECT_TRUE(overlay->slot_tags().empty());
    // The widget is hidden by now, but grabbing it still runs its painting, so leftover tags would
    // show.
    EXPECT_EQ(count_painted(painted(*overlay), overlay->rect()), 0);
    EXPECT_TRUE(overlay->mask().intersected(overlay->rect()).isEmpty());

    // Stopped following: the target is no longer asked for.
    const int calls = system.target_calls;
    // Nothing is expected to happen, so there is no condition to wait for; two intervals would let
    // a timer left running make a lookup.
    QTest::qWait(2 * OverlayWindow::REFRESH_INTERVAL_MS);
    EXPECT_EQ(system.target_calls, calls);

    overlay->show_offer(OfferSlotTags{{{}, {}, {QStringLiteral("T3"), false}}});
    EXPECT_TRUE(overlay->isVisible());
    const auto layout = lanzhou::recognition::create_card_layout(1920, 1080);
    // The first slot had a tag before the clearing, and it must not return with the new offer.
    EXPECT_EQ(count_painted(painted(*overlay), band_above(layout.card_rects[0])), 0);
    EXPECT_GT(count_painted(painted(*overlay), band_above(layout.card_rects[2])), 0);
}

TEST_F(OfferOverlayTest, FollowsTheTargetAndKeepsItsPlaceWhenTheLookupFails) {
    overlay->show_offer(OfferSlotTags{{{QStringLiteral("T1"), true}, {}, {}}});
    system.target = {{320, 180, 1280, 720}, true};
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->geometry() == QRect(320, 180, 1280, 720); }, BOUND_MS));
    EXPECT_EQ(overlay->target(), (Rect{320, 180, 1280, 720}));

    // Silently stays where it was, and new tags are drawn there.
    system.failure = std::make_exception_ptr(std::runtime_error("no grabber"));
    // Hidden behind the failure, since the lookup throws before it returns this value. An overlay
    // that moved here anyway would be noticed by the geometry checks.
    system.target = {{0, 0, 1920, 1080}, false};
    const auto placed = system.placements.size();
    ASSERT_TRUE(
        QTest::qWaitFor([&, calls = system.target_calls] { return system.target_calls >= calls + 2; }, BOUND_MS));
    // Shown while lookups still fail: the tags have to be laid out for the kept 1280×720 target,
    // which is why the layout below uses that size.
    overlay->show_offer(OfferSlotTags{{{}, {}, {QStringLiteral("T3"), false}}});
    EXPECT_EQ(system.placements.size(), placed);
    EXPECT_EQ(overlay->geometry(), QRect(320, 180, 1280, 720));
    EXPECT_EQ(overlay->target(), (Rect{320, 180, 1280, 720}));
    const auto layout = lanzhou::recognition::create_card_layout(1280, 720);
    const QImage image = painted(*overlay);
    EXPECT_EQ(count_painted(image, band_above(layout.card_rects[0])), 0);
    EXPECT_GT(count_painted(image, band_above(layout.card_rects[2])), 0);
    EXPECT_TRUE(overlay->mask().contains(
        QPoint(layout.card_rects[2].left + layout.card_rects[2].width / 2, layout.card_rects[2].top - 8 - 15)));
}

TEST_F(OfferOverlayTest, WithoutATargetNothingIsDrawn) {
    system.failure = std::make_exception_ptr(std::runtime_error("no display"));
    overlay->show_offer(OfferSlotTags{{{QStringLiteral("T1"), true}, {}, {}}});
    // Visible but empty: without a known target the window is up yet has neither paint nor shape,
    // unlike over a target known not to be the game, where it hides.
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->target());
    EXPECT_EQ(count_painted(painted(*overlay), overlay->rect()), 0);
    EXPECT_TRUE(overlay->mask().intersected(overlay->rect()).isEmpty());
}

TEST_F(OfferOverlayTest, TagsHideWhileTheTargetIsNotTheGameAndComeBackWithIt) {
    overlay->show_offer(OfferSlotTags{{{QStringLiteral("T1"), true}, {}, {}}});
    ASSERT_TRUE(overlay->isVisible());
    // Minimised: the lookup falls back to the primary screen, where another application is.
    system.target = {{0, 0, 1920, 1080}, false};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, BOUND_MS));
    // Hiding must not stop the refresh timer, since that timer is what notices the game coming
    // back. The tags stay stored so that they can return without a new show_offer.
    EXPECT_TRUE(overlay->following());
    EXPECT_EQ(overlay->slot_tags().size(), 3u);
    system.target = {{320, 180, 1280, 720}, true};
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible(); }, BOUND_MS));
    EXPECT_EQ(overlay->target(), (Rect{320, 180, 1280, 720}));

    // A game window shown while no offer stands brings nothing up.
    overlay->clear_offer();
    // Called directly, because clear_offer has stopped the timer. The target is the game here, so
    // only the missing offer keeps the window hidden.
    overlay->refresh_target();
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(OfferOverlayTest, TheShapeIsRedrawnOnlyWhenTheTargetsSizeOrTheTagsChange) {
    overlay->show_offer(OfferSlotTags{{{QStringLiteral("T1"), true}, {}, {}}});
    ASSERT_TRUE(refreshes(1));
    // The count is read only after this pause, otherwise the late resize could raise it and look
    // like a needless reshape.
    QTest::qWait(50);  // a resize from the first placement arrives
    const int shaped = overlay->reshapes();
    ASSERT_TRUE(refreshes(3));
    EXPECT_EQ(overlay->reshapes(), shaped) << "reshaped with nothing changed";

    system.target = {{40, 30, 1920, 1080}, true};  // moved only
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->geometry().topLeft() == QPoint(40, 30); }, BOUND_MS));
    // The shape is in the window's own coordinates, so moving the window leaves it valid.
    EXPECT_EQ(overlay->reshapes(), shaped);

    system.target = {{40, 30, 1280, 720}, true};
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->reshapes() > shaped; }, BOUND_MS));
    const int resized = overlay->reshapes();
    overlay->show_offer(OfferSlotTags{{{}, {QStringLiteral("T2"), false}, {}}});
    // No wait is needed, as show_offer reshapes for the new tags before it returns.
    EXPECT_GT(overlay->reshapes(), resized);
}

}  // namespace
