#pragma once
// The two click-through windows that lie exactly over the game's client area (or over the
// primary monitor when no game window is found): the OCR inspector, which outlines where
// recognition looks, and the offer overlay, which puts one recommendation tag above each of
// the three augment cards.
//
//     OcrFrameOverlay inspector(OverlayPlatform::real(), &main_window);
//     connect(&inspector, &OcrFrameOverlay::escape_requested, ...);  // the window stops it
//     inspector.start();
//     OfferOverlay offer(OverlayPlatform::real(), &main_window);
//     offer.show_offer(tags);  // ... offer.clear_offer();
//
// Both are frameless, topmost tool windows that never take focus or mouse input. Each is
// shaped (QWidget::setMask) to exactly what it draws: without a compositing manager X11
// draws a translucent window opaque, and the shape keeps the game visible and keeps the
// overlay out of the pixels recognition captures.
//
// Threads: interface thread only. Nothing throws: a failed target lookup keeps the old place
// (the inspector says why through target_changed).

#include "app/session/slot_content.h"
#include "augment_recognition/layout.h"
#include "augment_recognition/screen_capture.h"

#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace lanzhou::app {

// What an overlay asks of the system.
struct OverlayPlatform {
    // The rectangle to cover, in physical screen pixels; may throw.
    std::function<recognition::CaptureTarget()> target_rect;
    // Whether Escape is held down anywhere on the desktop.
    std::function<bool()> escape_down;
    // Puts the window on the rectangle (physical screen pixels).
    std::function<void(QWidget* window, const recognition::Rect& target)> place;
    // The card layout of a target of that size; may throw. Empty: the current layout profile's.
    std::function<recognition::CardLayout(int width, int height)> card_layout;

    // A ScreenCapture of the overlay's own for target_rect, the desktop's Escape key, and
    // place_overlay_window.
    static OverlayPlatform real();
};

// Native placement (skipped on the "offscreen" platform), else Qt geometry in Qt's
// device-independent pixels: the physical rectangle divided by the window's device pixel ratio.
void place_overlay_window(QWidget* window, const recognition::Rect& target);

// What the window shows of itself when nothing is drawn: a shape that lies wholly outside
// the window (an empty mask would mean no shape at all, i.e. the whole window).
QRegion nothing_drawn_region();

// The common window: setup, target, refresh timer, placement, painting and shape.
class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int REFRESH_INTERVAL_MS = 750;

    // The last target, absent before the first successful refresh.
    const std::optional<recognition::Rect>& target() const { return target_; }
    bool following() const { return refresh_timer_.isActive(); }
    // Times the window was shaped: drawing the whole window into a mask is the costly part,
    // so it happens only when the size, the target or the content changed.
    int reshapes() const { return reshapes_; }

    // Asks for the target and follows it (the two overlays differ in what they report).
    virtual void refresh_target() = 0;

    // Everything the overlay draws, onto any device of the widget's size.
    virtual void paint_content(QPainter& painter, const QSizeF& size) const = 0;

protected:
    OverlayWindow(OverlayPlatform platform, QWidget* owner);

    // Puts the window on `rect`; the injected placement's errors fall back to Qt geometry.
    void place_on(const recognition::Rect& rect);
    // Shapes the window to what paint_content draws now, and repaints it.
    void reshape();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // True when `found` has another size than the current target (content is laid out by it).
    bool target_resized(const recognition::Rect& found) const;
    // The card layout over `target`; none for an empty target or a layout that cannot be made.
    std::optional<recognition::CardLayout> layout_for(const recognition::Rect& target) const;

    OverlayPlatform platform_;
    std::optional<recognition::Rect> target_;
    QTimer refresh_timer_;

private:
    int reshapes_ = 0;
};

// The OCR inspector: the nine regions of the current layout profile, outlined and labelled.
class OcrFrameOverlay : public OverlayWindow {
    Q_OBJECT
public:
    static constexpr int ESCAPE_POLL_INTERVAL_MS = 50;

    explicit OcrFrameOverlay(OverlayPlatform platform = OverlayPlatform::real(), QWidget* owner = nullptr);

    // Shows the window and follows the target. Escape already held now does not count as a
    // press.
    void start();
    // Halts both timers and hides; the target and game flag are kept.
    void stop();
    // Places the window on the target and reports the target when it changed, or the error.
    void refresh_target() override;

    bool is_game() const { return is_game_; }
    void paint_content(QPainter& painter, const QSizeF& size) const override;

signals:
    // The target's description, or "无法获取 OCR 区域：" and the error's kind.
    void target_changed(const QString& text);
    // Escape went down (once per press, however long it is held).
    void escape_requested();

private:
    bool escape_now() const;
    void poll_escape();

    bool is_game_ = false;
    bool escape_down_ = false;
    QTimer escape_timer_;
    // The layout the window's shape was cut for: a saved calibration changes it, and the new
    // boxes must not be cut off by the old shape.
    bool shaped_ = false;
    std::optional<recognition::CardLayout> shaped_layout_;
};

// The recommendation tags above the game's three augment cards.
class OfferOverlay : public OverlayWindow {
    Q_OBJECT
public:
    explicit OfferOverlay(OverlayPlatform platform = OverlayPlatform::real(), QWidget* owner = nullptr);

    // Takes the tags (slot order; only the first three are drawn), places the window, shows
    // it and follows the target. A call while shown replaces the tags.
    void show_offer(std::span<const OfferSlotTag> slot_tags);
    // Stops following, drops the tags and hides.
    void clear_offer();
    // Follows the target; on failure the window stays where it is, silently. While the target
    // is not the game's window (minimised, hidden, gone) the tags are hidden, never drawn
    // over another application, and come back with the game.
    void refresh_target() override;

    const std::vector<OfferSlotTag>& slot_tags() const { return slot_tags_; }
    void paint_content(QPainter& painter, const QSizeF& size) const override;

private:
    void follow_target();

    std::vector<OfferSlotTag> slot_tags_;
    bool offered_ = false;   // between show_offer and clear_offer
    bool off_game_ = false;  // the last target found was not the game's window
};

}  // namespace lanzhou::app
