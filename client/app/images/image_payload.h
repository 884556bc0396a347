#pragma once
// Preparing downloaded pictures for the small tiles: catalogue artwork is trimmed of its
// (nearly) transparent margins and small pictures are upscaled to 192 px on their longer side;
// the application's own icon is cut out of a white canvas and centred in a 192 x 192 square.
// Resampling is three-lobe Lanczos (ImageMagick), followed by an unsharp mask.
//
// Throws std::runtime_error when the payload is not a decodable picture.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lanzhou::app {

// PNG bytes of the prepared picture. `app_icon_url` is the URL the application icon is
// known by (empty when there is none).
QByteArray prepare_image_payload(const QString& url, const QByteArray& payload, const QString& app_icon_url);
// The same, with the application's own icon URL.
QByteArray prepare_image_payload(const QString& url, const QByteArray& payload);

// The longer side of a picture as the repository keeps it: what the tiles and panels show.
inline constexpr int STORED_SIDE = 192;
// The picture to keep for `url`: prepared (the picture as received when preparation fails),
// then reduced to STORED_SIDE on its longer side. A null image when it cannot be decoded.
// Never throws; safe on any thread.
QImage stored_image(const QString& url, const QByteArray& payload);

}  // namespace lanzhou::app
