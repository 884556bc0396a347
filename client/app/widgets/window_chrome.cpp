/*
 * Lets the top bar drag its window and paints the symbols of the pin and settings buttons over the
 * ordinary button background.
 */
#include "app/widgets/window_chrome.h"

#include <QMouseEvent>
#include <QPainter>

namespace lanzhou::app {

// Keeps the distance from the window frame's corner to the cursor, both in global coordinates.
// Pressing at (500, 300) on a window at (400, 280) stores (100, 20); moving the cursor to (510,
// 305) then puts the window at (410, 285).
void DragBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        drag_offset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    QFrame::mousePressEvent(event);
}

void DragBar::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && drag_offset_)
        window()->move(event->globalPosition().toPoint() - *drag_offset_);
    QFrame::mouseMoveEvent(event);
}

// Releasing whichever button ends the drag; only a new left press starts another.
void DragBar::mouseReleaseEvent(QMouseEvent* event) {
    drag_offset_.reset();
    QFrame::mouseReleaseEvent(event);
}

LockButton::LockButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("icon"));
    setFixedSize(28, 28);
    set_pinned(true);
}

// Changes the symbol and tooltip only. The window's topmost state is not touched here, so the
// caller has to keep the two in step.
void LockButton::set_pinned(bool pinned) {
    pinned_ = pinned;
    setToolTip(pinned ? QStringLiteral("已锁定置顶 · 点击取消") : QStringLiteral("未置顶 · 点击锁定"));
    update();
}

// The base class paints first, or its background would cover the padlock. Pinned, the arc spans x
// 9.5 to 18.5, centred over the body at 8 to 20; unpinned it shifts to 12 to 21 and overhangs on
// the right.
void LockButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color(pinned_ ? PINNED_COLOR : UNPINNED_COLOR);
    painter.setPen(QPen(color, 1.8));
    painter.setBrush(Qt::NoBrush);
    // Qt angles are in 1/16 degree; the upper half of the ellipse runs from 0° to 180°.
    painter.drawArc(QRectF(pinned_ ? 9.5 : 12.0, 5.5, 9, 12), 0, 180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(8, 13, 12, 9.5), 2, 2);
    painter.setBrush(QColor("#0e1a2a"));
    painter.drawEllipse(QRectF(13, 16, 2, 3.5));
}

SettingsButton::SettingsButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("icon"));
    setFixedSize(28, 28);
    setToolTip(QStringLiteral("设置"));
}

void SettingsButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen pen(QColor("#8fa0b5"), 1.7);
    painter.setPen(pen);
    const struct { double y, knob_x; } rows[] = {{8, 11}, {14, 17}, {20, 13.5}};
    for (const auto& row : rows) {
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(7, row.y), QPointF(21, row.y));
        // Filling the knob after the line is drawn hides the stretch of line that runs through it.
        painter.setBrush(QColor("#0e1a2a"));
        painter.drawEllipse(QPointF(row.knob_x, row.y), 2.0, 2.0);
    }
}

}  // namespace lanzhou::app
