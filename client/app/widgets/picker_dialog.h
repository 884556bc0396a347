#pragma once
// A searchable list from which the user picks one entry by name or id (the main window
// records by hand the augment that was actually chosen).
//
//     PickerDialog picker("补录实际选择的海克斯", {{1152, "..."}, ...}, window);
//     if (picker.exec() == QDialog::Accepted) use(*picker.selected_id());
//
// Threads: interface thread only.

#include <QDialog>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace lanzhou::app {

class PickerDialog : public QDialog {
    Q_OBJECT
public:
    using Entry = std::pair<long long, QString>;  // id, text shown

    PickerDialog(const QString& title, std::vector<Entry> entries, QWidget* parent = nullptr);

    const std::vector<Entry>& entries() const { return entries_; }
    // The accepted id; absent until then and after cancelling.
    std::optional<long long> selected_id() const { return selected_id_; }

    QLineEdit* search_field() const { return search_; }
    QListWidget* list() const { return list_; }

    // Refills the list for a search text (the search field calls it on every change).
    void apply_filter(const QString& text);
    // "确认": accepts the current item, or does nothing without one.
    void confirm();

private:
    void accept_item(QListWidgetItem* item);

    std::vector<Entry> entries_;
    std::optional<long long> selected_id_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
};

}  // namespace lanzhou::app
