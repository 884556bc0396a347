// The image repository and its tiles against a real HTTP server on 127.0.0.1: one request per
// URL however many tiles ask, cached pictures taken at once, the large-to-small icon fallback,
// the letter placeholder, and the image mirror.
#include "app/images/image_repository.h"
#include "app/images/images_support.h"
#include "app/widgets/image_tile.h"
#include "support/data_service_double.h"

#include <gtest/gtest.h>

#include <QNetworkDiskCache>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

using lanzhou::app::image_mirror_from_env;
using lanzhou::app::ImageRepository;
using lanzhou::app::ImageTile;
using lanzhou::app::mirrored_image_url;
using namespace lanzhou::testing;

namespace {

const QColor TEAL(30, 160, 150);
const QColor RED(220, 30, 40), GREEN(40, 200, 60), BLUE(30, 60, 220);

// 300 × 100: red, green and blue thirds.
QImage wide_thirds() {
    QImage image = filled(300, 100, RED);
    QPainter painter(&image);
    painter.fillRect(100, 0, 100, 100, GREEN);
    painter.fillRect(200, 0, 100, 100, BLUE);
    return image;
}

// Within a few levels of `expected` in each channel.
bool near(const QColor& seen, const QColor& expected) {
    return std::abs(seen.red() - expected.red()) <= 6 && std::abs(seen.green() - expected.green()) <= 6 &&
           std::abs(seen.blue() - expected.blue()) <= 6;
}

class ImageRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The disk cache must live in the test's folder, never in the user's.
        ASSERT_NE(images.disk_cache(), nullptr);
        ASSERT_TRUE(images.disk_cache()->cacheDirectory().startsWith(cache_home()));
        ASSERT_EQ(images.disk_cache()->maximumCacheSize(), 67108864);
    }
    QString url(const std::string& path) const { return QString::fromStdString(service.base_url() + path); }
    static bool wait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, GENEROUS_MS); }

    QApplication& app = images_app();  // first: the repository reads the cache location
    DataServiceDouble service{{{"teal.png", png_file(filled(64, 64, TEAL))},
                               {"augment_7_small.png", png_file(filled(32, 32, TEAL))},
                               {"garbage.png", "<html>not a picture</html>"},
                               {"wide.png", png_file(wide_thirds())}}};
    ImageRepository images;
};

}  // namespace

TEST_F(ImageRepositoryTest, TwoTilesShareOneRequestAndBothShowThePicture) {
    ImageTile first(&images), second(&images, 56);
    first.configure(url("teal.png"), QStringLiteral("岚"), QStringLiteral("<b>tip</b>"));
    second.configure(url("teal.png"), QStringLiteral("岚"), QStringLiteral("<b>tip</b>"));
    EXPECT_TRUE(images.is_pending(url("teal.png")));
    ASSERT_TRUE(wait([&] { return !first.pixmap().isNull() && !second.pixmap().isNull(); }));

    EXPECT_EQ(service.request_count("teal.png"), 1);
    EXPECT_EQ(service.requests().front().user_agent, "Velmo-Qt/0.2");
    EXPECT_FALSE(images.is_pending(url("teal.png")));
    EXPECT_EQ(first.pixmap().size(), QSize(192, 192));  // prepared before it was cached
    const QImage painted = second.grab().toImage();
    EXPECT_EQ(painted.pixelColor(28, 28), TEAL);
    EXPECT_EQ(second.size(), QSize(56, 56));
    EXPECT_EQ(first.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(first.property("tile").toBool());
}

// A wide picture fills the square tile with its centre: neither squeezed nor letterboxed.
TEST_F(ImageRepositoryTest, AWidePictureShowsItsCentreFillingTheTile) {
    ImageTile tile(&images, 56);
    tile.configure(url("wide.png"), QStringLiteral("岚"), {});
    ASSERT_TRUE(wait([&] { return !tile.pixmap().isNull(); }));
    const QImage painted = tile.grab().toImage();
    for (const QPoint at : {QPoint(28, 28), QPoint(8, 28), QPoint(47, 28), QPoint(28, 8), QPoint(28, 47)})
        EXPECT_TRUE(near(painted.pixelColor(at), GREEN))
            << at.x() << "," << at.y() << " " << painted.pixelColor(at).name().toStdString();
}

TEST_F(ImageRepositoryTest, CachedPictureIsShownAtOnceAndAnnouncedOnTheNextPass) {
    images.request(url("teal.png"));
    ASSERT_TRUE(wait([&] { return images.cached(url("teal.png")).has_value(); }));

    QSignalSpy ready(&images, &ImageRepository::image_ready);
    ImageTile tile(&images);
    tile.configure(url("teal.png"), QStringLiteral("x"), {}, QStringLiteral("best"), QStringLiteral("1"));
    EXPECT_FALSE(tile.pixmap().isNull());
    EXPECT_EQ(ready.count(), 0);  // not from within the call
    EXPECT_EQ(tile.property("tileState").toString(), QStringLiteral("best"));
    ASSERT_TRUE(wait([&] { return ready.count() == 1; }));
    EXPECT_EQ(ready.front().front().toString(), url("teal.png"));
    EXPECT_EQ(service.request_count("teal.png"), 1);
}

TEST_F(ImageRepositoryTest, LargeIconFallsBackOnceToTheSmallIconThenToTheLetter) {
    QSignalSpy failed(&images, &ImageRepository::image_failed);

    ImageTile with_small(&images);
    with_small.configure(url("augment_7_large.png"), QStringLiteral("强"), {}, QStringLiteral("normal"), {},
                         url("augment_7_small.png"));
    ASSERT_TRUE(wait([&] { return !with_small.pixmap().isNull(); }));
    EXPECT_EQ(with_small.image_url(), url("augment_7_small.png"));
    EXPECT_TRUE(with_small.fallback_image_url().isEmpty());
    EXPECT_EQ(service.request_count("augment_7_large.png"), 1);
    EXPECT_EQ(service.request_count("augment_7_small.png"), 1);

    ImageTile without(&images);
    without.configure(url("augment_8_large.png"), QStringLiteral("强"), {}, QStringLiteral("normal"), {},
                      url("augment_8_small.png"));
    ASSERT_TRUE(wait([&] { return failed.count() == 3; }));  // 7 large, 8 large, 8 small
    QCoreApplication::processEvents();
    EXPECT_TRUE(without.pixmap().isNull());
    EXPECT_EQ(without.image_url(), url("augment_8_small.png"));
    EXPECT_TRUE(without.fallback_image_url().isEmpty());
    EXPECT_EQ(service.request_count("augment_8_small.png"), 1);

    // A missing picture (404) is remembered for the run: asking again fails at once, without
    // the server; a failed connection is asked again.
    images.request(url("augment_8_large.png"));
    ASSERT_TRUE(wait([&] { return failed.count() == 4; }));
    EXPECT_EQ(service.request_count("augment_8_large.png"), 1);
    images.request(QStringLiteral("http://127.0.0.1:1/closed.png"));
    images.request(QStringLiteral("http://127.0.0.1:1/closed.png"));  // in flight: not twice
    ASSERT_TRUE(wait([&] { return failed.count() == 5; }));
    EXPECT_FALSE(images.is_pending(QStringLiteral("http://127.0.0.1:1/closed.png")));
}

// A PNG header declaring `width` x `height` pixels, followed by bytes no decoder should see.
std::string png_declaring(std::uint32_t width, std::uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    bytes += std::string("\x08\x06\0\0\0", 5);
    bytes += std::string(4, '\0');  // the header's checksum
    bytes += std::string(100000, 'z');
    return bytes;
}

TEST_F(ImageRepositoryTest, HostilePicturesFailBeforeTheyCostMemoryAndLargeOnesAreKeptSmall) {
    service.set_file("huge-declared.png", png_declaring(5000, 5000));  // 25 million pixels
    service.set_file("huge-body.png", png_file(filled(64, 64, TEAL)) + std::string(5 << 20, '\0'));
    service.set_file("wide.png", png_file(filled(1024, 512, TEAL)));
    service.delay("silent.png", std::chrono::milliseconds(12000));  // past the 10 s without a byte
    service.set_file("silent.png", png_file(filled(64, 64, TEAL)));
    QSignalSpy failed(&images, &ImageRepository::image_failed);
    for (const char* path : {"huge-declared.png", "huge-body.png", "silent.png", "wide.png"}) images.request(url(path));
    ASSERT_TRUE(wait([&] { return images.cached(url("wide.png")).has_value(); }));
    EXPECT_EQ(images.cached(url("wide.png"))->size(), QSize(192, 96));
    ASSERT_TRUE(wait([&] { return failed.count() == 3; }));
    for (const char* path : {"huge-declared.png", "huge-body.png", "silent.png"}) {
        EXPECT_FALSE(images.cached(url(path)).has_value()) << path;
        EXPECT_FALSE(images.is_pending(url(path))) << path;
    }
}

TEST_F(ImageRepositoryTest, UnreadableAnswersFail) {
    QSignalSpy failed(&images, &ImageRepository::image_failed);
    QSignalSpy ready(&images, &ImageRepository::image_ready);
    const QString urls[] = {url("garbage.png"), url("missing.png"), QStringLiteral("http://127.0.0.1:1/closed.png")};
    for (const QString& u : urls) images.request(u);
    ASSERT_TRUE(wait([&] { return failed.count() == 3; }));
    EXPECT_EQ(ready.count(), 0);
    for (const QString& u : urls) {
        EXPECT_FALSE(images.cached(u).has_value());
        EXPECT_FALSE(images.is_pending(u));
    }
}

TEST(ImageTile, LetterPlaceholderTakesItsColourFromTheCodePoint) {
    images_app();
    DataServiceDouble service;
    ImageRepository images(nullptr, QString::fromStdString(service.base_url()));
    const struct {
        QString fallback;
        QString letter;
        QColor colour;
    } cases[] = {
        {QStringLiteral("+"), QStringLiteral("+"), QColor(0x5b, 0x3d, 0x2d)},  // 43 % 5 = 3
        {QStringLiteral("岚舟"), QStringLiteral("岚"), ImageTile::COLORS[0x5c9a % 5]},
        {QString(), QStringLiteral("?"), ImageTile::COLORS[63 % 5]},
        {QStringLiteral("𠀀x"), QStringLiteral("𠀀"), ImageTile::COLORS[0x20000 % 5]},  // outside the BMP
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter.toStdString());
        ImageTile tile(&images);
        tile.configure({}, c.fallback, {});
        EXPECT_EQ(tile.fallback(), c.letter);
        EXPECT_EQ(tile.fallback_color(), c.colour);
        const QImage painted = tile.grab().toImage();
        EXPECT_EQ(painted.pixelColor(6, 6), c.colour);  // inside the rounded clip, clear of the letter
        EXPECT_EQ(painted.pixelColor(48, 27), c.colour);
    }
    EXPECT_TRUE(service.requests().empty());  // no URL, no request
}

TEST(ImageTile, CaptionStripSitsAtTheBottom) {
    images_app();
    ImageRepository images(nullptr, {});
    ImageTile tile(&images);
    tile.configure({}, QStringLiteral("+"), {}, QStringLiteral("normal"), QStringLiteral("3"));
    const QImage painted = tile.grab().toImage();
    const QColor fill(0x5b, 0x3d, 0x2d);
    // The strip, (3, 10, 18) at alpha 218 over the fill, spans rows h - 16 .. h - 3.
    auto blended = [&](int fill_channel, int strip_channel) { return (strip_channel * 218 + fill_channel * 37) / 255; };
    const QColor strip = painted.pixelColor(6, 54 - 9);
    EXPECT_NEAR(strip.red(), blended(fill.red(), 3), 2);
    EXPECT_NEAR(strip.blue(), blended(fill.blue(), 18), 2);
    EXPECT_EQ(painted.pixelColor(6, 54 - 18), fill);
}

TEST(ImageMirror, RewritesOnlyThePublicImageServices) {
    const struct {
        const char* url;
        const char* mirror;
        const char* expected;
    } cases[] = {
        {"https://ddragon.leagueoflegends.com/cdn/15.24.1/img/champion/Ahri.png", "http://127.0.0.1:38471/",
         "http://127.0.0.1:38471/cdn/15.24.1/img/champion/Ahri.png"},
        {"https://ddragon.leagueoflegends.com/cdn/15.24.1/img/item/3001.png", "http://127.0.0.1:38471",
         "http://127.0.0.1:38471/cdn/15.24.1/img/item/3001.png"},
        {"https://raw.communitydragon.org/15.24/game/assets/ux/cherry/augments/icons/augment_1001_large.png",
         "http://mirror.test/art//",
         "http://mirror.test/art/15.24/game/assets/ux/cherry/augments/icons/augment_1001_large.png"},
        {"https://ddragon.leagueoflegends.com/cdn/15.24.1/img/champion/%E5%B2%9A.png", "http://m.test",
         "http://m.test/cdn/15.24.1/img/champion/%E5%B2%9A.png"},
        {"https://ddragon.leagueoflegends.com.example/cdn/x.png", "http://m.test",
         "https://ddragon.leagueoflegends.com.example/cdn/x.png"},
        {"file:///opt/lanzhou/icon.png", "http://m.test", "file:///opt/lanzhou/icon.png"},
        {"https://ddragon.leagueoflegends.com/cdn/15.24.1/img/item/3001.png", "",
         "https://ddragon.leagueoflegends.com/cdn/15.24.1/img/item/3001.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mirrored_image_url(QString::fromUtf8(c.url), QString::fromUtf8(c.mirror)).toStdString(), c.expected)
            << c.url << " via " << c.mirror;

    const QByteArray saved = qgetenv("LANZHOU_IMAGE_MIRROR");
    qputenv("LANZHOU_IMAGE_MIRROR", " http://127.0.0.1:9/ ");
    EXPECT_EQ(image_mirror_from_env(), QStringLiteral("http://127.0.0.1:9/"));
    qunsetenv("LANZHOU_IMAGE_MIRROR");
    EXPECT_TRUE(image_mirror_from_env().isEmpty());
    if (!saved.isNull()) qputenv("LANZHOU_IMAGE_MIRROR", saved);
}

TEST(ImageMirror, CataloguePictureIsFetchedFromTheMirror) {
    images_app();
    DataServiceDouble service({{"cdn/15.24.1/img/champion/Ahri.png", png_file(filled(120, 120, TEAL))}});
    ImageRepository images(nullptr, QString::fromStdString(service.base_url()));
    const QString catalogue_url =
        QStringLiteral("https://ddragon.leagueoflegends.com/cdn/15.24.1/img/champion/Ahri.png");
    QSignalSpy ready(&images, &ImageRepository::image_ready);
    ImageTile tile(&images);
    tile.configure(catalogue_url, QStringLiteral("阿"), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tile.pixmap().isNull(); }, GENEROUS_MS));
    EXPECT_EQ(service.request_count("cdn/15.24.1/img/champion/Ahri.png"), 1);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.front().front().toString(), catalogue_url);  // known by the catalogue's URL
    EXPECT_TRUE(images.cached(catalogue_url).has_value());
}
