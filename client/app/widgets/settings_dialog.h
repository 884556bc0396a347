#pragma once
// The settings window behind the main window's gear button: the control panel of the OCR
// frame inspector, the configured OCR model, and the way into the layout calibrator.
//
//     SettingsDialog dialog(model_status, &window);
//     connect(&dialog, &SettingsDialog::inspector_toggle_requested, ...);
//     connect(&overlay, &OcrFrameOverlay::target_changed, &dialog, &SettingsDialog::show_target_status);
//     dialog.set_inspector_on(overlay.isVisible());
//
// Not modal. It only asks for the inspector and the calibrator through its signals; whoever owns
// them says back what the inspector does. Escape while the inspector shows asks to stop the
// inspector and keeps the dialog open; otherwise it closes the dialog as usual.
//
// Threads: interface thread only. Nothing throws.

#include <QDialog>

class QLabel;
class QPushButton;

namespace lanzhou::app {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(const QString& model_status, QWidget* parent);

    // The inspector button's text follows the inspector.
    void set_inspector_on(bool on);
    bool inspector_on() const { return inspector_on_; }
    // The inspector's target, or why it stopped.
    void show_target_status(const QString& text);

    QLabel* target_status() const { return target_status_; }
    QLabel* model_status() const { return model_status_; }
    QPushButton* inspector_button() const { return inspector_button_; }
    QPushButton* calibrator_button() const { return calibrator_button_; }
    QPushButton* done_button() const { return done_button_; }

signals:
    void inspector_toggle_requested();
    void inspector_stop_requested();
    void calibrator_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool inspector_on_ = false;
    QLabel* target_status_ = nullptr;
    QLabel* model_status_ = nullptr;
    QPushButton* inspector_button_ = nullptr;
    QPushButton* calibrator_button_ = nullptr;
    QPushButton* done_button_ = nullptr;
};

}  // namespace lanzhou::app
