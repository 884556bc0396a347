// The main window's frame: widget tree, pills, docking, collapsing, pinning, the calibrator,
// the preview and the shutdown.
#include "app/monitors/augment_monitor.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "app/widgets/window_chrome.h"
#include "app/widgets/window_fixture.h"
#include "augment_recognition/recognizer.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

namespace lanzhou::testing {
namespace {

class Frame : public WindowTest {};

TEST_F(Frame, BuildsTheTopBarWithItsPillsAndButtons) {
    auto& window = make_window();
    EXPECT_EQ(window.windowTitle(), "岚舟助手");
    // The expanded size; its height of 108 is also what the docking tests use.
    EXPECT_EQ(window.size(), QSize(612, 108));
    const auto flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool) && flags.testFlag(Qt::FramelessWindowHint) &&
                flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    // Built without monitors and with recognition off.
    EXPECT_EQ(window.phase_pill()->text(), "LCU 已停用（调试）");
    EXPECT_EQ(window.phase_pill()->property("pillState"), "warn");
    EXPECT_EQ(window.ocr_pill()->text(), "OCR 已关闭");
    EXPECT_EQ(window.ocr_pill()->toolTip(), "使用手动补录");
    EXPECT_EQ(window.ocr_pill()->property("pillState"), "warn");
    EXPECT_EQ(window.collapse_button()->toolTip(), "收起到屏幕左侧");
    EXPECT_EQ(window.close_button()->toolTip(), "关闭");
    EXPECT_EQ(window.settings_button()->toolTip(), "设置");
    EXPECT_EQ(window.pin_button()->toolTip(), "已锁定置顶 · 点击取消");
    EXPECT_EQ(window.open_button()->text(), "岚\n舟");

    using app::RecognitionStatus;
    using Kind = RecognitionStatus::Kind;
    // Each round starts a game, makes an offer, sets the status and then leaves the game, so that
    // no offer or warning carries over into the next kind.
    for (const Kind kind : {Kind::idle, Kind::offer_posted, Kind::auto_recorded, Kind::scanning, Kind::unavailable,
                            Kind::unconfirmed_pick}) {
        const RecognitionStatus status{kind, "detail", std::nullopt};
        window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
        window.controller().on_offer(offer_cards(current_augments(3)));  // the offer "待确认" is about
        window.controller().on_recognition_status(status);
        // The expected text comes from the status itself, so this checks that the pill shows the
        // label, not how the label is worded.
        EXPECT_EQ(window.ocr_pill()->text(), "OCR " + status.label());
        // The pill knows two states only: a good tone gives "good" and every other tone "warn".
        EXPECT_EQ(window.ocr_pill()->property("pillState"),
                  status.tone() == RecognitionStatus::Tone::good ? "good" : "warn");
        window.controller().on_runtime(core::RuntimeSnapshot{});  // out of the game: a standing warning goes
    }
    window.controller().show_runtime_status(true, "游戏中");
    EXPECT_EQ(window.collapsed_dot()->styleSheet(), "color: #58d3bd;");
}

TEST(Docking, KeepsTheWindowBetweenTheEdgesOfTheAvailableArea) {
    const QRect available(0, 0, 1920, 1040);  // rows 0 to 1039
    // QRect::bottom() is 1039 here, and 1039 - 108 - 20 = 911: a window asked to sit at 1000 is
    // pulled up so that a margin stays below it. The 8 is the gap to the left edge.
    EXPECT_EQ(app::dock_position(available, 1000, 108, false), QPoint(8, 911));
    // Too high is corrected as well: 5 becomes 30, the top of the area plus 30.
    EXPECT_EQ(app::dock_position(available, 5, 108, false), QPoint(8, 30));
    // Collapsed, the strip sits flush with the left edge (0 instead of 8), and a height already
    // within the bounds stays as it is.
    EXPECT_EQ(app::dock_position(available, 500, 120, true), QPoint(0, 500));
    // The area is too low for both bounds: its bottom row is 149, so the lower bound is 149 - 108
    // - 20 = 21, while the upper one is 50 + 30 = 80. The result is 80, which keeps the top of the
    // window reachable. The 108 is 100 + 8.
    EXPECT_EQ(app::dock_position(QRect(100, 50, 800, 100), 90, 108, false), QPoint(108, 80));  // top bound wins
}

TEST_F(Frame, DocksAtTheLeftEdgeOfItsScreen) {
    auto& window = make_window();
    window.show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Starts far too low and away from the edge, so docking has to correct both coordinates.
    window.move(300, available.bottom());
    window.dock_left();
    EXPECT_EQ(window.pos(), app::dock_position(available, available.bottom(), 108, false));
    EXPECT_EQ(window.x(), available.left() + 8);
    QTRY_VERIFY_WITH_TIMEOUT(window.y() >= available.top() + 30, 5000);
}

// Held on the top bar, the left button moves the window with the pointer; other buttons, or a
// move after the release, do not.
TEST_F(Frame, DraggingTheTopBarMovesTheWindow) {
    auto& window = make_window();
    window.show();
    window.move(200, 300);
    auto* bar = window.findChild<app::DragBar*>();
    ASSERT_NE(bar, nullptr);
    const QPoint start = window.pos();
    // The pointer's screen positions, fixed at the press: the window moves under them.
    const QPoint grip = bar->mapToGlobal(QPoint(40, 10));
    // Offsets are measured from the grip on the screen. The local position is worked out anew for
    // each event because the bar moves along with the window. The third argument is the button
    // that caused the event, which is none for a move; the fourth is what is held afterwards,
    // which is none after the release. Delivery is synchronous, so the position can be checked
    // straight away.
    auto send = [&](QEvent::Type type, QPoint offset, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF global = grip + offset;
        const QPointF local = bar->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {30, -20}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start + QPoint(30, -20));
    // Offsets count from the press and not from the previous move: the window ends at start + (75,
    // 40). Adding the two moves up would give (105, 20).
    send(QEvent::MouseMove, {75, 40}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start + QPoint(75, 40)) << "the grip stays under the pointer";
    send(QEvent::MouseButtonRelease, {75, 40}, Qt::LeftButton, Qt::NoButton);
    const QPoint dropped = window.pos();
    // Goes back to the grip with nothing held; had the drag survived the release, the window would
    // jump back to its start.
    send(QEvent::MouseMove, {0, 0}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), dropped);

    // The same gesture with the right button must not begin a drag.
    send(QEvent::MouseButtonPress, {}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, {30, 30}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(window.pos(), dropped);
}

TEST_F(Frame, CollapsingTwiceRestoresSizeAndSession) {
    auto& window = make_window();
    window.show();
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    // The key and the render count are taken once the game is on show. Both must be the same at
    // the end: collapsing hides the slot row but must neither change nor redraw it.
    const auto key = window.slot_row()->render_key();
    const int renders = window.slot_row()->render_count();
    auto* tooltip = window.augment_hover();
    // Used in both rounds, which works because the row is not rendered again and so keeps this
    // tile.
    auto* anchor = tiles().front();
    // show_pending skips the delay of the scheduled tooltip. A failed ASSERT in here leaves only
    // the lambda, not the test.
    const auto show_tooltip = [&] {
        tooltip->schedule_show(QStringLiteral("<b>x</b>"), anchor);
        tooltip->show_pending();
        ASSERT_TRUE(tooltip->isVisible());
    };
    int hidden = 0;
    for (int round = 0; round < 2; ++round) {
        show_tooltip();
        window.collapse_button()->click();
        // Adds 1 when the click hid the tooltip. Two rounds with one collapse and one expansion
        // each make the 4 expected after the loop.
        hidden += !tooltip->isVisible();
        EXPECT_TRUE(window.collapsed());
        EXPECT_EQ(window.size(), QSize(44, 120));
        EXPECT_TRUE(window.collapsed_shell()->isVisible());
        EXPECT_FALSE(window.expanded_shell()->isVisible());
        // Flush with the edge, without the 8 pixels that the expanded window keeps.
        EXPECT_EQ(window.x(), QGuiApplication::primaryScreen()->availableGeometry().left());
        show_tooltip();
        window.open_button()->click();
        hidden += !tooltip->isVisible();
        EXPECT_FALSE(window.collapsed());
        EXPECT_EQ(window.size(), QSize(612, 108));
        EXPECT_TRUE(window.expanded_shell()->isVisible());
    }
    EXPECT_EQ(hidden, 4);
    EXPECT_EQ(window.slot_row()->render_key(), key);
    EXPECT_EQ(window.slot_row()->render_count(), renders);
}

TEST_F(Frame, AnOfferWhileCollapsedLightsTheDotWhileItStands) {
    auto& window = make_window();
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    // The ranking arrives only after the champion's file is loaded, and the cards below take their
    // ids from its first three entries.
    ASSERT_TRUE(settled(window.controller()));
    // Collapsed before the offer comes in, so the dot is the part of the window that has to
    // announce it.
    window.toggle_collapsed();
    std::vector<recognition::RecognizedAugment> cards(3);
    const auto& ranked = window.controller().session().current_ranking.candidates();
    for (int slot = 0; slot < 3; ++slot) {
        cards[slot].slot = slot;
        cards[slot].id = ranked[slot].augment_id;
    }
    window.controller().on_offer(cards);
    EXPECT_EQ(window.collapsed_dot()->styleSheet(), "color: #55e2c8;");
    // The next snapshots (every 1.5 s) keep it while the offer stands.
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion(), {}, {}, true));
    EXPECT_EQ(window.collapsed_dot()->styleSheet(), "color: #55e2c8;");
    window.controller().confirm_offer_slot(0);  // the offer is gone: the connection's colour again
    EXPECT_EQ(window.collapsed_dot()->styleSheet(), "color: #58d3bd;");
    // The third colour, for a lost connection. An offer outranks the connected colour, and that
    // one returns once the offer is gone.
    window.controller().on_runtime(snapshot(core::GamePhase::Unavailable, std::nullopt, {}, {}, false));
    EXPECT_EQ(window.collapsed_dot()->styleSheet(), "color: #e8b84f;");
}

// Reads the colour from the drawn button, so it checks what is painted and not just the stored
// state. The point counts image pixels, which equal widget coordinates at a device pixel ratio of
// 1.
QColor lock_body_colour(app::LockButton* button) {
    return button->grab().toImage().pixelColor(11, 20);  // inside the padlock's body
}

TEST_F(Frame, PinningTwiceRestoresAlwaysOnTop) {
    auto& window = make_window();
    window.show();
    EXPECT_EQ(lock_body_colour(window.pin_button()), QColor("#69dbc6"));
    window.pin_button()->click();
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a top-level window when its flags change, so the window has to be shown again as
    // part of the toggle. Without that, unpinning would make it vanish.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.pin_button()->pinned());
    EXPECT_EQ(window.pin_button()->toolTip(), "未置顶 · 点击锁定");
    EXPECT_EQ(lock_body_colour(window.pin_button()), QColor("#8492a6"));
    window.pin_button()->click();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pin_button()->toolTip(), "已锁定置顶 · 点击取消");
    EXPECT_EQ(lock_body_colour(window.pin_button()), QColor("#69dbc6"));
}

TEST_F(Frame, ModelStatusNamesTheSource) {
    TempDir dir;
    const auto local = dir.write("client/resources/rec/inference.onnx", "model");
    // The mixed-case folder name must still be taken for a RapidOCR installation. The content is a
    // dummy, since the status depends on the file's path and presence.
    const auto rapid = dir.write("Python/Lib/site-packages/RapidOCR_onnxruntime/models/rec.onnx", "model");
    struct Case {
        QString path;
        QString status;
    };
    // An empty path and a path to no file give the same answer. For a file that exists, its folder
    // decides which source is named, and the full path follows on a second line.
    const std::vector<Case> cases{
        {"", "OCR 模型：未配置"},
        {QString::fromStdString((dir.path() / "missing.onnx").string()), "OCR 模型：未配置"},
        {QString::fromStdString(local.string()),
         "OCR 模型：已配置（客户端本地模型）\n" + QString::fromStdString(local.string())},
        {QString::fromStdString(rapid.string()),
         "OCR 模型：已配置（RapidOCR 自动发现）\n" + QString::fromStdString(rapid.string())},
    };
    for (const auto& c : cases) {
        // A window of its own for each case, because the model path is handed over at
        // construction.
        app::MainWindow window(core_, app::WindowOptions{c.path, {}, false, false, false}, log_.seams());
        EXPECT_EQ(window.ocr_model_status(), c.status);
    }
}

TEST_F(Frame, TheInspectorTogglesAndAnEscapePressStopsIt) {
    auto& window = make_window();
    // Connected before the inspector opens, since the target is reported while it opens and a
    // later spy would miss it.
    QSignalSpy reports(window.ocr_overlay(), &app::OcrFrameOverlay::target_changed);
    window.toggle_ocr_inspector();
    ASSERT_TRUE(window.ocr_overlay()->isVisible());
    ASSERT_EQ(reports.size(), 1);
    // Without a game window the inspector falls back to the main screen and says so in the text.
    EXPECT_EQ(reports[0][0].toString(), "主屏幕（未找到游戏窗口） · 1920×1080 · 屏幕坐标 (0, 0)");
    window.toggle_ocr_inspector();
    EXPECT_FALSE(window.ocr_overlay()->isVisible());

    window.toggle_ocr_inspector();
    // No key event is sent to the window. The overlay has to notice the key state by itself, hence
    // the wait instead of an immediate check.
    log_.escape_down = true;  // pressed anywhere on the desktop
    QTRY_VERIFY_WITH_TIMEOUT(!window.ocr_overlay()->isVisible(), 10000);
}

TEST_F(Frame, TheCalibratorStartsDetachedOrSaysWhyNot) {
    auto& window = make_window();
    window.toggle_ocr_inspector();
    ASSERT_TRUE(window.ocr_overlay()->isVisible());
    window.open_ocr_calibrator();
    // log_ records the program and arguments of each start instead of running anything, so the
    // test can inspect them.
    ASSERT_EQ(log_.started.size(), 1u);
    EXPECT_FALSE(window.ocr_overlay()->isVisible());  // its boxes stay out of the calibrator's capture
    // Tests run from the build tree: the tool built beside the program.
    EXPECT_TRUE(log_.started[0].first.endsWith("/lanzhou-calibrate"));
    EXPECT_TRUE(log_.started[0].second.isEmpty());
    EXPECT_TRUE(log_.warnings.empty());

    // A failed attempt is recorded too, as started[1], and the warning must name exactly that
    // program.
    log_.start_succeeds = false;
    window.open_ocr_calibrator();
    ASSERT_EQ(log_.warnings.size(), 1u);
    EXPECT_EQ(log_.warnings[0].first, "无法启动");
    EXPECT_EQ(log_.warnings[0].second, "无法启动坐标校准器：" + log_.started[1].first);
}

TEST_F(Frame, PreviewIsAPngOfTheWindowInNewFolders) {
    auto& window = make_window();
    window.show();
    TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "a" / "b" / "preview.png").string());
    // Neither "a" nor "b" exists yet; saving has to create both.
    window.save_preview(path);
    QImage picture(path);
    // The picture is in device pixels. At a ratio of 1.5, for example, a window of 612×108 gives
    // an image of 918×162.
    EXPECT_EQ(picture.size(), window.size() * window.devicePixelRatio());
    // preview.png is a file by now, so no folder of that name can be made. This makes the write
    // fail without depending on file permissions.
    const QString blocked = QString::fromStdString((dir.path() / "a" / "b" / "preview.png" / "x.png").string());
    try {
        window.save_preview(blocked);
        ADD_FAILURE() << "a path under a file was written";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "无法写入预览图：" + blocked);
    }
}

TEST_F(Frame, ClosingTwiceShutsDownOnceAndClosesTheService) {
    auto& window = make_window();
    window.show();
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));  // fetches the champion's file
    ASSERT_TRUE(settled(window.controller()));
    const std::string file = champion_file(champion());
    // The baseline for the last check. It is read after the controller has settled, so no request
    // still under way can raise it later.
    const int fetched = service_->request_count(file);
    ASSERT_GE(fetched, 1);
    window.toggle_ocr_inspector();
    window.controller().on_offer(offer_cards(current_augments(3)));
    ASSERT_TRUE(window.ocr_overlay()->isVisible());
    // No game window here: the tags are held, not shown over the desktop.
    ASSERT_EQ(window.offer_overlay()->slot_tags().size(), 3u);
    ASSERT_TRUE(window.offer_overlay()->following());

    // The first of three ways to close: this button, the one on the collapsed strip and close()
    // itself. The first shuts everything down, and the other two must find nothing left to do.
    window.close_button()->click();
    EXPECT_TRUE(window.shutdown_started());
    EXPECT_TRUE(window.runtime_stopped());
    EXPECT_FALSE(window.isVisible());
    window.strip_close_button()->click();
    window.close();
    EXPECT_FALSE(window.ocr_overlay()->isVisible());
    EXPECT_FALSE(window.offer_overlay()->isVisible());
    // The tags were held although they were never visible, so being hidden is not enough: shutdown
    // has to drop them too.
    EXPECT_TRUE(window.offer_overlay()->slot_tags().empty());

    // The service was closed: its release cache is empty, so the file is fetched again.
    core_->engine().release().read_release_json("champions/" + std::to_string(champion()) + ".json.gz");
    EXPECT_EQ(service_->request_count(file), fetched + 1);
}

}  // namespace
}  // namespace lanzhou::testing

namespace lanzhou::testing {
namespace {

class Monitors : public WindowTest {
protected:
    // Both monitors on doubles: no League client, and a screen whose capture can hang.
    app::WindowSeams seams_with_monitors(std::shared_ptr<std::atomic<int>> captures, bool hang) {
        // Starts from the recording seams of the fixture and replaces just the League client
        // options and the recognition platform.
        auto seams = log_.seams();
        seams.runtime_options = no_league_client();
        // Begins with the real platform and overrides three factories: the backend, the analyzer
        // and the capture.
        app::AugmentMonitor::Platform platform = app::AugmentMonitor::Platform::real();
        // Reports itself as available without loading a model; otherwise the monitor would show
        // recognition as unavailable instead of waiting for a game.
        platform.make_backend = [](const QString&, const QString&) -> std::shared_ptr<recognition::OcrBackend> {
            struct Ready : recognition::OcrBackend {
                bool available() const override { return true; }
                std::optional<std::string> unavailable_reason() const override { return std::nullopt; }
                recognition::OcrLine recognize_line(const cv::Mat&) override { return {}; }
            };
            return std::make_shared<Ready>();
        };
        platform.make_analyzer = [](std::shared_ptr<recognition::OcrBackend>,
                                    const std::vector<release::AugmentInfo>&) -> app::AugmentMonitor::Analyze {
            return [](const cv::Mat&) { return recognition::RecognitionResult{}; };
        };
        // The counter is captured by value as a shared pointer. A hanging capture outlives the
        // window and the test's loop round, so its thread must own a share of what it touches.
        platform.make_capture = [captures, hang]() -> app::AugmentMonitor::Capture {
            return [captures, hang] {
                // Counted before the sleep, so a value above 0 tells the test that a capture has
                // begun, even one that hangs.
                ++*captures;
                if (hang) std::this_thread::sleep_for(std::chrono::seconds(60));  // a capture that never returns
                return recognition::CapturedFrame{cv::Mat(), recognition::Rect{0, 0, 1920, 1080}};
            };
        };
        seams.recognition = platform;
        return seams;
    }
};

// When the window was hidden, on the clock it is given.
struct HideWatch : QObject {
    explicit HideWatch(const QElapsedTimer& clock) : clock(clock) {}
    bool eventFilter(QObject*, QEvent* event) override {
        // Keeps the first hide only; -1 means that none was seen, which the check for at least 0
        // would catch.
        if (event->type() == QEvent::Hide && hidden_at < 0) hidden_at = clock.elapsed();
        // The event is only watched: returning false passes it on, so the window still handles its
        // own hiding.
        return false;
    }
    // Held by reference, so the clock must outlive the watch; the test declares it first for that
    // reason.
    const QElapsedTimer& clock;
    qint64 hidden_at = -1;
};

TEST_F(Monitors, ShutdownStopsBothMonitorsAndClosesTheService) {
    for (bool hang : {false, true}) {
        SCOPED_TRACE(hang ? "a capture hangs" : "both idle");
        auto captures = std::make_shared<std::atomic<int>>(0);
        // Leaves the remaining options at their defaults, with which both monitors are created, as
        // the two checks below confirm.
        app::MainWindow window(core_, app::WindowOptions{"model.onnx", "config.yml"},
                               seams_with_monitors(captures, hang));
        ASSERT_NE(window.lcu_worker(), nullptr);
        ASSERT_NE(window.ocr_worker(), nullptr);
        // The League client monitor reports the missing client; the screen monitor waits.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.phase_pill()->text() == "LCU 未连接"; }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.ocr_pill()->text() == "OCR 待机"; }, 20000));
        window.controller().on_runtime(
            snapshot(core::GamePhase::InProgress, champion()));  // the screen monitor starts capturing
        // In the hanging round this also ensures that the capture thread is already in its long
        // sleep when the window is closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return *captures > 0; }, 20000));

        // Read anew in each round, because the service is shared by both and its counts add up.
        const int fetched = service_->request_count(champion_file(champion()));
        window.show();
        QElapsedTimer clock;
        HideWatch watch(clock);
        window.installEventFilter(&watch);
        // Started right before closing, so that the times below measure the shutdown alone.
        clock.start();
        window.close();  // as Alt+F4 does, not through the window's own close button
        // Checked without waiting: close() returns only when the shutdown is done, even if a
        // thread had to be given up.
        EXPECT_TRUE(window.runtime_stopped());
        EXPECT_EQ(window.ocr_worker(), nullptr);
        if (hang) {
            // The capture sleeps for 60 seconds, far longer than the shutdown waits. close()
            // therefore blocks for at least 8 seconds, yet the window must have gone within the
            // first one, which means hiding comes before waiting.
            EXPECT_GE(clock.elapsed(), 8000);  // it waited before it gave up on the thread
            EXPECT_GE(watch.hidden_at, 0);
            EXPECT_LT(watch.hidden_at, 1000);  // but not with the window still drawn
        }
        core_->engine().release().read_release_json("champions/" + std::to_string(champion()) + ".json.gz");
        EXPECT_EQ(service_->request_count(champion_file(champion())), fetched + 1);  // the service was closed
        // Closing the window also closed the service of this core, so the next round gets a new
        // one, again without a League client, on the same test server.
        core_ = std::make_shared<core::VelmoClientApp>(service_->base_url(), 5.0, no_league_client());
    }
}

}  // namespace
}  // namespace lanzhou::testing
