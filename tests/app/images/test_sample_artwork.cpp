// The sample release's pictures: written where the catalogue URLs point below the two image
// services, and served in their place through the repository's mirror.
#include "app/images/image_repository.h"
#include "app/images/images_support.h"
#include "app/widgets/image_tile.h"
#include "published_release/decision_engine.h"
#include "published_release/published_release.h"
#include "shared/sample_artwork.h"
#include "support/data_service_double.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstring>

using namespace lanzhou::testing;
namespace sample = lanzhou::release::sample;
using lanzhou::release::Json;

namespace {

// Builds a small release and the pictures derived from it once for the suite, then checks them in
// two ways. One test follows catalogue entries through the metadata functions to their URLs, cuts
// off the service base and looks up the rest as a key in the picture map, in memory and again on
// disk. The other serves the same map over a local service double and lets an image tile load an
// augment icon through the repository. Both tests share the two static maps and only read them.
class SampleArtwork : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        images_app();
        sample::SampleOptions options;
        options.champions = 8;
        release_ = new sample::ReleaseFiles(sample::build_sample_release(options));
        // Needs the finished release, since the pictures are derived from its files.
        pictures_ = new sample::ReleaseFiles(sample::build_sample_artwork(*release_));
    }
    static void TearDownTestSuite() {
        delete pictures_;
        delete release_;
    }
    static Json catalogue(const std::string& path) {
        return Json::parse(lanzhou::release::gunzip(release_->at("releases/sample-20251215/" + path)));
    }
    // The URL below its service, as the test reads it (not through the code under test).
    static std::string below(const std::string& url, const char* base) {
        // rfind with position 0 matches only at the start, so this is a prefix test. The cut below
        // also drops the slash, leaving a relative path that serves as map key, request path and
        // file path.
        EXPECT_EQ(url.rfind(std::string(base) + "/", 0), 0u) << url;
        return url.substr(std::strlen(base) + 1);
    }
    static QImage picture(const std::string& path) {
        auto found = pictures_->find(path);
        // A missing picture is recorded as a failure and yields a null image, so the size check in
        // the caller fails as well and the remaining pictures are still examined.
        if (found == pictures_->end()) {
            ADD_FAILURE() << "no picture at " << path;
            return {};
        }
        return decoded(QByteArray::fromStdString(found->second));
    }
    static sample::ReleaseFiles* release_;
    static sample::ReleaseFiles* pictures_;
};
sample::ReleaseFiles* SampleArtwork::release_ = nullptr;
sample::ReleaseFiles* SampleArtwork::pictures_ = nullptr;

}  // namespace

TEST_F(SampleArtwork, EveryCatalogueUrlHasItsPicture) {
    using namespace lanzhou::release;
    const Json champions = catalogue("champions/index.json.gz").at("values");
    const Json augments = catalogue("augments/catalog.json.gz").at("values");
    const Json items = catalogue("items/index.json.gz").at("values");
    // Each augment counts twice, for its large icon and its fallback. The sum also relies on no
    // two entries sharing a path, because a shared key would be stored once.
    EXPECT_EQ(pictures_->size(), champions.size() + 2 * augments.size() + items.size());

    const ChampionInfo champion = champion_metadata(champions.front().at("champion"), "15.24");
    const QImage champion_picture = picture(below(*champion.image_url, DATA_DRAGON_BASE));
    EXPECT_EQ(champion_picture.size(), QSize(120, 120));
    EXPECT_EQ(champion_picture.pixelColor(3, 3), sample::artwork_color(champion.id));

    const ItemInfo item = item_metadata(items.back().at("item"), "15.24");
    const QImage item_picture = picture(below(*item.image_url, DATA_DRAGON_BASE));
    EXPECT_EQ(item_picture.size(), QSize(64, 64));
    EXPECT_EQ(item_picture.pixelColor(3, 3), sample::artwork_color(item.id));

    const AugmentInfo augment = augment_metadata(augments.front(), "15.24");
    const QImage large = picture(below(*augment.image_url, COMMUNITY_DRAGON_BASE));
    const QImage small = picture(below(*augment.fallback_image_url, COMMUNITY_DRAGON_BASE));
    EXPECT_EQ(large.size(), QSize(128, 128));
    EXPECT_EQ(large.pixelColor(7, 64).alpha(), 0);  // the margin the assistant trims
    EXPECT_EQ(large.pixelColor(9, 9), sample::artwork_color(augment.id));
    EXPECT_EQ(small.size(), QSize(64, 64));
    EXPECT_EQ(small.pixelColor(3, 3), sample::artwork_color(augment.id));

    // Written to disk, a file server finds them under the same paths.
    TempDir out;
    lanzhou::release::write_files(out.path(), *pictures_);
    EXPECT_TRUE(std::filesystem::is_regular_file(out.path() / below(*champion.image_url, DATA_DRAGON_BASE)));
    EXPECT_TRUE(std::filesystem::is_regular_file(out.path() / below(*augment.image_url, COMMUNITY_DRAGON_BASE)));
}

TEST_F(SampleArtwork, ServedAsMirrorTheAugmentIconArrivesTrimmedAndEnlarged) {
    using namespace lanzhou::release;
    const AugmentInfo augment = augment_metadata(catalogue("augments/catalog.json.gz").at("values").front(), "15.24");
    DataServiceDouble service(*pictures_);
    // The catalogue URLs stay as they are; only the repository is told the double's address.
    // Service, repository and tile are declared in this order so that the tile is destroyed before
    // the repository it points to.
    lanzhou::app::ImageRepository images(nullptr, QString::fromStdString(service.base_url()));
    lanzhou::app::ImageTile tile(&images);
    tile.configure(QString::fromStdString(*augment.image_url), QString::fromStdString(augment.name), {},
                   QStringLiteral("normal"), {}, QString::fromStdString(*augment.fallback_image_url));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tile.pixmap().isNull(); }, GENEROUS_MS));

    EXPECT_EQ(tile.image_url().toStdString(), *augment.image_url);  // the large icon, no fallback needed
    EXPECT_EQ(service.request_count(below(*augment.image_url, COMMUNITY_DRAGON_BASE)), 1);
    const QImage shown = tile.pixmap().toImage().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(shown.size(), QSize(192, 192));  // 112 x 112 once the margin is gone
    // Tells trimming from plain scaling: 112 to 192 puts this pixel about 1 pixel inside the
    // trimmed picture, which is coloured, while 128 to 192 would put it inside the transparent
    // margin with alpha 0.
    const QColor corner = shown.pixelColor(2, 2);
    const QColor expected = sample::artwork_color(augment.id);
    EXPECT_EQ(corner.alpha(), 255);
    EXPECT_NEAR(corner.red(), expected.red(), 2);
    EXPECT_NEAR(corner.green(), expected.green(), 2);
    EXPECT_NEAR(corner.blue(), expected.blue(), 2);
}
