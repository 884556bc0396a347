#pragma once
// What the overlay tests share: the application object, a scripted system behind the
// overlays' platform (target, its failures, the Escape key, placements) and pixel helpers.

#include "app/overlays/overlays.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <exception>
#include <vector>

namespace lanzhou::testing {

inline QApplication& overlay_app() {
    static int argc = 1;
    static char name[] = "test_overlays";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// The system as the overlays see it, changed by the test between refreshes.
struct ScriptedSystem {
    recognition::CaptureTarget target{{0, 0, 1920, 1080}, false};
    std::optional<recognition::CardLayout> layout;  // a saved calibration; the profile's when absent
    std::exception_ptr failure;                     // thrown by target_rect while set
    bool escape = false;
    int target_calls = 0;
    int escape_polls = 0;
    std::vector<recognition::Rect> placements;

    app::OverlayPlatform platform() {
        app::OverlayPlatform platform;
        platform.target_rect = [this] {
            ++target_calls;
            if (failure) std::rethrow_exception(failure);
            return target;
        };
        platform.card_layout = [this](int width, int height) {
            return layout ? *layout : recognition::create_card_layout(width, height);
        };
        platform.escape_down = [this] {
            ++escape_polls;
            return escape;
        };
        platform.place = [this](QWidget* window, const recognition::Rect& rect) {
            placements.push_back(rect);
            app::place_overlay_window(window, rect);
        };
        return platform;
    }
};

// What the widget paints, unpremultiplied, in device pixels.
inline QImage painted(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// A mostly opaque pixel of about that colour (antialiased edges and text blend a little).
inline bool looks_like(QRgb pixel, const QColor& colour, int tolerance = 60) {
    return qAlpha(pixel) >= 128 && std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
                                           std::abs(qBlue(pixel) - colour.blue()) <=
                                       tolerance;
}

// Pixels of about that colour inside `area` (device pixels).
inline int count_like(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 60) {
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += looks_like(image.pixel(x, y), colour, tolerance);
    return count;
}

// Pixels with any paint inside `area`.
inline int count_painted(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) count += qAlpha(image.pixel(x, y)) != 0;
    return count;
}

}  // namespace lanzhou::testing
