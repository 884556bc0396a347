// The calibration tool offscreen: drawing regions with the mouse, copying titles and rerolls to
// the other cards, the selector, the normalised fractions, and the saved file's bytes and
// crash-safe replacement.
#include "calibration/calibration_window.h"
#include "common/file_sync.h"
#include "common/qt_paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace lanzhou::calibration {
namespace {

using testing::TempDir;

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_calibration";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);  // never destroyed: it outlives Qt's statics
    return *application;
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names in `folder`, sorted: what a save left behind.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Caps the size of the files this process writes, so that a write fails as on a full disk.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit capped = previous_;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    }
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

QImage screenshot(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 40, 50));
    return image;
}

// A window whose boxes, dialog and screen are the test's.
class Calibration : public ::testing::Test {
protected:
    void SetUp() override { app(); }

    std::unique_ptr<CalibrationWindow> make_window(const QImage& image = screenshot(1920, 1080)) {
        CalibrationSeams seams;
        seams.warn = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back("warn " + title + ": " + text);
        };
        seams.critical = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back("critical " + title + ": " + text);
        };
        seams.inform = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back("inform " + title + ": " + text);
        };
        seams.choose_screenshot = [](QWidget*) { return QString(); };
        seams.target_rect = [] { return recognition::CaptureTarget{{0, 0, 1920, 1080}, false}; };
        seams.capture_with_rect = []() -> recognition::CapturedFrame {
            throw std::runtime_error("no screen in this test");
        };
        seams.profile_path = folder.path() / "岚舟" / "ocr_layout.json";
        auto window = std::make_unique<CalibrationWindow>(std::move(seams), QString());  // no file: nothing loaded
        window->resize(1380, 880);
        window->show();
        QTest::qWait(20);  // the start-up load
        boxes.clear();
        if (!image.isNull()) {
            window->canvas->set_pixmap(image);
            window->canvas->load_profile(recognition::DEFAULT_LAYOUT_PROFILE);
        }
        return window;
    }

    // A drag in screenshot pixels, with the left button.
    static void drag(CalibrationCanvas& canvas, QPointF from, QPointF to,
                     std::optional<QPoint> release_at = std::nullopt) {
        const QPoint start = canvas.image_to_canvas(from).toPoint();
        const QPoint end = canvas.image_to_canvas(to).toPoint();
        QTest::mousePress(&canvas, Qt::LeftButton, {}, start);
        QTest::mouseMove(&canvas, end);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, release_at.value_or(end));
    }
    static void select(CalibrationWindow& window, int index) { window.region_selector->setCurrentIndex(index); }
    static QRectF at(const CalibrationWindow& window, Kind kind, int slot) {
        return region(window.canvas->regions(), kind, slot).value_or(QRectF());
    }

    TempDir folder;
    std::vector<QString> boxes;
};

// Screenshot pixels map to the canvas and back within the rounding of a mouse position.
constexpr double NEAR = 2.0;
void expect_near(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.left(), expected.left(), NEAR);
    EXPECT_NEAR(actual.top(), expected.top(), NEAR);
    EXPECT_NEAR(actual.width(), expected.width(), NEAR);
    EXPECT_NEAR(actual.height(), expected.height(), NEAR);
}

TEST_F(Calibration, TheDisplayFitsTheImageCentredAndMapsBothWays) {
    EXPECT_EQ(display_rect({1000, 1000}, {2000, 1000}), QRectF(0, 250, 1000, 500));
    EXPECT_EQ(display_rect({1000, 1000}, {}), QRectF());
    auto window = make_window(screenshot(2560, 1080));
    const CalibrationCanvas& canvas = *window->canvas;
    const QRectF display = canvas.display_rect();
    EXPECT_EQ(canvas.canvas_to_image(display.topLeft()), QPointF(0, 0));  // edges belong to it
    EXPECT_EQ(canvas.canvas_to_image(display.bottomRight()), QPointF(2560, 1080));
    EXPECT_FALSE(canvas.canvas_to_image(display.topLeft() - QPointF(1, 1)));
    const QPointF point(758, 300);
    const auto back = canvas.canvas_to_image(canvas.image_to_canvas(point));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x(), point.x(), 1e-9);
}

TEST_F(Calibration, DragsThatAreTooSmallChangeNothingAndAnEndOutsideUsesTheLastPointInside) {
    auto window = make_window(screenshot(2560, 1080));  // wider than the canvas: bands above and below
    CalibrationCanvas& canvas = *window->canvas;
    QSignalSpy changes(&canvas, &CalibrationCanvas::region_changed);
    select(*window, 0);
    const QRectF before = at(*window, Kind::Cards, 0);
    drag(canvas, {100, 100}, {104, 140});  // 4 x 40
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(at(*window, Kind::Cards, 0), before);

    // Pressed inside, moved to a point inside, released beside the image (in the black band).
    const QRectF display = canvas.display_rect();
    ASSERT_GT(display.top(), 2.0) << "the canvas leaves a band above the 16:9 image";
    QTest::mousePress(&canvas, Qt::LeftButton, {}, canvas.image_to_canvas(QPointF(200, 300)).toPoint());
    QTest::mouseMove(&canvas, canvas.image_to_canvas(QPointF(600, 20)).toPoint());
    QTest::mouseMove(&canvas, QPoint(static_cast<int>(canvas.image_to_canvas(QPointF(900, 0)).x()), 0));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {},
                        QPoint(static_cast<int>(canvas.image_to_canvas(QPointF(900, 0)).x()), 0));
    ASSERT_EQ(changes.count(), 1);
    expect_near(at(*window, Kind::Cards, 0), QRectF(QPointF(200, 20), QPointF(600, 300)));
}

TEST_F(Calibration, TitlesAndRerollsDrawnOnTheFirstCardAreCopiedToTheOthers) {
    auto window = make_window();
    CalibrationCanvas& canvas = *window->canvas;
    const QRectF card0 = at(*window, Kind::Cards, 0), card1 = at(*window, Kind::Cards, 1),
                 card2 = at(*window, Kind::Cards, 2);

    // Title 1: 10 % in, 40 % down, half the width, a tenth of the height of card 1.
    select(*window, 3);
    const QRectF title(card0.left() + card0.width() * 0.1, card0.top() + card0.height() * 0.4, card0.width() * 0.5,
                       card0.height() * 0.1);
    drag(canvas, title.topLeft(), title.bottomRight());
    for (const QRectF& card : {card1, card2})
        expect_near(at(*window, Kind::Titles, card == card1 ? 1 : 2),
                    QRectF(card.left() + card.width() * 0.1, card.top() + card.height() * 0.4, card.width() * 0.5,
                           card.height() * 0.1));

    // Title 2 drawn by hand changes only itself.
    const QRectF title0 = at(*window, Kind::Titles, 0), title2 = at(*window, Kind::Titles, 2);
    select(*window, 4);
    drag(canvas, {card1.left() + 5, card1.top() + 5}, {card1.left() + 105, card1.top() + 45});
    expect_near(at(*window, Kind::Titles, 1), QRectF(card1.left() + 5, card1.top() + 5, 100, 40));
    EXPECT_EQ(at(*window, Kind::Titles, 0), title0);
    EXPECT_EQ(at(*window, Kind::Titles, 2), title2);

    // Without card 3, title 1 changes only itself.
    select(*window, 2);
    canvas.clear_selected();
    const QRectF title1_before = at(*window, Kind::Titles, 1);
    select(*window, 3);
    drag(canvas, {card0.left() + 20, card0.top() + 20}, {card0.left() + 220, card0.top() + 60});
    expect_near(at(*window, Kind::Titles, 0), QRectF(card0.left() + 20, card0.top() + 20, 200, 40));
    EXPECT_EQ(at(*window, Kind::Titles, 1), title1_before);
}

TEST_F(Calibration, AfterEachDrawnRegionTheSelectorMovesToTheNextUnsetOne) {
    auto window = make_window();
    CalibrationCanvas& canvas = *window->canvas;
    for (int index : {1, 5, 7}) {  // card 2, title 3, reroll 2
        select(*window, index);
        canvas.clear_selected();
    }
    select(*window, 5);
    drag(canvas, {900, 500}, {1000, 540});  // title 3 drawn: reroll 2 is next
    EXPECT_EQ(window->status_label->text(), "已更新 titles 3；保存前可继续重画。");
    EXPECT_EQ(window->region_selector->currentIndex(), 7);
    drag(canvas, {900, 600}, {1000, 640});  // reroll 2 drawn: wraps round to card 2
    EXPECT_EQ(window->region_selector->currentIndex(), 1);
    drag(canvas, {800, 200}, {1100, 700});  // all set: the selection stays
    EXPECT_EQ(window->region_selector->currentIndex(), 1);
    EXPECT_EQ(window->region_selector->itemText(1), "卡片 2（中）");
}

TEST_F(Calibration, FractionsOfTheCentredViewport) {
    Regions regions = regions_from_profile(recognition::DEFAULT_LAYOUT_PROFILE, 2560, 1080);
    region(regions, Kind::Cards, 0) = QRectF(QPointF(758, 100), QPointF(1077, 700));
    const auto fractions = normalized_regions(regions, 2560, 1080);
    EXPECT_DOUBLE_EQ(fractions["cards"][0][0].get<double>(), 0.228125);  // (758 - 320) / 1920

    struct Case {
        int width;
        int index_cleared;  // -1: none
        const char* error;
    };
    for (const Case& c : {Case{0, -1, "尚未载入截图"}, Case{1920, 7, "rerolls 尚未完成三张框选"},
                          Case{1920, 4, "titles 尚未完成三张框选"}}) {
        Regions incomplete = regions_from_profile(recognition::DEFAULT_LAYOUT_PROFILE, 1920, 1080);
        if (c.index_cleared >= 0) {
            const RegionItem& item = REGION_ITEMS[static_cast<std::size_t>(c.index_cleared)];
            region(incomplete, item.kind, item.slot).reset();
        }
        try {
            normalized_regions(incomplete, c.width, 1080);
            ADD_FAILURE() << "saved without " << c.error;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST_F(Calibration, TheSavedFileHasTheExactFormatAndReadsBackAsTheSameRegions) {
    auto window = make_window();
    window->save_profile();
    const auto path = folder.path() / "岚舟" / "ocr_layout.json";
    ASSERT_EQ(boxes, std::vector<QString>{"inform 校准已保存: 主程序会自动使用新坐标，无需按当前截图分辨率重新换算。"});
    EXPECT_EQ(window->status_label->text(), "已保存到 " + qt_from_path(path) + "；主程序下一帧自动读取。");
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"ocr_layout.json"});

    const auto saved = recognition::load_layout_profile(path);
    EXPECT_EQ((*saved)["name"], "user-calibrated");
    for (const Kind kind : KINDS)
        for (std::size_t slot = 0; slot < 3; ++slot)
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_NEAR((*saved)["regions"][kind_key(kind)][slot][i].get<double>(),
                            recognition::DEFAULT_LAYOUT_PROFILE["regions"][kind_key(kind)][slot][i].get<double>(),
                            1e-6);

    // The format, byte for byte, on a small document.
    recognition::LayoutProfile regions = recognition::LayoutProfile::object();
    regions["cards"] = {{0.241412, 0.1, 0.3, 1}};
    regions["titles"] = recognition::LayoutProfile::array();
    regions["rerolls"] = {{-0.05, 0.5, 0.25, 0.333333}};
    EXPECT_EQ(
        profile_bytes(profile_document(regions, 2560, 1080)),
        "{\n"
        "  \"schema_version\": 1,\n"
        "  \"name\": \"user-calibrated\",\n"
        "  \"viewport_mode\": \"centered_16_9\",\n"
        "  \"source_resolution\": [\n    2560,\n    1080\n  ],\n"
        "  \"regions\": {\n"
        "    \"cards\": [\n      [\n        0.241412,\n        0.1,\n        0.3,\n        1\n      ]\n    ],\n"
        "    \"titles\": [],\n"
        "    \"rerolls\": [\n      [\n        -0.05,\n        0.5,\n        0.25,\n        0.333333\n      ]\n    ]\n"
        "  }\n"
        "}\n");
}

TEST_F(Calibration, AFailedSaveSaysWhyAndLeavesTheOldProfileAndNoTemporaryFile) {
    {
        auto empty = make_window(QImage());
        empty->save_profile();
        EXPECT_EQ(empty->canvas->image().isNull(), true);
    }
    ASSERT_EQ(boxes, std::vector<QString>{"warn 尚未完成: 尚未载入截图"});
    boxes.clear();

    auto window = make_window();
    select(*window, 7);
    window->canvas->clear_selected();
    window->save_profile();
    EXPECT_EQ(boxes, std::vector<QString>{"warn 尚未完成: rerolls 尚未完成三张框选"});
    window->reset_default();
    EXPECT_EQ(window->status_label->text(), "已恢复截图内的 26.14 默认框；点击“保存校准”后才会写入。");
    EXPECT_EQ(window->region_selector->currentIndex(), 0);

    // A folder that cannot be made (a file stands in its place), and a disk that is full.
    const auto document = profile_document(window->canvas->normalized_regions(), 1920, 1080);
    const auto blocked = folder.write("blocker", "not a folder") / "ocr_layout.json";
    EXPECT_THROW(save_profile_atomically(blocked, document), SaveError);

    const auto path = folder.write("full/ocr_layout.json", "{\"old\": true}\n");
    try {
        FileSizeCap cap(16);
        save_profile_atomically(path, document);
        ADD_FAILURE() << "a failed write was not noticed";
    } catch (const SaveError& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(EFBIG)), std::string::npos) << error.what();
    }
    EXPECT_EQ(read_bytes(path), "{\"old\": true}\n");
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"ocr_layout.json"});

    // Through the window: the box shows the platform's message.
    boxes.clear();
    std::filesystem::create_directories(folder.path() / "岚舟" / "ocr_layout.json" /
                                        "occupied");  // a folder in the way
    window->save_profile();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("critical 保存失败: ")) << boxes[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "岚舟" / "ocr_layout.json.tmp"));
}

TEST_F(Calibration, ASaveWritesThroughNoLinkLeftAtATemporaryName) {
    namespace fs = std::filesystem;
    const auto document = profile_document(recognition::DEFAULT_LAYOUT_PROFILE["regions"], 1920, 1080);
    const auto theirs = folder.write("theirs", "not yours\n");
    const auto nowhere = folder.path() / "nowhere";
    const auto path = folder.write("profile/ocr_layout.json", "{\"old\": true}\n");
    // The names this process takes next, "{path}.{process id}.{count}.tmp", after the one taken here.
    const std::string taken = temporary_path_beside(path).string();
    const std::size_t count_at = taken.rfind('.', taken.size() - 5) + 1;
    const long long count = std::stoll(taken.substr(count_at));
    const auto next = [&](long long k) { return fs::path(taken.substr(0, count_at) + std::to_string(k) + ".tmp"); };
    // Links at the old fixed name and at the next three names, and one to nothing after them.
    const std::vector<std::pair<fs::path, fs::path>> links{
        {path.string() + ".tmp", theirs}, {next(count + 1), theirs},  {next(count + 2), theirs},
        {next(count + 3), theirs},        {next(count + 4), nowhere},
    };
    std::vector<std::string> expected{"ocr_layout.json"};
    for (const auto& [at, to] : links) {
        fs::create_symlink(to, at);
        expected.push_back(at.filename().string());
    }
    std::sort(expected.begin(), expected.end());

    save_profile_atomically(path, document);
    EXPECT_EQ(read_bytes(path), profile_bytes(document));
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_bytes(theirs), "not yours\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
    EXPECT_EQ(names_in(path.parent_path()), expected);  // the links as they were, and nothing else left
}

TEST_F(Calibration, TwoSavesAtOnceLeaveOneWholeProfile) {
    recognition::LayoutProfile other_regions = recognition::DEFAULT_LAYOUT_PROFILE["regions"];
    other_regions["cards"][0][0] = 0.123456;
    const std::string bytes[] = {
        profile_bytes(profile_document(recognition::DEFAULT_LAYOUT_PROFILE["regions"], 1920, 1080)),
        profile_bytes(profile_document(other_regions, 2560, 1440)),
    };
    const auto path = folder.path() / "shared" / "ocr_layout.json";
    std::atomic<int> failures{0};
    std::atomic<int> partial_reads{0};
    std::atomic<bool> saving{true};
    std::vector<std::thread> savers;
    for (const auto& own : bytes) {
        const auto document = recognition::LayoutProfile::parse(own);
        savers.emplace_back([&, document] {
            for (int round = 0; round < 25; ++round) {
                try {
                    save_profile_atomically(path, document);
                } catch (const SaveError&) {
                    ++failures;
                }
            }
        });
    }
    std::thread reader([&] {  // whoever reads the profile meanwhile sees one save or the other
        while (saving) {
            const std::string seen = read_bytes(path);
            if (!seen.empty() && seen != bytes[0] && seen != bytes[1]) ++partial_reads;
        }
    });
    for (auto& saver : savers) saver.join();
    saving = false;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(partial_reads, 0);
    const std::string last = read_bytes(path);
    EXPECT_TRUE(last == bytes[0] || last == bytes[1]) << last;
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"ocr_layout.json"});
}

TEST_F(Calibration, AScreenshotThatCannotBeReadChangesNothing) {
    auto window = make_window();
    const QString status = window->status_label->text();
    window->load_screenshot(qt_from_path(folder.path() / "截图" / "missing.png"));
    EXPECT_EQ(boxes, std::vector<QString>{"warn 无法载入: 截图文件无法读取。"});
    EXPECT_EQ(window->status_label->text(), status);
    EXPECT_EQ(window->canvas->image().size(), QSize(1920, 1080));

    // A readable one in a folder with a Chinese name.
    std::filesystem::create_directories(folder.path() / "截图");
    const QString path = qt_from_path(folder.path() / "截图" / "游戏.png");
    ASSERT_TRUE(screenshot(1366, 768).save(path));
    window->load_screenshot(path);
    EXPECT_EQ(window->status_label->text(), path + " · 1366×768 · 坐标将归一化保存，不绑定此分辨率");
}

}  // namespace
}  // namespace lanzhou::calibration
