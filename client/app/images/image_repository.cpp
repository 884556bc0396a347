/*
 * Turns a picture URL into a small pixmap and announces the outcome by signal. A request is
 * answered from memory, from the set of URLs known to be missing, or by a download whose size is
 * checked before a single worker thread decodes it. The worker hands its result back through a
 * queued call, so the sets, the cache and the signals are touched on the object's own thread. A
 * downloading URL stays in `pending_` until its answer is announced, so every exit of that path
 * must remove it first, or later requests for it would be swallowed.
 */
#include "app/images/image_repository.h"

#include "app/images/image_payload.h"
#include "augment_recognition/image_header.h"
#include "published_release/decision_engine.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <span>

namespace lanzhou::app {

QString image_mirror_from_env() { return qEnvironmentVariable("LANZHOU_IMAGE_MIRROR").trimmed(); }

// With mirror `M/` and a service base `B`, the URL `B/a/b.png` becomes `M/a/b.png`. The length
// test comes before `url[base.size()]`, so a URL equal to the base is skipped instead of being
// indexed past its end.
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
    // One picture at a time: a tile row asks for a few, and ImageMagick is kept to one thread.
    preparation_.setMaxThreadCount(1);
}

ImageRepository::~ImageRepository() {
    // Drops tasks that have not started, then waits for the running one: tasks capture `this` and
    // post back to it, so none may outlive the object.
    preparation_.clear();
    preparation_.waitForDone();
}

void ImageRepository::request(const QString& url) {
    if (url.isEmpty()) return;
    if (cache_.contains(url)) {
        // Callers configure tiles from this call; they get the answer after it returns.
        QTimer::singleShot(0, this, [this, url] { emit image_ready(url, cache_.value(url)); });
        return;
    }
    if (missing_.contains(url)) {
        QTimer::singleShot(0, this, [this, url] { emit image_failed(url); });
        return;
    }
    // The signal that ends the first download answers later callers too, since it carries the URL
    // and reaches every listener.
    if (pending_.contains(url)) return;
    pending_.insert(url);
    // Only the fetch uses the mirror address; the sets, the cache and the signals keep the
    // caller's URL.
    QNetworkRequest request{QUrl(mirrored_image_url(url, mirror_))};
    request.setRawHeader("User-Agent", IMAGE_USER_AGENT);
    request.setTransferTimeout(IMAGE_IDLE_TIMEOUT_MS);
    QNetworkReply* reply = manager_->get(request);
    // Too large, declared or received: aborted, which ends in the failure path below.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // `total` is -1 when the server declares no length, so the received count has to be
        // checked as well.
        if (received > IMAGE_MAX_BYTES || total > IMAGE_MAX_BYTES) reply->abort();
    });
    // The reply is the timer's context object, so the deadline lapses once the reply is deleted.
    QTimer::singleShot(IMAGE_DEADLINE_MS, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { on_finished(url, reply); });
}

std::optional<QPixmap> ImageRepository::cached(const QString& url) const {
    auto found = cache_.constFind(url);
    if (found == cache_.constEnd()) return std::nullopt;
    return *found;
}

void ImageRepository::on_finished(const QString& url, QNetworkReply* reply) {
    reply->deleteLater();
    // Stays 0 when no HTTP answer arrived, so timeouts and connection faults never enter
    // `missing_` and can be requested again.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() > IMAGE_MAX_BYTES) {
        if (status >= 400 && status < 500) missing_.insert(url);
        pending_.remove(url);
        emit image_failed(url);
        return;
    }
    const QByteArray payload = reply->read(IMAGE_MAX_BYTES);
    // The declared size decides before any decoder sees the data: a few hundred kilobytes may
    // declare gigabytes of pixels.
    const auto size = recognition::encoded_image_size(std::span(
        reinterpret_cast<const unsigned char*>(payload.constData()), static_cast<std::size_t>(payload.size())));
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and pass the limit.
    if (!size || quint64{size->width} * size->height > IMAGE_MAX_PIXELS) {
        pending_.remove(url);
        emit image_failed(url);
        return;
    }
    // The worker produces a QImage, which may be used off the interface thread; the QPixmap is
    // made later in `on_prepared`.
    preparation_.start([this, url, payload] {
        QImage picture;
        try {
            picture = stored_image(url, payload);
        } catch (...) {
            // A null picture still travels to `on_prepared`, which clears the pending mark and
            // reports the failure.
            picture = QImage();
        }
        QMetaObject::invokeMethod(
            this, [this, url, picture] { on_prepared(url, picture); }, Qt::QueuedConnection);
    });
}

void ImageRepository::on_prepared(const QString& url, const QImage& picture) {
    pending_.remove(url);
    if (picture.isNull()) {
        emit image_failed(url);
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(picture);
    // Stored before the signal, so a listener that calls `cached` from its slot already finds the
    // picture.
    cache_.insert(url, pixmap);
    emit image_ready(url, pixmap);
}

}  // namespace lanzhou::app
