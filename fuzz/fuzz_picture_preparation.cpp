// A downloaded picture as the image repository handles a finished reply: the declared-size gate
// (a PNG, JPEG, BMP or WebP header of at most IMAGE_MAX_PIXELS), then stored_image, the step its
// preparation pool runs, for a catalogue URL. stored_image never throws and gives a null picture
// or one at most STORED_SIDE pixels on its longer side. Qt picks its decoder by content, so the
// size Qt's reader finds in a payload the gate let through must be within the gate's bound too:
// otherwise the decoder would be handed what the gate is there to refuse.

#include "app/images/image_payload.h"
#include "app/images/image_repository.h"
#include "augment_recognition/image_header.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace lanzhou;

namespace {

const QString ARTWORK_URL = QStringLiteral("https://ddragon.leagueoflegends.com/cdn/15.24.1/img/item/3001.png");

bool passes_gate(std::span<const unsigned char> bytes) {
    const auto size = recognition::encoded_image_size(bytes);
    return size && quint64{size->width} * size->height <= app::IMAGE_MAX_PIXELS;
}

quint64 size_for_qt(const QByteArray& payload) {
    QBuffer buffer;
    buffer.setData(payload);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    return size.isValid() ? quint64(size.width()) * quint64(size.height()) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A warning per damaged JPEG would bury libFuzzer's own lines.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > std::size_t(app::IMAGE_MAX_BYTES) || !passes_gate({data, size})) return 0;
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (size_for_qt(payload) > app::IMAGE_MAX_PIXELS) __builtin_trap();
    const QImage stored = app::stored_image(ARTWORK_URL, payload);
    if (!stored.isNull() &&
        (stored.width() < 1 || stored.height() < 1 || std::max(stored.width(), stored.height()) > app::STORED_SIDE))
        __builtin_trap();
    return 0;
}
