/*
 * Draws a dark gradient with speckles and streaks, puts bright centred text on it and hands the
 * picture to OpenCV. The band painter does the drawing; the plain title is the same call with one
 * rectangle for both background and text. A seed drives the random choices, so a test can ask for
 * the same look again. Fonts need a running Qt application, which is created on first need.
 */
#include "support/title_render.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

namespace lanzhou::testing {

void ensure_gui_application() {
    if (QGuiApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "lanzhou-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);  // lives for the whole test process
    (void)app;
}

QString cjk_font_family() {
    ensure_gui_application();
    // The first installed family wins; with none of them, the generic name below leaves the choice
    // to Qt.
    for (const char* family : {"Noto Sans CJK SC", "Noto Sans SC", "Noto Serif CJK SC"}) {
        if (QFontDatabase::hasFamily(family)) return family;
    }
    return "Sans Serif";
}

void paint_title(QPainter& painter, const QRect& area, const QString& text, std::uint32_t seed) {
    paint_title_band(painter, area, area, text, seed, false, 0.7);
}

void paint_title_band(QPainter& painter, const QRect& band, const QRect& text_area, const QString& text,
                      std::uint32_t seed, bool shadow, double text_height_share) {
    // All the random values come from this one generator in sequence, so an added or moved draw
    // changes everything painted after it.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> hue(200, 300), jitter(-12, 12);
    const int h = hue(random);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0.0, QColor::fromHsv(h % 360, 150, 40 + jitter(random)));
    gradient.setColorAt(0.5, QColor::fromHsv((h + 20) % 360, 170, 62 + jitter(random)));
    gradient.setColorAt(1.0, QColor::fromHsv((h + 40) % 360, 150, 36 + jitter(random)));
    painter.fillRect(band, gradient);

    // Fine texture: faint streaks and speckles.
    std::uniform_int_distribution<int> x(band.left(), band.right()), y(band.top(), band.bottom()), alpha(10, 40);
    // One speckle for every 20 pixels: a band of 400 x 50 gets 1000.
    for (int i = 0; i < band.width() * band.height() / 20; ++i) {
        painter.setPen(QColor(255, 255, 255, alpha(random) / 2));
        painter.drawPoint(x(random), y(random));
    }
    for (int i = 0; i < 6; ++i) {
        painter.setPen(QPen(QColor(0, 0, 0, alpha(random)), 1));
        int yy = y(random);
        painter.drawLine(band.left(), yy, band.right(), yy + jitter(random));
    }

    QFont font(cjk_font_family());
    // An area 60 high with a share of 0.7 gives 42 pixels; the floor of 8 keeps tiny areas at a
    // valid size.
    font.setPixelSize(std::max(8, static_cast<int>(text_area.height() * text_height_share)));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    std::uniform_int_distribution<int> tint(225, 255);
    // The remainder keeps blue between 210 and 249: a draw of 239 gives 249, one of 240 gives 210.
    const QColor colour(tint(random), tint(random), 210 + tint(random) % 40);
    if (shadow) {
        // One pixel for each 24 of height, at least one: 48 gives 2. The shadow goes first so that
        // the glyphs cover it.
        const int offset = std::max(1, text_area.height() / 24);
        painter.setPen(QColor(0, 0, 0, 170));
        painter.drawText(text_area.translated(offset, offset), Qt::AlignCenter, text);
    }
    painter.setPen(colour);
    painter.drawText(text_area, Qt::AlignCenter, text);
}

cv::Mat to_bgr_mat(const QImage& image) {
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // The view borrows the image's memory. Qt pads rows to four bytes (5 pixels take 16, not 15),
    // hence the explicit step.
    cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                 static_cast<std::size_t>(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

cv::Mat render_title(const QString& text, int width, int height, std::uint32_t seed) {
    ensure_gui_application();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        paint_title(painter, QRect(0, 0, width, height), text, seed);
    }
    return to_bgr_mat(image);
}

}  // namespace lanzhou::testing
