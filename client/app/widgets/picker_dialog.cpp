/*
 * Shows a dialog with a search field over a list and keeps the id of the entry the user accepts.
 * Each change of the search text rebuilds the list from the stored entries, and both ways of
 * accepting, the confirm button and a double click, end in the same function. Cancelling leaves
 * the selected id empty.
 */
#include "app/widgets/picker_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace lanzhou::app {

PickerDialog::PickerDialog(const QString& title, std::vector<Entry> entries, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)) {
    setWindowTitle(title);
    resize(440, 520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("section"));
    layout->addWidget(heading);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("输入名称或 ID…"));
    layout->addWidget(search_);

    list_ = new QListWidget(this);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    auto* ok = new QPushButton(QStringLiteral("确认"), this);
    // Qt would make "取消" the default (the first auto-default button after the search field),
    // so Enter after typing would throw the search away; Enter confirms instead.
    cancel->setAutoDefault(false);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, &PickerDialog::apply_filter);
    connect(list_, &QListWidget::itemDoubleClicked, this, &PickerDialog::accept_item);
    connect(ok, &QPushButton::clicked, this, &PickerDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &PickerDialog::reject);

    // Nothing has emitted textChanged yet, so the first fill is done by hand; an empty query keeps
    // every entry.
    apply_filter(QString());
    search_->setFocus();
}

void PickerDialog::apply_filter(const QString& text) {
    const QString query = text.trimmed().toLower();
    list_->clear();
    for (const auto& [id, label] : entries_) {
        // An entry stays if its lower-cased label or its decimal id contains the query: "15" finds
        // id 1152 even when the label has no digits.
        if (!query.isEmpty() && !label.toLower().contains(query) && !QString::number(id).contains(query)) continue;
        auto* item = new QListWidgetItem(label, list_);
        item->setData(Qt::UserRole, id);
    }
    // Preselecting the first match lets Enter accept it right after typing. With no match there is
    // no current item, and confirming leaves the dialog open.
    if (list_->count() > 0) list_->setCurrentRow(0);
}

void PickerDialog::confirm() {
    if (QListWidgetItem* item = list_->currentItem()) accept_item(item);
}

void PickerDialog::accept_item(QListWidgetItem* item) {
    if (!item) return;
    selected_id_ = item->data(Qt::UserRole).toLongLong();
    accept();
}

}  // namespace lanzhou::app
