/*
 * Draws one picture, or a coloured letter in its place, on a button whose frame comes from the
 * style sheet. configure stores what to show and asks the shared image repository for the picture.
 * The repository's signals reach each connected tile, so a tile compares the URL with its own
 * before it reacts. Painting uses stored state only, which is why each change of it ends in
 * update().
 */
#include "app/widgets/image_tile.h"

#include "app/images/image_repository.h"
#include "app/widgets/app_style.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lanzhou::app {

namespace {

constexpr qreal INSET = 2;
constexpr qreal CORNER_RADIUS = 5;
constexpr int CAPTION_HEIGHT = 14;
constexpr int CAPTION_BOTTOM_GAP = 2;  // the strip sits at h - 16, 2 px above the bottom
constexpr qreal CAPTION_RADIUS = 4;
const QString TILE_FONT = QStringLiteral("Microsoft YaHei UI");

// The first character of `text` as a whole code point (a surrogate pair stays together).
QString first_character(const QString& text) {
    // An empty text still gives a letter to draw. A character outside the basic plane takes two
    // UTF-16 units, and cutting after one would leave half a pair.
    if (text.isEmpty()) return QStringLiteral("?");
    const int units = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
    return text.left(units);
}

}  // namespace

const std::array<QColor, 5> ImageTile::COLORS{QColor(0x24, 0x46, 0x5a), QColor(0x3e, 0x34, 0x5e),
                                              QColor(0x24, 0x54, 0x48), QColor(0x5b, 0x3d, 0x2d),
                                              QColor(0x34, 0x4b, 0x68)};

ImageTile::ImageTile(ImageRepository* images, int size, QWidget* parent) : QPushButton(parent), images_(images) {
    // Set before the first polish, so the style sheet's tile rules match without a repolish here.
    setProperty("tile", true);
    setProperty("tileState", QStringLiteral("normal"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(size, size);
    // A null repository is allowed: the tile then keeps to its letter.
    if (images_) {
        connect(images_, &ImageRepository::image_ready, this, &ImageTile::on_image_ready);
        connect(images_, &ImageRepository::image_failed, this, &ImageTile::on_image_failed);
    }
}

void ImageTile::configure(const QString& image_url, const QString& fallback, const QString& tooltip,
                          const QString& state, const QString& caption, const QString& fallback_image_url) {
    // Both URLs change before anything is requested, so a late answer for the previous picture no
    // longer matches and is ignored.
    image_url_ = image_url;
    fallback_image_url_ = fallback_image_url;
    // A picture loaded earlier in the run is shown at once: re-renders do not flash the letter.
    pixmap_ = images_ ? images_->cached(image_url_).value_or(QPixmap()) : QPixmap();
    fallback_ = first_character(fallback);
    caption_ = caption;
    setToolTip(tooltip);
    setProperty("tileState", state);
    repolish(this);
    if (images_) images_->request(image_url_);
    update();
}

QColor ImageTile::fallback_color() const {
    const QList<uint> code_points = fallback_.toUcs4();
    // A letter has the same colour on each tile: "A" is 65, 65 % 5 = 0, the first colour; "?" is
    // 63 and gives index 3.
    return COLORS[code_points.isEmpty() ? 0 : code_points.front() % COLORS.size()];
}

void ImageTile::on_image_ready(const QString& url, const QPixmap& picture) {
    // A null picture is dropped, so it cannot wipe out one that is already shown.
    if (url != image_url_ || picture.isNull()) return;
    pixmap_ = picture;
    update();
}

void ImageTile::on_image_failed(const QString& url) {
    if (url != image_url_ || fallback_image_url_.isEmpty()) return;
    // The one step from an augment's large icon to its small one.
    image_url_ = fallback_image_url_;
    // With the second URL cleared, a failure of that one returns at the check above, and the tile
    // stays with its letter instead of asking again.
    fallback_image_url_.clear();
    std::optional<QPixmap> cached = images_->cached(image_url_);
    pixmap_ = cached.value_or(QPixmap());
    // images_ needs no check here because this slot is connected only when there is a repository.
    if (!cached) images_->request(image_url_);
    update();
}

void ImageTile::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);  // background and border from the style sheet

    const int w = width(), h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 44-pixel tile leaves a 40 by 40 target, so the style sheet's border stays visible around
    // the picture.
    const QRectF target(INSET, INSET, w - 2 * INSET, h - 2 * INSET);
    QPainterPath clip;
    clip.addRoundedRect(target, CORNER_RADIUS, CORNER_RADIUS);

    // The rounded clip applies to the picture or letter only; restore() lifts it before the
    // caption is drawn.
    painter.save();
    painter.setClipPath(clip);
    if (!pixmap_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fill the target: keep the picture's centre at the target's aspect ratio.
        const qreal target_ratio = target.width() / target.height();
        const qreal pw = pixmap_.width(), ph = pixmap_.height();
        QRectF source;
        // Too wide: cut the sides. A 200 by 100 picture on a square target keeps 100 columns, from
        // x = 50 to 150.
        if (pw / ph > target_ratio) {
            const qreal kept = ph * target_ratio;
            source = QRectF((pw - kept) / 2, 0, kept, ph);
        } else {
            // Too tall, or an exact fit: cut top and bottom. A picture of 100 by 200 keeps rows 50
            // to 150; an exact fit loses nothing.
            const qreal kept = pw / target_ratio;
            source = QRectF(0, (ph - kept) / 2, pw, kept);
        }
        painter.drawPixmap(target, pixmap_, source);
    } else {
        painter.fillPath(clip, fallback_color());
        QFont font(TILE_FONT);
        font.setBold(true);
        // The letter grows with the tile but not below 11 points: a width of 44 gives 11, and 54
        // gives 13.
        font.setPointSize(std::max(11, w / 4));
        painter.setFont(font);
        painter.setPen(QColor(0xe8, 0xf0, 0xf8));
        painter.drawText(target, Qt::AlignCenter, fallback_);
    }
    painter.restore();

    if (!caption_.isEmpty()) {
        // On a 44-pixel tile the strip runs from y = 28 to 42, ending level with the picture's
        // lower edge.
        const QRectF strip(INSET, h - CAPTION_HEIGHT - CAPTION_BOTTOM_GAP, w - 2 * INSET, CAPTION_HEIGHT);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(3, 10, 18, 218));
        painter.drawRoundedRect(strip, CAPTION_RADIUS, CAPTION_RADIUS);
        QFont font(TILE_FONT);
        font.setPointSize(7);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(QColor(0xff, 0xff, 0xff));
        painter.drawText(strip, Qt::AlignCenter, caption_);
    }
}

}  // namespace lanzhou::app
