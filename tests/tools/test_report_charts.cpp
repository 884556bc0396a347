// The report's pictures, read back from the PNG: the marks stand where the numbers put them.
#include "build_release/report_charts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

namespace fs = std::filesystem;
using lanzhou::builder::CalibrationBin;
using lanzhou::testing::TempDir;

// Text needs a GUI application; one offscreen for the whole run, gone before static destructors.
class GuiApplication : public ::testing::Environment {
public:
    // QGuiApplication keeps references to argc and argv for its whole life, so they are static.
    // The strings are writable arrays because Qt takes char**, and the list ends with a null
    // pointer.
    void SetUp() override {
        static int argc = 3;
        static char program[] = "test_report_charts", option[] = "-platform", platform[] = "offscreen";
        static char* argv[] = {program, option, platform, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};
// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] auto* const gui = ::testing::AddGlobalTestEnvironment(new GuiApplication);

// Goes through UTF-8 so that a Chinese file name does not depend on the locale's encoding. A file
// that fails to load gives a null image of size 0 x 0, which the size check reports, but the image
// is still returned.
QImage read_png(const fs::path& png) {
    const std::u8string name = png.u8string();
    QImage image(QString::fromUtf8(reinterpret_cast<const char*>(name.data()), qsizetype(name.size())), "PNG");
    EXPECT_EQ(image.size(), QSize(900, 600)) << png;
    return image;
}

// The mask drops the alpha byte. The match is exact, so pixels blended at an antialiased edge do
// not count.
bool has_colour(const QImage& image, int x, int y, std::uint32_t rgb) { return (image.pixel(x, y) & 0xffffffu) == rgb; }

// A bar: contiguous columns holding the bar colour, its height the tallest column's count.
struct Bar {
    double centre = 0;
    int height = 0;
};

// Scans columns from left to right, so the bars come back in order of x. Bars that touched would
// merge into one.
std::vector<Bar> bars(const QImage& image) {
    std::vector<Bar> found;
    int run_start = -1, run_height = 0;
    // Runs one step past the last column: there the count stays 0, which closes a bar touching the
    // right edge without reading outside the image.
    for (int x = 0; x <= image.width(); ++x) {
        int column = 0;
        for (int y = 0; x < image.width() && y < image.height(); ++y)
            column += has_colour(image, x, y, lanzhou::builder::HISTOGRAM_BAR_RGB);
        if (column > 0) {
            if (run_start < 0) run_start = x;
            run_height = std::max(run_height, column);
        } else if (run_start >= 0) {
            // x is the first column after the bar, so a run over columns 100 to 109 closes at 110
            // with centre (100 + 110 - 1) / 2 = 104.5.
            found.push_back({(run_start + x - 1) / 2.0, run_height});
            run_start = -1;
            run_height = 0;
        }
    }
    return found;
}

// A disc: 4-connected pixels of the point colour, with its area and centroid.
struct Disc {
    long long area = 0;
    double x = 0, y = 0;
};

// Flood-fills with an explicit stack from each unseen pixel of the point colour. Discs come back
// in the order the row scan meets them, not in input order, so callers must sort them.
std::vector<Disc> discs(const QImage& image) {
    std::vector<Disc> found;
    std::vector<char> seen(static_cast<std::size_t>(image.width()) * image.height(), 0);
    auto index = [&](int x, int y) { return static_cast<std::size_t>(y) * image.width() + x; };
    for (int y0 = 0; y0 < image.height(); ++y0)
        for (int x0 = 0; x0 < image.width(); ++x0) {
            if (seen[index(x0, y0)] || !has_colour(image, x0, y0, lanzhou::builder::CALIBRATION_POINT_RGB)) continue;
            Disc disc;
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            seen[index(x0, y0)] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                ++disc.area;
                disc.x += x;
                disc.y += y;
                // The first element names its type so that the bare pairs after it can be deduced.
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = x + dx, ny = y + dy;
                    // The bounds tests must come first, as the lookups after them are valid only
                    // inside the image.
                    if (nx < 0 || ny < 0 || nx >= image.width() || ny >= image.height() || seen[index(nx, ny)] ||
                        !has_colour(image, nx, ny, lanzhou::builder::CALIBRATION_POINT_RGB))
                        continue;
                    // Marked when pushed, not when popped; otherwise two neighbours could push the
                    // same pixel and count it twice in the area.
                    seen[index(nx, ny)] = 1;
                    stack.emplace_back(nx, ny);
                }
            }
            // Turns the coordinate sums into a centroid; the area is at least 1 because the
            // starting pixel was counted.
            disc.x /= disc.area;
            disc.y /= disc.area;
            found.push_back(disc);
        }
    return found;
}

// The least-squares line y = slope x + offset through the diagonal's pixels.
struct Line {
    double slope = 0, offset = 0;
    double at(double x) const { return slope * x + offset; }
};

// Fits every pixel of the diagonal's colour, so gaps where a disc covers the line do little harm.
// For pixels (0, 10) and (10, 0) the slope is (2 * 0 - 10 * 10) / (2 * 100 - 10 * 10) = -1 and the
// offset (10 + 10) / 2 = 10.
Line diagonal(const QImage& image) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (has_colour(image, x, y, lanzhou::builder::CALIBRATION_DIAGONAL_RGB)) {
                n += 1;
                sx += x;
                sy += y;
                sxx += double(x) * x;
                sxy += double(x) * y;
            }
    EXPECT_GT(n, 100) << "no diagonal drawn";
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {slope, (sy - slope * sx) / n};
}

TEST(WinRateHistogram, BarsStandAtTheirBinsWithHeightsProportionalToCounts) {
    // rate, champions with it, the whole-percent bin it belongs to
    struct Group {
        double rate;
        int champions;
        int bin;
    };
    struct Case {
        const char* name;
        std::vector<Group> groups;
    };
    // 0.57 * 100 is 56.99... in binary: it must still land in the 57 % bin. The wide case makes
    // the range grow past 40 %-60 % and puts 100 % into the last bin instead of past the end.
    const std::vector<Case> cases = {
        {"within 40-60", {{0.45, 1, 45}, {0.50, 2, 50}, {0.57, 4, 57}}},
        {"whole range", {{0.0, 1, 0}, {0.935, 3, 93}, {1.0, 2, 99}}},
    };
    const TempDir temp;
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        std::vector<double> rates;
        // Repeats each rate once per champion: the first case becomes 0.45, 0.50 twice and 0.57
        // four times.
        for (const Group& group : tested.groups) rates.insert(rates.end(), group.champions, group.rate);
        const fs::path png = temp.path() / u8"英雄胜率.png";
        lanzhou::builder::write_win_rate_histogram(rates, png, "英雄胜率分布");

        const std::vector<Bar> found = bars(read_png(png));
        // Must stop the test on a mismatch, because front() and the paired indexing below need one
        // bar per group.
        ASSERT_EQ(found.size(), tested.groups.size());
        const Group &first = tested.groups.front(), &last = tested.groups.back();
        // Both scales are measured from the picture itself, so the test does not depend on margins
        // or axis ranges. In the first case the outer bars span 57 - 45 = 12 bins, so the bar for
        // bin 50 must stand 5/12 of the way between them.
        const double per_champion = double(found.front().height) / first.champions;
        const double per_bin = (found.back().centre - found.front().centre) / (last.bin - first.bin);
        EXPECT_GT(per_champion, 50) << "bars too short to be read";
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(tested.groups[i].rate);
            EXPECT_NEAR(found[i].height, per_champion * tested.groups[i].champions, 2);
            EXPECT_NEAR(found[i].centre - found.front().centre, per_bin * (tested.groups[i].bin - first.bin), 2);
        }
    }
}

TEST(CalibrationPlot, PointsSitOnTheDiagonalWhenCalibratedAndAboveWhenTheyWinMore) {
    const TempDir temp;
    const fs::path png = temp.path() / "calibration.png";
    // Each entry is predicted rate, observed rate and players. The first two lie on the diagonal,
    // the third above it, and the last has no players.
    lanzhou::builder::write_calibration_plot({{0.42, 0.42, 100}, {0.58, 0.58, 400}, {0.47, 0.56, 200}, {0.50, 0.50, 0}},
                                             png, "预测与实际胜率（留出对局）");
    const QImage image = read_png(png);

    std::vector<Disc> found = discs(image);
    ASSERT_EQ(found.size(), 3u) << "the bin without players is left out";
    // Sorting by area ties the discs back to their inputs: 100, 200 and then 400 players.
    std::sort(found.begin(), found.end(), [](const Disc& a, const Disc& b) { return a.area < b.area; });
    const Disc &small = found[0], &middle = found[1], &large = found[2];
    // Area grows with players (100 : 200 : 400); a disc's rim eats a little of the small ones.
    EXPECT_NEAR(double(middle.area) / small.area, 2.0, 0.3);
    EXPECT_NEAR(double(large.area) / small.area, 4.0, 0.6);

    const Line line = diagonal(image);
    // Pixel rows count downwards, so a rising 45-degree line has slope -1.
    EXPECT_NEAR(line.slope, -1.0, 0.02) << "equal axes put y = x at 45 degrees";
    EXPECT_NEAR(small.y, line.at(small.x), 2);
    EXPECT_NEAR(large.y, line.at(large.x), 2);
    // Observed 9 points over predicted: well above the line (y grows downwards).
    EXPECT_LT(middle.y, line.at(middle.x) - 50);
    // The horizontal order follows the predicted rates, 0.42 < 0.47 < 0.58.
    EXPECT_LT(small.x, middle.x);
    EXPECT_LT(middle.x, large.x);
}

TEST(ReportCharts, WithoutDataStillWriteAPictureWithoutMarks) {
    const TempDir temp;
    const fs::path histogram = temp.path() / "histogram.png", calibration = temp.path() / "calibration.png";
    lanzhou::builder::write_win_rate_histogram({}, histogram, "英雄胜率分布");
    lanzhou::builder::write_calibration_plot({}, calibration, "预测与实际胜率");
    for (const fs::path& png : {histogram, calibration}) {
        SCOPED_TRACE(png.filename().string());
        const QImage image = read_png(png);
        EXPECT_TRUE(bars(image).empty());
        EXPECT_TRUE(discs(image).empty());
        // The words "没有数据" in the middle: dark pixels there.
        int dark = 0;
        // This 200 x 100 window is centred on (450, 300), the middle of the 900 x 600 picture;
        // each dark pixel adds 1.
        for (int y = 250; y < 350; ++y)
            for (int x = 350; x < 550; ++x) dark += qGray(image.pixel(x, y)) < 128;
        EXPECT_GT(dark, 100);
    }
}

TEST(ReportCharts, ThrowWhenThePictureCannotBeWritten) {
    const TempDir temp;
    // A path below a regular file cannot be created whatever the user's permissions, so the write
    // fails even for root.
    const fs::path inside_a_file = temp.write("plain.txt", "not a folder") / "chart.png";
    EXPECT_THROW(lanzhou::builder::write_win_rate_histogram({0.5}, inside_a_file, "胜率"), std::runtime_error);
    EXPECT_THROW(lanzhou::builder::write_calibration_plot({{0.5, 0.5, 10}}, inside_a_file, "校准"), std::runtime_error);
}

}  // namespace
