#pragma once
// The fading rich-text panel that replaces the platform tooltip for the long augment texts of
// the main window's slots. One window serves every such tooltip for the life of the main
// window: the text is laid out and the panel sized before it appears, then it fades in; moving
// from one augment to the next while it is up only swaps text and position.
//
//     SmoothTooltipPanel panel;
//     panel.schedule_show(markup, tile);  // on Enter
//     panel.schedule_hide();              // on Leave
//     panel.hide_now();                   // the anchors are about to go
//
// A frameless, topmost tool window without a parent that never takes focus or mouse input.
// Threads: interface thread only. Nothing throws.

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QTimer>

#include <optional>

class QLabel;
class QPropertyAnimation;

namespace lanzhou::app {

// Where a panel goes: below the anchor by `gap`, or above it by the same gap when it would
// pass the bottom of `available`; x kept on the screen, flush with its right edge when
// `flush_right`, one pixel short of it otherwise.
QPoint hover_panel_position(const QRect& available, const QPoint& below_anchor, const QSize& panel, int above_offset,
                            bool flush_right);

// The screen a panel for `position` goes on: the one holding the position, else the anchor's
// own (a window docked at the outer edge of a second monitor puts the position on no screen),
// else the primary one. Null only when there is no screen at all.
QScreen* hover_panel_screen(const QPoint& position, QScreen* anchor_screen);

// Undoes a fixed height. A label's height for a width is never less than its minimum height, so
// a label sized for a long text must be released before it is measured for a shorter one.
void release_fixed_height(QWidget* widget);

class SmoothTooltipPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int SHOW_DELAY_MS = 55;
    static constexpr int HIDE_GRACE_MS = 90;
    static constexpr int FADE_IN_MS = 115;
    static constexpr int FADE_OUT_MS = 85;
    static constexpr int PANEL_WIDTH = 350;
    static constexpr int CONTENT_WIDTH = 326;  // the panel less its side margins 12 + 12
    static constexpr int MIN_TEXT_HEIGHT = 20;

    struct Request {
        QString markup;
        QPoint position;  // global, below the anchor
        int anchor_height = 0;
        QPointer<QScreen> anchor_screen;
    };

    SmoothTooltipPanel();

    void schedule_show(const QString& markup, QWidget* anchor);
    void schedule_hide();
    void hide_now();

    // What the two timers run when they fire (tests take these steps without waiting).
    void show_pending();
    void fade_out();

    const std::optional<Request>& pending() const { return pending_; }
    bool hiding() const { return hiding_; }
    QLabel* label() const { return label_; }
    const QTimer& show_timer() const { return show_timer_; }
    const QTimer& hide_timer() const { return hide_timer_; }
    const QPropertyAnimation& animation() const { return *animation_; }

private:
    void layout_and_place(const Request& request);

    QLabel* label_ = nullptr;
    std::optional<Request> pending_;
    bool hiding_ = false;
    QTimer show_timer_;
    QTimer hide_timer_;
    QPropertyAnimation* animation_ = nullptr;
};

}  // namespace lanzhou::app
