/*
 * Holds the application's style sheet text and two helpers for widgets whose look or content
 * changes while they are shown. The sheet selects by object name and by dynamic property, so other
 * code switches a look by setting a property and then calling repolish. clear_layout serves rows
 * that are rebuilt from scratch.
 */
#include "app/widgets/app_style.h"

#include <QLayout>
#include <QLayoutItem>
#include <QStyle>
#include <QWidget>

namespace lanzhou::app {

// Where two rules match equally well the later one wins, so the tileState rules must stay below
// the plain tile rule, and the pillState rules below the pill rule.
const QString APP_STYLE = QStringLiteral(R"(
QWidget { color: #e7edf5; font-family: "Microsoft YaHei UI"; font-size: 12px; }
QFrame#shell { background: #091321; border: 1px solid #2a3a50; border-radius: 12px; }
QFrame#topbar { background: #0e1a2a; border: none; border-bottom: 1px solid #223249;
                border-top-left-radius: 12px; border-top-right-radius: 12px; }
QFrame[card="true"] { background: #0e1a2a; border: 1px solid #22344c; border-radius: 7px; }
QLabel#brand { color: #f5f8fc; font-size: 14px; font-weight: 700; letter-spacing: 1px; }
QLabel#section { color: #f3f7fc; font-size: 13px; font-weight: 700; }
QLabel[muted="true"] { color: #7f8da1; }
QLabel[pill="true"] { background: #15253a; color: #9babc0; border: 1px solid #2a3d56; border-radius: 8px;
                      padding: 1px 6px; }
QLabel[pillState="good"] { background: #10332f; color: #67dec8; border-color: #286b61; }
QLabel[pillState="warn"] { background: #352814; color: #f1c35c; border-color: #715624; }
QPushButton { background: #152338; color: #dce5ef; border: 1px solid #2a3b52; border-radius: 7px;
              padding: 5px 9px; }
QPushButton:hover { background: #1b2e46; border-color: #46617f; }
QPushButton#icon { background: transparent; border: none; color: #8190a5; padding: 3px; font-size: 14px; }
QPushButton#icon:hover { color: #f3f6fa; background: #1a2a3d; }
QPushButton[tile="true"] { background: #122137; border: 1px solid #30445e; border-radius: 6px; padding: 0px; }
QPushButton[tile="true"]:hover { background: #1a3048; border-color: #6a87a8; }
QPushButton[tileState="selected"] { background: #123b38; border: 2px solid #55d7c0; }
QPushButton[tileState="best"] { background: #16382f; border: 2px solid #e6be5d; }
QLineEdit { background: #0a1422; border: 1px solid #293c55; border-radius: 7px; padding: 8px; }
QListWidget { background: #0a1422; border: 1px solid #293c55; border-radius: 7px; }
QListWidget::item { padding: 8px; border-bottom: 1px solid #17263a; }
QListWidget::item:selected { background: #17453d; color: white; }
QScrollBar:horizontal { background: transparent; height: 6px; }
QScrollBar::handle:horizontal { background: #2c405a; min-width: 24px; border-radius: 3px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }
QDialog { background: #0b1625; }
)");

void repolish(QWidget* widget) {
    if (!widget) return;
    // Property selectors are matched when the style polishes a widget. Setting the property alone
    // would leave the old colours in place.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void clear_layout(QLayout* layout) {
    if (!layout) return;
    // takeAt(0) removes the front item and moves the rest up, so index 0 is right until it returns
    // null. Stretches have neither widget nor layout and are just deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        } else if (QLayout* nested = item->layout()) {
            clear_layout(nested);
        }
        // For a widget this frees only the wrapper. A nested layout is its own item, so this frees
        // the layout itself, after the recursion emptied it.
        delete item;
    }
}

}  // namespace lanzhou::app
