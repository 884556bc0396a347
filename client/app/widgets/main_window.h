#pragma once
// The assistant's main window: a small frameless, always-on-top strip docked at the left edge
// of the screen. It holds the session controller, the image repository and the two monitors,
// and shows the session in its top bar (phase and recognition pills) and its slot row.
//
//     MainWindow window(core, {.ocr_model = model, .ocr_config = config});  // starts the monitors
//     window.show();  // docks itself once the loop runs
//
// The monitors feed the controller through queued signals; the slot row, the game-window
// overlays and the pills follow the controller's signals. The hover panels, the overlays and
// the settings dialog are the window's own; the panels are parentless top-level windows that it
// deletes itself.
//
// Threads: interface thread only. No exception leaves a handler.

#include "app/session/session_controller.h"
#include "app/widgets/window_seams.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace lanzhou::app {

class AugmentMonitor;
class HeroHoverPanel;
class ImageRepository;
class LcuMonitor;
class LockButton;
class OcrFrameOverlay;
class OfferOverlay;
class SettingsButton;
class SettingsDialog;
class SlotRow;
class SmoothTooltipPanel;

// Where the window docks: `margin` from the left edge of the available area, its current y
// kept between 30 px below the top and 20 px above the bottom (the top bound wins).
QPoint dock_position(const QRect& available, int current_y, int window_height, bool collapsed);

// What the window runs besides itself.
struct WindowOptions {
    QString ocr_model;                 // the OCR model file
    QString ocr_config;                // its dictionary (inference.yml)
    bool follow_league_client = true;  // off: the phase pill says the monitor is off
    bool follow_screen = true;         // off: the recognition pill says it is off
    bool start_monitors = true;        // off: neither monitor starts (tests, the smoke test)
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int EXPANDED_WIDTH = 612;
    static constexpr int BASE_HEIGHT = 108;
    static constexpr int COLLAPSED_WIDTH = 44;
    static constexpr int COLLAPSED_HEIGHT = 120;

    MainWindow(std::shared_ptr<core::VelmoClientApp> core, WindowOptions options = {},
               WindowSeams seams = WindowSeams::real());
    ~MainWindow() override;

    SessionController& controller() const { return *controller_; }

    // Hides the window, stops the monitors and ends the application.
    void request_exit();
    // Writes a PNG picture of the window; throws std::runtime_error("无法写入预览图：" + path).
    void save_preview(const QString& path);
    // The settings dialog's model line.
    QString ocr_model_status() const;

    void open_settings();
    void toggle_ocr_inspector();
    void stop_ocr_inspector();
    // Starts the layout calibrator as a program of its own (or warns that it cannot).
    void open_ocr_calibrator();
    void toggle_collapsed();
    void dock_left();

    ImageRepository* images() const { return images_; }
    LcuMonitor* lcu_worker() const { return lcu_worker_; }
    AugmentMonitor* ocr_worker() const { return ocr_worker_; }
    bool collapsed() const { return collapsed_; }
    bool shutdown_started() const { return shutdown_started_; }
    bool runtime_stopped() const { return runtime_stopped_; }

    // The window's parts.
    SlotRow* slot_row() const { return slot_row_; }
    OcrFrameOverlay* ocr_overlay() const { return ocr_overlay_; }
    OfferOverlay* offer_overlay() const { return offer_overlay_; }
    HeroHoverPanel* hero_hover() const { return hero_hover_; }
    SmoothTooltipPanel* augment_hover() const { return augment_hover_; }
    SettingsDialog* settings_dialog() const { return settings_dialog_; }  // null until first opened
    QLabel* phase_pill() const { return phase_pill_; }
    QLabel* ocr_pill() const { return ocr_pill_; }
    QLabel* collapsed_dot() const { return collapsed_dot_; }
    LockButton* pin_button() const { return pin_button_; }
    SettingsButton* settings_button() const { return settings_button_; }
    QPushButton* collapse_button() const { return collapse_button_; }
    QPushButton* close_button() const { return close_button_; }
    QPushButton* open_button() const { return open_button_; }
    QPushButton* strip_close_button() const { return strip_close_button_; }
    QFrame* expanded_shell() const { return expanded_shell_; }
    QFrame* collapsed_shell() const { return collapsed_shell_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_widgets();
    void start_workers(const WindowOptions& options);
    void show_runtime_status(const PillStatus& status);
    void show_recognition_status(const PillStatus& status);
    void show_offer(bool visible, const OfferSlotTags& tags);
    void show_collapsed_dot();
    void toggle_pin();
    void shutdown_runtime();

    std::shared_ptr<core::VelmoClientApp> core_;
    QString ocr_model_path_;
    WindowSeams seams_;
    SessionController* controller_ = nullptr;
    ImageRepository* images_ = nullptr;
    LcuMonitor* lcu_worker_ = nullptr;
    AugmentMonitor* ocr_worker_ = nullptr;
    bool collapsed_ = false;
    bool shutdown_started_ = false;
    bool runtime_stopped_ = false;

    SlotRow* slot_row_ = nullptr;
    OcrFrameOverlay* ocr_overlay_ = nullptr;  // the OCR inspector
    OfferOverlay* offer_overlay_ = nullptr;
    HeroHoverPanel* hero_hover_ = nullptr;         // owned; no parent
    SmoothTooltipPanel* augment_hover_ = nullptr;  // owned; no parent
    SettingsDialog* settings_dialog_ = nullptr;    // created on first use, a child
    QLabel* phase_pill_ = nullptr;
    QLabel* ocr_pill_ = nullptr;
    QLabel* collapsed_dot_ = nullptr;
    LockButton* pin_button_ = nullptr;
    SettingsButton* settings_button_ = nullptr;
    QPushButton* collapse_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* strip_close_button_ = nullptr;
    QFrame* expanded_shell_ = nullptr;
    QFrame* collapsed_shell_ = nullptr;
};

}  // namespace lanzhou::app
