// The picker dialog driven as a user would: typing into the search field, clicking the
// buttons and double-clicking list items.
#include "app/widgets/picker_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using lanzhou::app::PickerDialog;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_picker_dialog";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Ids and texts chosen so that a query can hit an id, a text, or both.
const std::vector<PickerDialog::Entry> ENTRIES = {
    {1010, QStringLiteral("Alpha")},    {1152, QStringLiteral("坚如磐石")},   {210, QStringLiteral("Mega Bolt")},
    {77, QStringLiteral("第10次冲击")}, {3100, QStringLiteral("ALPHA beta")}, {5, QStringLiteral("Zeta")},
};

class PickerDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app(); }

    void SetUp() override {
        dialog = std::make_unique<PickerDialog>(QStringLiteral("补录实际选择的海克斯"), ENTRIES);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 10000));
    }

    QPushButton* button(const QString& text) const {
        for (auto* candidate : dialog->findChildren<QPushButton*>())
            if (candidate->text() == text) return candidate;
        return nullptr;
    }
    void click(const QString& text) const {
        QPushButton* target = button(text);
        ASSERT_TRUE(target) << text.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // Replaces the search text key by key; a Chinese character arrives as one key event
    // carrying it, as an input method commits it.
    void type(const QString& text) const {
        dialog->search_field()->clear();
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) QTest::keyClick(dialog->search_field(), ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, dialog->search_field(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // Ids of the listed items, in list order.
    std::vector<long long> listed_ids() const {
        std::vector<long long> ids;
        for (int row = 0; row < dialog->list()->count(); ++row)
            ids.push_back(dialog->list()->item(row)->data(Qt::UserRole).toLongLong());
        return ids;
    }
    std::optional<long long> current_id() const {
        const QListWidgetItem* item = dialog->list()->currentItem();
        if (!item) return std::nullopt;
        return item->data(Qt::UserRole).toLongLong();
    }

    std::unique_ptr<PickerDialog> dialog;
};

TEST_F(PickerDialogTest, OpensWithTitleSearchFieldAndEveryEntry) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("补录实际选择的海克斯"));
    EXPECT_EQ(dialog->size(), QSize(440, 520));
    auto* heading = dialog->findChild<QLabel*>(QStringLiteral("section"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), QStringLiteral("补录实际选择的海克斯"));
    EXPECT_EQ(dialog->search_field()->placeholderText(), QStringLiteral("输入名称或 ID…"));
    EXPECT_TRUE(button(QStringLiteral("取消")) && button(QStringLiteral("确认")));

    EXPECT_EQ(listed_ids(), (std::vector<long long>{1010, 1152, 210, 77, 3100, 5}));
    EXPECT_EQ(dialog->list()->item(1)->text(), QStringLiteral("坚如磐石"));
    EXPECT_EQ(current_id(), 1010);
    EXPECT_FALSE(dialog->selected_id());
    // Typing goes to the search at once: keys sent to the window land in the field.
    EXPECT_EQ(QApplication::focusWidget(), dialog->search_field());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zeta"));
    EXPECT_EQ(listed_ids(), std::vector<long long>{5});
}

TEST_F(PickerDialogTest, FilterMatchesIdDigitsAndTextAnyCase) {
    struct Case {
        const char* query;
        std::vector<long long> ids;
    };
    const Case cases[] = {
        {" 10 ", {1010, 210, 77, 3100}},  // ids holding 10, and a text holding 10
        {"ALPHA", {1010, 3100}},
        {"mEgA b", {210}},  // inner blank kept
        {"磐石", {1152}},
        {"5", {1152, 5}},
        {"", {1010, 1152, 210, 77, 3100, 5}},
        {"zz", {}},
    };
    for (const auto& c : cases) {
        type(QString::fromUtf8(c.query));
        EXPECT_EQ(listed_ids(), c.ids) << '"' << c.query << '"';
        EXPECT_EQ(current_id(), c.ids.empty() ? std::nullopt : std::optional<long long>(c.ids.front()))
            << '"' << c.query << '"';
    }
}

TEST_F(PickerDialogTest, EachChangeMakesTheFirstRemainingEntryCurrentAndConfirmPicksIt) {
    type(QStringLiteral("a"));
    // The user moves to another entry that the next query keeps, but not first.
    dialog->list()->setCurrentRow(2);
    ASSERT_EQ(current_id(), 3100);
    QTest::keyClicks(dialog->search_field(), QStringLiteral("l"));  // "al"
    EXPECT_EQ(listed_ids(), (std::vector<long long>{1010, 3100}));
    EXPECT_EQ(current_id(), 1010);

    QTest::keyClick(dialog->search_field(), Qt::Key_Backspace);
    QTest::keyClick(dialog->search_field(), Qt::Key_Backspace);
    QTest::keyClicks(dialog->search_field(), QStringLiteral("beta"));
    EXPECT_EQ(current_id(), 3100);

    QSignalSpy finished(dialog.get(), &QDialog::finished);
    click(QStringLiteral("确认"));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.front().front().toInt(), QDialog::Accepted);
    EXPECT_EQ(dialog->selected_id(), 3100);
}

TEST_F(PickerDialogTest, ConfirmWithoutMatchDoesNothing) {
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    type(QStringLiteral("no such augment"));
    ASSERT_EQ(dialog->list()->count(), 0);
    click(QStringLiteral("确认"));
    QTest::keyClick(dialog->search_field(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->selected_id());

    // Narrowing again brings the dialog back to life; Enter confirms like the button.
    type(QStringLiteral("zeta"));
    QTest::keyClick(dialog->search_field(), Qt::Key_Return);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selected_id(), 5);
}

TEST_F(PickerDialogTest, DoubleClickAcceptsTheClickedItem) {
    type(QStringLiteral("10"));
    QListWidget* list = dialog->list();
    QListWidgetItem* third = list->item(2);  // 77, not the current one
    ASSERT_TRUE(third);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    const QPoint centre = list->visualItemRect(third).center();
    // A double click as the window system delivers it: a click, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selected_id(), 77);
}

TEST_F(PickerDialogTest, CancelRejectsWithoutSelection) {
    type(QStringLiteral("alpha"));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    click(QStringLiteral("取消"));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->selected_id());
    EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
