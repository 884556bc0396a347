/*
 * The calibration window takes a screenshot from the screen or a file, shows it on the canvas with
 * the stored profile's regions, and saves the regions the user draws. Both sources end in
 * apply_pixmap, which also records saved_regions_, the state that unsaved() compares with when the
 * window closes. The selector tells the canvas which region the next drag sets, and the canvas's
 * region_changed moves the selector on to the next unset one. Dialogs, capture and the profile
 * path are reached through seams_, so they can be replaced.
 */
#include "calibration/calibration_window.h"

#include "augment_recognition/capture_exclusion.h"
#include "common/app_paths.h"
#include "common/qt_paths.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

namespace lanzhou::calibration {

CalibrationSeams CalibrationSeams::real() {
    CalibrationSeams seams;
    seams.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    seams.critical = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::critical(parent, title, text);
    };
    seams.inform = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::information(parent, title, text);
    };
    // Any answer other than Save or Discard counts as Cancel, so dismissing the box keeps the
    // window open.
    seams.confirm_close = [](QWidget* parent) {
        const auto answer = QMessageBox::question(
            parent, QStringLiteral("尚未保存校准"), QStringLiteral("画好的区域还没有保存。关闭前保存吗？"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        return answer == QMessageBox::Save      ? CloseAnswer::Save
               : answer == QMessageBox::Discard ? CloseAnswer::Discard
                                                : CloseAnswer::Cancel;
    };
    seams.choose_screenshot = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("选择游戏截图"), QString(),
                                            QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp);;所有文件 (*)"));
    };
    // Both capture lambdas share this one ScreenCapture, which lives until the last copy of them
    // is gone.
    auto capture = std::make_shared<recognition::ScreenCapture>();
    seams.target_rect = [capture] { return capture->target_rect(); };
    seams.capture_with_rect = [capture] { return capture->capture_with_rect(); };
    seams.exclude_from_capture = [](QWidget* window) {
        // winId() creates the native window if there is none yet, so this works before the window
        // is first shown.
        return recognition::exclude_from_capture(static_cast<std::uintptr_t>(window->winId()));
    };
    seams.profile_path = layout_profile_path();
    return seams;
}

CalibrationWindow::CalibrationWindow(CalibrationSeams seams, std::optional<QString> screenshot)
    : seams_(std::move(seams)) {
    setWindowTitle(QStringLiteral("岚舟助手 · OCR 坐标校准"));
    resize(1380, 880);

    // Widgets made here without a parent are adopted through the layouts, and setCentralWidget
    // hands the whole tree to the window, so nothing is deleted by hand.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* help = new QLabel(QStringLiteral(
        "依次框住三张完整卡片，再框第一张卡的标题文字和刷新按钮；标题/"
        "刷新会按三张卡的相对位置自动复制，也可从下拉框逐个重画。请先关闭主程序的 OCR 检验框，避免彩色线条进入截图。"));
    help->setWordWrap(true);
    layout->addWidget(help);

    canvas = new CalibrationCanvas;
    auto* toolbar = new QHBoxLayout;
    auto* capture_button = new QPushButton(QStringLiteral("截取当前游戏窗口"));
    auto* open_button = new QPushButton(QStringLiteral("打开截图…"));
    region_selector = new QComboBox;
    int widest = 0;
    for (const RegionItem& item : REGION_ITEMS) {
        // Rows must stay in the order of REGION_ITEMS: the selection handler and on_region_changed
        // use the row number as an index into that array.
        region_selector->addItem(QString::fromUtf8(item.label), QVariantList{static_cast<int>(item.kind), item.slot});
        widest = std::max(widest, region_selector->fontMetrics().horizontalAdvance(QString::fromUtf8(item.label)));
    }
    // The style's own estimate cuts the full-width brackets of the longest label.
    region_selector->setMinimumWidth(widest + 48);
    auto* clear_button = new QPushButton(QStringLiteral("清除此框"));
    auto* default_button = new QPushButton(QStringLiteral("恢复 26.14 默认框"));
    auto* save_button = new QPushButton(QStringLiteral("保存校准"));
    toolbar->addWidget(capture_button);
    toolbar->addWidget(open_button);
    toolbar->addSpacing(12);
    toolbar->addWidget(new QLabel(QStringLiteral("当前框：")));
    toolbar->addWidget(region_selector);
    toolbar->addWidget(clear_button);
    toolbar->addWidget(default_button);
    toolbar->addStretch();
    toolbar->addWidget(save_button);
    layout->addLayout(toolbar);
    layout->addWidget(canvas, 1);

    status_label = new QLabel(QStringLiteral("尚未载入截图"));
    status_label->setStyleSheet(QStringLiteral("color:#8fa3b8;"));
    layout->addWidget(status_label);
    setCentralWidget(central);

    connect(capture_button, &QPushButton::clicked, this, [this] { capture_current(); });
    connect(open_button, &QPushButton::clicked, this, [this] { open_screenshot(); });
    connect(clear_button, &QPushButton::clicked, canvas, &CalibrationCanvas::clear_selected);
    connect(default_button, &QPushButton::clicked, this, [this] { reset_default(); });
    connect(save_button, &QPushButton::clicked, this, [this] { save_profile(); });
    connect(region_selector, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when it has no current item, which would be out of range for
        // REGION_ITEMS.
        if (index < 0) return;
        const RegionItem& item = REGION_ITEMS.at(static_cast<std::size_t>(index));
        canvas->set_selected(item.kind, item.slot);
    });
    connect(canvas, &CalibrationCanvas::region_changed, this, &CalibrationWindow::on_region_changed);
    // Row 0 became current when the first item was added, so this sends no signal; the canvas's
    // initial selection, card slot 0, has to match the first row by itself.
    region_selector->setCurrentIndex(0);

    // Set before the first capture, because capture_without_self reads it. An absent seam counts
    // as not excluded, and a visible window is then hidden for each capture.
    excluded_from_capture_ = seams_.exclude_from_capture && seams_.exclude_from_capture(this);
    // The first capture now, before the window is shown: it cannot stand in front of the game.
    if (screenshot) QTimer::singleShot(0, this, [this, path = *screenshot] { load_screenshot(path); });
    else capture_current();
}

// Moves the selector to the next unset region, and thereby the canvas's selection. The search
// starts after the current row, wraps around and checks the current row last; with all nine set,
// the selector stays. With three cards set, drawing title 1 at row 3 also fills titles 2 and 3, so
// the selector jumps to row 6 if the first reroll is unset.
void CalibrationWindow::on_region_changed(Kind kind, int slot) {
    status_label->setText(QStringLiteral("已更新 %1 %2；保存前可继续重画。")
                              .arg(QString::fromUtf8(kind_key(kind)), QString::number(slot + 1)));
    const int current = region_selector->currentIndex();
    const int count = static_cast<int>(REGION_ITEMS.size());
    for (int step = 1; step <= count; ++step) {
        const int index = (current + step) % count;
        const RegionItem& item = REGION_ITEMS.at(static_cast<std::size_t>(index));
        if (!region(canvas->regions(), item.kind, item.slot)) {
            region_selector->setCurrentIndex(index);
            return;
        }
    }
}

void CalibrationWindow::apply_pixmap(const QImage& image, const QString& source) {
    // An unreadable image leaves the previous screenshot and its regions in place.
    if (image.isNull()) {
        seams_.warn(this, QStringLiteral("无法载入"), QStringLiteral("截图文件无法读取。"));
        return;
    }
    canvas->set_pixmap(image);
    // The stored profile is read again for each new screenshot, so regions drawn but not saved are
    // replaced.
    canvas->load_profile(*recognition::load_layout_profile(seams_.profile_path));
    // What was just loaded is the baseline: the window counts as unsaved only once the regions
    // differ from it.
    saved_regions_ = canvas->regions();
    // One arg() for all three: chained, a "%2" in a file name would take the width.
    status_label->setText(QStringLiteral("%1 · %2×%3 · 坐标将归一化保存，不绑定此分辨率")
                              .arg(source, QString::number(image.width()), QString::number(image.height())));
}

// Captures the screen without this window in the picture. If the window is excluded from capture
// or not visible, the capture is immediate; otherwise the window is hidden, given
// CAPTURE_SETTLE_MS to disappear from the screen, and shown again afterwards.
recognition::CapturedFrame CalibrationWindow::capture_without_self() {
    if (excluded_from_capture_ || !isVisible()) return seams_.capture_with_rect();
    const QPoint place = pos();
    hide();
    // Whatever the window covered is drawn again by its owner (or the X server, or the
    // compositor) on the next frame; the event loop runs meanwhile, without user input.
    QEventLoop settle;
    QTimer::singleShot(CAPTURE_SETTLE_MS, &settle, &QEventLoop::quit);
    // User input stays queued during the wait, so a second click cannot start another capture
    // inside this one.
    settle.exec(QEventLoop::ExcludeUserInputEvents);
    // Restoring in a destructor brings the window back even when the capture throws, and only
    // after the frame has been taken.
    struct ShowAgain {
        CalibrationWindow* window;
        QPoint place;
        ~ShowAgain() {
            window->move(place);
            window->show();
            window->raise();
            window->activateWindow();
        }
    } show_again{this, place};
    return seams_.capture_with_rect();
}

void CalibrationWindow::capture_current() {
    try {
        // Asked separately from the capture, and used only to word the source in the status line.
        const bool is_game = seams_.target_rect().is_game;
        const recognition::CapturedFrame captured = capture_without_self();
        const cv::Mat& frame = captured.frame;
        // The inner QImage merely points into the frame's memory, so copy() is needed for the
        // image to outlive the captured frame. The frame's step is passed because rows may be
        // longer than three bytes per pixel.
        const QImage image =
            QImage(frame.data, frame.cols, frame.rows, static_cast<qsizetype>(frame.step), QImage::Format_BGR888)
                .copy();
        apply_pixmap(image, is_game ? QStringLiteral("League 游戏客户区") : QStringLiteral("主屏幕（未找到游戏窗口）"));
        // Adds to the text apply_pixmap has just set, so this has to come after it.
        status_label->setText(status_label->text() +
                              QStringLiteral(" · 屏幕位置 (%1, %2)").arg(captured.rect.left).arg(captured.rect.top));
    } catch (const std::exception& error) {
        // Copied into a QString because the exception is gone by the time the delayed box runs.
        const QString text = QString::fromUtf8(error.what());
        // Before the window is shown the box waits for it, so that it does not stand alone.
        if (isVisible()) seams_.warn(this, QStringLiteral("截图失败"), text);
        else QTimer::singleShot(0, this, [this, text] { seams_.warn(this, QStringLiteral("截图失败"), text); });
    }
}

// An empty path means the user cancelled the dialog, and the current screenshot stays.
void CalibrationWindow::open_screenshot() {
    const QString path = seams_.choose_screenshot(this);
    if (!path.isEmpty()) load_screenshot(path);
}

// A file that cannot be decoded gives a null QImage, which apply_pixmap reports.
void CalibrationWindow::load_screenshot(const QString& path) { apply_pixmap(QImage(path), path); }

// Changes only the canvas. saved_regions_ is left alone, so closing asks about saving if the
// defaults differ from the stored regions.
void CalibrationWindow::reset_default() {
    canvas->load_profile(recognition::DEFAULT_LAYOUT_PROFILE);
    region_selector->setCurrentIndex(0);
    status_label->setText(QStringLiteral("已恢复截图内的 26.14 默认框；点击“保存校准”后才会写入。"));
}

void CalibrationWindow::save_profile() {
    recognition::LayoutProfile regions;
    // Incomplete regions are caught first, with a warning, before anything touches the disk;
    // failures of the write itself are reported separately below.
    try {
        regions = canvas->normalized_regions();
    } catch (const std::exception& error) {
        seams_.warn(this, QStringLiteral("尚未完成"), QString::fromUtf8(error.what()));
        return;
    }
    try {
        save_profile_atomically(seams_.profile_path,
                                profile_document(regions, canvas->image().width(), canvas->image().height()));
    } catch (const std::exception& error) {
        seams_.critical(this, QStringLiteral("保存失败"), QString::fromUtf8(error.what()));
        return;
    }
    // Reached only after a successful save, which closeEvent relies on to tell success from
    // failure.
    saved_regions_ = canvas->regions();
    status_label->setText(QStringLiteral("已保存到 %1；主程序下一帧自动读取。").arg(qt_from_path(seams_.profile_path)));
    seams_.inform(this, QStringLiteral("校准已保存"),
                  QStringLiteral("主程序会自动使用新坐标，无需按当前截图分辨率重新换算。"));
}

// Without a screenshot there is nothing to save. Otherwise the regions are compared with those
// last loaded or saved, so clearing a box counts as a change too.
bool CalibrationWindow::unsaved() const { return !canvas->image().isNull() && canvas->regions() != saved_regions_; }

// save_profile returns no result, so a save is judged by whether unsaved() has become false. After
// a failed save or Cancel the event is ignored and the window stays open with its regions; Discard
// goes on to close.
void CalibrationWindow::closeEvent(QCloseEvent* event) {
    if (unsaved()) {
        switch (seams_.confirm_close(this)) {
        case CloseAnswer::Save:
            save_profile();
            if (unsaved()) {  // the save failed and said why
                event->ignore();
                return;
            }
            break;
        case CloseAnswer::Discard: break;
        case CloseAnswer::Cancel: event->ignore(); return;
        }
    }
    QMainWindow::closeEvent(event);
}

}  // namespace lanzhou::calibration
