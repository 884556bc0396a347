#pragma once
// The settings window behind the main window's gear button: the control panel of the OCR
// frame inspector, the configured OCR model, and the way into the layout calibrator.
//
//     window._open_settings();  // creates it once, then only shows, raises and activates it
//
// Not modal. Escape while the inspector shows stops the inspector and keeps the dialog open;
// otherwise it closes the dialog as usual.
//
// Threads: interface thread only. Nothing throws.

#include <QDialog>

class QLabel;
class QPushButton;

namespace lanzhou::app {

class MainWindow;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(MainWindow& window);

    // The inspector button's text follows the overlay's visibility.
    void sync_state();

    QLabel* target_status() const { return target_status_; }
    QLabel* model_status() const { return model_status_; }
    QPushButton* inspector_button() const { return inspector_button_; }
    QPushButton* calibrator_button() const { return calibrator_button_; }
    QPushButton* done_button() const { return done_button_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    MainWindow& window_;
    QLabel* target_status_ = nullptr;
    QLabel* model_status_ = nullptr;
    QPushButton* inspector_button_ = nullptr;
    QPushButton* calibrator_button_ = nullptr;
    QPushButton* done_button_ = nullptr;
};

}  // namespace lanzhou::app
