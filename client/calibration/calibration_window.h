#pragma once
// The calibration tool's window: help text, toolbar (capture, open, region selector, clear,
// defaults, save), the canvas and a status line.
//
//     CalibrationWindow window(CalibrationSeams::real(), QStringLiteral("shot.png"));
//     window.show();  // loads the screenshot (or captures the game) once the event loop runs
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

struct CalibrationSeams {
    using Box = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    Box warn, critical, inform;
    // The chosen screenshot file, or empty.
    std::function<QString(QWidget* parent)> choose_screenshot;
    std::function<recognition::CaptureTarget()> target_rect;
    std::function<recognition::CapturedFrame()> capture_with_rect;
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
    void save_profile();

    CalibrationCanvas* canvas = nullptr;
    QComboBox* region_selector = nullptr;
    QLabel* status_label = nullptr;

private:
    void apply_pixmap(const QImage& image, const QString& source);
    void on_region_changed(Kind kind, int slot);

    CalibrationSeams seams_;
};

}  // namespace lanzhou::calibration
