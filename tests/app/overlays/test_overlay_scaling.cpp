// At 150 % display scaling (QT_SCALE_FACTOR=1.5, set by the test) the overlays still cover exactly
// the target's physical pixels, and the inspector's boxes lie on the pixels recognition crops.
#include "app/overlays/overlay_geometry.h"
#include "app/overlays/overlays.h"
#include "overlay_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using namespace lanzhou::app;
using lanzhou::recognition::Rect;
using lanzhou::testing::looks_like;
using lanzhou::testing::painted;
using lanzhou::testing::ScriptedSystem;

// Centres of the runs of `colour` along a row or a column of device pixels, in continuous
// coordinates (a run over pixels a..b has its centre at (a + b + 1) / 2).
std::vector<double> run_centres(const QImage& image, bool along_row, int fixed, const QColor& colour) {
    std::vector<double> centres;
    const int length = along_row ? image.width() : image.height();
    int start = -1;  // where the current run began; -1 outside a run
    for (int i = 0; i <= length; ++i) {
        const bool inside = i < length && looks_like(along_row ? image.pixel(i, fixed) : image.pixel(fixed, i), colour);
        if (inside && start < 0) start = i;
        if (!inside && start >= 0) {
            centres.push_back((start + i) / 2.0);
            start = -1;
        }
    }
    return centres;
}

// Run centres along each row from `first` to `last`: a dashed outline shows on some of them.
std::vector<double> row_run_centres(const QImage& image, int first, int last, const QColor& colour) {
    std::vector<double> centres;
    for (int y = first; y <= last; ++y) {
        const auto row = run_centres(image, true, y, colour);
        centres.insert(centres.end(), row.begin(), row.end());
    }
    return centres;
}

// The distance from `edge` to the nearest run centre.
double miss(const std::vector<double>& centres, double edge) {
    double best = 1e9;
    for (double centre : centres) best = std::min(best, std::abs(centre - edge));
    return best;
}

class ScaledOverlays : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("QT_SCALE_FACTOR", "1.5");  // before the application reads it
        lanzhou::testing::overlay_app();
    }
    void SetUp() override {
        ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 1.5)
            << "QT_SCALE_FACTOR=1.5 must be set before the application starts";
        system.target = {{300, 150, 1920, 1080}, true};
    }
    ScriptedSystem system;
    const lanzhou::recognition::CardLayout layout = lanzhou::recognition::create_card_layout(1920, 1080);
};

TEST_F(ScaledOverlays, BothCoverExactlyTheTargetsPhysicalPixels) {
    OcrFrameOverlay inspector(system.platform());
    inspector.start();
    OfferOverlay offer(system.platform());
    offer.show_offer(OfferSlotTags{{{QStringLiteral("T1"), true}, {}, {}}});
    for (QWidget* window : std::initializer_list<QWidget*>{&inspector, &offer}) {
        EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), 1.5);
        const QRect logical = window->geometry();
        EXPECT_EQ(QRect(logical.topLeft() * 1.5, logical.size() * 1.5), QRect(300, 150, 1920, 1080));
        EXPECT_EQ(painted(*window).size(), QSize(1920, 1080));
    }
}

TEST_F(ScaledOverlays, TitleBoxesLieOnThePixelsRecognitionCrops) {
    OcrFrameOverlay inspector(system.platform());
    inspector.start();
    const QImage image = painted(inspector);
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    for (const Rect& title : layout.title_rects) {
        SCOPED_TRACE(title.left);
        const auto across = run_centres(image, true, title.top + title.height / 2, TITLE_COLOUR);
        EXPECT_LE(miss(across, title.left), 1.5);
        EXPECT_LE(miss(across, title.right()), 1.5);
        // A column clear of the label above the box.
        const auto down = run_centres(image, false, title.right() - 20, TITLE_COLOUR);
        EXPECT_LE(miss(down, title.top), 1.5);
        EXPECT_LE(miss(down, title.bottom()), 1.5);
    }
    // The cards' and reroll buttons' outlines too, where no label lies over them.
    for (const Rect& card : layout.card_rects) {
        const int row = card.top + card.height * 3 / 4;
        const auto across = row_run_centres(image, row - 10, row + 10, CARD_COLOUR);
        EXPECT_LE(miss(across, card.left), 2.0);
        EXPECT_LE(miss(across, card.right()), 2.0);
    }
    for (const Rect& reroll : layout.reroll_rects) {
        const auto across = row_run_centres(image, reroll.top + 4, reroll.bottom() - 4, REROLL_COLOUR);
        EXPECT_LE(miss(across, reroll.left), 2.0);
        EXPECT_LE(miss(across, reroll.right()), 2.0);
    }
}

TEST_F(ScaledOverlays, OfferTagsStandCentredOverTheCards) {
    OfferOverlay offer(system.platform());
    offer.show_offer(OfferSlotTags{
        {{QStringLiteral("T2"), false}, {QStringLiteral("T1 推荐"), true}, {QStringLiteral("T3"), false}}});
    const QImage image = painted(offer);
    for (const Rect& card : layout.card_rects) {
        SCOPED_TRACE(card.left);
        // The painted columns and rows of the band above the card, in device pixels.
        int left = image.width(), right = -1, bottom = -1;
        for (int y = 0; y < card.top; ++y)
            for (int x = card.left; x < card.right(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left);
        EXPECT_LE(std::abs((left + right + 1) / 2.0 - (card.left + card.width / 2.0)), 1.5);
        // 8 logical pixels (12 device pixels) above the card, give or take the outline.
        EXPECT_LE(std::abs((bottom + 1) - (card.top - 12)), 2);
    }
}

}  // namespace
