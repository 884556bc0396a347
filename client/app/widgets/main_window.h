#pragma once
// The assistant's main window: a small frameless, always-on-top strip docked at the left edge
// of the screen. It owns the client data service, the image repository and the League client
// monitor, follows one game session at a time (snapshots, offers, choices, clicks) and shows
// it in one row of square tiles: the selection view (hero and candidate champions) before the
// champion is final, then the game view (hero, six augment rounds, the offer or the items).
//
//     MainWindow window(core, model_path, config_path);  // starts the monitors
//     window.show();                                      // docks itself once the loop runs
//
// Threads: interface thread only. The monitors reach it through queued signals. No exception
// leaves a handler: a failed ranking shows empty results and says why in a tooltip.
//
// The hover panels, the game-window overlays and the settings dialog are the window's own; the
// panels are parentless top-level windows that it deletes itself.

#include "core/client_app.h"
#include "app/session/session.h"
#include "app/session/slot_content.h"
#include "app/widgets/window_seams.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace lanzhou::recognition {
struct RecognizedAugment;
}

namespace lanzhou::app {

class AugmentMonitor;
class HeroHoverPanel;
class ImageRepository;
class ImageTile;
class LcuMonitor;
class LockButton;
class OcrFrameOverlay;
class OfferOverlay;
class SettingsButton;
class SettingsDialog;
class SmoothTooltipPanel;

// The phase pill's text of a gameflow phase (the phase itself when it has no name).
QString phase_pill_text(const std::string& phase);

// Where the window docks: `margin` from the left edge of the available area, its current y
// kept between 30 px below the top and 20 px above the bottom (the top bound wins).
QPoint dock_position(const QRect& available, int current_y, int window_height, bool collapsed);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int EXPANDED_WIDTH = 612;
    static constexpr int BASE_HEIGHT = 108;
    static constexpr int SLOT_SIZE = 56;
    static constexpr int COLLAPSED_WIDTH = 44;
    static constexpr int COLLAPSED_HEIGHT = 120;

    MainWindow(std::shared_ptr<core::VelmoClientApp> core, QString ocr_model, QString ocr_config,
               bool enable_lcu = true, bool enable_ocr = true, bool start_workers = true,
               WindowSeams seams = WindowSeams::real());
    ~MainWindow() override;

    // ---- frame ----
    void request_exit();
    // Writes a PNG picture of the window; throws std::runtime_error("无法写入预览图：" + path).
    void save_preview(const QString& path);
    QString ocr_model_status() const;
    void _set_runtime_status(bool connected, const QString& phase_text);
    void _on_ocr_status(const QString& label, const QString& detail);
    void _open_settings();
    void _toggle_ocr_inspector();
    void _stop_ocr_inspector();
    void _open_ocr_calibrator();
    void _toggle_collapsed();
    void _toggle_pin();
    void _dock_left();
    void _shutdown_runtime();

    // ---- session ----
    void _on_runtime(const core::RuntimeSnapshot& snapshot);
    void _on_ocr_offer(const std::vector<recognition::RecognizedAugment>& cards);
    void _on_ocr_choice(int slot, const std::vector<long long>& offer);
    void _confirm_offer_slot(int slot);
    void _confirm_truncate(int index);
    void _pick_selected_augment();
    void _set_hero(long long champion_id);
    void _record_selected(long long augment_id);
    void _truncate_augments(int index);
    void _clear_offer();
    void reset_session();
    void _refresh_recommendations();
    void _set_offer_visible(bool visible);

    // ---- slot row ----
    void _render_all();
    void _render_slots();
    OfferSlotTags _offer_overlay_tags() const;
    struct HeroMetadata {
        const release::ChampionCandidate* row = nullptr;  // the start-up record's row
        const release::ChampionInfo* champion = nullptr;
    };
    HeroMetadata _hero_metadata(long long champion_id) const;
    struct HoverRecommendations {
        std::vector<release::AugmentCandidate> augments;  // each with its catalogue record
        std::vector<release::ItemInfo> items;
    };
    HoverRecommendations _hover_recommendations(long long champion_id);
    // The recommended items of the current state; a failing service gives none, with the reason.
    RecommendedItems _recommended_items(QString* problem = nullptr);

    // ---- state other code reads ----
    core::VelmoClientApp& core() const { return *core_; }
    const core::BootstrapRecord& bootstrap() const { return *bootstrap_; }
    const ChampionRows& champion_rows() const { return champion_rows_; }
    ImageRepository* images() const { return images_; }
    LcuMonitor* lcu_worker() const { return lcu_worker_; }
    AugmentMonitor* ocr_worker() const { return ocr_worker_; }
    bool collapsed() const { return collapsed_; }
    bool shutdown_started() const { return _shutdown_started; }
    bool runtime_stopped() const { return _runtime_stopped; }
    const QString& ocr_model_path() const { return ocr_model_path_; }
    const QString& ocr_config_path() const { return ocr_config_path_; }
    // How often the slot row was rebuilt (a skipped render does not count).
    int render_count() const { return render_count_; }

    Session session;
    std::optional<RenderKey> _render_key;
    OcrFrameOverlay* ocr_overlay = nullptr;  // the OCR inspector
    OfferOverlay* offer_overlay = nullptr;
    HeroHoverPanel* hero_hover = nullptr;          // owned; no parent
    SmoothTooltipPanel* augment_hover = nullptr;  // owned; no parent
    SettingsDialog* settings_dialog = nullptr;    // created on first use, a child

    QLabel* phase_pill = nullptr;
    QLabel* ocr_pill = nullptr;
    QLabel* collapsed_dot = nullptr;
    LockButton* pin_button = nullptr;
    SettingsButton* settings_button = nullptr;
    QPushButton* collapse_button = nullptr;
    QPushButton* close_button = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* strip_close_button = nullptr;
    QFrame* expanded_shell = nullptr;
    QFrame* collapsed_shell = nullptr;
    QHBoxLayout* slot_layout = nullptr;

signals:
    // The session was reset (a new champion select, or an idle phase after a game).
    void session_reset();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_widgets();
    void _start_workers(bool enable_lcu, bool enable_ocr, bool start_workers);
    void _show_ocr_pill();
    QWidget* _separator();
    ImageTile* _tile(const char* role);
    ImageTile* _hero_tile(std::optional<long long> champion_id, bool current);
    void _render_selection_view(const std::vector<long long>& candidates);
    void _render_game_view();
    void _render_augment_slots();
    void _render_offer_slots();
    void _render_item_slots();

    std::shared_ptr<core::VelmoClientApp> core_;
    QString ocr_model_path_;
    QString ocr_config_path_;
    std::shared_ptr<const core::BootstrapRecord> bootstrap_;
    ChampionRows champion_rows_;
    WindowSeams seams_;
    ImageRepository* images_ = nullptr;
    LcuMonitor* lcu_worker_ = nullptr;
    AugmentMonitor* ocr_worker_ = nullptr;
    bool collapsed_ = false;
    bool _shutdown_started = false;
    bool _runtime_stopped = false;
    int render_count_ = 0;

    // The OCR pill: the monitor's last status, and why recommendations are missing (if so).
    QString ocr_label_;
    QString ocr_detail_;
    QString ranking_problem_;
};

}  // namespace lanzhou::app
