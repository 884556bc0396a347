// Explanations over the strip while another window is active (the game, in a real game), on a
// real X display: Qt shows a tooltip only over the active window unless told otherwise. The
// pointer is moved on the display itself, as the player's would be.
#include "app/widgets/hero_hover_panel.h"
#include "support/skip.h"
#include "window_fixture.h"

#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <cstdlib>

namespace lanzhou::testing {
namespace {

class TooltipsOnX11 : public WindowTest {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
        WindowTest::SetUpTestSuite();
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) LANZHOU_SKIP("no X display");
        WindowTest::SetUp();
    }
};

TEST_F(TooltipsOnX11, APillsTooltipShowsWhileAnotherWindowIsActive) {
    auto& window = make_window();
    core::RuntimeSnapshot lost = snapshot(core::GamePhase::Unavailable);
    lost.connected = false;
    lost.reason = "LcuUnavailableError";
    window.controller().on_runtime(lost);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QWidget game;  // stands for the game's window, active
    game.setWindowTitle("League of Legends (TM) Client");
    game.setStyleSheet("background: #20304a;");
    game.setGeometry(600, 200, 800, 500);
    game.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&game));
    game.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&game, 20000));
    ASSERT_FALSE(window.isActiveWindow());

    QLabel* pill = window.phase_pill();
    const QPoint centre = pill->mapToGlobal(pill->rect().center());
    QCursor::setPos(centre - QPoint(3, 0));
    QTest::qWait(50);
    QCursor::setPos(centre);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 20000)) << "no tooltip over the inactive strip";
    EXPECT_EQ(QToolTip::text(), "原因：找不到 League 客户端，或无法连接到它");
    EXPECT_FALSE(window.isActiveWindow());
    EXPECT_TRUE(window.hero_hover()->testAttribute(Qt::WA_AlwaysShowToolTips));  // never active itself

    // LANZHOU_TEST_SHOT names a file for a picture of the display, to look at by hand.
    if (const char* shot = std::getenv("LANZHOU_TEST_SHOT")) {
        QTest::qWait(300);  // the tooltip's fade-in
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shot), "PNG"));
    }
}

}  // namespace
}  // namespace lanzhou::testing
