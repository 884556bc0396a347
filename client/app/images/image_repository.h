#pragma once
// Champion, augment and item pictures: fetched once per URL through Qt's network layer with a
// 64 MiB disk cache, prepared for small display, kept decoded in memory for the whole run and
// announced to every tile.
//
//     ImageRepository images;
//     connect(&images, &ImageRepository::image_ready, tile, ...);
//     images.request(url);  // answers later with image_ready or image_failed, never from within
//
// LANZHOU_IMAGE_MIRROR (a base URL) makes the repository fetch the two public image services'
// paths from that base instead; the URL a picture is known by (the catalogue's) stays the same.
//
// Threads: interface thread only. Nothing throws.

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace lanzhou::app {

inline constexpr qint64 IMAGE_DISK_CACHE_BYTES = 67108864;  // 64 MiB
inline constexpr const char* IMAGE_USER_AGENT = "Velmo-Qt/0.2";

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

    // Asks for a picture: a cached one is announced on the next event-loop pass, an URL in
    // flight is not asked for twice, an empty URL is ignored.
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

    QString mirror_;
    QNetworkAccessManager* manager_ = nullptr;
    QNetworkDiskCache* disk_cache_ = nullptr;
    QHash<QString, QPixmap> cache_;
    QSet<QString> pending_;
};

}  // namespace lanzhou::app
