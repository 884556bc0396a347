// Preparing pictures for small tiles: catalogue artwork trimmed and enlarged to 192 px, the
// application icon cut out of a white canvas into a 192 x 192 square.
#include "app/images/image_payload.h"
#include "app/images/images_support.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

using lanzhou::app::prepare_image_payload;
using namespace lanzhou::testing;

namespace {

const QString ARTWORK_URL = QStringLiteral("https://ddragon.leagueoflegends.com/cdn/15.24.1/img/item/3001.png");
const QString ICON_URL = QStringLiteral("file:///opt/lanzhou/icon.png");

QImage prepared(const QImage& picture, const QString& url = ARTWORK_URL) {
    return decoded(prepare_image_payload(url, png_bytes(picture), ICON_URL));
}

// A transparent canvas with an opaque block.
QImage block_on_transparent(QSize canvas, QRect block, const QColor& colour) {
    QImage image = filled(canvas.width(), canvas.height(), Qt::transparent);
    QPainter(&image).fillRect(block, colour);
    return image;
}

// A row enlarged with three-lobe Lanczos as ImageMagick resizes: output pixel x samples the
// source around (x + 0.5) / factor with sinc(t) · sinc(t / 3) for |t| < 3, weights normalised.
std::vector<double> lanczos3_row(const std::vector<double>& source, int size) {
    auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
    const double factor = static_cast<double>(size) / static_cast<double>(source.size());
    std::vector<double> out;
    for (int x = 0; x < size; ++x) {
        const double centre = (x + 0.5) / factor;
        const int start = std::max(0, static_cast<int>(centre - 3 + 0.5));
        const int stop = std::min(static_cast<int>(source.size()), static_cast<int>(centre + 3 + 0.5));
        double sum = 0, weights = 0;
        for (int j = start; j < stop; ++j) {
            const double t = j - centre + 0.5;
            const double weight = std::abs(t) < 3 ? sinc(t) * sinc(t / 3) : 0;
            sum += weight * source[static_cast<std::size_t>(j)];
            weights += weight;
        }
        out.push_back(sum / weights);
    }
    return out;
}

// An unsharp mask on a row: each value moves from its Gaussian-blurred value (edges repeated)
// by `amount` times the difference where that reaches `threshold`.
std::vector<double> unsharp_row(const std::vector<double>& row, double sigma, double amount, double threshold) {
    const cv::Mat values(1, static_cast<int>(row.size()), CV_64F, const_cast<double*>(row.data()));
    cv::Mat blurred;
    cv::GaussianBlur(values, blurred, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
    std::vector<double> out(row.size());
    for (std::size_t x = 0; x < row.size(); ++x) {
        const double difference = row[x] - blurred.at<double>(0, static_cast<int>(x));
        out[x] = std::clamp(row[x] + (std::abs(difference) >= threshold ? amount * difference : 0), 0.0, 255.0);
    }
    return out;
}

}  // namespace

// A grey step edge doubled in width against the reference above, with the artwork's mask
// (sigma 0.8, 90 %, threshold 2). A cubic or two-lobe kernel, no sharpening, a blur instead, or
// the icon's stronger mask each miss it by 7 grey levels or more somewhere on the row.
TEST(ImagePayload, ArtworkIsEnlargedWithThreeLobeLanczosThenSharpened) {
    std::vector<double> source(96, 64.0);
    std::fill(source.begin() + 48, source.end(), 192.0);
    QImage step = filled(96, 4, QColor(64, 64, 64));
    QPainter(&step).fillRect(48, 0, 48, 4, QColor(192, 192, 192));

    const QImage out = prepared(step);
    ASSERT_EQ(out.size(), QSize(192, 8));
    const std::vector<double> expected = unsharp_row(lanczos3_row(source, 192), 0.8, 0.9, 2);
    int worst = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            worst = std::max(worst, std::abs(out.pixelColor(x, y).red() -
                                             static_cast<int>(std::lround(expected[static_cast<std::size_t>(x)]))));
    EXPECT_LE(worst, 2);
}

TEST(ImagePayload, ArtworkIsTrimmedAndEnlargedTo192) {
    const QColor red(220, 30, 40);
    // Nearly transparent haze (alpha below 24) counts as margin.
    QImage hazy = filled(100, 100, QColor(0, 0, 0, 20));
    QPainter(&hazy).fillRect(QRect(10, 30, 50, 20), red);
    const struct {
        const char* name;
        QImage picture;
        QSize expected;
    } cases[] = {
        {"small opaque", filled(64, 48, red), {192, 144}},
        {"large stays", filled(300, 300, red), {300, 300}},
        {"all transparent is not cropped", filled(40, 30, Qt::transparent), {192, 144}},
        {"transparent margin trimmed", block_on_transparent({128, 128}, {8, 8, 112, 112}, red), {192, 192}},
        {"haze trimmed", hazy, {192, 77}},                         // 50 x 20, 76.8 rounds up
        {"halves to even", filled(128, 3, red), {192, 4}},         // 4.5 -> 4
        {"halves to even upward", filled(128, 5, red), {192, 8}},  // 7.5 -> 8
        {"one pixel", filled(1, 1, red), {192, 192}},
        {"longer side 192 only trimmed", block_on_transparent({200, 200}, {0, 0, 192, 10}, red), {192, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage out = prepared(c.picture);
        EXPECT_EQ(out.size(), c.expected);
    }
}

TEST(ImagePayload, TrimmedContentFillsThePictureWithoutDarkEdges) {
    // Opaque white on a transparent black margin: enlarging must not pull the black in.
    const QImage out = prepared(block_on_transparent({40, 40}, {4, 4, 32, 16}, Qt::white));
    ASSERT_EQ(out.size(), QSize(192, 96));
    int darkened = 0, transparent = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QColor pixel = out.pixelColor(x, y);
            if (pixel.alpha() < 255) ++transparent;
            if (pixel.alpha() > 0 && (pixel.red() < 250 || pixel.green() < 250 || pixel.blue() < 250)) ++darkened;
        }
    }
    EXPECT_EQ(transparent, 0);
    EXPECT_EQ(darkened, 0);

    // A semi-transparent edge keeps its colour too.
    QImage soft = filled(24, 24, QColor(0, 0, 0, 0));
    QPainter painter(&soft);
    painter.fillRect(QRect(0, 0, 12, 24), QColor(40, 200, 120));
    painter.fillRect(QRect(12, 0, 6, 24), QColor(40, 200, 120, 90));
    painter.end();
    const QImage enlarged = prepared(soft);
    for (int x = 0; x < enlarged.width(); ++x) {
        const QColor pixel = enlarged.pixelColor(x, enlarged.height() / 2);
        if (pixel.alpha() < 8) continue;  // too faint for its colour to mean anything
        EXPECT_NEAR(pixel.green(), 200, 12) << "x " << x << " alpha " << pixel.alpha();
        EXPECT_NEAR(pixel.red(), 40, 12) << "x " << x << " alpha " << pixel.alpha();
    }
}

TEST(ImagePayload, WhiteCanvasIconBecomesTransparentSquare) {
    // A 256 x 200 white canvas with a dark badge off its centre.
    QImage icon = filled(256, 200, Qt::white);
    {
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(20, 40, 70));
        painter.drawEllipse(QRect(40, 30, 120, 140));
    }
    const QImage out = prepared(icon, ICON_URL);
    ASSERT_EQ(out.size(), QSize(192, 192));
    for (QPoint corner : {QPoint(0, 0), QPoint(191, 0), QPoint(0, 191), QPoint(191, 191), QPoint(3, 96)})
        EXPECT_EQ(out.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    const QColor centre = out.pixelColor(96, 96);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_NEAR(centre.blue(), 70, 3);

    // The same picture under any other URL is artwork: nothing turns transparent.
    const QImage as_artwork = prepared(icon, ARTWORK_URL);
    EXPECT_EQ(as_artwork.size(), QSize(256, 200));
    EXPECT_EQ(as_artwork.pixelColor(0, 0).alpha(), 255);
}

TEST(ImagePayload, IconAlphaFollowsTheDistanceFromWhite) {
    // A 192 x 192 canvas whose content reaches all four edges, so the square is the whole
    // picture and the resize keeps every pixel; flat grey patches keep their values through the
    // unsharp mask. A grey g lies d = 255 - g from white.
    const struct {
        int d, alpha;
    } ramp[] = {{4, 0}, {8, 0}, {10, 26}, {12, 51}, {14, 76}, {18, 128}, {22, 178}, {26, 230}, {28, 255}, {60, 255}};
    QImage icon = filled(192, 192, Qt::white);
    {
        QPainter painter(&icon);
        for (QPoint edge : {QPoint(96, 0), QPoint(96, 191), QPoint(0, 96), QPoint(191, 96)})
            painter.fillRect(QRect(edge, QSize(1, 1)), Qt::black);
        for (int i = 0; i < static_cast<int>(std::size(ramp)); ++i) {
            const int grey = 255 - ramp[i].d;
            painter.fillRect(QRect(16 + (i % 5) * 34, 40 + (i / 5) * 70, 26, 26), QColor(grey, grey, grey));
        }
    }
    const QImage out = prepared(icon, ICON_URL);
    ASSERT_EQ(out.size(), QSize(192, 192));
    for (int i = 0; i < static_cast<int>(std::size(ramp)); ++i) {
        const QColor pixel = out.pixelColor(16 + (i % 5) * 34 + 13, 40 + (i / 5) * 70 + 13);
        EXPECT_EQ(pixel.alpha(), ramp[i].alpha) << "d " << ramp[i].d;
        if (ramp[i].alpha > 0) {
            EXPECT_EQ(pixel.red(), 255 - ramp[i].d) << "d " << ramp[i].d;
        }
    }
}

TEST(ImagePayload, IconWithoutWhiteCanvasIsSquaredAroundItsOpaquePart) {
    // 300 x 200, content 100 x 50 at (20, 30): the square is 100 px at (20, 5), so the content
    // lands in rows 25..74 of it, rows 48..143 of the result.
    const QImage out = prepared(block_on_transparent({300, 200}, {20, 30, 100, 50}, QColor(200, 160, 40)), ICON_URL);
    ASSERT_EQ(out.size(), QSize(192, 192));
    EXPECT_EQ(out.pixelColor(96, 30).alpha(), 0);
    EXPECT_EQ(out.pixelColor(96, 96).alpha(), 255);
    EXPECT_EQ(out.pixelColor(5, 96).alpha(), 255);  // the content spans the square's width
    EXPECT_EQ(out.pixelColor(96, 170).alpha(), 0);
}

TEST(ImagePayload, UndecodableDataThrows) {
    EXPECT_THROW(prepare_image_payload(ARTWORK_URL, QByteArray("<html>not found</html>"), ICON_URL),
                 std::runtime_error);
    EXPECT_THROW(prepare_image_payload(ICON_URL, QByteArray(), ICON_URL), std::runtime_error);
}
