#pragma once
// What the picture tests share: one widget application whose disk cache lives in a temporary
// folder (never the user's), and small pictures as PNG bytes.

#include "support/temp_dir.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <string>

namespace lanzhou::testing {

inline constexpr int GENEROUS_MS = 20000;

inline QApplication& images_app() {
    static TempDir cache_home;
    static QApplication* application = [] {
        // The cache location is read when a repository starts; set it before anything asks.
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache_home.path().string()));
        static int argc = 1;
        static char name[] = "test_images";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *application;
}

inline QString cache_home() {
    images_app();
    return qEnvironmentVariable("XDG_CACHE_HOME");
}

inline QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline std::string png_file(const QImage& image) { return png_bytes(image).toStdString(); }

inline QImage filled(int width, int height, const QColor& colour) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

inline QImage decoded(const QByteArray& bytes) {
    return QImage::fromData(bytes).convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace lanzhou::testing
