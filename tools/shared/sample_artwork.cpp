/*
 * Draws the catalogue pictures in memory and returns them as a map from path to PNG bytes, writing
 * nothing to disk. build_sample_artwork goes from current.json to the manifest and on to the three
 * catalogues beside it, and asks the engine for the image URLs of their records. artwork_path
 * turns such a URL into the map key, and artwork_png draws the square in a colour derived from the
 * id alone. If one of these five documents is absent, the build ends with an exception.
 */
#include "shared/sample_artwork.h"

#include "published_release/decision_engine.h"
#include "published_release/published_release.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QUrl>

#include <cstdint>
#include <stdexcept>

namespace lanzhou::release::sample {

namespace {

const QString ART_FONT = QStringLiteral("Noto Sans CJK SC");

// Text needs a GUI application; a tool without one gets an offscreen one for good (deleting it
// at exit would race the static destructors of Qt's font database).
void ensure_gui_application() {
    if (QCoreApplication::instance() == nullptr) {
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static rather than locals.
        static int argc = 3;
        static char program[] = "publish_release", platform_option[] = "-platform", platform[] = "offscreen";
        static char* argv[] = {program, platform_option, platform, nullptr};
        new QGuiApplication(argc, argv);
    }
    // An application without a GUI that already exists cannot be joined by a second one, so that
    // case is an error.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throw std::runtime_error("drawing sample artwork needs a Qt GUI application");
}

// splitmix64: well spread colours for neighbouring ids.
std::uint64_t mix(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

Json document(const ReleaseFiles& release, const std::string& path) {
    auto found = release.find(path);
    if (found == release.end()) throw PublishedDataError("the sample release has no " + path);
    return Json::parse(path.ends_with(".gz") ? gunzip(found->second) : found->second);
}

}  // namespace

QColor artwork_color(long long id) {
    // Hue comes out as 0 to 359, saturation as 120 to 199 and value as 130 to 189; the shifts keep
    // the three from moving together.
    const std::uint64_t bits = mix(static_cast<std::uint64_t>(id));
    // Mid saturation and value: a white letter stays readable on every hue.
    const QColor colour = QColor::fromHsv(static_cast<int>(bits % 360), 120 + static_cast<int>((bits >> 16) % 80),
                                          130 + static_cast<int>((bits >> 32) % 60));
    return QColor(colour.rgb());  // 8 bits a channel, as the PNG holds it
}

std::string artwork_png(long long id, const std::string& name, int side, int margin) {
    ensure_gui_application();
    // The margin is taken off both sides and must leave a square: side 128 with margin 8 leaves
    // 112, while margin 64 would leave nothing and is refused.
    if (side <= 0 || margin < 0 || 2 * margin >= side) throw std::invalid_argument("bad artwork size");
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is encoded below.
        QPainter painter(&image);
        const QRect square(margin, margin, side - 2 * margin, side - 2 * margin);
        painter.fillRect(square, artwork_color(id));
        const QString text = QString::fromStdString(name);
        if (!text.isEmpty()) {
            // QString counts UTF-16 units, so a character outside the basic plane is a surrogate
            // pair, and taking one unit would cut it in half.
            const int units = text.size() > 1 && text[0].isHighSurrogate() ? 2 : 1;
            QFont font(ART_FONT);
            font.setBold(true);
            font.setPixelSize(square.height() / 2);
            painter.setFont(font);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setPen(QColor(0xf6, 0xf8, 0xfb));
            painter.drawText(square, Qt::AlignCenter, text.left(units));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("cannot encode the picture of " + std::to_string(id));
    return png.toStdString();
}

std::string artwork_path(const std::string& image_url) {
    for (const char* service : {DATA_DRAGON_BASE, COMMUNITY_DRAGON_BASE}) {
        // The slash keeps a host that merely starts with the same letters from matching. A URL
        // with nothing below the base gives an empty path.
        const std::string base = std::string(service) + "/";
        if (image_url.size() > base.size() && image_url.starts_with(base))
            return QUrl::fromPercentEncoding(QByteArray::fromStdString(image_url.substr(base.size()))).toStdString();
    }
    return {};
}

ReleaseFiles build_sample_artwork(const ReleaseFiles& release) {
    const Json current = document(release, "current.json");
    const std::string manifest_relative = current.at("manifest").get<std::string>();
    // The slash is kept: a/b/manifest.json gives a/b/. Without a slash, npos plus one wraps to
    // zero and the prefix is empty.
    const std::string prefix = manifest_relative.substr(0, manifest_relative.rfind('/') + 1);
    const std::string patch = document(release, manifest_relative).at("game_patch").get<std::string>();

    ReleaseFiles pictures;
    // The engine's own URL functions name the paths, so they follow any change of URL scheme.
    auto add = [&](const std::optional<std::string>& url, long long id, const std::string& name, int side, int margin) {
        if (!url) return;
        const std::string path = artwork_path(*url);
        // A path named twice keeps the picture drawn last.
        if (!path.empty()) pictures[path] = artwork_png(id, name, side, margin);
    };
    const Json champions = document(release, prefix + "champions/index.json.gz");
    const Json augments = document(release, prefix + "augments/catalog.json.gz");
    const Json items = document(release, prefix + "items/index.json.gz");
    // Champion and item rows wrap the record under a key, while an augment's entry is the record
    // itself.
    for (const Json& row : champions.at("values")) {
        const ChampionInfo champion = champion_metadata(row.at("champion"), patch);
        add(champion.image_url, champion.id, champion.name, CHAMPION_ART_SIDE, 0);
    }
    for (const Json& object : augments.at("values")) {
        const AugmentInfo augment = augment_metadata(object, patch);
        add(augment.image_url, augment.id, augment.name, AUGMENT_LARGE_ART_SIDE, AUGMENT_LARGE_ART_MARGIN);
        add(augment.fallback_image_url, augment.id, augment.name, AUGMENT_SMALL_ART_SIDE, 0);
    }
    for (const Json& row : items.at("values")) {
        const ItemInfo item = item_metadata(row.at("item"), patch);
        add(item.image_url, item.id, item.name, ITEM_ART_SIDE, 0);
    }
    return pictures;
}

}  // namespace lanzhou::release::sample
