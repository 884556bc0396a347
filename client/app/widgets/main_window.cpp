#include "app/widgets/main_window.h"

#include "common/app_paths.h"
#include "app/widgets/app_style.h"
#include "app/monitors/augment_monitor.h"
#include "app/widgets/hero_hover_panel.h"
#include "app/images/image_repository.h"
#include "app/monitors/lcu_monitor.h"
#include "app/overlays/overlays.h"
#include "app/widgets/settings_dialog.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "app/widgets/window_chrome.h"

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
const QString DOT_CONNECTED = QStringLiteral("color: #58d3bd;");
const QString DOT_DISCONNECTED = QStringLiteral("color: #e8b84f;");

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

}  // namespace

QString phase_pill_text(const std::string& phase) {
    static const std::pair<const char*, const char*> NAMES[] = {
        {"Unavailable", "LCU 未连接"}, {"None", "客户端空闲"},       {"Lobby", "房间中"},
        {"Matchmaking", "匹配中"},     {"ReadyCheck", "等待接受"},   {"ChampSelect", "英雄选择"},
        {"InProgress", "游戏中"},      {"WaitingForStats", "等待结算"}, {"EndOfGame", "对局结束"},
    };
    for (const auto& [key, text] : NAMES)
        if (phase == key) return QString::fromUtf8(text);
    return QString::fromStdString(phase);
}

QPoint dock_position(const QRect& available, int current_y, int window_height, bool collapsed) {
    const int margin = collapsed ? 0 : 8;
    int y = std::min(current_y, available.bottom() - window_height - 20);
    y = std::max(y, available.top() + 30);
    return {available.left() + margin, y};
}

MainWindow::MainWindow(std::shared_ptr<core::VelmoClientApp> core, QString ocr_model, QString ocr_config,
                       bool enable_lcu, bool enable_ocr, bool start_workers, WindowSeams seams)
    : core_(std::move(core)),
      ocr_model_path_(std::move(ocr_model)),
      ocr_config_path_(std::move(ocr_config)),
      bootstrap_(core_->bootstrap()),
      seams_(std::move(seams)) {
    for (const auto& row : bootstrap_->champions) champion_rows_.emplace(row.champion_id, &row);

    images_ = new ImageRepository(this);
    // Each overlay with its own screen capture.
    auto overlay_platform = [this] { return seams_.overlays ? *seams_.overlays : OverlayPlatform::real(); };
    ocr_overlay = new OcrFrameOverlay(overlay_platform(), this);
    connect(ocr_overlay, &OcrFrameOverlay::escape_requested, this, [this] { _stop_ocr_inspector(); });
    offer_overlay = new OfferOverlay(overlay_platform(), this);
    hero_hover = new HeroHoverPanel(*this);
    augment_hover = new SmoothTooltipPanel(*this);

    setWindowTitle(QStringLiteral("岚舟助手"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(EXPANDED_WIDTH, BASE_HEIGHT);

    _build_widgets();
    _render_all();
    _start_workers(enable_lcu, enable_ocr, start_workers);
    QTimer::singleShot(0, this, [this] { _dock_left(); });
}

MainWindow::~MainWindow() {
    _shutdown_runtime();
    // Before the image repository their tiles listen to goes with the window's children.
    delete hero_hover;
    delete augment_hover;
}

void MainWindow::_build_widgets() {
    auto* central = new QWidget;
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(0, 0, 0, 0);
    central_layout->setSpacing(0);

    expanded_shell = new QFrame;
    expanded_shell->setObjectName(QStringLiteral("shell"));
    auto* shell_layout = new QVBoxLayout(expanded_shell);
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
    phase_pill = pill(QStringLiteral("LCU 检测中"));
    ocr_pill = pill(QStringLiteral("OCR"));
    ocr_pill->setToolTip(OCR_PILL_TOOLTIP);
    settings_button = new SettingsButton;
    pin_button = new LockButton;
    collapse_button = icon_button(QStringLiteral("—"));
    collapse_button->setToolTip(QStringLiteral("收起到屏幕左侧"));
    collapse_button->setFixedSize(28, 28);
    close_button = icon_button(QStringLiteral("×"));
    close_button->setToolTip(QStringLiteral("关闭"));
    close_button->setFixedSize(28, 28);
    bar->addWidget(brand);
    bar->addWidget(phase_pill);
    bar->addWidget(ocr_pill);
    bar->addStretch();
    bar->addWidget(settings_button);
    bar->addWidget(pin_button);
    bar->addWidget(collapse_button);
    bar->addWidget(close_button);

    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(4, 3, 4, 4);
    content_layout->setSpacing(0);
    auto* slot_row = new QFrame;
    slot_row->setProperty("card", true);
    slot_layout = new QHBoxLayout(slot_row);
    slot_layout->setContentsMargins(4, 3, 4, 3);
    slot_layout->setSpacing(3);
    content_layout->addWidget(slot_row);

    shell_layout->addWidget(topbar);
    shell_layout->addWidget(content, 1);

    collapsed_shell = new QFrame;
    collapsed_shell->setObjectName(QStringLiteral("shell"));
    collapsed_shell->hide();
    auto* strip = new QVBoxLayout(collapsed_shell);
    strip->setContentsMargins(4, 8, 4, 8);
    strip->setSpacing(6);
    open_button = icon_button(QStringLiteral("岚\n舟"));
    open_button->setStyleSheet(QStringLiteral("font-weight: 700; color: #66d9c5; font-size: 14px;"));
    collapsed_dot = new QLabel(QStringLiteral("●"));
    collapsed_dot->setAlignment(Qt::AlignCenter);
    collapsed_dot->setStyleSheet(DOT_DISCONNECTED);
    strip_close_button = icon_button(QStringLiteral("×"));
    strip->addWidget(open_button, 1);
    strip->addWidget(collapsed_dot);
    strip->addWidget(strip_close_button);

    central_layout->addWidget(expanded_shell);
    central_layout->addWidget(collapsed_shell);
    setCentralWidget(central);

    connect(settings_button, &QPushButton::clicked, this, [this] { _open_settings(); });
    connect(pin_button, &QPushButton::clicked, this, [this] { _toggle_pin(); });
    connect(collapse_button, &QPushButton::clicked, this, [this] { _toggle_collapsed(); });
    connect(open_button, &QPushButton::clicked, this, [this] { _toggle_collapsed(); });
    connect(close_button, &QPushButton::clicked, this, [this] { request_exit(); });
    connect(strip_close_button, &QPushButton::clicked, this, [this] { request_exit(); });
}

void MainWindow::_start_workers(bool enable_lcu, bool enable_ocr, bool start_workers) {
    if (start_workers && enable_lcu) {
        lcu_worker_ = new LcuMonitor(core_->champions(), seams_.runtime_options.value_or(core::RuntimeStateOptions{}));
        connect(lcu_worker_, &LcuMonitor::snapshot_ready, this,
                [this](const core::RuntimeSnapshot& snapshot) { _on_runtime(snapshot); });
        lcu_worker_->start();
    } else if (!enable_lcu) {
        _set_runtime_status(false, QStringLiteral("LCU 已停用（调试）"));
    }
    if (start_workers && enable_ocr) {
        std::vector<release::AugmentInfo> catalog;
        catalog.reserve(core_->current_patch_augments().size());
        for (const auto& [id, record] : core_->current_patch_augments()) catalog.push_back(*record);
        ocr_worker_ = new AugmentMonitor(std::move(catalog), ocr_model_path_, ocr_config_path_,
                                         seams_.recognition.value_or(AugmentMonitor::Platform::real()));
        connect(ocr_worker_, &AugmentMonitor::status_ready, this,
                [this](const QString& label, const QString& detail) { _on_ocr_status(label, detail); });
        connect(ocr_worker_, &AugmentMonitor::offer_ready, this,
                [this](const std::vector<recognition::RecognizedAugment>& cards) { _on_ocr_offer(cards); });
        connect(ocr_worker_, &AugmentMonitor::choice_ready, this,
                [this](int slot, const std::vector<long long>& offer) { _on_ocr_choice(slot, offer); });
        ocr_worker_->start();
    } else if (!enable_ocr) {
        _on_ocr_status(QStringLiteral("已关闭"), QStringLiteral("使用手动补录"));
    }
}

// ---- pills ----------------------------------------------------------------------------------

namespace {

// Snapshots repeat every 1.5 s: re-applying an unchanged style costs a style-sheet pass.
void set_pill_state(QLabel* pill, const char* state) {
    if (pill->property("pillState").toString() == QLatin1String(state)) return;
    pill->setProperty("pillState", state);
    repolish(pill);
}

void set_own_style(QWidget* widget, const QString& style) {
    if (widget->styleSheet() != style) widget->setStyleSheet(style);
}

}  // namespace

void MainWindow::_set_runtime_status(bool connected, const QString& phase_text) {
    phase_pill->setText(phase_text);
    set_pill_state(phase_pill, connected ? "good" : "warn");
    set_own_style(collapsed_dot, connected ? DOT_CONNECTED : DOT_DISCONNECTED);
}

void MainWindow::_on_ocr_status(const QString& label, const QString& detail) {
    ocr_label_ = label;
    ocr_detail_ = detail;
    _show_ocr_pill();
}

void MainWindow::_show_ocr_pill() {
    static const QStringList GOOD{QStringLiteral("待机"), QStringLiteral("待确认"), QStringLiteral("已自动确认")};
    ocr_pill->setText(QStringLiteral("OCR ") + ocr_label_);
    QString tooltip = ocr_detail_;
    if (!ranking_problem_.isEmpty())
        tooltip += (tooltip.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("推荐暂不可用：") +
                   ranking_problem_;
    ocr_pill->setToolTip(tooltip);
    set_pill_state(ocr_pill, GOOD.contains(ocr_label_) ? "good" : "warn");
}

// ---- placement -------------------------------------------------------------------------------

void MainWindow::_dock_left() {
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    move(dock_position(screen->availableGeometry(), y(), height(), collapsed_));
}

void MainWindow::_toggle_collapsed() {
    augment_hover->hide_now();
    collapsed_ = !collapsed_;
    expanded_shell->setVisible(!collapsed_);
    collapsed_shell->setVisible(collapsed_);
    if (collapsed_) setFixedSize(COLLAPSED_WIDTH, COLLAPSED_HEIGHT);
    else setFixedSize(EXPANDED_WIDTH, BASE_HEIGHT);
    _dock_left();
}

void MainWindow::_toggle_pin() {
    const bool on_top = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowStaysOnTopHint, !on_top);
    pin_button->set_pinned(!on_top);
    show();  // changing the flags hides the window
}

// ---- settings, inspector, calibrator ---------------------------------------------------------

void MainWindow::_open_settings() {
    if (!settings_dialog) settings_dialog = new SettingsDialog(*this);
    settings_dialog->sync_state();
    settings_dialog->show();
    settings_dialog->raise();
    settings_dialog->activateWindow();
}

void MainWindow::_toggle_ocr_inspector() {
    if (ocr_overlay->isVisible()) {
        _stop_ocr_inspector();
    } else {
        ocr_overlay->start();
    }
    if (settings_dialog) settings_dialog->sync_state();
}

void MainWindow::_stop_ocr_inspector() {
    ocr_overlay->stop();
    if (!settings_dialog) return;
    settings_dialog->target_status()->setText(QStringLiteral("已停止显示 OCR 框"));
    settings_dialog->sync_state();
}

void MainWindow::_open_ocr_calibrator() {
    _stop_ocr_inspector();
    namespace fs = std::filesystem;
    const fs::path exe_dir = lanzhou::executable_dir();
    std::error_code ec;
    const bool packaged = fs::equivalent(lanzhou::client_root(), exe_dir, ec);
    QString program;
    QStringList arguments;
    QString target;
    if (packaged) {
        program = QCoreApplication::applicationFilePath();
        arguments << QStringLiteral("--calibrate-ocr");
        target = program + QStringLiteral(" --calibrate-ocr");
    } else {
        // A development tree runs the tool built beside the assistant.
        program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lanzhou-calibrate"));
        target = program;
    }
    const bool started = seams_.start_detached && seams_.start_detached(program, arguments);
    if (!started && seams_.warn)
        seams_.warn(this, QStringLiteral("无法启动"), QStringLiteral("无法启动坐标校准器：") + target);
}

QString MainWindow::ocr_model_status() const {
    const QFileInfo model(ocr_model_path_);
    if (!model.isFile()) return QStringLiteral("OCR 模型：未配置");
    const QString source = ocr_model_path_.toLower().contains(QStringLiteral("rapidocr"))
                               ? QStringLiteral("RapidOCR 自动发现")
                               : QStringLiteral("客户端本地模型");
    return QStringLiteral("OCR 模型：已配置（") + source + QStringLiteral("）\n") + ocr_model_path_;
}

// ---- preview and shutdown --------------------------------------------------------------------

void MainWindow::save_preview(const QString& path) {
    const QFileInfo target(path);
    const bool folder_ready = QDir().mkpath(target.absolutePath());
    const QPixmap picture = grab();
    if (!folder_ready || !picture.save(path, "PNG")) throw std::runtime_error(("无法写入预览图：" + path).toStdString());
}

void MainWindow::request_exit() {
    if (_shutdown_started) return;
    _shutdown_started = true;
    hide();
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _shutdown_runtime();
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::_shutdown_runtime() {
    if (_runtime_stopped) return;
    _runtime_stopped = true;
    _stop_ocr_inspector();
    offer_overlay->clear_offer();
    hero_hover->hide_now();
    augment_hover->hide_now();
    if (settings_dialog) settings_dialog->close();

    std::vector<QThread*> monitors;
    if (lcu_worker_) {
        lcu_worker_->stop();
        monitors.push_back(lcu_worker_);
    }
    if (ocr_worker_) {
        ocr_worker_->stop();
        monitors.push_back(ocr_worker_);
    }
    for (QThread* monitor : monitors) monitor->requestInterruption();
    for (QThread* monitor : monitors) {
        if (monitor->isRunning() && !monitor->wait(QDeadlineTimer(8000))) {
            monitor->terminate();
            monitor->wait(QDeadlineTimer(1000));
        }
    }
    for (QThread* monitor : monitors) {
        // A thread that survived termination cannot be destroyed safely: leave it to the exit.
        if (!monitor->isRunning()) delete monitor;
    }
    lcu_worker_ = nullptr;
    ocr_worker_ = nullptr;
    try {
        core_->close();
    } catch (const std::exception&) {
        // Closing only drops connections and caches; nothing is left to report at exit.
    }
}

}  // namespace lanzhou::app
