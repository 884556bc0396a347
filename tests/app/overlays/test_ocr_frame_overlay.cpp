// The OCR inspector driven through its real timers against a scripted system: what it
// reports about its target, where it puts itself, the Escape key, and what it paints.
#include "app/overlays/overlay_geometry.h"
#include "app/overlays/overlays.h"
#include "overlay_fixtures.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <system_error>

namespace {

using namespace lanzhou::app;
using lanzhou::recognition::Rect;
using lanzhou::testing::ScriptedSystem;

// Upper limit in milliseconds for one wait on the timers. qWaitFor returns as soon as its
// condition holds, so only a failing wait takes the full 15 seconds.
constexpr int BOUND_MS = 15000;

QRect qrect(const Rect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

// The platform's callbacks hold a pointer to `system`, so a test steers the inspector by changing
// the fields of `system` and waiting for the next call, or by calling refresh_target itself.
class InspectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { lanzhou::testing::overlay_app(); }
    void SetUp() override {
        inspector = std::make_unique<OcrFrameOverlay>(system.platform());
        // Both spies are connected before a test calls start(), which already reports the first
        // target from inside the call. A spy made later would miss that report.
        reports = std::make_unique<QSignalSpy>(inspector.get(), &OcrFrameOverlay::target_changed);
        escapes = std::make_unique<QSignalSpy>(inspector.get(), &OcrFrameOverlay::escape_requested);
    }
    // Gives an empty string while nothing has been reported, so a comparison fails cleanly instead
    // of reading past an empty list.
    QString last_report() const { return reports->isEmpty() ? QString() : reports->last().at(0).toString(); }
    // Lets `ticks` more refreshes happen (the refresh timer asks for the target each time).
    bool wait_refreshes(int ticks) {
        // Counts from the present value: with 3 lookups made and `ticks` at 2, the wait ends at 5.
        // The condition is tested between event passes on the same thread, so a counted refresh
        // has also finished placing and reporting.
        const int until = system.target_calls + ticks;
        return QTest::qWaitFor([&] { return system.target_calls >= until; }, BOUND_MS);
    }
    // The same wait for the Escape timer, counted by how often the key was read.
    bool wait_polls(int polls) {
        const int until = system.escape_polls + polls;
        return QTest::qWaitFor([&] { return system.escape_polls >= until; }, BOUND_MS);
    }

    // Must stay declared before the inspector: members are destroyed in reverse order, so the
    // callbacks' pointer to `system` stays valid until the inspector is gone.
    ScriptedSystem system;
    std::unique_ptr<OcrFrameOverlay> inspector;
    std::unique_ptr<QSignalSpy> reports;
    std::unique_ptr<QSignalSpy> escapes;
};

TEST_F(InspectorTest, StartsOverThePrimaryMonitorAndReportsItOnce) {
    // No wait follows, because start() makes the first lookup, placement and report itself. The
    // target is the scripted default, 1920×1080 at (0, 0) and not the game.
    inspector->start();
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_TRUE(inspector->following());
    ASSERT_EQ(reports->count(), 1);
    EXPECT_EQ(last_report(), QString::fromUtf8("主屏幕（未找到游戏窗口） · 1920×1080 · 屏幕坐标 (0, 0)"));
    EXPECT_EQ(inspector->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_FALSE(inspector->is_game());

    // Unchanged target: placed again on every tick, reported never.
    const auto placed = system.placements.size();
    // Each successful lookup places the window once, so two more lookups mean at least two more
    // placements, while the report count has to stand still.
    ASSERT_TRUE(wait_refreshes(2));
    EXPECT_EQ(reports->count(), 1);
    EXPECT_GE(system.placements.size(), placed + 2);
}

TEST_F(InspectorTest, FollowsAChangedTargetAndReportsEachChangeOnce) {
    inspector->start();
    const struct {
        Rect rect;
        bool is_game;
        const char* report;
    } steps[] = {
        {{320, 180, 1280, 720}, true, "League 游戏窗口 · 1280×720 · 屏幕坐标 (320, 180)"},
        {{400, 200, 1280, 720}, true, "League 游戏窗口 · 1280×720 · 屏幕坐标 (400, 200)"},
        {{400, 200, 1280, 720}, false, "主屏幕（未找到游戏窗口） · 1280×720 · 屏幕坐标 (400, 200)"},  // only the flag
    };
    // The steps change the target in turn by place, size and flag, then by place alone, then by
    // the flag alone, so each kind of change is shown to be enough for a report.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.report);
        const int before = reports->count();
        system.target = {step.rect, step.is_game};
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports->count() > before; }, BOUND_MS));
        EXPECT_EQ(last_report(), QString::fromUtf8(step.report));
        EXPECT_EQ(inspector->geometry(), qrect(step.rect));
        EXPECT_EQ(inspector->target(), step.rect);
        EXPECT_EQ(inspector->is_game(), step.is_game);
        // Two more lookups of the same target must add nothing, so the count ends at exactly one
        // above `before`.
        ASSERT_TRUE(wait_refreshes(2));
        EXPECT_EQ(reports->count(), before + 1);
    }
}

TEST_F(InspectorTest, FailedLookupIsReportedByKindAndTheWindowStays) {
    inspector->start();
    system.target = {{320, 180, 1280, 720}, true};
    // Called directly rather than awaited. The test body does not run the event loop from here on,
    // so no timer tick can add a lookup and the counts below are exact. The target differs from
    // the default, so a fall back to the default would show.
    inspector->refresh_target();
    const int before = reports->count();
    const auto placed = system.placements.size();
    const struct {
        std::exception_ptr error;
        const char* report;
    } failures[] = {
        {std::make_exception_ptr(std::runtime_error("no grabber")), "无法获取 OCR 区域：RuntimeError"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error))),
         "无法获取 OCR 区域：SystemError"},
        {std::make_exception_ptr(42), "无法获取 OCR 区域：UnknownError"},
    };
    // std::system_error derives from std::runtime_error, so its own name appears only if the more
    // specific type is recognised first. The thrown int is no std::exception at all and stands for
    // the unnamed kind.
    for (const auto& failure : failures) {
        system.failure = failure.error;
        inspector->refresh_target();
        EXPECT_EQ(last_report(), QString::fromUtf8(failure.report));
    }
    EXPECT_EQ(reports->count(), before + 3);
    // A failed lookup must not reach the placing step, and the last good rectangle and game flag
    // have to survive all three failures.
    EXPECT_EQ(system.placements.size(), placed);
    EXPECT_EQ(inspector->geometry(), QRect(320, 180, 1280, 720));
    EXPECT_EQ(inspector->target(), (Rect{320, 180, 1280, 720}));
    EXPECT_TRUE(inspector->is_game());
    EXPECT_TRUE(inspector->isVisible());
}

TEST_F(InspectorTest, FailedFirstLookupDrawsNothing) {
    // Set before start(), so there is no earlier target to fall back on, unlike in the test above.
    system.failure = std::make_exception_ptr(std::runtime_error("no display"));
    inspector->start();
    EXPECT_EQ(last_report(), QString::fromUtf8("无法获取 OCR 区域：RuntimeError"));
    EXPECT_FALSE(inspector->target());
    EXPECT_TRUE(inspector->isVisible());
    // Whatever size the window has, its shape lies outside it: no opaque block over the game.
    EXPECT_TRUE(inspector->mask().intersected(inspector->rect()).isEmpty());
    // The paint is checked apart from the mask, since an empty shape alone would not show that the
    // painting code drew nothing.
    const QImage image = lanzhou::testing::painted(*inspector);
    EXPECT_EQ(lanzhou::testing::count_painted(image, image.rect()), 0);
}

TEST_F(InspectorTest, EscapeHeldAtStartDoesNotStopItANewPressDoesOncePerPress) {
    // Down before the first poll: the inspector has to take this as the starting state and not as
    // a press.
    system.escape = true;
    inspector->start();
    ASSERT_TRUE(wait_polls(5));
    EXPECT_EQ(escapes->count(), 0) << "the key was already down when the inspector started";

    for (int press = 1; press <= 2; ++press) {
        system.escape = false;
        // The release has to be seen by a poll before the key goes down again, otherwise the two
        // presses would look like one long hold. The count stays at 0 before the first press and
        // at 1 before the second.
        ASSERT_TRUE(wait_polls(2));
        EXPECT_EQ(escapes->count(), press - 1);
        system.escape = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return escapes->count() == press; }, BOUND_MS));
        // Five more polls with the key still down would expose a signal sent per poll instead of
        // per press.
        ASSERT_TRUE(wait_polls(5));  // held down
        EXPECT_EQ(escapes->count(), press);
    }
}

TEST_F(InspectorTest, StopKeepsTheTargetSoOnlyAChangedTargetIsReportedAtTheNextStart) {
    system.target = {{320, 180, 1280, 720}, true};
    inspector->start();
    ASSERT_EQ(reports->count(), 1);
    inspector->stop();
    EXPECT_FALSE(inspector->isVisible());
    EXPECT_FALSE(inspector->following());
    EXPECT_EQ(inspector->target(), (Rect{320, 180, 1280, 720}));
    EXPECT_TRUE(inspector->is_game());

    // Stopped: no more lookups, no Escape polls.
    const int calls = system.target_calls;
    const int polls = system.escape_polls;
    // With the key down, a poll that still ran would show in `escapes` as well as in the poll
    // count.
    system.escape = true;
    // A plain wait, because the test expects nothing to happen. Two intervals give a refresh timer
    // left running time to fire.
    QTest::qWait(2 * OverlayWindow::REFRESH_INTERVAL_MS);
    EXPECT_EQ(system.target_calls, calls);
    EXPECT_EQ(system.escape_polls, polls);
    EXPECT_EQ(escapes->count(), 0);
    // Released again so that the next start does not begin with a held key.
    system.escape = false;

    inspector->start();
    EXPECT_TRUE(inspector->isVisible());
    // The target remembered across stop() equals the one found now, so the count stays at 1. The
    // change made below while stopped raises it to 2.
    EXPECT_EQ(reports->count(), 1);
    inspector->stop();

    system.target = {{0, 0, 2560, 1440}, false};
    inspector->start();
    ASSERT_EQ(reports->count(), 2);
    EXPECT_EQ(last_report(), QString::fromUtf8("主屏幕（未找到游戏窗口） · 2560×1440 · 屏幕坐标 (0, 0)"));
    EXPECT_EQ(inspector->geometry(), QRect(0, 0, 2560, 1440));
}

TEST_F(InspectorTest, PaintsTheNineOutlinesAndLabelsAndIsShapedToThem) {
    inspector->start();
    const auto layout = lanzhou::recognition::create_card_layout(1920, 1080);
    const QImage image = lanzhou::testing::painted(*inspector);
    // The checks below use layout coordinates as pixel positions, which holds only if the image
    // has one pixel per unit.
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    const QRegion shape = inspector->mask();
    const struct {
        const std::array<Rect, 3>& rects;
        QColor colour;
    } kinds[] = {
        {layout.card_rects, CARD_COLOUR}, {layout.title_rects, TITLE_COLOUR}, {layout.reroll_rects, REROLL_COLOUR}};
    for (const auto& kind : kinds) {
        for (const Rect& rect : kind.rects) {
            SCOPED_TRACE(kind.colour.name().toStdString());
            const int mid_y = rect.top + rect.height / 2;
            const int mid_x = rect.left + rect.width / 2;
            // The outline in the region's colour on the left and right edges (dashes may
            // leave a gap at one pixel, not along a stretch of the edge).
            EXPECT_GT(lanzhou::testing::count_like(image, QRect(rect.left - 1, mid_y - 10, 3, 21), kind.colour), 0);
            EXPECT_GT(lanzhou::testing::count_like(image, QRect(rect.right() - 1, mid_y - 10, 3, 21), kind.colour), 0);
            EXPECT_TRUE(shape.contains(QPoint(rect.left, rect.top)));
            // Inside a title or reroll box nothing is drawn, and the window has no shape there.
            if (kind.colour != CARD_COLOUR) {
                // Inset by 3 px on each side to leave out the outline: a box 100 wide is checked
                // over 94.
                const QRect inside(rect.left + 3, rect.top + 3, rect.width - 6, rect.height - 6);
                EXPECT_EQ(lanzhou::testing::count_painted(image, inside), 0);
                EXPECT_FALSE(shape.contains(QPoint(mid_x, mid_y)));
            }
            // The label tag above the box: dark fill, the label in the region's colour.
            const QRect tag(rect.left, rect.top - 23, 60, 22);
            // The area holds 60 × 22 = 1320 pixels. The tolerance of 12, summed over the three
            // channels, keeps label text from counting as fill; the label itself needs only a few
            // pixels because its strokes are thin.
            EXPECT_GT(lanzhou::testing::count_like(image, tag, QColor(4, 12, 22), 12), 200);
            EXPECT_GT(lanzhou::testing::count_like(image, tag, kind.colour), 5);
            EXPECT_TRUE(shape.contains(QPoint(rect.left + 6, rect.top - 12)));
        }
    }
    // Between the cards the game stays visible.
    const QRect gap(layout.card_rects[0].right() + 3, 300, layout.card_rects[1].left - layout.card_rects[0].right() - 6,
                    100);
    EXPECT_EQ(lanzhou::testing::count_painted(image, gap), 0);
    EXPECT_FALSE(shape.contains(gap.center()));
}

// A calibration saved while the inspector shows: the new boxes are shaped at the next refresh,
// and a layout changed while it was stopped is shaped when it starts again.
TEST_F(InspectorTest, ANewLayoutIsShapedAtOnceAndAtTheNextStart) {
    inspector->start();
    auto moved = lanzhou::recognition::create_card_layout(1920, 1080);
    // The first title moved into the gap between the first two cards, where nothing was drawn.
    moved.title_rects[0].left = (moved.card_rects[0].right() + moved.card_rects[1].left) / 2;
    const QPoint moved_corner(moved.title_rects[0].left, moved.title_rects[0].top);
    // Makes sure the spot is outside the shape beforehand, so that finding it inside later can
    // only come from the new layout.
    EXPECT_FALSE(inspector->mask().contains(moved_corner));
    system.layout = moved;
    ASSERT_TRUE(wait_refreshes(2));
    EXPECT_TRUE(inspector->mask().contains(moved_corner));

    inspector->stop();
    auto again = moved;
    // Changed while the timers are stopped, so start() itself has to notice the new layout; no
    // refresh is awaited before the check.
    again.reroll_rects[2].top -= 150;
    system.layout = again;
    inspector->start();
    EXPECT_TRUE(inspector->mask().contains(QPoint(again.reroll_rects[2].left, again.reroll_rects[2].top)));
}

TEST(OverlayWindows, FramelessTopmostClickThroughToolWindowsThatNeverTakeFocus) {
    lanzhou::testing::overlay_app();
    ScriptedSystem system;
    OcrFrameOverlay inspector(system.platform());
    OfferOverlay offer(system.platform());
    for (QWidget* window : std::initializer_list<QWidget*>{&inspector, &offer}) {
        const Qt::WindowFlags flags = window->windowFlags();
        // Qt::Tool is a combination of several bits shared with other window types, so the masked
        // type is compared as a whole instead of being tested as a flag.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                          Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus})
            EXPECT_TRUE(flags.testFlag(flag)) << flag;
        for (const Qt::WidgetAttribute attribute :
             {Qt::WA_TranslucentBackground, Qt::WA_ShowWithoutActivating, Qt::WA_TransparentForMouseEvents})
            EXPECT_TRUE(window->testAttribute(attribute)) << attribute;
        EXPECT_TRUE(window->isWindow());
        EXPECT_FALSE(window->isVisible()) << "hidden until started or given an offer";
    }
    // Owned by the main window, yet windows of their own.
    QWidget owner;
    // Deleted by `owner` as its child, so it needs no delete here. `owner` is declared after
    // `system` and goes first, which keeps the platform's callbacks valid.
    auto* owned = new OfferOverlay(system.platform(), &owner);
    EXPECT_EQ(owned->parentWidget(), &owner);
    // A child widget is normally embedded in its parent; the window type in its flags is what
    // keeps it a window.
    EXPECT_TRUE(owned->isWindow());
}

}  // namespace
