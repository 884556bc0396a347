// The fading tooltip panel of the augment tiles: when it appears and fades, what moving from
// one augment to the next does, and where it goes on the screen.
#include "app/session/slot_content.h"
#include "app/widgets/panels_support.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "app/widgets/window_fixture.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QTest>

namespace lanzhou::testing {
namespace {

using app::SmoothTooltipPanel;

// A tooltip of several wrapped lines.
QString long_markup() {
    return app::tooltip_markup(QStringLiteral("测试海克斯"), {QStringLiteral("黄金"), QStringLiteral("稳定胜率 53.4%")},
                               QStringLiteral("很长的效果说明，").repeated(12));
}

class SmoothTooltip : public ::testing::Test {
protected:
    void SetUp() override {
        gui_app();
        owner_ = std::make_unique<QWidget>();
        panel_ = std::make_unique<SmoothTooltipPanel>();
        anchor_ = anchor_at(available_area().topLeft() + QPoint(100, 100), 56);
        other_ = anchor_at(available_area().topLeft() + QPoint(300, 100), 56);
    }
    // Shown at full opacity without waiting for the show delay and the fade-in.
    void shown(const QString& markup, QWidget* anchor) {
        panel_->schedule_show(markup, anchor);
        panel_->show_pending();
        panel_->setWindowOpacity(1.0);
        ASSERT_TRUE(panel_->isVisible());
    }

    std::unique_ptr<QWidget> owner_;
    std::unique_ptr<SmoothTooltipPanel> panel_;
    std::unique_ptr<QWidget> anchor_, other_;
};

// (The offscreen platform activates every window it shows, so only the flags can be checked.)
TEST_F(SmoothTooltip, IsAClickThroughTopmostWindowThatNeverTakesTheFocus) {
    const Qt::WindowFlags flags = panel_->windowFlags();
    for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(panel_->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel_->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(panel_->parentWidget(), nullptr);
    EXPECT_EQ(panel_->objectName(), "smoothTooltip");
}

TEST_F(SmoothTooltip, AppearsAfterTheShowDelayAndFadesIn) {
    panel_->schedule_show(long_markup(), anchor_.get());
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_TRUE(panel_->show_timer().isActive());
    EXPECT_TRUE(panel_->show_timer().isSingleShot());
    EXPECT_EQ(panel_->show_timer().interval(), 55);

    panel_->show_pending();  // the show timer fires
    EXPECT_TRUE(panel_->isVisible());
    EXPECT_EQ(panel_->label()->text(), long_markup());  // laid out before it appears
    EXPECT_EQ(panel_->windowOpacity(), 0.0);
    const auto& fade = panel_->animation();
    EXPECT_EQ(fade.state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade.duration(), 115);
    EXPECT_EQ(fade.easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(fade.endValue().toDouble(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(panel_->windowOpacity(), 1.0, 5000);

    panel_->hide_now();
    panel_->schedule_show(long_markup(), anchor_.get());  // the real timer, with a generous bound
    QTRY_VERIFY_WITH_TIMEOUT(panel_->isVisible(), 5000);
}

TEST_F(SmoothTooltip, MovingToTheNextAugmentWithinTheGraceSwapsTextAndPlaceWithoutAFade) {
    shown(QStringLiteral("<b>first</b>"), anchor_.get());
    const QPoint first_place = panel_->pos();
    panel_->schedule_hide();  // leaving the first tile
    EXPECT_TRUE(panel_->hide_timer().isActive());
    EXPECT_EQ(panel_->hide_timer().interval(), 90);

    panel_->schedule_show(long_markup(), other_.get());  // entering the next one at once
    EXPECT_FALSE(panel_->hide_timer().isActive());
    EXPECT_FALSE(panel_->show_timer().isActive());
    EXPECT_TRUE(panel_->isVisible());
    EXPECT_EQ(panel_->label()->text(), long_markup());
    EXPECT_EQ(panel_->pos(), other_->mapToGlobal(QPoint(0, 0)) + QPoint(0, 56 + 7));
    EXPECT_NE(panel_->pos(), first_place);
    EXPECT_EQ(panel_->windowOpacity(), 1.0);
    EXPECT_NE(panel_->animation().state(), QAbstractAnimation::Running);
}

TEST_F(SmoothTooltip, ReenteringDuringTheFadeOutReturnsToFullOpacityAtOnce) {
    shown(long_markup(), anchor_.get());
    panel_->schedule_hide();
    panel_->fade_out();  // the grace is over
    EXPECT_TRUE(panel_->hiding());
    const auto& fade = panel_->animation();
    EXPECT_EQ(fade.state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade.duration(), 85);
    EXPECT_EQ(fade.easingCurve().type(), QEasingCurve::InCubic);
    EXPECT_EQ(fade.endValue().toDouble(), 0.0);

    panel_->schedule_show(long_markup(), anchor_.get());
    EXPECT_FALSE(panel_->hiding());
    EXPECT_EQ(panel_->windowOpacity(), 1.0);
    EXPECT_NE(fade.state(), QAbstractAnimation::Running);
    QTest::qWait(400);  // well past the fade-out that was cut short
    EXPECT_TRUE(panel_->isVisible());

    // Left for good: it fades out and is ready to fade in again at full opacity.
    panel_->schedule_hide();
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->isVisible(), 5000);
    EXPECT_FALSE(panel_->hiding());
    EXPECT_EQ(panel_->windowOpacity(), 1.0);
}

TEST_F(SmoothTooltip, HideNowStopsEverythingFromAnyState) {
    panel_->schedule_show(long_markup(), anchor_.get());
    panel_->hide_now();  // before it appeared
    EXPECT_FALSE(panel_->show_timer().isActive());
    QTest::qWait(200);
    EXPECT_FALSE(panel_->isVisible());

    panel_->show_pending();  // while fading in
    panel_->hide_now();
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_EQ(panel_->windowOpacity(), 1.0);

    shown(long_markup(), anchor_.get());
    panel_->schedule_hide();
    panel_->fade_out();  // while fading out
    panel_->hide_now();
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_FALSE(panel_->hiding());
    EXPECT_FALSE(panel_->hide_timer().isActive());
    EXPECT_EQ(panel_->windowOpacity(), 1.0);

    panel_->schedule_hide();  // hidden: nothing to fade
    EXPECT_FALSE(panel_->hide_timer().isActive());
}

TEST_F(SmoothTooltip, ShortTextKeepsTheMinimumHeightAndLongTextWraps) {
    QLabel probe;  // what the markup needs on its own
    probe.setWordWrap(true);
    probe.setText(QStringLiteral("<span style='font-size:6px'>x</span>"));
    ASSERT_LT(probe.heightForWidth(SmoothTooltipPanel::CONTENT_WIDTH), 20);
    shown(QStringLiteral("<span style='font-size:6px'>x</span>"), anchor_.get());
    EXPECT_EQ(panel_->label()->height(), 20);
    EXPECT_EQ(panel_->size(), QSize(350, 40));

    shown(long_markup(), anchor_.get());
    const int text_height = panel_->label()->height();
    EXPECT_GT(text_height, 60);  // several wrapped lines
    EXPECT_EQ(panel_->label()->width(), 326);
    EXPECT_EQ(panel_->size(), QSize(350, text_height + 20));

    shown(QStringLiteral("<b>一行</b>"), anchor_.get());  // back to one line: the panel shrinks
    EXPECT_LT(panel_->label()->height(), 30);
    EXPECT_EQ(panel_->height(), panel_->label()->height() + 20);
    shown(QStringLiteral("<span style='font-size:6px'>x</span>"), anchor_.get());
    EXPECT_EQ(panel_->size(), QSize(350, 40));
}

TEST_F(SmoothTooltip, StaysOnTheScreenAboveAnAnchorNearTheBottomAndFlushRight) {
    const QRect area = available_area();
    struct Case {
        const char* name;
        QPoint anchor;  // top-left corner, relative to the area's bottom-right
        bool above;
        bool flush_right;
    };
    const std::vector<Case> cases{
        {"middle", {-700, -500}, false, false},
        {"near the bottom", {-700, -80}, true, false},
        {"near the right edge", {-100, -500}, false, true},
        {"bottom right corner", {-60, -60}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto anchor = anchor_at(area.bottomRight() + c.anchor, 56);
        const QPoint corner = anchor->mapToGlobal(QPoint(0, 0));
        shown(long_markup(), anchor.get());
        const QRect panel = panel_->frameGeometry();
        if (c.above) EXPECT_EQ(panel.bottom() + 1, corner.y() - 7);  // 7 px above the anchor
        else EXPECT_EQ(panel.top(), corner.y() + 56 + 7);
        if (c.flush_right) EXPECT_EQ(panel.right(), area.right());
        else EXPECT_EQ(panel.left(), corner.x());
        panel_->hide_now();
    }
}

TEST(HoverPanelPosition, KeepsThePanelOnTheScreen) {
    const QRect area(0, 0, 1920, 1040);
    const QSize panel(350, 100);
    struct Case {
        QPoint below;
        int above_offset;
        bool flush_right;
        QPoint expected;
    };
    const std::vector<Case> cases{
        {{100, 200}, 70, true, {100, 200}},
        {{-30, 200}, 70, true, {0, 200}},               // raised to the left edge
        {{1800, 200}, 70, true, {1570, 200}},           // ends at the right edge
        {{1800, 200}, 72, false, {1569, 200}},          // one pixel short of it
        {{100, 960}, 70, true, {100, 960 - 100 - 70}},  // above the anchor
        {{100, 939}, 70, true, {100, 939}},             // still fits: 939 + 100 = bottom
        {{100, 120}, 500, true, {100, 120}},            // fits below, the offset is unused
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::hover_panel_position(area, c.below, panel, c.above_offset, c.flush_right), c.expected)
            << c.below.x() << "," << c.below.y();
    // Above would leave the screen: held at its top.
    EXPECT_EQ(app::hover_panel_position(QRect(0, 0, 800, 150), {10, 100}, panel, 70, true), QPoint(10, 0));
}

}  // namespace
}  // namespace lanzhou::testing
