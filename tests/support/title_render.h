#pragma once
// Renders augment-like title lines the way the game draws them: bright CJK text on a dark,
// textured gradient (flat colours make the OCR model invent characters at the edges).

#include <QImage>
#include <QRect>
#include <QString>

#include <opencv2/core.hpp>

#include <cstdint>

class QPainter;

namespace lanzhou::testing {

// Makes sure a QGuiApplication exists (offscreen platform unless one is chosen already).
void ensure_gui_application();

// The CJK font family used for titles.
QString cjk_font_family();

// Paints a card-title background and centred bright text, 70 % of the area's height, into `area`.
void paint_title(QPainter& painter, const QRect& area, const QString& text, std::uint32_t seed);

// The same look over a wider `band`, with the text sized for and centred in `text_area`
// (a title line inside a card's banner), optionally with a soft drop shadow under the glyphs.
// The font's pixel size is `text_height_share` of the text area's height.
void paint_title_band(QPainter& painter, const QRect& band, const QRect& text_area, const QString& text,
                      std::uint32_t seed, bool shadow = false, double text_height_share = 0.55);

// One title crop, width x height, 8-bit blue-green-red.
cv::Mat render_title(const QString& text, int width, int height, std::uint32_t seed);

// QImage (any format) -> 8-bit blue-green-red Mat (a copy).
cv::Mat to_bgr_mat(const QImage& image);

}  // namespace lanzhou::testing
