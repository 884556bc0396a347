#pragma once
// Champion, augment and item pictures: fetched once per URL through Qt's network layer with a
// 64 MiB disk cache, prepared for small display on a worker thread, kept decoded in memory for
// the whole run and announced to every tile.
//
// Pictures are outside input, so each is bounded before it costs anything: a body of at most
// IMAGE_MAX_BYTES (the transfer is aborted above it), a declared size of at most
// IMAGE_MAX_PIXELS (read from the header before decoding), no byte for IMAGE_IDLE_TIMEOUT_MS or
// more than IMAGE_DEADLINE_MS in all (then it fails, and the tile falls back), and what is kept
// is at most 192 px on its longer side. An answer of 400 to 499 is remembered for the run: the
// picture is missing, asking again would only make the tile flicker.
//
//     ImageRepository images;
//     connect(&images, &ImageRepository::image_ready, tile, ...);
//     images.request(url);  // answers later with image_ready or image_failed, never from within
//
// LANZHOU_IMAGE_MIRROR (a base URL) makes the repository fetch the two public image services'
// paths from that base instead; the URL a picture is known by (the catalogue's) stays the same.
//
// Threads: interface thread only (the preparation runs on a pool of its own and reports back
// through the event loop). Nothing throws.

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace lanzhou::app {

inline constexpr qint64 IMAGE_DISK_CACHE_BYTES = 67108864;  // 64 MiB
inline constexpr const char* IMAGE_USER_AGENT = "Velmo-Qt/0.2";
// Real catalogue pictures are a few hundred kilobytes at most.
inline constexpr qint64 IMAGE_MAX_BYTES = 4 << 20;
// 4096 x 4096: about four times the largest splash art, 64 MiB once decoded.
inline constexpr quint64 IMAGE_MAX_PIXELS = 4096ull * 4096ull;
inline constexpr int IMAGE_IDLE_TIMEOUT_MS = 10000;
inline constexpr int IMAGE_DEADLINE_MS = 30000;

// The base URL of LANZHOU_IMAGE_MIRROR, or empty.
QString image_mirror_from_env();
// `url` fetched from `mirror` when it lies under one of the two public image services
// (Data Dragon, the CommunityDragon raw mirror); otherwise, or without a mirror, `url` itself.
QString mirrored_image_url(const QString& url, const QString& mirror);

class ImageRepository : public QObject {
    Q_OBJECT
public:
    explicit ImageRepository(QObject* parent = nullptr, QString mirror = image_mirror_from_env());
    ~ImageRepository() override;

    // Asks for a picture: a cached one (or one known to be missing) is announced on the next
    // event-loop pass, an URL in flight is not asked for twice, an empty URL is ignored.
    void request(const QString& url);

    // The decoded picture of `url`, when it loaded in this run.
    std::optional<QPixmap> cached(const QString& url) const;
    bool is_pending(const QString& url) const { return pending_.contains(url); }

    QNetworkAccessManager* manager() const { return manager_; }
    QNetworkDiskCache* disk_cache() const { return disk_cache_; }  // null without a cache location

signals:
    void image_ready(const QString& url, const QPixmap& picture);
    void image_failed(const QString& url);

private:
    void on_finished(const QString& url, QNetworkReply* reply);
    void on_prepared(const QString& url, const QImage& picture);

    QString mirror_;
    QNetworkAccessManager* manager_ = nullptr;
    QNetworkDiskCache* disk_cache_ = nullptr;
    QHash<QString, QPixmap> cache_;
    QSet<QString> pending_;
    QSet<QString> missing_;  // answered 400 to 499
    QThreadPool preparation_;
};

}  // namespace lanzhou::app
