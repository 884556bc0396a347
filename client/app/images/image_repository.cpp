#include "app/images/image_repository.h"

#include "app/images/image_payload.h"
#include "published_release/decision_engine.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace lanzhou::app {

QString image_mirror_from_env() { return qEnvironmentVariable("LANZHOU_IMAGE_MIRROR").trimmed(); }

QString mirrored_image_url(const QString& url, const QString& mirror) {
    if (mirror.isEmpty()) return url;
    for (const char* service : {release::DATA_DRAGON_BASE, release::COMMUNITY_DRAGON_BASE}) {
        const QString base = QString::fromLatin1(service);
        // Only the service itself: its base followed by a path, not a longer host name.
        if (!url.startsWith(base, Qt::CaseInsensitive) || url.size() <= base.size() || url[base.size()] != '/')
            continue;
        QString joined = mirror;
        while (joined.endsWith('/')) joined.chop(1);
        return joined + url.mid(base.size());
    }
    return url;
}

ImageRepository::ImageRepository(QObject* parent, QString mirror)
    : QObject(parent), mirror_(std::move(mirror)), manager_(new QNetworkAccessManager(this)) {
    manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const QString location = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!location.isEmpty()) {
        disk_cache_ = new QNetworkDiskCache(this);
        disk_cache_->setCacheDirectory(location + QStringLiteral("/images"));
        disk_cache_->setMaximumCacheSize(IMAGE_DISK_CACHE_BYTES);
        manager_->setCache(disk_cache_);
    }
}

ImageRepository::~ImageRepository() = default;

void ImageRepository::request(const QString& url) {
    if (url.isEmpty()) return;
    if (cache_.contains(url)) {
        // Callers configure tiles from this call; they get the answer after it returns.
        QTimer::singleShot(0, this, [this, url] { emit image_ready(url, cache_.value(url)); });
        return;
    }
    if (pending_.contains(url)) return;
    pending_.insert(url);
    QNetworkRequest request{QUrl(mirrored_image_url(url, mirror_))};
    request.setRawHeader("User-Agent", IMAGE_USER_AGENT);
    QNetworkReply* reply = manager_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { on_finished(url, reply); });
}

std::optional<QPixmap> ImageRepository::cached(const QString& url) const {
    auto found = cache_.constFind(url);
    if (found == cache_.constEnd()) return std::nullopt;
    return *found;
}

void ImageRepository::on_finished(const QString& url, QNetworkReply* reply) {
    pending_.remove(url);
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit image_failed(url);
        return;
    }
    const QByteArray payload = reply->readAll();
    QByteArray prepared;
    try {
        prepared = prepare_image_payload(url, payload);
    } catch (...) {
        // Preparation is an improvement, not a condition: the picture as received will do.
        prepared = payload;
    }
    QPixmap picture;
    if (!picture.loadFromData(prepared) || picture.isNull()) {
        emit image_failed(url);
        return;
    }
    cache_.insert(url, picture);
    emit image_ready(url, picture);
}

}  // namespace lanzhou::app
