/*
 * Shows a screenshot fitted into the widget with the regions over it, and turns left-button drags
 * into new regions. Regions and drag points are kept in screenshot pixels and converted only for
 * painting and mouse input, so resizing the widget never changes them. Press, move and release
 * share drag_start_ and drag_point_; a large enough release writes the slot chosen by set_selected
 * and then emits region_changed. set_pixmap has to come before load_profile, which needs the image
 * size to turn fractions into pixels.
 */
#include "calibration/calibration_canvas.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lanzhou::calibration {

QColor kind_colour(Kind kind) {
    switch (kind) {
    case Kind::Cards: return QColor(0x4d, 0xa3, 0xff);
    case Kind::Titles: return QColor(0x54, 0xe6, 0xa5);
    case Kind::Rerolls: return QColor(0xf5, 0xbd, 0x58);
    }
    return {};
}

namespace {

QString kind_label(Kind kind) {
    switch (kind) {
    case Kind::Cards: return QStringLiteral("卡片");
    case Kind::Titles: return QStringLiteral("标题");
    case Kind::Rerolls: return QStringLiteral("刷新");
    }
    return {};
}

}  // namespace

// The smaller of the two ratios wins, so the whole image fits and the spare space is split evenly.
// A 1920×1200 image in a 960×540 canvas gives min(0.5, 0.45) = 0.45, hence 864×540 at (48, 0).
QRectF display_rect(const QSizeF& canvas, const QSizeF& image) {
    if (image.isEmpty()) return {};
    const double scale =
        std::min(canvas.width() / std::max(1.0, image.width()), canvas.height() / std::max(1.0, image.height()));
    const double width = image.width() * scale, height = image.height() * scale;
    return {(canvas.width() - width) / 2, (canvas.height() - height) / 2, width, height};
}

CalibrationCanvas::CalibrationCanvas(QWidget* parent) : QWidget(parent) {
    setStyleSheet(QStringLiteral("background:#050b13;"));
    setMinimumSize(960, 540);
    setMouseTracking(true);
}

void CalibrationCanvas::set_selected(Kind kind, int slot) {
    selected_kind_ = kind;
    selected_slot_ = slot;
    update();
}

// Leaves regions_ in the pixels of the earlier image, so the caller follows up with load_profile.
void CalibrationCanvas::set_pixmap(const QImage& image) {
    image_ = image;
    update();
}

// Replaces every region, drawn ones included; slots the profile lacks become unset.
void CalibrationCanvas::load_profile(const recognition::LayoutProfile& profile) {
    if (image_.isNull()) return;
    regions_ = regions_from_profile(profile, image_.width(), image_.height());
    update();
}

// Without an image the size is passed as 0×0, which makes the free function throw its "no
// screenshot" error.
recognition::LayoutProfile CalibrationCanvas::normalized_regions() const {
    return calibration::normalized_regions(regions_, image_.isNull() ? 0 : image_.width(),
                                           image_.isNull() ? 0 : image_.height());
}

// Emits no region_changed, so the window's selector stays on the cleared slot, ready for a redraw.
void CalibrationCanvas::clear_selected() {
    region(regions_, selected_kind_, selected_slot_).reset();
    update();
}

QRectF CalibrationCanvas::display_rect() const {
    return image_.isNull() ? QRectF() : calibration::display_rect(QSizeF(size()), QSizeF(image_.size()));
}

// Divides by the image size, so an image must be loaded; paintEvent returns early without one.
// With 1920×1200 shown at (48, 0) as 864×540, point (960, 600) maps to (480, 270).
QPointF CalibrationCanvas::image_to_canvas(const QPointF& point) const {
    const QRectF display = display_rect();
    return {display.left() + point.x() * display.width() / image_.width(),
            display.top() + point.y() * display.height() / image_.height()};
}

QRectF CalibrationCanvas::image_to_canvas(const QRectF& rect) const {
    const QRectF display = display_rect();
    return {image_to_canvas(rect.topLeft()), QSizeF(rect.width() * display.width() / image_.width(),
                                                    rect.height() * display.height() / image_.height())};
}

// The right and bottom edges count as inside, so a result may equal the image's full width or
// height and a region can reach the border.
std::optional<QPointF> CalibrationCanvas::canvas_to_image(const QPointF& point) const {
    if (image_.isNull()) return std::nullopt;
    const QRectF display = display_rect();
    if (point.x() < display.left() || point.x() > display.right() || point.y() < display.top() ||
        point.y() > display.bottom())
        return std::nullopt;
    return QPointF((point.x() - display.left()) * image_.width() / display.width(),
                   (point.y() - display.top()) * image_.height() / display.height());
}

void CalibrationCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Both points are set together, so a running drag has an end point even if the mouse never
    // moves. A press beside the image starts nothing.
    if (const auto point = canvas_to_image(event->position())) drag_start_ = drag_point_ = point;
    update();
}

void CalibrationCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_start_) return QWidget::mouseMoveEvent(event);
    // Positions outside the image are skipped, so drag_point_ keeps the last one inside.
    if (const auto point = canvas_to_image(event->position())) {
        drag_point_ = point;
        update();
    }
}

void CalibrationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !drag_start_) return QWidget::mouseReleaseEvent(event);
    const QPointF start = *drag_start_;
    // A release outside the image ends the region at the last point seen inside it.
    const QPointF end = canvas_to_image(event->position()).value_or(*drag_point_);
    drag_start_.reset();
    drag_point_.reset();
    // Allows dragging in any direction: (300, 200) to (100, 50) becomes a 200×150 rectangle at
    // (100, 50).
    const QRectF rect = QRectF(start, end).normalized();
    // A smaller drag, such as a stray click, leaves the existing region alone.
    if (rect.width() >= MIN_REGION_SIZE && rect.height() >= MIN_REGION_SIZE) {
        region(regions_, selected_kind_, selected_slot_) = rect;
        // Drawing slot 0 of titles or rerolls also overwrites slots 1 and 2 once all cards are
        // set; redrawing those two affects only themselves. It runs before the signal because the
        // window then looks for the next unset region.
        if (selected_slot_ == 0) copy_relative_to_cards(regions_, selected_kind_);
        emit region_changed(selected_kind_, selected_slot_);
    }
    update();
}

void CalibrationCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x05, 0x0b, 0x13));
    if (image_.isNull()) {
        painter.setPen(QColor(0x9a, 0xac, 0xbf));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("载入截图后开始框选"));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF display = display_rect();
    painter.drawImage(display, image_);

    // The dashed frame marks the area that the profile's fractions refer to.
    const recognition::Rect viewport = recognition::centered_content_viewport(image_.width(), image_.height());
    painter.setPen(QPen(QColor(255, 255, 255, 100), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(image_to_canvas(QRectF(viewport.left, viewport.top, viewport.width, viewport.height)));

    const QFontMetricsF metrics(font(), this);
    for (const Kind kind : KINDS) {
        const QColor colour = kind_colour(kind);
        QColor fill = colour;
        fill.setAlpha(24);
        for (int slot = 0; slot < 3; ++slot) {
            const auto& region_rect = region(regions_, kind, slot);
            if (!region_rect) continue;
            const bool selected = kind == selected_kind_ && slot == selected_slot_;
            const QPen pen(colour, selected ? 3.0 : 1.5);
            const QRectF mapped = image_to_canvas(*region_rect);
            painter.setPen(pen);
            painter.setBrush(fill);
            painter.drawRect(mapped);
            const QString label = kind_label(kind) + QStringLiteral(" ") + QString::number(slot + 1);
            // The label sits just above its box but never above the image: with the image top at 0
            // and a box top at 10, max(0, -11) puts it at 0, overlapping the box.
            const QRectF tag(mapped.left(), std::max(display.top(), mapped.top() - 21),
                             metrics.horizontalAdvance(label) + 12, 20);
            painter.setBrush(QColor(4, 12, 22, 215));
            painter.drawRect(tag);
            painter.setPen(colour);
            painter.drawText(tag, Qt::AlignCenter, label);
        }
    }
    // The running drag is painted last, over the stored regions, in the colour of the kind it will
    // become.
    if (drag_start_ && drag_point_) {
        painter.setPen(QPen(kind_colour(selected_kind_), 3, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(image_to_canvas(QRectF(*drag_start_, *drag_point_).normalized()));
    }
}

}  // namespace lanzhou::calibration
