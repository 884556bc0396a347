/*
 * Supplies the working versions of the window's prompts and process start, built on blocking Qt
 * dialogs and QProcess.
 */
#include "app/widgets/window_seams.h"

#include "app/widgets/picker_dialog.h"

#include <QMessageBox>
#include <QProcess>

namespace lanzhou::app {

// Fills in the five functions and leaves the optional platform settings absent, which selects the
// real ones.
WindowSeams WindowSeams::real() {
    WindowSeams seams;
    seams.ask = [](QWidget* parent, const QString& title, const QString& text) {
        // Anything other than Yes, including dismissing the box, counts as a refusal.
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    seams.inform = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::information(parent, title, text);
    };
    seams.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    seams.pick = [](QWidget* parent, const QString& title, std::vector<Entry> entries) -> std::optional<long long> {
        PickerDialog picker(title, std::move(entries), parent);
        // exec() runs its own event loop, so timers and signals still fire, and the session may
        // change, before the pick returns.
        if (picker.exec() != QDialog::Accepted) return std::nullopt;
        return picker.selected_id();
    };
    seams.start_detached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return seams;
}

}  // namespace lanzhou::app
