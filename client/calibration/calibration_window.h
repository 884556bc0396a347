#pragma once
// The calibration tool's window: help text, toolbar (capture, open, region selector, clear,
// defaults, save), the canvas and a status line.
//
//     CalibrationWindow window(CalibrationSeams::real(), QStringLiteral("shot.png"));
//     window.show();  // loads the screenshot once the event loop runs
//
// Without a screenshot it captures the game (or the primary screen) before it is first shown.
// Each capture leaves the tool itself out: the system excludes its window where it can
// (Windows 10 2004 and later), else the window hides, lets a frame pass, and comes back.
//
// Interface thread only. Message boxes, the file dialog, the screen and the saved path come
// from the seams, so that tests answer them without blocking.

#include "augment_recognition/screen_capture.h"
#include "calibration/calibration_canvas.h"

#include <QMainWindow>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;

namespace lanzhou::calibration {

// The answer to closing the tool with drawn regions not saved.
enum class CloseAnswer { Save, Discard, Cancel };

struct CalibrationSeams {
    using Box = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    Box warn, critical, inform;
    // Asked on close while drawn regions are not saved.
    std::function<CloseAnswer(QWidget* parent)> confirm_close;
    // The chosen screenshot file, or empty.
    std::function<QString(QWidget* parent)> choose_screenshot;
    std::function<recognition::CaptureTarget()> target_rect;
    std::function<recognition::CapturedFrame()> capture_with_rect;
    // Asks the system to leave the window out of screen captures; false where it cannot, and
    // the window then steps aside for each capture.
    std::function<bool(QWidget* window)> exclude_from_capture;
    std::filesystem::path profile_path;

    // Message boxes, the file dialog, a ScreenCapture of the window's own, the profile path.
    static CalibrationSeams real();
};

class CalibrationWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CalibrationWindow(CalibrationSeams seams = CalibrationSeams::real(),
                               std::optional<QString> screenshot = std::nullopt);

    void capture_current();
    void open_screenshot();
    void load_screenshot(const QString& path);
    void reset_default();
    // Whether the regions on the canvas differ from those last loaded or saved.
    bool unsaved() const;
    void save_profile();

    // How long a hidden window waits for what it covered to be drawn again before a capture.
    static constexpr int CAPTURE_SETTLE_MS = 200;

    CalibrationCanvas* canvas = nullptr;
    QComboBox* region_selector = nullptr;
    QLabel* status_label = nullptr;

protected:
    // With unsaved regions: asks whether to save (a failed save keeps the window open),
    // discard, or stay.
    void closeEvent(QCloseEvent* event) override;

private:
    void apply_pixmap(const QImage& image, const QString& source);
    recognition::CapturedFrame capture_without_self();
    void on_region_changed(Kind kind, int slot);

    CalibrationSeams seams_;
    Regions saved_regions_;
    bool excluded_from_capture_ = false;
};

}  // namespace lanzhou::calibration
