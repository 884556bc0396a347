// The settings dialog behind the gear button: its texts, the one dialog reused, the inspector
// it controls (button, Escape, the overlay's own Escape), the model status and the calibrator.
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/settings_dialog.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "app/widgets/window_chrome.h"
#include "app/widgets/window_fixture.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace lanzhou::testing {
namespace {

// Drives the settings dialog through a main window from the fixture, mostly by clicking its real
// buttons and reading back the labels. Most tests start from opened(), while the model status test
// builds its own windows because the model path is fixed when a window is constructed. The
// overlay's visibility, the target label and the inspector button's text must change together, so
// the tests check them side by side. Program starts and warnings are read back from log_, which
// also lets a test replace what starting a program does.
const QString STOPPED = "已停止显示 OCR 框";
const QString SHOW = "在屏幕上显示 OCR 框";
const QString STOP = "停止显示 OCR 框";

class Settings : public WindowTest {
protected:
    // Keeps an existing window, so a second call within a test clicks the same gear button again
    // and exercises reopening rather than a fresh start. The dialog is a child of that window, so
    // the reference lives no longer than the window does.
    app::SettingsDialog& opened() {
        auto& window = window_ ? *window_ : make_window();
        window.settings_button()->click();
        EXPECT_NE(window.settings_dialog(), nullptr);
        return *window.settings_dialog();
    }
};

TEST_F(Settings, ShowsTheInspectorControlsTheModelAndTheCalibratorInOrder) {
    auto& dialog = opened();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), "设置");
    // Modeless, so the main window still takes input while the dialog is open.
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.minimumWidth(), 430);
    EXPECT_EQ(dialog.parentWidget(), window_.get());
    auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(layout->spacing(), 10);
    // Fatal on purpose: itemAt() returns null past the end, and the two lambdas below dereference
    // what it returns for places 0 to 6.
    ASSERT_EQ(layout->count(), 7);
    // The cast gives null when another kind of widget sits at that place; the assertions on
    // label() and button() catch this before any text is read.
    const auto label = [&](int i) { return qobject_cast<QLabel*>(layout->itemAt(i)->widget()); };
    const auto button = [&](int i) { return qobject_cast<QPushButton*>(layout->itemAt(i)->widget()); };

    ASSERT_TRUE(label(0) && label(1) && label(2) && label(3));
    EXPECT_EQ(label(0)->text(), "OCR 框位检验");
    EXPECT_EQ(label(0)->objectName(), "section");
    EXPECT_EQ(label(1)->text(),
              "开启后会把半透明框直接叠在当前 OCR 采集目标的真实屏幕位置。\n"
              "绿色是真正送入 OCR 的标题框；蓝色是卡片门控；金色是刷新按钮验证框。\n"
              "检验期间可在任意窗口直接按 Esc 取消；若位置不准，可打开校准器拖拽重画。");
    EXPECT_TRUE(label(1)->property("muted").toBool());
    EXPECT_TRUE(label(1)->wordWrap());
    // Compares pointers, not texts: the accessor the other tests read must be the very label laid
    // out here.
    EXPECT_EQ(label(2), dialog.target_status());
    EXPECT_EQ(label(2)->text(), "尚未开启");
    EXPECT_EQ(label(3), dialog.model_status());
    EXPECT_EQ(label(3)->text(), "OCR 模型：未配置");
    for (int i : {2, 3}) {
        EXPECT_TRUE(label(i)->property("pill").toBool());
        EXPECT_TRUE(label(i)->wordWrap());
    }
    ASSERT_TRUE(button(4) && button(5) && button(6));
    EXPECT_EQ(button(4)->text(), SHOW);
    EXPECT_EQ(button(5)->text(), "打开可拖拽坐标校准器");
    EXPECT_EQ(button(6)->text(), "完成");

    button(6)->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Settings, OpeningAgainShowsTheSameDialogWithTheLastReportedTarget) {
    auto& dialog = opened();
    dialog.inspector_button()->click();
    ASSERT_TRUE(window_->ocr_overlay()->isVisible());
    EXPECT_EQ(dialog.inspector_button()->text(), STOP);
    // With no game window found, the status falls back to the main screen and gives its size and
    // origin.
    EXPECT_EQ(dialog.target_status()->text(), "主屏幕（未找到游戏窗口） · 1920×1080 · 屏幕坐标 (0, 0)");
    // Emitted by hand to put a distinctive text in the label; finding it after reopening proves
    // that the last report is kept and not reset to the initial text.
    emit window_->ocr_overlay()->target_changed("无法获取 OCR 区域：RuntimeError");
    dialog.done_button()->click();
    ASSERT_FALSE(dialog.isVisible());

    auto& again = opened();
    EXPECT_EQ(&again, &dialog);
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(again.target_status()->text(), "无法获取 OCR 区域：RuntimeError");
    EXPECT_EQ(again.inspector_button()->text(), STOP);
    EXPECT_EQ(window_->findChildren<app::SettingsDialog*>().size(), 1);
}

TEST_F(Settings, EscapeStopsTheInspectorFirstAndClosesTheDialogSecond) {
    auto& dialog = opened();
    dialog.inspector_button()->click();
    ASSERT_TRUE(window_->ocr_overlay()->isVisible());

    // QDialog closes on Escape by default, so while the inspector runs the dialog has to use up
    // the key itself.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(window_->ocr_overlay()->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.target_status()->text(), STOPPED);
    EXPECT_EQ(dialog.inspector_button()->text(), SHOW);

    // The key still held: its repeats change nothing.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    // The last constructor argument marks the press as an auto-repeat. If repeats counted as
    // presses, holding Escape slightly too long would stop the inspector and then close the dialog
    // as well.
    QApplication::sendEvent(&dialog, &repeat);
    EXPECT_TRUE(dialog.isVisible());

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Settings, EveryWayOfStoppingTheInspectorSaysSo) {
    auto& dialog = opened();
    struct Way {
        const char* name;
        std::function<void()> stop;
    };
    const std::vector<Way> ways{
        {"the dialog's button", [&] { dialog.inspector_button()->click(); }},
        {"the overlay's own Escape",
         [&] {
             // No key event is sent to any widget here. The overlay has to notice by itself that
             // the key is reported down, hence the wait.
             log_.escape_down = true;  // pressed in another window
             QTRY_VERIFY_WITH_TIMEOUT(!window_->ocr_overlay()->isVisible(), 10000);
             // Released before the next way runs, since a key still reported down could stop the
             // inspector as soon as it is shown again.
             log_.escape_down = false;
         }},
        {"the window's toggle", [&] { window_->toggle_ocr_inspector(); }},
    };
    // All ways share one dialog, so each round also relies on the previous one having left the
    // inspector off: the first click must turn it on.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        dialog.inspector_button()->click();
        ASSERT_TRUE(window_->ocr_overlay()->isVisible());
        ASSERT_EQ(dialog.inspector_button()->text(), STOP);
        emit window_->ocr_overlay()->target_changed("游戏窗口");  // a target reported meanwhile
        ASSERT_EQ(dialog.target_status()->text(), "游戏窗口");
        way.stop();
        EXPECT_FALSE(window_->ocr_overlay()->isVisible());
        EXPECT_EQ(dialog.target_status()->text(), STOPPED);
        EXPECT_EQ(dialog.inspector_button()->text(), SHOW);
    }
}

TEST_F(Settings, ModelStatusNamesTheSource) {
    TempDir dir;
    struct Case {
        std::string file;  // under the temporary folder; empty: no model
        QString source;    // empty: not configured
    };
    // The three RapidOCR paths differ only in the case of one folder name and must give the same
    // source.
    const std::vector<Case> cases{
        {"", ""},
        {"Python/site-packages/RapidOCR/models/rec.onnx", "RapidOCR 自动发现"},
        {"Python/site-packages/rapidocr/models/rec.onnx", "RapidOCR 自动发现"},
        {"Python/site-packages/RAPIDOCR/models/rec.onnx", "RapidOCR 自动发现"},
        {"client/resources/paddleocr/rec/inference.onnx", "客户端本地模型"},
    };
    for (const auto& c : cases) {
        // The file holds just the word "model", so the expected status cannot depend on loading a
        // real model.
        const QString path = c.file.empty() ? QString() : QString::fromStdString(dir.write(c.file, "model").string());
        app::MainWindow window(core_, app::WindowOptions{path, {}, false, false, false}, log_.seams());
        window.open_settings();
        const QString expected =
            c.source.isEmpty() ? QStringLiteral("OCR 模型：未配置") : "OCR 模型：已配置（" + c.source + "）\n" + path;
        EXPECT_EQ(window.settings_dialog()->model_status()->text(), expected) << c.file;
    }
}

TEST_F(Settings, TheCalibratorButtonStartsADetachedProgramOrWarns) {
    TempDir dir;
    const QString marker = QString::fromStdString((dir.path() / "calibrator-ran").string());
    // The program the window asks for replaced by a script that leaves a mark.
    log_.start_with = [&](const QString&, const QStringList& arguments) {
        // After -c, sh takes the word following the script as $0, here "calibrator", so "$@"
        // expands to the program's own arguments alone.
        return QProcess::startDetached("/bin/sh",
                                       QStringList{"-c", "echo \"$@\" > '" + marker + "'", "calibrator"} + arguments);
    };
    auto& dialog = opened();
    // Turned on first so that the checks after the calibrator click have a visible overlay to see
    // hidden.
    dialog.inspector_button()->click();
    dialog.calibrator_button()->click();
    EXPECT_FALSE(window_->ocr_overlay()->isVisible());  // its boxes stay out of the calibrator's capture
    EXPECT_EQ(dialog.target_status()->text(), STOPPED);
    ASSERT_EQ(log_.started.size(), 1u);
    EXPECT_TRUE(log_.started[0].first.endsWith("/lanzhou-calibrate"));
    // A detached process leaves nothing to wait on, so the marker file is polled until the script
    // has written it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    EXPECT_TRUE(log_.warnings.empty());
    EXPECT_TRUE(dialog.isVisible());

    // startDetached() returns false for a program that does not exist, which is the failure the
    // window must report.
    log_.start_with = [&](const QString&, const QStringList& arguments) {
        return QProcess::startDetached(QString::fromStdString((dir.path() / "no-such-program").string()), arguments);
    };
    dialog.calibrator_button()->click();
    ASSERT_EQ(log_.warnings.size(), 1u);
    EXPECT_EQ(log_.warnings[0].first, "无法启动");
    // started[1] is the second request. The message names the program the window asked for, not
    // the missing path the replacement tried.
    EXPECT_EQ(log_.warnings[0].second, "无法启动坐标校准器：" + log_.started[1].first);
}

TEST_F(Settings, ShutdownClosesTheDialogAndHidesThePanels) {
    auto& dialog = opened();
    auto& window = *window_;
    window.controller().on_runtime(snapshot(core::GamePhase::InProgress, champion()));
    window.hero_hover()->show_for(champion(), QPoint(100, 100));
    window.augment_hover()->schedule_show("<b>x</b>", tiles().front());
    // Skips the show delay, so the panel is already up when the window is closed.
    window.augment_hover()->show_pending();
    ASSERT_TRUE(window.hero_hover()->isVisible() && window.augment_hover()->isVisible());
    window.close_button()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(window.hero_hover()->isVisible());
    EXPECT_FALSE(window.augment_hover()->isVisible());
}

}  // namespace
}  // namespace lanzhou::testing
