/*
 * Builds the settings dialog: an explanation, two status lines and buttons for the inspector and
 * the calibrator. The dialog carries out neither action itself; it emits request signals and shows
 * the state it is told through its setters. That state also decides what Escape does, stopping the
 * inspector while it is on and closing the dialog otherwise.
 */
#include "app/widgets/settings_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lanzhou::app {

namespace {

QLabel* status_pill(const QString& text) {
    auto* label = new QLabel(text);
    label->setProperty("pill", true);
    label->setWordWrap(true);
    return label;
}

}  // namespace

SettingsDialog::SettingsDialog(const QString& model_status, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设置"));
    // Non-modal, so the other windows stay usable while the dialog is open.
    setModal(false);
    setMinimumWidth(430);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("OCR 框位检验"));
    heading->setObjectName(QStringLiteral("section"));
    auto* explanation =
        new QLabel(QStringLiteral("开启后会把半透明框直接叠在当前 OCR 采集目标的真实屏幕位置。\n"
                                  "绿色是真正送入 OCR 的标题框；蓝色是卡片门控；金色是刷新按钮验证框。\n"
                                  "检验期间可在任意窗口直接按 Esc 取消；若位置不准，可打开校准器拖拽重画。"));
    explanation->setProperty("muted", true);
    explanation->setWordWrap(true);
    target_status_ = status_pill(QStringLiteral("尚未开启"));
    model_status_ = status_pill(model_status);
    inspector_button_ = new QPushButton;
    calibrator_button_ = new QPushButton(QStringLiteral("打开可拖拽坐标校准器"));
    done_button_ = new QPushButton(QStringLiteral("完成"));
    // Enter must not silently toggle the inspector or start the calibrator.
    for (QPushButton* button : {inspector_button_, calibrator_button_, done_button_}) button->setAutoDefault(false);

    // The widgets were created without a parent; adding them to the layout makes them children of
    // the dialog, which then deletes them.
    layout->addWidget(heading);
    layout->addWidget(explanation);
    layout->addWidget(target_status_);
    layout->addWidget(model_status_);
    layout->addWidget(inspector_button_);
    layout->addWidget(calibrator_button_);
    layout->addWidget(done_button_);

    connect(inspector_button_, &QPushButton::clicked, this, &SettingsDialog::inspector_toggle_requested);
    connect(calibrator_button_, &QPushButton::clicked, this, &SettingsDialog::calibrator_requested);
    connect(done_button_, &QPushButton::clicked, this, &QDialog::close);

    // Sets the inspector button's first text, so it has to come after the button is created.
    set_inspector_on(false);
}

// Only records and shows the state and emits nothing, so the receiver of a request can call it
// without starting another request.
void SettingsDialog::set_inspector_on(bool on) {
    inspector_on_ = on;
    inspector_button_->setText(on ? QStringLiteral("停止显示 OCR 框") : QStringLiteral("在屏幕上显示 OCR 框"));
}

void SettingsDialog::show_target_status(const QString& text) { target_status_->setText(text); }

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    // Holding Escape to stop the inspector must not close the dialog on the key's repeats.
    if (event->key() == Qt::Key_Escape && event->isAutoRepeat()) {
        event->accept();
        return;
    }
    // The flag is not cleared here. Until set_inspector_on(false) is called, each new press of
    // Escape asks for the stop again; after that, Escape reaches QDialog and closes the dialog.
    if (event->key() == Qt::Key_Escape && inspector_on_) {
        emit inspector_stop_requested();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace lanzhou::app
