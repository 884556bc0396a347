#pragma once
// A square push button showing one picture, cropped to fill it, or a coloured letter while
// there is none, with an optional caption strip. It falls back once from its picture URL to a
// second one (an augment's large icon to its small icon) when the first cannot be loaded.
//
// Dynamic properties: `tile` = true, `tileState` = "normal", "selected" or "best" (the
// application style sheet draws background and border from them).
//
// Threads: interface thread only.

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <array>

namespace lanzhou::app {

class ImageRepository;

class ImageTile : public QPushButton {
    Q_OBJECT
public:
    // Fill colours of the letter placeholder, chosen by the letter's code point modulo 5.
    static const std::array<QColor, 5> COLORS;
    static constexpr int DEFAULT_SIZE = 54;

    explicit ImageTile(ImageRepository* images, int size = DEFAULT_SIZE, QWidget* parent = nullptr);

    // Sets what the tile shows; a cached picture is shown at once, another is requested.
    void configure(const QString& image_url, const QString& fallback, const QString& tooltip,
                   const QString& state = QStringLiteral("normal"), const QString& caption = {},
                   const QString& fallback_image_url = {});

    const QString& image_url() const { return image_url_; }
    const QString& fallback_image_url() const { return fallback_image_url_; }
    const QPixmap& pixmap() const { return pixmap_; }      // null while the letter is shown
    const QString& fallback() const { return fallback_; }  // one character
    const QString& caption() const { return caption_; }
    // The placeholder colour for the current letter.
    QColor fallback_color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void on_image_ready(const QString& url, const QPixmap& picture);
    void on_image_failed(const QString& url);

    ImageRepository* images_;
    QString image_url_;
    QString fallback_image_url_;
    QPixmap pixmap_;
    QString fallback_ = QStringLiteral("?");
    QString caption_;
};

}  // namespace lanzhou::app
