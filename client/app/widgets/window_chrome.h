#pragma once
// The main window's top-bar pieces: the bar that drags the window, and the pin and settings
// buttons, which draw their own symbols so that no symbol font is needed.

#include <QFrame>
#include <QPoint>
#include <QPushButton>

#include <optional>

namespace lanzhou::app {

// A frame that moves its top-level window while the left button is held on it.
class DragBar : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> drag_offset_;
};

// Always-on-top toggle, drawn as a padlock whose shackle opens when not pinned.
class LockButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr const char* PINNED_COLOR = "#69dbc6";
    static constexpr const char* UNPINNED_COLOR = "#8492a6";

    explicit LockButton(QWidget* parent = nullptr);
    void set_pinned(bool pinned);
    bool pinned() const { return pinned_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool pinned_ = true;
};

// Opens the settings dialog; drawn as three sliders.
class SettingsButton : public QPushButton {
    Q_OBJECT
public:
    explicit SettingsButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lanzhou::app
