/*
 * Keeps the overlay windows over the capture target and cuts each to the pixels it paints. A tick
 * of the refresh timer calls refresh_target, which looks the target up, stores it, places the
 * window and calls reshape when the content has to be laid out anew. reshape paints off screen
 * through the same paint_content that paintEvent uses, so shape and picture agree. Both read
 * target_, which therefore has to be stored before the window is placed.
 */
#include "app/overlays/overlays.h"

#include "app/overlays/native_placement.h"
#include "app/overlays/overlay_geometry.h"
#include "augment_recognition/error_kind.h"
#include "augment_recognition/key_state.h"

#include <QBitmap>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <exception>
#include <memory>

namespace lanzhou::app {

namespace {

// Every pixel the painting touched, however faintly: a hard shape cut through the soft
// edges would leave them ragged where a compositor shows them.
QRegion drawn_region(const QImage& image) {
    // The mask image's bits index its colour table (0 black, 1 white), and a bitmap takes its
    // black pixels as set: so the untouched pixels are the ones marked, to come out white.
    const QImage mask = image.createMaskFromColor(qRgba(0, 0, 0, 0), Qt::MaskInColor);
    // The region is made of the set bits, so an image nobody painted on gives an empty region,
    // which reshape has to replace.
    return QRegion(QBitmap::fromImage(mask));
}

// Qt measures in device-independent pixels; at a scaling of 1 these are the physical ones.
void place_with_qt(QWidget* window, const recognition::Rect& target) {
    const double ratio = window->devicePixelRatioF();
    // Each value is rounded to the nearest unit: at a ratio of 1.5 a width of 1920 becomes 1280
    // and a left edge of 101 becomes 67.
    auto logical = [ratio](int physical) { return static_cast<int>(std::lround(physical / ratio)); };
    window->setGeometry(logical(target.left), logical(target.top), logical(target.width), logical(target.height));
}

}  // namespace

OverlayPlatform OverlayPlatform::real() {
    OverlayPlatform platform;
    // Shared, because std::function needs a copyable callable: copies of the platform use one
    // ScreenCapture, which lives as long as the last of them.
    auto capture = std::make_shared<recognition::ScreenCapture>();
    platform.target_rect = [capture] { return capture->target_rect(); };
    platform.escape_down = [] { return recognition::escape_key_down(); };
    platform.place = place_overlay_window;
    return platform;
}

void place_overlay_window(QWidget* window, const recognition::Rect& target) {
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        try {
            // winId() creates the native window if the widget has none yet. A false return and an
            // exception both end in Qt's geometry below.
            if (place_native_window(static_cast<std::uintptr_t>(window->winId()), target.left, target.top, target.width,
                                    target.height))
                return;
        } catch (...) {
            // fall through to Qt's geometry
        }
    }
    place_with_qt(window, target);
}

// Covers the single pixel (-2, -2), while the widget's own pixels start at (0, 0): the region is
// not empty, yet shows nothing.
QRegion nothing_drawn_region() { return QRegion(-2, -2, 1, 1); }

OverlayWindow::OverlayWindow(OverlayPlatform platform, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                         Qt::WindowDoesNotAcceptFocus),
      platform_(std::move(platform)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Without this, show() could activate the overlay and take the keyboard from the game.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Shaped before it is ever shown, so that it never flashes up as an opaque block.
    setMask(nothing_drawn_region());
    refresh_timer_.setInterval(REFRESH_INTERVAL_MS);
    // Only connected here; the subclasses start the timer. The virtual call is made at the
    // timeout, when the subclass is fully built.
    connect(&refresh_timer_, &QTimer::timeout, this, [this] { refresh_target(); });
}

void OverlayWindow::place_on(const recognition::Rect& rect) {
    try {
        if (platform_.place) {
            platform_.place(this, rect);
            return;
        }
    } catch (...) {}
    place_with_qt(this, rect);
}

std::optional<recognition::CardLayout> OverlayWindow::layout_for(const recognition::Rect& target) const {
    try {
        if (platform_.card_layout) return platform_.card_layout(target.width, target.height);
        return recognition::create_card_layout(target.width, target.height);
    } catch (...) {
        return std::nullopt;  // an empty target: nothing to draw
    }
}

bool OverlayWindow::target_resized(const recognition::Rect& found) const {
    // Must be asked before target_ is overwritten. A pure move, say from (0, 0) to (100, 50) at
    // the same size, is no resize, because the content is laid out relative to the target's
    // corner.
    return !target_ || target_->width != found.width || target_->height != found.height;
}

void OverlayWindow::reshape() {
    ++reshapes_;
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // The image is null when the widget has no area; the shape then falls back to the one that
    // shows nothing.
    if (!image.isNull()) {
        // The same fonts as on the screen: text sizes follow the device's logical resolution.
        image.setDotsPerMeterX(static_cast<int>(std::lround(logicalDpiX() / 0.0254)));
        // Dots per inch to dots per metre: 96 / 0.0254 gives 3780.
        image.setDotsPerMeterY(static_cast<int>(std::lround(logicalDpiY() / 0.0254)));
        // A new QImage holds undefined pixels, and drawn_region counts any that are not fully
        // transparent as drawn.
        image.fill(Qt::transparent);
        // The block ends the painter's life before the image is read for the mask.
        QPainter painter(&image);
        paint_content(painter, QSizeF(size()));
    }
    QRegion region = image.isNull() ? QRegion() : drawn_region(image);
    if (region.isEmpty()) region = nothing_drawn_region();
    if (region != mask()) setMask(region);
    // Needed even when the mask stayed the same, since colours or texts can change within the same
    // outline.
    update();
}

void OverlayWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_content(painter, QSizeF(size()));
}

void OverlayWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scale depends on the widget's size, so a shape cut for the old size would no longer fit
    // the content.
    reshape();
}

// --- OCR inspector -------------------------------------------------------------------------

OcrFrameOverlay::OcrFrameOverlay(OverlayPlatform platform, QWidget* owner) : OverlayWindow(std::move(platform), owner) {
    escape_timer_.setInterval(ESCAPE_POLL_INTERVAL_MS);
    connect(&escape_timer_, &QTimer::timeout, this, &OcrFrameOverlay::poll_escape);
}

void OcrFrameOverlay::start() {
    // Seeds the state poll_escape compares with, before its timer runs.
    escape_down_ = escape_now();
    shaped_ = false;  // shaped anew on every start
    show();
    // Places and shapes the window at once instead of after the first 750 ms interval.
    refresh_target();
    refresh_timer_.start();
    escape_timer_.start();
}

void OcrFrameOverlay::stop() {
    refresh_timer_.stop();
    escape_timer_.stop();
    hide();
}

void OcrFrameOverlay::refresh_target() {
    recognition::CaptureTarget found;
    try {
        found = platform_.target_rect();
    } catch (...) {
        // The old target, place and shape stay, and the timer keeps running, so the lookup is
        // repeated at the next tick.
        emit target_changed(target_error_text(recognition::error_kind_name(std::current_exception())));
        return;
    }
    // Both comparisons need the old values, so they precede the assignments. An absent target_
    // differs from every rectangle, which makes the first successful lookup count as a change.
    const bool changed = target_ != found.rect || is_game_ != found.is_game;
    const bool resized = target_resized(found.rect);
    // Stored before place_on: placing can resize the window, and resizeEvent then reshapes from
    // target_.
    target_ = found.rect;
    is_game_ = found.is_game;
    // Every time: the game may have been raised above the overlay since the last tick.
    place_on(found.rect);
    if (changed) emit target_changed(describe_target(found));
    const auto layout = layout_for(found.rect);
    // shaped_ tells "not shaped since start" from "shaped with no layout", as shaped_layout_ may
    // be empty in both cases.
    if (resized || !shaped_ || layout != shaped_layout_) {
        shaped_ = true;
        shaped_layout_ = layout;
        reshape();
    }
}

bool OcrFrameOverlay::escape_now() const {
    try {
        return platform_.escape_down && platform_.escape_down();
    } catch (...) {
        // A failed key query reads as released, so it cannot request a stop.
        return false;
    }
}

void OcrFrameOverlay::poll_escape() {
    const bool down = escape_now();
    // Only the change from up to down counts: the samples up, down, down, up, down give a request
    // at the second and the fifth.
    const bool pressed = down && !escape_down_;
    escape_down_ = down;
    if (pressed) emit escape_requested();
}

void OcrFrameOverlay::paint_content(QPainter& painter, const QSizeF& size) const {
    if (!target_) return;
    const auto layout = layout_for(*target_);
    if (!layout) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = inspector_label_font();
    // Measured for the device being painted, so the tag widths fit both the widget and the image
    // reshape paints on.
    const QFontMetricsF metrics(font, painter.device());
    const auto regions = inspector_regions(*layout, overlay_scale(size, *target_),
                                           [&](const QString& text) { return metrics.horizontalAdvance(text); });
    painter.setFont(font);
    for (const InspectorRegion& region : regions) {
        painter.setPen(QPen(region.colour, region.pen_width, region.pen_style));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(region.box);
        painter.setPen(Qt::NoPen);
        painter.setBrush(INSPECTOR_TAG_FILL);
        painter.drawRoundedRect(region.tag, INSPECTOR_TAG_RADIUS, INSPECTOR_TAG_RADIUS);
        // Text is drawn with the pen, so the colour has to come back after the fill was painted
        // without one.
        painter.setPen(region.colour);
        painter.drawText(region.tag, Qt::AlignCenter, region.label);
    }
}

// --- Offer tags ----------------------------------------------------------------------------

OfferOverlay::OfferOverlay(OverlayPlatform platform, QWidget* owner) : OverlayWindow(std::move(platform), owner) {}

void OfferOverlay::show_offer(std::span<const OfferSlotTag> slot_tags) {
    slot_tags_.assign(slot_tags.begin(), slot_tags.end());
    // Set before follow_target, which shows the window only while an offer stands.
    offered_ = true;
    follow_target();
    reshape();  // the new tags
    refresh_timer_.start();
}

void OfferOverlay::clear_offer() {
    refresh_timer_.stop();
    offered_ = false;
    slot_tags_.clear();
    // With the tags gone this cuts the window down to nothing, so the next offer cannot flash up
    // in the old tags' shape.
    reshape();
    hide();
}

void OfferOverlay::refresh_target() { follow_target(); }

void OfferOverlay::follow_target() {
    recognition::CaptureTarget found;
    try {
        found = platform_.target_rect();
    } catch (...) {
        // off_game_ still holds the last successful answer, so a failed lookup does not bring back
        // tags that were hidden because the game was away.
        if (offered_ && !off_game_) show();  // where it was
        return;
    }
    off_game_ = !found.is_game;
    if (off_game_) {
        // Returns before target_ is touched: it keeps the game's rectangle, and a game that comes
        // back at the same size needs no new shape.
        hide();
        return;
    }
    const bool resized = target_resized(found.rect);
    target_ = found.rect;
    // Every time: the game may have been raised above the overlay since the last tick.
    place_on(found.rect);
    if (resized) reshape();
    // After clear_offer a refresh may still move the window but does not show it.
    if (offered_) show();
}

void OfferOverlay::paint_content(QPainter& painter, const QSizeF& size) const {
    // Painting nothing is a valid result here: reshape turns it into the shape that shows nothing.
    if (!target_ || slot_tags_.empty()) return;
    const auto layout = layout_for(*target_);
    if (!layout) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = offer_tag_font();
    const QFontMetricsF metrics(font, painter.device());
    const auto tags = offer_tags(*layout, overlay_scale(size, *target_), slot_tags_,
                                 [&](const QString& text) { return metrics.horizontalAdvance(text); });
    painter.setFont(font);
    for (const OfferTag& tag : tags) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(OFFER_TAG_FILL);
        painter.drawRoundedRect(tag.rect, OFFER_TAG_RADIUS, OFFER_TAG_RADIUS);
        // One pen serves both the outline and the text, so the two share the tag's colour.
        painter.setPen(QPen(tag.colour, OFFER_TAG_PEN_WIDTH));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(tag.rect, OFFER_TAG_RADIUS, OFFER_TAG_RADIUS);
        painter.drawText(tag.rect, Qt::AlignCenter, tag.text);
    }
}

}  // namespace lanzhou::app
