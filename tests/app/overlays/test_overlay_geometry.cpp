// What the overlays draw, without a window: the target description, the mapping of layout
// rectangles into widget coordinates, the inspector's regions and label tags, and the offer
// tags over the cards.
#include "app/overlays/overlay_geometry.h"
#include "overlay_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace lanzhou::app;
using lanzhou::recognition::CaptureTarget;
using lanzhou::recognition::CardLayout;
using lanzhou::recognition::Rect;

// Ten pixels per character: widths that can be worked out by hand.
qreal ten_per_char(const QString& text) { return 10.0 * text.size(); }

// The built-in profile's layout of a 1920 x 1080 frame (the worked values of the layout).
CardLayout full_hd() {
    // The tag tests below rest on these cards: top edge at 193, each 319 wide, the middle one
    // starting at x 805.
    return lanzhou::recognition::create_card_layout(1920, 1080, &lanzhou::recognition::DEFAULT_LAYOUT_PROFILE);
}

// Compares edge by edge with a small absolute tolerance, because scaled values such as 319 * 2 / 3
// have no exact binary form. `what` names the rectangle in a failure message, and the EXPECT
// checks report every wrong edge at once.
void expect_rect_near(const QRectF& actual, const QRectF& expected, const char* what) {
    EXPECT_NEAR(actual.left(), expected.left(), 1e-9) << what;
    EXPECT_NEAR(actual.top(), expected.top(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

TEST(OverlayTexts, TargetDescriptionsAndLookupError) {
    const struct {
        CaptureTarget target;
        const char* text;
    } cases[] = {
        {{{0, 0, 1920, 1080}, false}, "主屏幕（未找到游戏窗口） · 1920×1080 · 屏幕坐标 (0, 0)"},
        {{{320, 180, 1280, 720}, true}, "League 游戏窗口 · 1280×720 · 屏幕坐标 (320, 180)"},
        {{{-1920, -8, 2560, 1440}, true}, "League 游戏窗口 · 2560×1440 · 屏幕坐标 (-1920, -8)"},
    };
    // The expected texts hold multi-byte characters, so they are decoded as UTF-8 explicitly. The
    // third case has a target left of and above the screen origin, whose coordinates must keep
    // their signs.
    for (const auto& c : cases) EXPECT_EQ(describe_target(c.target), QString::fromUtf8(c.text));
    EXPECT_EQ(target_error_text("RuntimeError"), QString::fromUtf8("无法获取 OCR 区域：RuntimeError"));
}

TEST(OverlayScaleTest, WidgetPixelsPerTargetPixel) {
    const struct {
        QSizeF widget;
        Rect target;
        double x, y;
    } cases[] = {
        {{1920, 1080}, {0, 0, 1920, 1080}, 1.0, 1.0},
        {{1280, 720}, {300, 150, 1920, 1080}, 2.0 / 3.0, 2.0 / 3.0},  // 150 % display scaling
        {{1536, 864}, {0, 0, 1920, 1080}, 0.8, 0.8},                  // 125 %
        {{640, 480}, {0, 0, 0, -5}, 640.0, 480.0},                    // never divides by less than 1
    };
    for (const auto& c : cases) {
        // Each axis is the widget's size over the target's: 1280 / 1920 gives 2/3. In the last
        // case the width 0 and the height -5 both count as 1, which leaves 640 / 1 and 480 / 1.
        const OverlayScale scale = overlay_scale(c.widget, c.target);
        EXPECT_DOUBLE_EQ(scale.x, c.x);
        EXPECT_DOUBLE_EQ(scale.y, c.y);
    }
    // Relative to the target's corner, whatever the target's place on the screen.
    expect_rect_near(map_to_widget({438, 193, 319, 542}, {2.0 / 3.0, 0.5}), QRectF(292.0, 96.5, 319 * 2.0 / 3.0, 271.0),
                     "mapped card");
}

TEST(InspectorRegions, NineRegionsInDrawingOrderWithTheirLooks) {
    const CardLayout layout = full_hd();
    const auto regions = inspector_regions(layout, {1.0, 1.0}, ten_per_char);
    // Stops the test here on a wrong count, since the loops below index up to regions[8].
    ASSERT_EQ(regions.size(), 9u);
    const struct {
        // Refers into `layout`, which therefore has to outlive this table.
        const std::array<Rect, 3>& rects;
        const char* label;
        QColor colour;
        qreal pen_width;
        Qt::PenStyle style;
    } kinds[] = {
        {layout.card_rects, "卡片门控 ", QColor("#4da3ff"), 1.5, Qt::DashLine},
        {layout.title_rects, "实际 OCR 标题框 ", QColor("#54e6a5"), 3.0, Qt::SolidLine},
        {layout.reroll_rects, "刷新验证 ", QColor("#f5bd58"), 2.0, Qt::DashLine},
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (int slot = 0; slot < 3; ++slot) {
            // Regions are grouped by kind, then by slot: cards at 0 to 2, titles at 3 to 5,
            // rerolls at 6 to 8. A change of drawing order breaks this index.
            const InspectorRegion& region = regions[static_cast<std::size_t>(kind * 3 + slot)];
            const Rect& rect = kinds[kind].rects[static_cast<std::size_t>(slot)];
            // Slots count from 0 in the layout but from 1 in the label, and the space before the
            // number comes from the table's text.
            const QString label = QString::fromUtf8(kinds[kind].label) + QString::number(slot + 1);
            SCOPED_TRACE(label.toStdString());
            EXPECT_EQ(region.label, label);
            EXPECT_EQ(region.colour, kinds[kind].colour);
            EXPECT_EQ(region.pen_width, kinds[kind].pen_width);
            EXPECT_EQ(region.pen_style, kinds[kind].style);
            expect_rect_near(region.box, QRectF(rect.left, rect.top, rect.width, rect.height), "box");
            // The tag is 22 high and starts 23 above the box, so one pixel stays free between
            // them. Its width is the text's advance plus 12: the six characters of a card label
            // give 60 + 12 = 72.
            expect_rect_near(region.tag, QRectF(rect.left, rect.top - 23, 10.0 * label.size() + 12, 22), "tag");
        }
    }
    // Index 4 is kind 1, slot 1. Spelling out one whole label checks it without the loop's own
    // composition.
    EXPECT_EQ(regions[4].label, QString::fromUtf8("实际 OCR 标题框 2"));
}

TEST(InspectorRegions, LabelTagNeverAboveTheWindow) {
    const struct {
        QRectF box;
        qreal advance;
        QRectF tag;
    } cases[] = {
        {{10, 100, 50, 50}, 40, {10, 77, 52, 22}},
        {{10, 23, 50, 50}, 40, {10, 0, 52, 22}},
        {{10.5, 5, 50, 50}, 33.5, {10.5, 0, 45.5, 22}},
    };
    // The tops are 100 - 23 = 77, then 23 - 23 = 0 exactly at the limit, then 5 - 23 = -18, which
    // is held at 0. In that last case the tag overlaps its box; left edge and size do not change.
    for (const auto& c : cases) expect_rect_near(label_tag_rect(c.box, c.advance), c.tag, "label tag");
}

TEST(OfferTags, EmptyTextDrawsNothingAndTheBestIsGold) {
    const OfferSlotTags slot_tags{
        {{QString(), false}, {QStringLiteral("推荐"), true}, {QStringLiteral("T2 · 51%"), false}}};
    const auto tags = offer_tags(full_hd(), {1.0, 1.0}, slot_tags, ten_per_char);
    ASSERT_EQ(tags.size(), 2u);
    // `slot` is the card's index, not the position in the result: the empty first slot is skipped,
    // yet the middle card keeps 1.
    EXPECT_EQ(tags[0].slot, 1);
    EXPECT_EQ(tags[0].text, QStringLiteral("推荐"));
    EXPECT_EQ(tags[0].colour, QColor("#e6be5d"));
    // Centred over the middle card (805 + 319 / 2 = 964.5), 8 px above its top edge (193).
    expect_rect_near(tags[0].rect, QRectF(964.5 - 21, 155, 42, 30), "middle tag");
    EXPECT_EQ(tags[1].slot, 2);
    EXPECT_EQ(tags[1].colour, QColor("#8fe8d5"));
    // Eight characters give 80 + 22 = 102, so half the tag is 51 left of the right card's centre
    // at 1332.5.
    expect_rect_near(tags[1].rect, QRectF(1332.5 - 51, 155, 102, 30), "right tag");
}

TEST(OfferTags, OnlyTheFirstThreeAreDrawn) {
    const std::vector<OfferSlotTag> slot_tags{{QStringLiteral("一"), false},
                                              {QStringLiteral("二"), false},
                                              {QStringLiteral("三"), true},
                                              {QStringLiteral("四"), true},
                                              {QStringLiteral("五"), false}};
    // Five entries meet three cards. The fourth is dropped although it is marked best, so position
    // alone decides what is drawn.
    const auto tags = offer_tags(full_hd(), {1.0, 1.0}, slot_tags, ten_per_char);
    ASSERT_EQ(tags.size(), 3u);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(tags[static_cast<std::size_t>(slot)].slot, slot);
        EXPECT_EQ(tags[static_cast<std::size_t>(slot)].text, slot_tags[static_cast<std::size_t>(slot)].text);
    }
}

TEST(OfferTags, PlacedOverTheCardAtAnyScaleAndNeverAboveTheWindow) {
    const struct {
        int card_top;
        double scale;
        // At scale 1 the centre is 200, so left is 200 - 21 = 179, and top is the card's top less
        // 38 (30 high plus the gap of 8). Only the card's position scales, not the tag or the gap:
        // 50 * 2 / 3 - 38 is below zero and becomes 0.
        qreal left, top;  // of a 42 px wide tag over a card at x 100, 200 wide
    } cases[] = {
        {193, 1.0, 179, 155},
        {39, 1.0, 179, 1},
        {38, 1.0, 179, 0},
        {30, 1.0, 179, 0},
        {0, 1.0, 179, 0},
        {193, 2.0 / 3.0, 200.0 * 2 / 3 - 21, 193 * 2.0 / 3 - 38},
        {50, 2.0 / 3.0, 200.0 * 2 / 3 - 21, 0},
    };
    for (const auto& c : cases) {
        CardLayout layout;
        // Only the card rectangles are filled in, as the expected tag positions follow from them
        // alone.
        layout.card_rects = {Rect{100, c.card_top, 200, 300}, Rect{400, c.card_top, 200, 300},
                             Rect{700, c.card_top, 200, 300}};
        const OfferSlotTags slot_tags{{{QStringLiteral("推荐"), false}, {}, {}}};
        const auto tags = offer_tags(layout, {c.scale, c.scale}, slot_tags, ten_per_char);
        ASSERT_EQ(tags.size(), 1u);
        SCOPED_TRACE(c.card_top);
        expect_rect_near(tags[0].rect, QRectF(c.left, c.top, 42, 30), "tag");
    }
    // A small target's cards sit near its top: 0.1785 of 180 px is 32 px.
    const auto small =
        offer_tags(lanzhou::recognition::create_card_layout(320, 180, &lanzhou::recognition::DEFAULT_LAYOUT_PROFILE),
                   {1.0, 1.0}, OfferSlotTags{{{}, {QStringLiteral("推荐"), true}, {}}}, ten_per_char);
    ASSERT_EQ(small.size(), 1u);
    // 32 - 38 = -6 is held at the window's top edge, so an exact comparison with 0 works.
    EXPECT_EQ(small[0].rect.top(), 0.0);
}

TEST(OverlayFonts, BoldMicrosoftYaHeiUiAtNineAndElevenPoints) {
    // Qt needs the GUI application before fonts are used, so this call stays ahead of the table
    // that builds them.
    lanzhou::testing::overlay_app();
    const struct {
        QFont font;
        int points;
    } cases[] = {{inspector_label_font(), 9}, {offer_tag_font(), 11}};
    for (const auto& c : cases) {
        // family() returns the requested name, not the font Qt finally picks, so the check also
        // holds where this font is not installed.
        EXPECT_EQ(c.font.family(), QStringLiteral("Microsoft YaHei UI"));
        EXPECT_EQ(c.font.pointSize(), c.points);
        EXPECT_TRUE(c.font.bold());
    }
}

}  // namespace
