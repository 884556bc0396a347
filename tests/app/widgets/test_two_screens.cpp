// Hover panels with two monitors (the offscreen platform given a primary screen of 1920×1080 and
// a second one of 1280×1024 to its right): a panel under a window docked at the bottom of the
// second monitor stays on that monitor, though its position lies on no screen.
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/smooth_tooltip_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

namespace lanzhou::app {
namespace {

QApplication& two_screen_app() {
    static int argc = 1;
    static char name[] = "test_two_screens";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

class TwoScreens : public ::testing::Test {
protected:
    void SetUp() override {
        const auto screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "QT_QPA_PLATFORM should name two_screens.json";
        primary = QGuiApplication::primaryScreen();
        second = screens[0] == primary ? screens[1] : screens[0];
        ASSERT_EQ(second->geometry(), QRect(1920, 0, 1280, 1024));
        // An anchor at the bottom of the second monitor: the point below it is on no screen
        // (the primary one is taller, but ends at x = 1920).
        anchor.setWindowFlags(Qt::FramelessWindowHint);
        anchor.setGeometry(3000, 1000, 40, 24);
        anchor.show();
        QTest::qWait(10);
    }

    QApplication& application = two_screen_app();  // before any widget
    QScreen* primary = nullptr;
    QScreen* second = nullptr;
    QWidget anchor;
};

TEST_F(TwoScreens, APositionOnNoScreenTakesTheAnchorsScreen) {
    ASSERT_EQ(anchor.screen(), second);
    EXPECT_EQ(hover_panel_screen({100, 100}, second), primary);
    EXPECT_EQ(hover_panel_screen({3000, 1032}, second), second);
    EXPECT_EQ(hover_panel_screen({3000, 1032}, nullptr), primary);
}

TEST_F(TwoScreens, BothPanelsStayOnTheAnchorsMonitor) {
    SmoothTooltipPanel tooltip;
    tooltip.schedule_show(QStringLiteral("<b>测试</b>"), &anchor);
    tooltip.show_pending();
    EXPECT_TRUE(second->geometry().contains(tooltip.geometry())) << tooltip.x() << "," << tooltip.y();

    HeroHoverSource source;
    source.metadata = [](long long) { return HeroMetadata{}; };
    source.recommendations = [](long long) { return HoverRecommendations{}; };
    HeroHoverPanel hero(source);
    hero.schedule_show(7, &anchor);
    ASSERT_TRUE(hero.pending());
    hero.show_for(7, hero.pending()->position, hero.pending()->anchor_screen);
    hero.fit_and_place();
    EXPECT_TRUE(second->geometry().contains(hero.geometry())) << hero.x() << "," << hero.y();
}

}  // namespace
}  // namespace lanzhou::app
