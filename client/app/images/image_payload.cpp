#include "app/images/image_payload.h"

#include "app/images/app_icon.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRect>

#include <opencv2/imgproc.hpp>

#if __has_include(<MagickWand/MagickWand.h>)
#include <MagickWand/MagickWand.h>  // ImageMagick 7
#else
#include <wand/MagickWand.h>  // ImageMagick 6
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace lanzhou::app {

namespace {

constexpr int TARGET_SIDE = 192;

// Catalogue artwork: pixels at least this opaque count as content when trimming.
constexpr int ARTWORK_ALPHA_MIN = 24;

// The application icon on a white canvas: a canvas corner has every channel at least this high,
// and a pixel belongs to the icon when its grey difference from white exceeds ICON_CONTENT_D.
constexpr int WHITE_CORNER_MIN = 240;
constexpr int WHITE_CORNERS_NEEDED = 3;
constexpr int ICON_CONTENT_D = 12;
constexpr int ALPHA_RAMP_FROM = 8;  // d at or below: transparent
constexpr int ALPHA_RAMP_TO = 28;   // d at or above: opaque

struct UnsharpMask {
    double radius;  // sigma of the Gaussian
    double amount;  // 1.65 for 165 %
    double threshold;
};
constexpr UnsharpMask ICON_SHARPEN{0.9, 1.65, 2};
constexpr UnsharpMask ARTWORK_SHARPEN{0.8, 0.90, 2};

// numerator / denominator to the nearest whole number, halves to the even one.
long long divide_half_even(long long numerator, long long denominator) {
    long long quotient = numerator / denominator;
    long long twice_rest = 2 * (numerator % denominator);
    if (twice_rest > denominator || (twice_rest == denominator && quotient % 2 != 0)) ++quotient;
    return quotient;
}

// Alpha of an icon pixel from its grey difference d from white: a linear ramp between the two
// bounds, rounded with halves to even so that the steps are symmetric.
const std::array<std::uint8_t, 256>& icon_alpha_table() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> alpha{};
        for (int d = 0; d < 256; ++d) {
            if (d <= ALPHA_RAMP_FROM) alpha[d] = 0;
            else if (d >= ALPHA_RAMP_TO) alpha[d] = 255;
            else
                alpha[d] = static_cast<std::uint8_t>(
                    divide_half_even((d - ALPHA_RAMP_FROM) * 255LL, ALPHA_RAMP_TO - ALPHA_RAMP_FROM));
        }
        return alpha;
    }();
    return table;
}

// BT.601 luma of an RGB triple in 16-bit fixed point (the weights sum to 65536), rounded.
int luma(int r, int g, int b) { return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16; }

// The smallest rectangle holding every pixel (x, y, pointer to RGBA) the predicate accepts.
template <typename Accept>
std::optional<QRect> bounds_of(const QImage& rgba, Accept accept) {
    int left = rgba.width(), top = rgba.height(), right = -1, bottom = -1;
    for (int y = 0; y < rgba.height(); ++y) {
        const std::uint8_t* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            if (!accept(row + 4 * x)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// --- ImageMagick: the resampler ------------------------------------------------------------

void start_magick() {
    static std::once_flag started;
    std::call_once(started, [] {
        MagickWandGenesis();
        // The pictures are small: worker threads would gain nothing and compete with the game.
        MagickSetResourceLimit(ThreadResource, 1);
    });
}

struct WandDeleter {
    void operator()(MagickWand* wand) const { DestroyMagickWand(wand); }
};
using Wand = std::unique_ptr<MagickWand, WandDeleter>;

[[noreturn]] void magick_failed(MagickWand* wand, const char* step) {
    ExceptionType severity;
    char* description = MagickGetException(wand, &severity);
    std::string message = std::string("picture ") + step + ": " + (description ? description : "failed");
    if (description) MagickRelinquishMemory(description);
    throw std::runtime_error(message);
}

// Three-lobe Lanczos resampling to exactly width x height. libvips enlarges with a cubic
// whatever kernel it is given, while these pictures are mostly enlarged, so this one step uses
// ImageMagick, whose Lanczos filter is three-lobe both ways. It weights colour by alpha, so
// transparent surroundings do not darken the edges.
QImage lanczos_resize(const QImage& rgba, int width, int height) {
    start_magick();
    Wand wand(NewMagickWand());
    if (!wand) throw std::runtime_error("picture resize: no memory");
    if (MagickConstituteImage(wand.get(), rgba.width(), rgba.height(), "RGBA", CharPixel, rgba.constBits()) ==
        MagickFalse)
        magick_failed(wand.get(), "import");
#if MagickLibVersion >= 0x700
    MagickBooleanType resized = MagickResizeImage(wand.get(), width, height, LanczosFilter);
#else
    MagickBooleanType resized = MagickResizeImage(wand.get(), width, height, LanczosFilter, 1.0);
#endif
    if (resized == MagickFalse) magick_failed(wand.get(), "resize");
    QImage out(width, height, QImage::Format_RGBA8888);
    if (out.isNull()) throw std::runtime_error("picture resize: no memory");
    if (MagickExportImagePixels(wand.get(), 0, 0, width, height, "RGBA", CharPixel, out.bits()) == MagickFalse)
        magick_failed(wand.get(), "export");
    return out;
}

// --- the unsharp mask -----------------------------------------------------------------------

// Unsharp mask on the premultiplied picture (so that transparent pixels, whatever colour they
// hold, do not bleed into the edges): each channel moves away from its blurred value by
// `amount` times the difference where that difference reaches the threshold.
QImage sharpen(const QImage& rgba, const UnsharpMask& mask) {
    const int width = rgba.width(), height = rgba.height();
    // Kept between calls: most pictures have the same size, and fresh large buffers cost page
    // faults on every reply.
    thread_local cv::Mat premultiplied, blurred;
    premultiplied.create(height, width, CV_32FC4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba.constScanLine(y);
        float* out = premultiplied.ptr<float>(y);
        for (int x = 0; x < 4 * width; x += 4) {
            const float alpha = row[x + 3];
            for (int c = 0; c < 3; ++c) out[x + c] = row[x + c] * alpha / 255.0f;
            out[x + 3] = alpha;
        }
    }
    // OpenCV, not libvips: for pictures this small libvips' pipeline set-up costs twenty times
    // the blur itself. Edges repeat outward.
    cv::GaussianBlur(premultiplied, blurred, cv::Size(), mask.radius, mask.radius, cv::BORDER_REPLICATE);

    const float amount = static_cast<float>(mask.amount), threshold = static_cast<float>(mask.threshold);
    QImage out(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.scanLine(y);
        const float* sharp = premultiplied.ptr<float>(y);
        const float* soft = blurred.ptr<float>(y);
        for (int x = 0; x < 4 * width; x += 4) {
            std::array<float, 4> value{};
            for (int c = 0; c < 4; ++c) {
                const float difference = sharp[x + c] - soft[x + c];
                value[c] = sharp[x + c];
                if (std::abs(difference) >= threshold) value[c] += difference * amount;
                value[c] = std::clamp(value[c], 0.0f, 255.0f);
            }
            // Values are clamped to 0..255 here, so adding a half and cutting rounds to nearest.
            const int alpha = static_cast<int>(value[3] + 0.5f);
            for (int c = 0; c < 3; ++c) {
                const float colour = alpha > 0 ? std::min(value[c], float(alpha)) * 255.0f / float(alpha) : 0.0f;
                row[x + c] = static_cast<std::uint8_t>(colour + 0.5f);
            }
            row[x + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return out;
}

// --- the two preparations ------------------------------------------------------------------

QImage prepare_app_icon(QImage rgba) {
    const int width = rgba.width(), height = rgba.height();
    int white_corners = 0;
    for (QPoint corner : {QPoint(0, 0), QPoint(width - 1, 0), QPoint(0, height - 1), QPoint(width - 1, height - 1)}) {
        const std::uint8_t* pixel = rgba.constScanLine(corner.y()) + 4 * corner.x();
        if (pixel[0] >= WHITE_CORNER_MIN && pixel[1] >= WHITE_CORNER_MIN && pixel[2] >= WHITE_CORNER_MIN)
            ++white_corners;
    }

    std::optional<QRect> bounds;
    if (white_corners >= WHITE_CORNERS_NEEDED) {
        // Cut the icon out of its canvas: alpha follows the distance from white.
        const auto& alpha = icon_alpha_table();
        int left = width, top = height, right = -1, bottom = -1;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = rgba.scanLine(y);
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = row + 4 * x;
                const int d = luma(255 - pixel[0], 255 - pixel[1], 255 - pixel[2]);
                pixel[3] = alpha[d];
                if (d > ICON_CONTENT_D) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        if (right >= 0) bounds = QRect(QPoint(left, top), QPoint(right, bottom));
    } else {
        bounds = bounds_of(rgba, [](const std::uint8_t* pixel) { return pixel[3] != 0; });
    }

    if (bounds) {
        // The smallest square around the content, kept inside the picture where it fits; what
        // lies outside the picture is transparent (QImage::copy fills it with zeros).
        const int side = std::max(bounds->width(), bounds->height());
        const int centre_x = (bounds->left() + bounds->left() + bounds->width()) / 2;
        const int centre_y = (bounds->top() + bounds->top() + bounds->height()) / 2;
        const int left = std::max(0, std::min(width - side, centre_x - side / 2));
        const int top = std::max(0, std::min(height - side, centre_y - side / 2));
        rgba = rgba.copy(left, top, side, side);
    }
    return sharpen(lanczos_resize(rgba, TARGET_SIDE, TARGET_SIDE), ICON_SHARPEN);
}

QImage prepare_artwork(QImage rgba) {
    if (auto bounds = bounds_of(rgba, [](const std::uint8_t* pixel) { return pixel[3] >= ARTWORK_ALPHA_MIN; }))
        rgba = rgba.copy(*bounds);
    const int longer = std::max(rgba.width(), rgba.height());
    if (longer <= 0 || longer >= TARGET_SIDE) return rgba;
    // scale = 192 / longer, applied in whole numbers so that halves are recognised exactly.
    const int width = static_cast<int>(std::max(1LL, divide_half_even(1LL * rgba.width() * TARGET_SIDE, longer)));
    const int height = static_cast<int>(std::max(1LL, divide_half_even(1LL * rgba.height() * TARGET_SIDE, longer)));
    return sharpen(lanczos_resize(rgba, width, height), ARTWORK_SHARPEN);
}

}  // namespace

QImage prepare_image(const QString& url, const QByteArray& payload, const QString& app_icon_url) {
    QImage decoded = QImage::fromData(payload);
    if (decoded.isNull()) throw std::runtime_error("picture data cannot be decoded");
    QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) throw std::runtime_error("picture cannot be converted to RGBA");
    const bool app_icon = !app_icon_url.isEmpty() && url == app_icon_url;
    return app_icon ? prepare_app_icon(std::move(rgba)) : prepare_artwork(std::move(rgba));
}

QByteArray prepare_image_payload(const QString& url, const QByteArray& payload, const QString& app_icon_url) {
    const QImage prepared = prepare_image(url, payload, app_icon_url);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(1);  // decoded again at once: speed matters, size hardly
    if (!writer.write(prepared))
        throw std::runtime_error("picture cannot be encoded: " + writer.errorString().toStdString());
    return png;
}

QImage stored_image(const QString& url, const QByteArray& payload) {
    QImage picture;
    try {
        picture = prepare_image(url, payload, app_icon_url());
    } catch (const std::exception&) {
        // Preparation is an improvement, not a condition: the picture as received will do.
        picture = QImage::fromData(payload);
    }
    if (picture.isNull()) return picture;
    // Nothing shows a picture larger than this; keeping more would only hold memory.
    if (std::max(picture.width(), picture.height()) > STORED_SIDE)
        picture = picture.scaled(STORED_SIDE, STORED_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

QByteArray prepare_image_payload(const QString& url, const QByteArray& payload) {
    return prepare_image_payload(url, payload, app_icon_url());
}

}  // namespace lanzhou::app
