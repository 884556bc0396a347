#pragma once
// The calibration tool's drawing surface: the screenshot fitted into the widget, the nine
// regions over it, and drawing a region with the left mouse button.
//
//     CalibrationCanvas canvas;
//     canvas.set_pixmap(QImage("shot.png"));
//     canvas.load_profile(*recognition::load_layout_profile());
//     canvas.set_selected(Kind::Titles, 0);   // the next drag draws title 1
//
// Interface thread only.

#include "calibration/calibration_profile.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace lanzhou::calibration {

QColor kind_colour(Kind kind);  // the OCR inspector's colours

// Where an image of `image_size` is drawn in a canvas of `canvas_size`: fitted whole, centred,
// aspect ratio held; empty for an empty image.
QRectF display_rect(const QSizeF& canvas_size, const QSizeF& image_size);

class CalibrationCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double MIN_REGION_SIZE = 5.0;  // screenshot pixels, both ways

    explicit CalibrationCanvas(QWidget* parent = nullptr);

    void set_selected(Kind kind, int slot);
    void set_pixmap(const QImage& image);
    void load_profile(const recognition::LayoutProfile& profile);
    // Throws std::invalid_argument (see normalized_regions).
    recognition::LayoutProfile normalized_regions() const;
    void clear_selected();

    const QImage& image() const { return image_; }
    const Regions& regions() const { return regions_; }
    Kind selected_kind() const { return selected_kind_; }
    int selected_slot() const { return selected_slot_; }

    QRectF display_rect() const;
    QPointF image_to_canvas(const QPointF& point) const;
    QRectF image_to_canvas(const QRectF& rect) const;
    // Absent outside the displayed image (its edges belong to it) and without an image.
    std::optional<QPointF> canvas_to_image(const QPointF& point) const;

signals:
    void region_changed(lanzhou::calibration::Kind kind, int slot);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
    Regions regions_;
    Kind selected_kind_ = Kind::Cards;
    int selected_slot_ = 0;
    std::optional<QPointF> drag_start_, drag_point_;
};

}  // namespace lanzhou::calibration
