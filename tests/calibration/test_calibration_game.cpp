// The calibration tool against the game on the test display: a game whose layout moved is not
// read with the built-in regions; once the tool, driven like a user, captured the game window,
// redrew the regions and saved, the same recognizer reads the same frame at its next analysis.
// Also the tool as a process, alone and through the assistant's --calibrate-ocr.
#include "augment_recognition/recognizer.h"
#include "calibration/calibration_window.h"
#include "common/app_paths.h"
#include "support/augment_screen.h"
#include "support/run_command.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/x11_game_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace lanzhou::calibration {
namespace {

using recognition::Rect;
constexpr int SHIFT = 40;
const Rect GAME_AREA{200, 100, 1600, 900};

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_calibration_game";
    static char* argv[] = {name, nullptr};
    // On the display: the tool's window stands in front of what it captures.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// How many pixels of `image` differ from `expected` by more than a rounding step.
int pixels_unlike(const QImage& image, const cv::Mat& expected) {
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    if (bgr.width() != expected.cols || bgr.height() != expected.rows) return -1;
    const cv::Mat seen(bgr.height(), bgr.width(), CV_8UC3, const_cast<uchar*>(bgr.constBits()),
                       static_cast<std::size_t>(bgr.bytesPerLine()));
    cv::Mat difference;
    cv::absdiff(seen, expected, difference);
    cv::Mat gray;
    cv::cvtColor(difference, gray, cv::COLOR_BGR2GRAY);
    return cv::countNonZero(gray > 2);
}

// The augment screen with everything moved SHIFT pixels right and down.
cv::Mat shifted_augment_screen(const std::array<testing::SampleAugment, 3>& cards) {
    testing::AugmentScreenPlan plan;
    plan.width = GAME_AREA.width;
    plan.height = GAME_AREA.height;
    plan.cards = cards;
    plan.seed = 21;
    const cv::Mat screen = testing::render_augment_screen(plan);
    cv::Mat shifted(screen.size(), screen.type(), cv::Scalar(0, 0, 0));
    screen(cv::Rect(0, 0, screen.cols - SHIFT, screen.rows - SHIFT))
        .copyTo(shifted(cv::Rect(SHIFT, SHIFT, screen.cols - SHIFT, screen.rows - SHIFT)));
    return shifted;
}

std::vector<long long> ids_read(const recognition::RecognitionResult& result) {
    std::vector<long long> ids(3, 0);
    for (const auto& card : result.augments) ids.at(static_cast<std::size_t>(card.slot)) = card.id;
    return ids;
}

TEST(CalibrationGame, RedrawnRegionsAreReadAtTheNextFrameWithoutARestart) {
    if (!std::getenv("DISPLAY")) LANZHOU_SKIP("no X display");
    app();
    testing::TempDir folder;
    const auto profile = folder.path() / "岚舟" / "ocr_layout.json";
    auto backend =
        std::make_shared<recognition::OnnxPaddleOcrBackend>(local_ocr_model_path(), default_ocr_config_path());
    ASSERT_TRUE(backend->available()) << "the OCR model is missing (run the set-up)";
    const recognition::AugmentRecognizer recognizer(
        std::make_shared<recognition::AugmentNameMatcher>(testing::sample_augment_catalogue()), backend, profile);

    const auto cards = testing::pick_offer(21);
    const cv::Mat frame = shifted_augment_screen(cards);
    const std::vector<long long> expected{cards[0].id, cards[1].id, cards[2].id};
    EXPECT_NE(ids_read(recognizer.analyze(frame)), expected) << "the built-in regions miss the moved cards";

    testing::X11GameWindow game("League of Legends (TM) Client", GAME_AREA);
    game.present(frame);

    CalibrationSeams seams = CalibrationSeams::real();
    std::vector<QString> boxes;
    seams.warn = seams.critical = seams.inform = [&](QWidget*, const QString& title, const QString& text) {
        boxes.push_back(title + ": " + text);
    };
    seams.profile_path = profile;
    CalibrationWindow window(std::move(seams));  // captures the game window before it is shown
    ASSERT_FALSE(window.canvas->image().isNull());
    EXPECT_EQ(pixels_unlike(window.canvas->image(), frame), 0);
    window.setGeometry(100, 50, 1380, 880);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.status_label->text().startsWith("League 游戏客户区 · 1600×900 · "))
        << window.status_label->text().toStdString();
    EXPECT_TRUE(window.status_label->text().endsWith(" · 屏幕位置 (200, 100)"));

    // Redraw every region where the moved screen has it: cards, then the first title and
    // reroll, which are copied to the other cards.
    const auto layout =
        recognition::create_card_layout(GAME_AREA.width, GAME_AREA.height, &recognition::DEFAULT_LAYOUT_PROFILE);
    CalibrationCanvas& canvas = *window.canvas;
    auto redraw = [&](int item, const Rect& rect) {
        window.region_selector->setCurrentIndex(item);
        const QPoint from = canvas.image_to_canvas(QPointF(rect.left + SHIFT, rect.top + SHIFT)).toPoint();
        const QPoint to = canvas.image_to_canvas(QPointF(rect.right() + SHIFT, rect.bottom() + SHIFT)).toPoint();
        QTest::mousePress(&canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(&canvas, to);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, to);
    };
    for (int slot = 0; slot < 3; ++slot) redraw(slot, layout.card_rects[static_cast<std::size_t>(slot)]);
    redraw(3, layout.title_rects[0]);
    redraw(6, layout.reroll_rects[0]);
    window.save_profile();
    ASSERT_EQ(boxes, std::vector<QString>{"校准已保存: 主程序会自动使用新坐标，无需按当前截图分辨率重新换算。"});

    if (const char* pictures = std::getenv("LANZHOU_TEST_PICTURES"); pictures && *pictures)
        window.grab().save(QString::fromUtf8(pictures) + "/calibration_window.png");

    EXPECT_EQ(ids_read(recognizer.analyze(frame)), expected);
}

// "截取当前游戏窗口" with the tool's window in front of the game, then with no game window (the
// primary screen): the pictures hold what is under the tool, and the tool comes back.
TEST(CalibrationGame, TheToolLeavesItselfOutOfItsCaptures) {
    if (!std::getenv("DISPLAY")) LANZHOU_SKIP("no X display");
    app();
    testing::TempDir folder;
    testing::AugmentScreenPlan plan;
    plan.width = GAME_AREA.width;
    plan.height = GAME_AREA.height;
    const cv::Mat frame = testing::render_augment_screen(plan);
    auto game = std::make_unique<testing::X11GameWindow>("League of Legends (TM) Client", GAME_AREA);
    game->present(frame);

    CalibrationSeams seams = CalibrationSeams::real();
    std::vector<QString> boxes;
    seams.warn = seams.critical = seams.inform = [&](QWidget*, const QString& title, const QString& text) {
        boxes.push_back(title + ": " + text);
    };
    seams.profile_path = folder.path() / "ocr_layout.json";
    recognition::ScreenCapture screen;
    CalibrationWindow window(std::move(seams));
    window.setGeometry(100, 50, 1380, 880);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const cv::Mat shown = screen.capture_with_rect().frame;
        return shown.size() == frame.size() && cv::norm(shown, frame, cv::NORM_INF) > 0;
    })) << "the tool's window should stand in front of the game";

    window.capture_current();
    EXPECT_EQ(pixels_unlike(window.canvas->image(), frame), 0);
    EXPECT_TRUE(window.status_label->text().startsWith("League 游戏客户区 · 1600×900 · "))
        << window.status_label->text().toStdString();
    EXPECT_TRUE(window.status_label->text().endsWith(" · 屏幕位置 (200, 100)"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), QPoint(100, 50));

    // No game window: the primary screen, here covered by a desktop-sized window of a pattern.
    game.reset();
    cv::Mat desktop(1080, 1920, CV_8UC3);
    cv::randu(desktop, 0, 256);
    testing::X11GameWindow wallpaper("桌面", {0, 0, 1920, 1080});
    wallpaper.present(desktop);
    window.raise();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const cv::Mat shown = screen.capture_with_rect().frame;
        return shown.size() == desktop.size() && cv::norm(shown, desktop, cv::NORM_INF) > 0;
    })) << "the tool's window should stand in front of the desktop";
    window.capture_current();
    EXPECT_EQ(pixels_unlike(window.canvas->image(), desktop), 0);
    EXPECT_TRUE(window.status_label->text().startsWith("主屏幕（未找到游戏窗口） · 1920×1080 · "))
        << window.status_label->text().toStdString();
    EXPECT_TRUE(window.status_label->text().endsWith(" · 屏幕位置 (0, 0)"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
}

// The tool as a process: a readable screenshot (in a folder with a Chinese name) and a missing one.
TEST(CalibrationProcess, SmokeTestSaysWhetherAScreenshotWasLoaded) {
    testing::TempDir folder;
    const auto shot = folder.path() / "截图" / "游戏.png";
    std::filesystem::create_directories(shot.parent_path());
    testing::AugmentScreenPlan plan;
    ASSERT_TRUE(cv::imwrite(shot.string(), testing::render_augment_screen(plan)));
    const std::string tool = std::string(LANZHOU_BIN_DIR) + "/lanzhou-calibrate";

    auto ok =
        testing::run_command(testing::shell_quote(tool) + " " + testing::shell_quote(shot.string()) + " --smoke-test");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "OCR calibration smoke test: OK\n");

    auto failed =
        testing::run_command(testing::shell_quote(tool) + " " +
                             testing::shell_quote((folder.path() / "missing.png").string()) + " --smoke-test");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "OCR calibration smoke test: FAILED (no screenshot)\n");
}

// --help shows the description and the options and exits 0; a wrong option exits 2.
TEST(CalibrationProcess, HelpShowsTheDescriptionAndAWrongOptionIsAUsageError) {
    const std::string tool = testing::shell_quote(std::string(LANZHOU_BIN_DIR) + "/lanzhou-calibrate");
    const auto help = testing::run_command(tool + " --help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("拖拽校准岚舟助手 OCR 区域"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--smoke-test"), std::string::npos) << help.out;
    const auto wrong = testing::run_command(tool + " --no-such-option");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("usage: lanzhou-calibrate"), std::string::npos) << wrong.err;
}

// Through the assistant: the tool captures the screen for its smoke test.
TEST(CalibrationProcess, TheAssistantStartsTheToolForCalibrateOcr) {
    if (!std::getenv("DISPLAY")) LANZHOU_SKIP("no X display to capture");
    const std::string assistant = std::string(LANZHOU_BIN_DIR) + "/lanzhou";
    auto result = testing::run_command(testing::shell_quote(assistant) + " --calibrate-ocr --smoke-test");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "OCR calibration smoke test: OK\n");
}

}  // namespace
}  // namespace lanzhou::calibration
