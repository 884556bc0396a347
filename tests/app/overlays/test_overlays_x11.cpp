// The overlays on a real X display without a compositing manager (Xvfb), read back from the
// root window as the screen capture reads it: outside what an overlay draws, the picture
// below stays exactly as it was, so the game stays visible and recognition reads the cards.
// Built twice: at 100 %, and at 150 % display scaling (LANZHOU_TEST_SCALE), where the
// overlays are placed through Qt's device-independent geometry on the display itself.
#include "app/overlays/overlay_geometry.h"
#include "app/overlays/overlays.h"
#include "augment_recognition/screen_capture.h"
#include "augment_recognition/x11_canvas.h"
#include "overlay_fixtures.h"
#include "support/augment_screen.h"
#include "support/skip.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <functional>

namespace {

using namespace lanzhou::app;
using lanzhou::recognition::Rect;
using lanzhou::testing::ScriptedSystem;

#ifndef LANZHOU_TEST_SCALE
#define LANZHOU_TEST_SCALE 1.0
#endif
constexpr double SCALE = LANZHOU_TEST_SCALE;
constexpr int BOUND_MS = 20000;
// Physical pixels; whole device-independent pixels at 150 % too.
const Rect TARGET{60, 90, 960, 540};

// The overlay's scale from the target's physical pixels to its own device-independent ones.
OverlayScale logical_scale() { return overlay_scale(QSizeF(TARGET.width / SCALE, TARGET.height / SCALE), TARGET); }
// A rectangle in the overlay's device-independent pixels, in the target's physical pixels.
QRectF physical(const QRectF& rect) { return {rect.topLeft() * SCALE, rect.size() * SCALE}; }

class OverlaysOnX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (SCALE != 1.0) qputenv("QT_SCALE_FACTOR", QByteArray::number(SCALE));  // before the application starts
        lanzhou::testing::overlay_app();
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) LANZHOU_SKIP("no X display");
        canvas = std::make_unique<lanzhou::testing::X11Canvas>();
        if (!canvas->unusable_reason().empty()) LANZHOU_SKIP(canvas->unusable_reason());
        ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), SCALE);
        lanzhou::testing::AugmentScreenPlan plan;
        plan.width = TARGET.width;
        plan.height = TARGET.height;
        plan.cards = lanzhou::testing::pick_offer(7);
        plan.seed = 7;
        game = lanzhou::testing::render_augment_screen(plan);
        canvas->show(game, TARGET.left, TARGET.top);
        system.target = {TARGET, true};
        grabber = lanzhou::recognition::create_screen_grabber(false);
    }

    cv::Mat screen() const {
        cv::Mat bgr;
        cv::cvtColor(lanzhou::recognition::bgra_mat(grabber->grab(TARGET)), bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
    // Pixels where the screen differs from the game's picture, inside or outside `drawn`.
    struct Differences {
        int inside = 0;
        int outside = 0;
    };
    Differences differences(const std::function<bool(int x, int y)>& drawn) const {
        const cv::Mat shot = screen();
        Differences result;
        for (int y = 0; y < shot.rows; ++y)
            for (int x = 0; x < shot.cols; ++x)
                if (shot.at<cv::Vec3b>(y, x) != game.at<cv::Vec3b>(y, x))
                    ++(drawn(x, y) ? result.inside : result.outside);
        return result;
    }

    std::unique_ptr<lanzhou::testing::X11Canvas> canvas;
    cv::Mat game;
    ScriptedSystem system;
    std::unique_ptr<lanzhou::recognition::ScreenGrabber> grabber;
};

TEST_F(OverlaysOnX11, OfferTagsCoverOnlyThemselves) {
    OfferOverlay overlay(system.platform());
    const OfferSlotTags slot_tags{
        {{QStringLiteral("T2"), false}, {QStringLiteral("T1 推荐"), true}, {QStringLiteral("数据少"), false}}};
    overlay.show_offer(slot_tags);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay, BOUND_MS));
    ASSERT_EQ(physical(overlay.geometry()), QRectF(TARGET.left, TARGET.top, TARGET.width, TARGET.height));

    const QFontMetricsF metrics(offer_tag_font(), &overlay);
    const auto tags = offer_tags(lanzhou::recognition::create_card_layout(TARGET.width, TARGET.height), logical_scale(),
                                 slot_tags, [&](const QString& text) { return metrics.horizontalAdvance(text); });
    ASSERT_EQ(tags.size(), 3u);
    auto in_a_tag = [&](int x, int y) {
        for (const OfferTag& tag : tags)
            if (physical(tag.rect)
                    .adjusted(-2 * SCALE, -2 * SCALE, 2 * SCALE, 2 * SCALE)
                    .contains(QPointF(x + 0.5, y + 0.5)))
                return true;
        return false;
    };
    // Wait until the tags are on the screen, then nothing else may have changed.
    Differences seen;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (seen = differences(in_a_tag)).inside > 1000; }, BOUND_MS))
        << "changed pixels in the tags: " << seen.inside;
    EXPECT_EQ(seen.outside, 0);

    overlay.clear_offer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (seen = differences(in_a_tag)).inside == 0; }, BOUND_MS));
    EXPECT_EQ(seen.outside, 0);
}

TEST_F(OverlaysOnX11, InspectorCoversOnlyItsOutlinesAndLabels) {
    OcrFrameOverlay inspector(system.platform());
    inspector.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector, BOUND_MS));

    const QFontMetricsF metrics(inspector_label_font(), &inspector);
    const auto regions =
        inspector_regions(lanzhou::recognition::create_card_layout(TARGET.width, TARGET.height), logical_scale(),
                          [&](const QString& text) { return metrics.horizontalAdvance(text); });
    auto on_an_outline_or_label = [&](int x, int y) {
        const QPointF point(x + 0.5, y + 0.5);
        for (const InspectorRegion& region : regions) {
            const qreal reach = (region.pen_width / 2 + 2) * SCALE;
            const QRectF box = physical(region.box);
            const bool near_edge = box.adjusted(-reach, -reach, reach, reach).contains(point) &&
                                   !box.adjusted(reach, reach, -reach, -reach).contains(point);
            if (near_edge ||
                physical(region.tag).adjusted(-2 * SCALE, -2 * SCALE, 2 * SCALE, 2 * SCALE).contains(point))
                return true;
        }
        return false;
    };
    Differences seen;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (seen = differences(on_an_outline_or_label)).inside > 3000; }, BOUND_MS))
        << "changed pixels on the outlines and labels: " << seen.inside;
    EXPECT_EQ(seen.outside, 0);
    inspector.stop();
}

}  // namespace
