/*
 * Builds the assistant's window and ties its parts together: the session controller, the two
 * monitor threads, the overlays, the hover panels and the settings dialog. Monitors send their
 * findings to the controller, and the controller's signals update the pills, the collapsed strip's
 * dot and the offer overlay here. The window is either expanded or a narrow strip, and docks to
 * the left edge of its screen. Shutdown runs once, from closing or from destruction, and stops the
 * monitors before the core is closed.
 */
#include "app/widgets/main_window.h"

#include "app/images/image_repository.h"
#include "app/monitors/augment_monitor.h"
#include "app/monitors/lcu_monitor.h"
#include "app/overlays/overlays.h"
#include "app/widgets/app_style.h"
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/settings_dialog.h"
#include "app/widgets/slot_row.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "app/widgets/window_chrome.h"
#include "common/app_paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace lanzhou::app {

namespace {

const QString OCR_PILL_TOOLTIP = QStringLiteral("识别三张候选；最终选择需要点一下确认。");
// These go on the dot as its own style sheet, which takes precedence over the application's label
// colour.
const QString DOT_CONNECTED = QStringLiteral("color: #58d3bd;");
const QString DOT_DISCONNECTED = QStringLiteral("color: #e8b84f;");
const QString DOT_OFFER = QStringLiteral("color: #55e2c8;");

// Like icon_button, this returns a widget without a parent; the layout it is added to supplies
// one.
QLabel* pill(const QString& text) {
    auto* label = new QLabel(text);
    label->setProperty("pill", true);
    return label;
}

QPushButton* icon_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("icon"));
    return button;
}

// Snapshots repeat every 1.5 s: re-applying an unchanged style costs a style-sheet pass.
void set_pill_state(QLabel* pill, const char* state) {
    if (pill->property("pillState").toString() == QLatin1String(state)) return;
    pill->setProperty("pillState", state);
    repolish(pill);
}

void set_own_style(QWidget* widget, const QString& style) {
    if (widget->styleSheet() != style) widget->setStyleSheet(style);
}

// The window's message boxes and picker, asked by the session on the window's behalf.
SessionPrompts prompts_over(QWidget* parent, const WindowSeams& seams) {
    // Each callback keeps its own copy of the seam's function and the raw parent pointer, so the
    // parent must outlive the prompts. A seam that is not set leaves its prompt empty.
    SessionPrompts prompts;
    if (seams.ask)
        prompts.ask = [parent, ask = seams.ask](const QString& title, const QString& text) {
            return ask(parent, title, text);
        };
    if (seams.inform)
        prompts.inform = [parent, inform = seams.inform](const QString& title, const QString& text) {
            inform(parent, title, text);
        };
    if (seams.pick)
        prompts.pick = [parent, pick = seams.pick](const QString& title, std::vector<SessionPrompts::Entry> entries) {
            return pick(parent, title, std::move(entries));
        };
    return prompts;
}

}  // namespace

// Keeps the window's height on the screen where it fits and moves it to the left edge. With an
// available area of y 0 to 1039, a window 200 high at y = 900 goes to min(900, 1039 - 200 - 20) =
// 819.
QPoint dock_position(const QRect& available, int current_y, int window_height, bool collapsed) {
    const int margin = collapsed ? 0 : 8;
    int y = std::min(current_y, available.bottom() - window_height - 20);
    // The upper limit is applied last, so on a screen too low for both limits the top of the
    // window stays reachable.
    y = std::max(y, available.top() + 30);
    return {available.left() + margin, y};
}

MainWindow::MainWindow(std::shared_ptr<core::VelmoClientApp> core, WindowOptions options, WindowSeams seams)
    : core_(std::move(core)), ocr_model_path_(options.ocr_model), seams_(std::move(seams)) {
    // Uses the member seams_, since the parameter has been moved from. The controller comes first
    // because the hover source and the slot row built below hold references to it.
    controller_ = new SessionController(core_, prompts_over(this, seams_), this);
    images_ = new ImageRepository(this);
    // Each overlay with its own screen capture.
    auto overlay_platform = [this] { return seams_.overlays ? *seams_.overlays : OverlayPlatform::real(); };
    ocr_overlay_ = new OcrFrameOverlay(overlay_platform(), this);
    connect(ocr_overlay_, &OcrFrameOverlay::escape_requested, this, [this] { stop_ocr_inspector(); });
    offer_overlay_ = new OfferOverlay(overlay_platform(), this);
    // Neither hover panel has a parent, so the destructor deletes both by hand.
    hero_hover_ = new HeroHoverPanel(HeroHoverSource::of(*controller_, images_));
    augment_hover_ = new SmoothTooltipPanel;

    setWindowTitle(QStringLiteral("岚舟助手"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The area outside the shell's rounded corners is left see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // During a game the game is the active window: the pills' and tiles' explanations must show
    // all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFixedSize(EXPANDED_WIDTH, BASE_HEIGHT);

    build_widgets();
    // Connected after build_widgets, because these slots write to the pills and the dot, and
    // before start_workers, which may report a status at once.
    connect(controller_, &SessionController::runtime_status_changed, this, &MainWindow::show_runtime_status);
    connect(controller_, &SessionController::recognition_status_changed, this, &MainWindow::show_recognition_status);
    connect(controller_, &SessionController::offer_changed, this, &MainWindow::show_offer);
    slot_row_->render();
    start_workers(options);
    // Docking waits for the event loop, so it runs after the constructor has returned.
    QTimer::singleShot(0, this, [this] { dock_left(); });
}

MainWindow::~MainWindow() {
    // Covers a window destroyed without being closed. After a normal close this returns at once.
    shutdown_runtime();
    // The slot row points at the hover panels (an Enter or Leave while the window's children go
    // would reach them): it goes first, then the panels, before the image repository their tiles
    // listen to goes with the window's children.
    delete slot_row_;
    slot_row_ = nullptr;
    delete hero_hover_;
    delete augment_hover_;
}

// Both shells are built once and share the central layout. toggle_collapsed shows one and hides
// the other, so nothing is rebuilt when the window changes shape.
void MainWindow::build_widgets() {
    auto* central = new QWidget;
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(0, 0, 0, 0);
    central_layout->setSpacing(0);

    expanded_shell_ = new QFrame;
    expanded_shell_->setObjectName(QStringLiteral("shell"));
    auto* shell_layout = new QVBoxLayout(expanded_shell_);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(0);

    auto* topbar = new DragBar;
    topbar->setObjectName(QStringLiteral("topbar"));
    topbar->setFixedHeight(34);
    auto* bar = new QHBoxLayout(topbar);
    bar->setContentsMargins(8, 3, 5, 3);
    bar->setSpacing(4);
    auto* brand = new QLabel(QStringLiteral("岚舟助手"));
    brand->setObjectName(QStringLiteral("brand"));
    phase_pill_ = pill(QStringLiteral("LCU 检测中"));
    ocr_pill_ = pill(QStringLiteral("OCR"));
    ocr_pill_->setToolTip(OCR_PILL_TOOLTIP);
    settings_button_ = new SettingsButton;
    pin_button_ = new LockButton;
    collapse_button_ = icon_button(QStringLiteral("—"));
    collapse_button_->setToolTip(QStringLiteral("收起到屏幕左侧"));
    collapse_button_->setFixedSize(28, 28);
    close_button_ = icon_button(QStringLiteral("×"));
    close_button_->setToolTip(QStringLiteral("关闭"));
    close_button_->setFixedSize(28, 28);
    bar->addWidget(brand);
    bar->addWidget(phase_pill_);
    bar->addWidget(ocr_pill_);
    bar->addStretch();
    bar->addWidget(settings_button_);
    bar->addWidget(pin_button_);
    bar->addWidget(collapse_button_);
    bar->addWidget(close_button_);

    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(4, 3, 4, 4);
    content_layout->setSpacing(0);
    // The row keeps using the controller, the repository and both hover panels, so all four must
    // exist by now.
    slot_row_ = new SlotRow(*controller_, images_, hero_hover_, augment_hover_);
    content_layout->addWidget(slot_row_);

    shell_layout->addWidget(topbar);
    // The stretch factor gives the slot row the height left below the fixed 34-pixel top bar.
    shell_layout->addWidget(content, 1);

    collapsed_shell_ = new QFrame;
    collapsed_shell_->setObjectName(QStringLiteral("shell"));
    collapsed_shell_->hide();
    auto* strip = new QVBoxLayout(collapsed_shell_);
    strip->setContentsMargins(4, 8, 4, 8);
    strip->setSpacing(6);
    // The line break stacks the two characters so that they fit the narrow strip.
    open_button_ = icon_button(QStringLiteral("岚\n舟"));
    open_button_->setStyleSheet(QStringLiteral("font-weight: 700; color: #66d9c5; font-size: 14px;"));
    collapsed_dot_ = new QLabel(QStringLiteral("●"));
    collapsed_dot_->setAlignment(Qt::AlignCenter);
    collapsed_dot_->setStyleSheet(DOT_DISCONNECTED);
    strip_close_button_ = icon_button(QStringLiteral("×"));
    strip->addWidget(open_button_, 1);
    strip->addWidget(collapsed_dot_);
    strip->addWidget(strip_close_button_);

    central_layout->addWidget(expanded_shell_);
    central_layout->addWidget(collapsed_shell_);
    setCentralWidget(central);

    connect(settings_button_, &QPushButton::clicked, this, [this] { open_settings(); });
    connect(pin_button_, &QPushButton::clicked, this, [this] { toggle_pin(); });
    connect(collapse_button_, &QPushButton::clicked, this, [this] { toggle_collapsed(); });
    connect(open_button_, &QPushButton::clicked, this, [this] { toggle_collapsed(); });
    connect(close_button_, &QPushButton::clicked, this, [this] { request_exit(); });
    connect(strip_close_button_, &QPushButton::clicked, this, [this] { request_exit(); });
}

// Each monitor has three outcomes: started, reported as switched off because its follow option is
// false, or, when only start_monitors is false, neither started nor reported.
void MainWindow::start_workers(const WindowOptions& options) {
    if (options.start_monitors && options.follow_league_client) {
        // Created without a parent: shutdown_runtime decides whether the thread object may be
        // deleted.
        lcu_worker_ = new LcuMonitor(core_->champions(), seams_.runtime_options.value_or(core::RuntimeStateOptions{}));
        // Connected before start(), so the first snapshot is not missed. With Qt's default
        // connection type, a signal emitted on the worker thread is queued and handled on the
        // controller's own thread.
        connect(lcu_worker_, &LcuMonitor::snapshot_ready, controller_, &SessionController::on_runtime);
        lcu_worker_->start();
    } else if (!options.follow_league_client) {
        controller_->show_runtime_status(false, QStringLiteral("LCU 已停用（调试）"));
    }
    if (options.start_monitors && options.follow_screen) {
        // The monitor gets its own copy of the augment records, so its thread does not read the
        // core's table.
        std::vector<release::AugmentInfo> catalog;
        catalog.reserve(core_->current_patch_augments().size());
        for (const auto& [id, record] : core_->current_patch_augments()) catalog.push_back(*record);
        ocr_worker_ = new AugmentMonitor(std::move(catalog), options.ocr_model, options.ocr_config,
                                         seams_.recognition.value_or(AugmentMonitor::Platform::real()));
        connect(controller_, &SessionController::phase_changed, this, [this](const core::GamePhase& phase) {
            // Shutdown sets ocr_worker_ to null while this connection stays in place, so a later
            // phase change must find the check here.
            if (ocr_worker_) ocr_worker_->set_phase(phase);
        });
        connect(ocr_worker_, &AugmentMonitor::status_ready, controller_, &SessionController::on_recognition_status);
        connect(ocr_worker_, &AugmentMonitor::offer_ready, controller_, &SessionController::on_offer);
        connect(ocr_worker_, &AugmentMonitor::choice_ready, controller_, &SessionController::on_choice);
        connect(ocr_worker_, &AugmentMonitor::cards_gone, controller_, &SessionController::on_cards_gone);
        connect(ocr_worker_, &AugmentMonitor::slot_rerolled, controller_, &SessionController::on_slot_rerolled);
        ocr_worker_->start();
    } else if (!options.follow_screen) {
        controller_->on_recognition_status({RecognitionStatus::Kind::off, QStringLiteral("使用手动补录")});
    }
}

// ---- what the controller reports -------------------------------------------------------------

void MainWindow::show_runtime_status(const PillStatus& status) {
    phase_pill_->setText(status.text);
    phase_pill_->setToolTip(status.tooltip);
    set_pill_state(phase_pill_, status.good ? "good" : "warn");
    // The dot is worked out from the controller's stored status and session rather than from the
    // argument, so the same call serves status changes, offers and collapsing.
    show_collapsed_dot();
}

// Collapsed with an offer gives the offer colour even when the client is disconnected. Expanded,
// or without an offer, the connection alone decides.
void MainWindow::show_collapsed_dot() {
    // The offer's colour while an offer stands and the strip is collapsed; else the connection's.
    if (collapsed_ && controller_->session().offer_visible) set_own_style(collapsed_dot_, DOT_OFFER);
    else set_own_style(collapsed_dot_, controller_->runtime_status().good ? DOT_CONNECTED : DOT_DISCONNECTED);
}

void MainWindow::show_recognition_status(const PillStatus& status) {
    ocr_pill_->setText(status.text);
    ocr_pill_->setToolTip(status.tooltip);
    set_pill_state(ocr_pill_, status.good ? "good" : "warn");
}

void MainWindow::show_offer(bool visible, const OfferSlotTags& tags) {
    if (visible) offer_overlay_->show_offer(tags);
    else offer_overlay_->clear_offer();
    // An offer that comes or goes while the strip is collapsed changes the dot's colour.
    show_collapsed_dot();
}

// ---- placement -------------------------------------------------------------------------------

void MainWindow::dock_left() {
    // The window's centre picks the screen, so a window lying across two screens docks on the one
    // that holds its middle. A centre outside every screen falls back to the primary one.
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The current y is passed on, so docking moves the window sideways only, unless dock_position
    // has to limit the height.
    move(dock_position(screen->availableGeometry(), y(), height(), collapsed_));
}

void MainWindow::toggle_collapsed() {
    // Collapsing hides the tiles the tooltip belongs to, so it must not stay behind on its own.
    augment_hover_->hide_now();
    collapsed_ = !collapsed_;
    expanded_shell_->setVisible(!collapsed_);
    collapsed_shell_->setVisible(collapsed_);
    // The size is set before dock_left, which uses height() to keep the window above the lower
    // edge.
    if (collapsed_) setFixedSize(COLLAPSED_WIDTH, COLLAPSED_HEIGHT);
    else setFixedSize(EXPANDED_WIDTH, BASE_HEIGHT);
    show_collapsed_dot();
    dock_left();
}

void MainWindow::toggle_pin() {
    // The state is read from the window itself, not from the button, and the button is then set to
    // match.
    const bool on_top = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowStaysOnTopHint, !on_top);
    pin_button_->set_pinned(!on_top);
    show();  // changing the flags hides the window
}

// ---- settings, inspector, calibrator ---------------------------------------------------------

void MainWindow::open_settings() {
    // The dialog is created on first use and kept, so its connections are made once. The model
    // status is read only at that moment.
    if (!settings_dialog_) {
        settings_dialog_ = new SettingsDialog(ocr_model_status(), this);
        connect(ocr_overlay_, &OcrFrameOverlay::target_changed, settings_dialog_, &SettingsDialog::show_target_status);
        connect(settings_dialog_, &SettingsDialog::inspector_toggle_requested, this,
                [this] { toggle_ocr_inspector(); });
        connect(settings_dialog_, &SettingsDialog::inspector_stop_requested, this, [this] { stop_ocr_inspector(); });
        connect(settings_dialog_, &SettingsDialog::calibrator_requested, this, [this] { open_ocr_calibrator(); });
    }
    // The inspector may have been stopped with Escape since the dialog was last open, so its
    // switch is set again on each opening.
    settings_dialog_->set_inspector_on(ocr_overlay_->isVisible());
    settings_dialog_->show();
    settings_dialog_->raise();
    settings_dialog_->activateWindow();
}

void MainWindow::toggle_ocr_inspector() {
    if (ocr_overlay_->isVisible()) {
        stop_ocr_inspector();
    } else {
        ocr_overlay_->start();
    }
    // The overlay is asked whether it is visible, so the dialog shows the real result even if
    // start() did not bring it up.
    if (settings_dialog_) settings_dialog_->set_inspector_on(ocr_overlay_->isVisible());
}

// Also reached from the Escape key, from the calibrator and from shutdown, so there may be no
// dialog yet.
void MainWindow::stop_ocr_inspector() {
    ocr_overlay_->stop();
    if (!settings_dialog_) return;
    settings_dialog_->show_target_status(QStringLiteral("已停止显示 OCR 框"));
    settings_dialog_->set_inspector_on(ocr_overlay_->isVisible());
}

void MainWindow::open_ocr_calibrator() {
    // The inspector's frames would otherwise stay on screen while the calibrator runs.
    stop_ocr_inspector();
    namespace fs = std::filesystem;
    const fs::path exe_dir = lanzhou::executable_dir();
    std::error_code ec;
    // The program counts as packaged when the client root and the executable's folder are the same
    // directory. If the comparison fails, equivalent() returns false through ec instead of
    // throwing, and the development branch is taken.
    const bool packaged = fs::equivalent(lanzhou::client_root(), exe_dir, ec);
    QString program;
    QStringList arguments;
    QString target;
    if (packaged) {
        // A packaged program starts itself a second time, with the switch that selects
        // calibration.
        program = QCoreApplication::applicationFilePath();
        arguments << QStringLiteral("--calibrate-ocr");
        // Used only in the failure message, so that the user sees the command that could not be
        // started.
        target = program + QStringLiteral(" --calibrate-ocr");
    } else {
        // A development tree runs the tool built beside the assistant.
        program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lanzhou-calibrate"));
        target = program;
    }
    // With no start function set this counts as not started, and the warning appears if there is a
    // way to show one.
    const bool started = seams_.start_detached && seams_.start_detached(program, arguments);
    if (!started && seams_.warn)
        seams_.warn(this, QStringLiteral("无法启动"), QStringLiteral("无法启动坐标校准器：") + target);
}

QString MainWindow::ocr_model_status() const {
    const QFileInfo model(ocr_model_path_);
    // A folder, a missing file and an empty path all count as not configured.
    if (!model.isFile()) return QStringLiteral("OCR 模型：未配置");
    // The source is judged by the path alone, in any letter case: a model under a folder named
    // RapidOCR is reported as found automatically.
    const QString source = ocr_model_path_.toLower().contains(QStringLiteral("rapidocr"))
                               ? QStringLiteral("RapidOCR 自动发现")
                               : QStringLiteral("客户端本地模型");
    return QStringLiteral("OCR 模型：已配置（") + source + QStringLiteral("）\n") + ocr_model_path_;
}

// ---- preview and shutdown --------------------------------------------------------------------

void MainWindow::save_preview(const QString& path) {
    const QFileInfo target(path);
    // mkpath also succeeds when the folder already exists. A failure is kept and reported together
    // with a failed save, as one exception that names the path.
    const bool folder_ready = QDir().mkpath(target.absolutePath());
    const QPixmap picture = grab();
    if (!folder_ready || !picture.save(path, "PNG"))
        throw std::runtime_error(("无法写入预览图：" + path).toStdString());
}

void MainWindow::request_exit() {
    // Both close buttons end here; the flag makes a second click do nothing while the first is
    // still being handled.
    if (shutdown_started_) return;
    shutdown_started_ = true;
    hide();
    // A hidden window still receives its close event, so closeEvent does the actual shutdown.
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Alt+F4 reaches here directly: the monitors may take seconds to stop, and a window still
    // drawn meanwhile looks frozen.
    hide();
    shutdown_runtime();
    event->accept();
    // A tool window does not end the application when it closes, so the event loop is told to quit
    // here.
    QCoreApplication::quit();
}

// Order matters: the overlays and panels disappear first, then the monitors are stopped and waited
// for, and the core is closed last. The early return lets both closeEvent and the destructor call
// this.
void MainWindow::shutdown_runtime() {
    if (runtime_stopped_) return;
    runtime_stopped_ = true;
    stop_ocr_inspector();
    offer_overlay_->clear_offer();
    hero_hover_->hide_now();
    augment_hover_->hide_now();
    if (settings_dialog_) settings_dialog_->close();

    std::vector<QThread*> monitors;
    if (lcu_worker_) {
        lcu_worker_->stop();
        monitors.push_back(lcu_worker_);
    }
    if (ocr_worker_) {
        ocr_worker_->stop();
        monitors.push_back(ocr_worker_);
    }
    // All monitors are asked to stop before any is waited for, so they wind down at the same time.
    for (QThread* monitor : monitors) monitor->requestInterruption();
    for (QThread* monitor : monitors) {
        // Each wait is limited to 8 seconds, then the thread is terminated and gets 1 more second.
        // With two monitors that do not respond, the interface thread is held for at most about 18
        // seconds.
        if (monitor->isRunning() && !monitor->wait(QDeadlineTimer(8000))) {
            monitor->terminate();
            monitor->wait(QDeadlineTimer(1000));
        }
    }
    for (QThread* monitor : monitors) {
        // A thread that survived termination cannot be destroyed safely: leave it to the exit.
        if (!monitor->isRunning()) delete monitor;
    }
    // Cleared even if a thread object was left alive, so the phase handler no longer calls into
    // it.
    lcu_worker_ = nullptr;
    ocr_worker_ = nullptr;
    // Reached only after the waits above, because the monitors were built from the core's data. An
    // exception must not escape, as this also runs from the destructor.
    try {
        core_->close();
    } catch (const std::exception&) {
        // Closing only drops connections and caches; nothing is left to report at exit.
    }
}

}  // namespace lanzhou::app
