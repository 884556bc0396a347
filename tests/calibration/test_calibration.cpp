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

    // Boxes recorded, no file chosen, a screen that cannot be captured.
    CalibrationSeams test_seams() {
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
        seams.confirm_close = [this](QWidget*) {
            boxes.push_back("confirm close");
            return close_answer;
        };
        seams.choose_screenshot = [](QWidget*) { return QString(); };
        seams.target_rect = [] { return recognition::CaptureTarget{{0, 0, 1920, 1080}, false}; };
        seams.capture_with_rect = []() -> recognition::CapturedFrame {
            throw std::runtime_error("no screen in this test");
        };
        seams.profile_path = folder.path() / "岚舟" / "ocr_layout.json";
        return seams;
    }

    std::unique_ptr<CalibrationWindow> make_window(const QImage& image = screenshot(1920, 1080)) {
        auto window = std::make_unique<CalibrationWindow>(test_seams(), QString());  // no file: nothing loaded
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
    CloseAnswer close_answer = CloseAnswer::Cancel;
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
    // Six decimals, to the nearest: 0.3333333… and 0.5208333… and 0.0000004.
    region(regions, Kind::Cards, 1) = QRectF(960, 0.000432, 1000, 1080);
    EXPECT_EQ(normalized_regions(regions, 2560, 1080)["cards"][1],
              recognition::LayoutProfile::parse("[0.333333, 0.0, 0.520833, 1.0]"));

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

// Entries the recognizer could not use are not shown as drawn: the user draws them again, and a
// save never keeps a region that would void the whole profile. The rest load as they are.
TEST_F(Calibration, ProfileEntriesThatAreNoRegionAreUnset) {
    using recognition::LayoutProfile;
    struct Case {
        const char* kind;
        const char* entries;  // JSON
        std::array<bool, 3> set;
    };
    const Case cases[] = {
        {"cards", R"([[0.1, 0.1, 0.2, 0.5], [0.4, 0.1, 0.2], [0.7, 0.1, 0.2, 0.5]])", {true, false, true}},
        {"cards",
         R"([[0.1, "0.1", 0.2, 0.5], [0.4, 0.1, 0.2, 0.5, 0.1], [0.7, 0.1, 0.2, null]])",
         {false, false, false}},
        {"titles", R"([[0.1, 0.1, 0, 0.05], [0.4, 0.1, 0.2, -0.05], [0.7, 0.1, 0.2, 0.05]])", {false, false, true}},
        {"rerolls",
         R"([[0.1, 0.7, 0.05, 0.05], [0.4, 0.7, 0.05, 4.5], [0.7, 0.7, 0.05, 0.05], [0.9, 0.7, 0.05, 0.05]])",
         {true, false, true}},
        {"titles", R"({"0": [0.1, 0.1, 0.2, 0.05]})", {false, false, false}},
    };
    for (const Case& c : cases) {
        LayoutProfile profile = recognition::DEFAULT_LAYOUT_PROFILE;
        profile["regions"][c.kind] = LayoutProfile::parse(c.entries);
        profile["regions"].erase("rerolls" == std::string(c.kind) ? "cards" : "rerolls");  // a missing kind
        const Regions regions = regions_from_profile(profile, 1920, 1080);
        Kind kind = Kind::Cards;
        for (const Kind k : KINDS)
            if (kind_key(k) == std::string(c.kind)) kind = k;
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(region(regions, kind, slot).has_value(), c.set[static_cast<std::size_t>(slot)])
                << c.entries << " slot " << slot;
        const Kind missing = kind == Kind::Rerolls ? Kind::Cards : Kind::Rerolls;
        for (int slot = 0; slot < 3; ++slot) EXPECT_FALSE(region(regions, missing, slot)) << c.entries;
    }
    // A set entry converts without rounding: 0.1 of the 1920-wide viewport.
    LayoutProfile profile = recognition::DEFAULT_LAYOUT_PROFILE;
    profile["regions"]["cards"][0] = {0.1, 0.25, 0.2, 0.5};
    EXPECT_EQ(*region(regions_from_profile(profile, 1920, 1080), Kind::Cards, 0), QRectF(192, 270, 384, 540));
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

// Closing asks only when drawn regions are not saved; Cancel and a failed save keep the window.
TEST_F(Calibration, ClosingWithUnsavedRegionsAsks) {
    std::filesystem::create_directories(folder.path() / "截图");
    const QString shot = qt_from_path(folder.path() / "截图" / "游戏.png");
    ASSERT_TRUE(screenshot(1920, 1080).save(shot));
    const auto profile = folder.path() / "岚舟" / "ocr_layout.json";
    auto loaded = [&] {
        auto window = make_window(QImage());
        window->load_screenshot(shot);
        boxes.clear();
        return window;
    };

    auto window = loaded();
    EXPECT_FALSE(window->unsaved());
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(boxes.empty());

    window = loaded();
    drag(*window->canvas, {500, 200}, {800, 700});
    EXPECT_TRUE(window->unsaved());
    close_answer = CloseAnswer::Cancel;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(boxes, std::vector<QString>{"confirm close"});

    // Save, but the folder cannot be made: the failure is shown and the window stays.
    std::filesystem::create_directories(folder.path() / "岚舟" / "ocr_layout.json" / "x");
    boxes.clear();
    close_answer = CloseAnswer::Save;
    EXPECT_FALSE(window->close());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].startsWith("critical 保存失败: ")) << boxes[1].toStdString();
    std::filesystem::remove_all(folder.path() / "岚舟");

    boxes.clear();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(std::filesystem::exists(profile));
    EXPECT_EQ(boxes,
              (std::vector<QString>{"confirm close",
                                    "inform 校准已保存: 主程序会自动使用新坐标，无需按当前截图分辨率重新换算。"}));

    // Discard: closed, and the saved file is left as it was.
    window = loaded();
    const std::string before = read_bytes(profile);
    window->canvas->set_selected(Kind::Cards, 1);
    window->canvas->clear_selected();
    close_answer = CloseAnswer::Discard;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(read_bytes(profile), before);
}

// Without a screenshot the first capture comes before the window shows; its failure is shown
// once the window is up. Later captures are taken with the window out of the way.
TEST_F(Calibration, CapturesComeWithoutTheWindowAndAFailureSaysWhy) {
    CalibrationSeams seams = test_seams();
    std::vector<bool> window_shown_at_capture;
    seams.capture_with_rect = [&]() -> recognition::CapturedFrame {
        bool shown = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            shown = shown || (qobject_cast<CalibrationWindow*>(widget) && widget->isVisible());
        window_shown_at_capture.push_back(shown);
        throw std::runtime_error("X 服务器拒绝截图");
    };
    CalibrationWindow window(std::move(seams));
    EXPECT_EQ(window_shown_at_capture, std::vector<bool>{false});
    EXPECT_TRUE(boxes.empty());
    window.show();
    QTest::qWait(20);
    EXPECT_EQ(boxes, std::vector<QString>{"warn 截图失败: X 服务器拒绝截图"});
    EXPECT_EQ(window.status_label->text(), "尚未载入截图");

    window.capture_current();
    EXPECT_EQ(window_shown_at_capture, (std::vector<bool>{false, false}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(boxes.size(), 2u);
}

// What the canvas paints: the hint without a picture; with one, each region's outline (wider
// when selected) and its name tag, held inside the picture at its top edge.
TEST_F(Calibration, TheCanvasPaintsTheHintTheOutlinesAndTheTags) {
    auto like = [](QRgb pixel, const QColor& colour) {
        return std::abs(qRed(pixel) - colour.red()) < 50 && std::abs(qGreen(pixel) - colour.green()) < 50 &&
               std::abs(qBlue(pixel) - colour.blue()) < 50;
    };
    auto count = [&](const QImage& image, QRect area, const QColor& colour) {
        int found = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) found += like(image.pixel(x, y), colour);
        return found;
    };

    CalibrationCanvas canvas;
    canvas.resize(960, 540);
    const QImage empty = canvas.grab().toImage();
    EXPECT_GT(count(empty, QRect(380, 250, 200, 40), QColor(0x9a, 0xac, 0xbf)), 20) << "the hint";

    canvas.set_pixmap(screenshot(1920, 1080));
    canvas.load_profile(
        recognition::LayoutProfile::parse(R"({"regions": {"cards": [[0.1, 0.0, 0.2, 0.4], [0.4, 0.3, 0.2, 0.4]]}})"));
    canvas.set_selected(Kind::Cards, 0);
    const QImage image = canvas.grab().toImage();
    ASSERT_EQ(image.size(), QSize(960, 540));
    const QColor blue = kind_colour(Kind::Cards);
    // Card 1 (selected) spans x 96..288, y 0..216; card 2 x 384..576, y 162..378. The width of
    // an outline in pixels, from how blue the row around the left edge is (antialiased edges
    // count by their share; the faint fill inside adds a little).
    auto outline_width = [&](int edge, int y) {
        double width = 0;
        for (int x = edge - 5; x <= edge + 5; ++x)
            width += std::clamp((qBlue(image.pixel(x, y)) - 50) / double(blue.blue() - 50), 0.0, 1.0);
        return width;
    };
    EXPECT_NEAR(outline_width(96, 100), 3.0, 0.6) << "the selected region";
    EXPECT_NEAR(outline_width(384, 270), 1.5, 0.6);
    // Each tag's text: card 1's pushed down into the picture, card 2's just above its card.
    EXPECT_GT(count(image, QRect(100, 4, 40, 12), blue), 8) << "the tag at the top edge";
    EXPECT_GT(count(image, QRect(388, 145, 40, 12), blue), 8);
}

TEST_F(Calibration, AScreenshotThatCannotBeReadChangesNothing) {
    auto window = make_window();
    const QString status = window->status_label->text();
    window->load_screenshot(qt_from_path(folder.path() / "截图" / "missing.png"));
    EXPECT_EQ(boxes, std::vector<QString>{"warn 无法载入: 截图文件无法读取。"});
    EXPECT_EQ(window->status_label->text(), status);
    EXPECT_EQ(window->canvas->image().size(), QSize(1920, 1080));

    // A readable one in a folder with a Chinese name; the "%2" in its name is shown as it is.
    std::filesystem::create_directories(folder.path() / "截图");
    const QString path = qt_from_path(folder.path() / "截图" / "游戏%2.png");
    ASSERT_TRUE(screenshot(1366, 768).save(path));
    window->load_screenshot(path);
    EXPECT_EQ(window->status_label->text(), path + " · 1366×768 · 坐标将归一化保存，不绑定此分辨率");
}

}  // namespace
}  // namespace lanzhou::calibration
