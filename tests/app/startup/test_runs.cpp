// The assistant as a process: the smoke test, and the normal run against the local data
// service and the League client double on the X display.
#include "core/game_phase.h"
#include "published_release/published_release.h"
#include "published_release/release_fixture.h"
#include "shared/sample_artwork.h"
#include "support/data_service_double.h"
#include "support/league_client_double.h"
#include "support/sample_release_cache.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/x11_windows.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <fstream>
#include <thread>

namespace lanzhou::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests here start the built program from this folder, so it has to exist next to the test
// binary's own build.
const fs::path BIN = LANZHOU_BIN_DIR;
const std::string MAIN_TITLE = "岚舟助手";
// This title begins with the whole text of MAIN_TITLE. Checks that no main window exists while the
// start window is open therefore need find_top_level_window() to match the complete title, not a
// prefix.
const std::string START_TITLE = "岚舟助手 · 启动";

// The sample artwork is drawn with Qt's painter; the processes under test get the display.
QGuiApplication& gui_app() {
    // QGuiApplication keeps referring to argc and argv for its whole life, so these are static,
    // and argc has to match the three strings before the null. The platform given as an argument
    // overrides QT_QPA_PLATFORM, which keeps the test process off the display even where that
    // variable is set.
    static int argc = 3;
    static char name[] = "test_runs", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    static auto* application = new QGuiApplication(argc, argv);
    return *application;
}

// Fixture for the process tests. The release and the service that serves it are made once for the
// suite and shared, while home_ is new for each test; environment() places the cache, HOME and
// runtime folder inside it, so files kept there by one test's program are not found by the next.
class Runs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come before sample_artwork(), which needs the application object to paint.
        gui_app();
        auto release = sample_release();
        // Copied before the artwork is merged in: release_ keeps the release alone, for tests that
        // read it or serve it differently, while service_ answers for release and pictures
        // together.
        auto files = release;
        for (auto& [path, bytes] : sample_artwork()) files[path] = std::move(bytes);
        release_ = new release::sample::ReleaseFiles(std::move(release));
        service_ = new DataServiceDouble(std::move(files));
    }
    static void TearDownTestSuite() {
        delete service_;
        delete release_;
    }

    // Builds on the caller's environment but decides the Qt platform itself. QT_QPA_PLATFORM is
    // removed first, so an inherited value cannot choose it; with `display` false it becomes
    // offscreen, with true it stays unset and Qt picks the platform from the session. The image
    // mirror is service_ even in tests that pass another --data-url.
    QProcessEnvironment environment(bool display) const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        if (!display) env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LANZHOU_IMAGE_MIRROR", QString::fromStdString(service_->base_url()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((home_.path() / "cache").string()));
        env.insert("HOME", QString::fromStdString(home_.path().string()));
        const fs::path runtime = home_.path() / "runtime";
        fs::create_directories(runtime);
        // A runtime folder must be open to its owner alone, and Qt complains on stderr otherwise.
        // create_directories() follows the umask, so the mode is replaced with exactly 0700
        // afterwards.
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        return env;
    }

    // Returns void because ASSERT_TRUE needs that. A failed start ends only this helper, not the
    // test that called it; the caller's own waitForFinished() then returns false and stops it
    // there.
    void start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& env) {
        process.setProcessEnvironment(env);
        process.start(QString::fromStdString((BIN / "lanzhou").string()), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // An empty DISPLAY counts as none, like an unset one.
    static bool display_available() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

    // Owned by the suite: valid from SetUpTestSuite() to TearDownTestSuite() and shared by its
    // tests, which should leave both unchanged.
    static inline release::sample::ReleaseFiles* release_ = nullptr;
    static inline DataServiceDouble* service_ = nullptr;
    TempDir home_;
};

// The smallest rectangle around the pixels of `area` within a few levels of `colour`; empty
// without any.
QRect colour_bounds(const QImage& picture, const QRect& area, const QColor& colour) {
    // Starts null, and uniting a null rectangle with a pixel gives just that pixel. Hits at (560,
    // 50) and (599, 89) end as x 560, y 50, 40 wide and 40 high, whatever lies between them.
    QRect bounds;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence `<=`.
    // The area has to lie within the picture, since pixelColor() gives no valid colour outside it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor seen = picture.pixelColor(x, y);
            // Each channel may differ by 8. For the gold used below, (230, 190, 93), that accepts
            // red 222 to 238, green 182 to 198 and blue 85 to 101.
            if (std::abs(seen.red() - colour.red()) <= 8 && std::abs(seen.green() - colour.green()) <= 8 &&
                std::abs(seen.blue() - colour.blue()) <= 8)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

TEST_F(Runs, SmokeTestPrintsOkAndWritesThePreviewIntoNewFolders) {
    // Neither folder exists yet, so the program has to create both levels. The Chinese name also
    // takes a path outside ASCII through the command line and the image writer.
    const fs::path shot = home_.path() / "新目录" / "deeper" / "smoke.png";
    QProcess process;
    start(process,
          {"--smoke-test", "--no-lcu", "--data-url", QString::fromStdString(service_->base_url()), "--screenshot",
           QString::fromStdString(shot.string())},
          environment(false));
    // The exit code means something only once the process has finished. If the wait times out, the
    // test returns here and QProcess's destructor kills the program.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Compared whole, so any other text on standard output fails the test as well.
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "Qt6 compact smoke test: OK\n");
    QImage picture(QString::fromStdString(shot.string()));
    // The same size that the normal run expects of the docked window. A preview that could not be
    // loaded has size 0×0; the search area below then holds no pixels, `gold` stays empty and the
    // width check fails.
    EXPECT_EQ(picture.size(), QSize(612, 108));
    // The sample state: three offered cards at the right end of the slot row (below the top
    // bar, whose pills have gold edges of their own), the best one framed in gold, and no other
    // tile of the row framed so.
    const QRect gold =
        colour_bounds(picture, QRect(0, 40, picture.width(), picture.height() - 40), QColor(0xe6, 0xbe, 0x5d));
    // One framed tile gives a box of 36 to 64 pixels each way. Two framed tiles side by side would
    // need at least 72 pixels, because the bounds span both, so the upper limit is what shows that
    // a single tile is framed.
    EXPECT_GE(gold.width(), 36) << gold.x() << "," << gold.y() << " " << gold.width() << "×" << gold.height();
    EXPECT_LE(gold.width(), 64);
    EXPECT_GE(gold.height(), 36);
    EXPECT_LE(gold.height(), 64);
    // For the expected width of 612 the frame has to begin right of x = 306.
    EXPECT_GT(gold.left(), picture.width() / 2);
}

TEST_F(Runs, SmokeTestSaysWhenThePreviewCannotBeWritten) {
    // A plain file stands where the screenshot needs a folder. Unlike a folder without write
    // permission, this also stops a run as root.
    const fs::path blocker = home_.path() / "一个文件";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts.
    std::ofstream(blocker) << "not a folder";
    QProcess process;
    start(process,
          {"--smoke-test", "--no-lcu", "--data-url", QString::fromStdString(service_->base_url()), "--screenshot",
           QString::fromStdString((blocker / "smoke.png").string())},
          environment(false));
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2);
    // The OK line must not appear when the preview failed, even though the rest of the smoke test
    // could run.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_NE(err.find("无法写入预览图："), std::string::npos) << err;
}

TEST_F(Runs, SmokeTestFailsWithoutEnoughChampionsOrCandidates) {
    struct Case {
        const char* label;
        int champions;
        long long augments;
        const char* message;
    };
    // Each case falls short in one respect only: the first has five augments but two champions,
    // the second three champions but three augments, of which two remain once the first is taken.
    for (const Case& c : {Case{"two champions", 2, 5, "发布数据只有 2 个英雄"},
                          Case{"three augments: two left after the first", 3, 3, "只剩 2 个候选"}}) {
        SCOPED_TRACE(c.label);
        ReleaseFixture fixture;
        for (int id = 1; id <= c.champions; ++id) fixture.add_champion(id);
        // Ids start at 101, apart from the champion ids that start at 1. With three augments this
        // adds 101, 102 and 103, each with a global entry.
        for (long long id = 101; id < 101 + c.augments; ++id) {
            fixture.add_augment(id);
            fixture.add_global(id, 0.5);
        }
        // Declared before the process, so it is destroyed after it and the service outlives the
        // program that talks to it.
        DataServiceDouble small(fixture.served());
        QProcess process;
        start(process, {"--smoke-test", "--data-url", QString::fromStdString(small.base_url())}, environment(false));
        ASSERT_TRUE(process.waitForFinished(60000));
        // Any failure status will do here; the message tells the two cases apart. The unreachable
        // service below has to end with exactly 2.
        EXPECT_NE(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    QProcess unreachable;
    start(unreachable, {"--smoke-test", "--data-url", "http://127.0.0.1:1/", "--request-timeout", "2"},
          environment(false));
    ASSERT_TRUE(unreachable.waitForFinished(60000));
    EXPECT_EQ(unreachable.exitCode(), 2);
    // rfind() with position 0 looks only at the start of the text, so the message must be the very
    // first thing on stderr, and its line break must follow directly.
    EXPECT_EQ(unreachable.readAllStandardError().toStdString().rfind("无法加载服务器发布数据：\n", 0), 0u);
}

// Whether the picture holds a block of `colour` (BGR) at least `side` pixels wide and high.
bool shows_colour(const cv::Mat& picture, const QColor& colour, int side = 12) {
    if (picture.empty()) return false;
    cv::Mat mask;
    // OpenCV orders the channels blue, green, red, the reverse of how QColor is usually read; in
    // the wrong order most colours would never match.
    const cv::Scalar centre(colour.blue(), colour.green(), colour.red());
    cv::inRange(picture, centre - cv::Scalar::all(6), centre + cv::Scalar::all(6), mask);
    // Erosion keeps a pixel only if the whole side × side square around it matched. Away from the
    // picture's edges a 12×12 block leaves one pixel and anything narrower leaves none, so thin
    // lines and stray pixels of the same colour do not count.
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)));
    return cv::countNonZero(mask) > 0;
}

// Looks every 200 ms until the time is up, then once more, so a condition that came true during
// the last sleep still counts and one with a zero timeout is tried once. It runs no Qt event loop,
// which suits conditions about another process.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return condition();
}

// With LANZHOU_TEST_PICTURES set, saves what the window shows there, to be looked at.
void keep_picture(const X11Window& window, const std::string& name) {
    if (const char* folder = std::getenv("LANZHOU_TEST_PICTURES"); folder && *folder) {
        fs::create_directories(folder);
        cv::imwrite((fs::path(folder) / name).string(), grab_window(window));
    }
}

// Waits for a window of `process`, giving up early when the process ends.
std::optional<X11Window> window_of(QProcess& process, const std::string& title, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (auto window = find_top_level_window(title)) return window;
        // Serves as both the pause between two looks and the test for an early end. Only an early
        // end is reported as a failure here; after a plain timeout the result is just empty, so
        // callers have to assert on it.
        if (process.waitForFinished(200)) {
            ADD_FAILURE() << "the process ended (status " << process.exitCode() << ", "
                          << (process.exitStatus() == QProcess::CrashExit ? "crashed" : "exited")
                          << "): " << process.readAllStandardError().toStdString();
            return std::nullopt;
        }
    }
    return find_top_level_window(title);
}

TEST_F(Runs, NormalRunFollowsTheLeagueClientFromSelectionIntoTheGame) {
    if (!display_available()) LANZHOU_SKIP("needs an X display");
    // Takes the champion ids from the index of the served release, in its order, so the test holds
    // no ids of its own. at() throws when a key is missing, or below when there are fewer than
    // three champions, and that fails the test.
    const auto ids = [&] {
        std::vector<long long> found;
        auto index =
            release::Json::parse(release::gunzip(release_->at("releases/sample-20251215/champions/index.json.gz")));
        for (const auto& row : index.at("values")) found.push_back(row.at("champion").at("id").get<long long>());
        return found;
    }();
    const long long hero = ids.at(0), pickable = ids.at(1), bench = ids.at(2);

    LeagueClientDouble league;
    league.set_phase(core::phase_text(core::GamePhase::ChampSelect));
    // The double is filled before the program starts, so its first request already finds a full
    // selection. The hero counts as the local player's because its cellId equals
    // localPlayerCellId.
    league.set_json("/lol-champ-select/v1/session", {{"localPlayerCellId", 1},
                                                     {"myTeam", {{{"cellId", 1}, {"championId", hero}}}},
                                                     {"benchChampions", {{{"championId", bench}}}}});
    league.set_json("/lol-champ-select/v1/pickable-champion-ids", {pickable});
    auto env = environment(true);
    // Leads the program to the double instead of a League client that may be running on the
    // machine.
    env.insert("LCU_LOCKFILE", QString::fromStdString(league.write_lockfile(home_.path()).string()));

    QProcess process;
    start(process, {"--no-ocr", "--data-url", QString::fromStdString(service_->base_url())}, env);
    auto window = window_of(process, MAIN_TITLE, 60s);
    ASSERT_TRUE(window) << process.readAllStandardError().toStdString();
    // It docks at the left edge once its event loop runs.
    EXPECT_TRUE(eventually(
        [&] {
            window = find_top_level_window(MAIN_TITLE);
            return window && window->x == 8;
        },
        10s));
    // The lambda above stores each look in `window`, so the window found earlier may have been
    // replaced by nothing; without this check the lines below could dereference an empty optional.
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 612);
    EXPECT_EQ(window->height, 108);

    // The sample artwork has a known colour for each id, so a block of that colour stands for the
    // champion's picture. The window is grabbed anew on each call, which lets eventually() see it
    // change.
    auto shows = [&](long long id) { return shows_colour(grab_window(*window), release::sample::artwork_color(id)); };
    // Selection view: the hero, the pickable champion and the bench, each with its picture.
    for (long long id : {hero, pickable, bench})
        EXPECT_TRUE(eventually([&] { return shows(id); }, 30s)) << "champion " << id;

    keep_picture(*window, "normal-selection.png");

    // The game starts: the game view keeps the hero, the candidates are gone.
    league.set_phase(core::phase_text(core::GamePhase::InProgress));
    EXPECT_TRUE(eventually([&] { return !shows(pickable) && !shows(bench); }, 30s));
    // Also guards the check above: an empty or blank grab would satisfy "not shown" for both
    // candidates, but it cannot show the hero.
    EXPECT_TRUE(shows(hero));
    keep_picture(*window, "normal-game.png");

    // Closing the window is the normal way out: the program has to end by itself with status 0,
    // not be killed.
    ASSERT_TRUE(close_window(*window));
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(Runs, NormalRunWithoutDataShowsOnlyTheStartWindow) {
    if (!display_available()) LANZHOU_SKIP("needs an X display");
    QProcess process;
    start(process, {"--no-lcu", "--no-ocr", "--data-url", "http://127.0.0.1:1/", "--request-timeout", "1"},
          environment(true));
    const auto start_window = window_of(process, START_TITLE, 30s);
    ASSERT_TRUE(start_window);
    std::this_thread::sleep_for(3s);  // the load has failed by now (nothing listens on port 1)
    // Absence cannot be waited for, hence the fixed pause before this single look; the one second
    // request timeout fits well within it.
    EXPECT_FALSE(find_top_level_window(MAIN_TITLE));
    EXPECT_EQ(process.state(), QProcess::Running);
    ASSERT_TRUE(close_window(*start_window));
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(Runs, ClosingTheStartWindowDuringASlowLoadEndsTheProcess) {
    if (!display_available()) LANZHOU_SKIP("needs an X display");
    // Serves the release without the artwork, which is enough because the load is held up at its
    // first file.
    DataServiceDouble slow(*release_);
    slow.delay("current.json", 25s);  // longer than the 15 s the window waits
    QProcess process;
    start(process,
          {"--no-lcu", "--no-ocr", "--data-url", QString::fromStdString(slow.base_url()), "--request-timeout", "100"},
          environment(true));
    const auto start_window = window_of(process, START_TITLE, 30s);
    ASSERT_TRUE(start_window);
    // The close has to hit a download in progress. Closing before the request arrives would test
    // an easier case.
    ASSERT_TRUE(eventually([&] { return slow.request_count("current.json") > 0; }, 10s));
    QElapsedTimer closing;
    // Started right before the close, so the time to start the program and find its window does
    // not count against the bound.
    closing.start();
    ASSERT_TRUE(close_window(*start_window));
    ASSERT_TRUE(process.waitForFinished(40000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(find_top_level_window(MAIN_TITLE));
    // The download is interrupted at once; waiting out the 15 s the window gives the worker
    // would miss this generous bound.
    EXPECT_LT(closing.elapsed(), 10000);
}

}  // namespace
}  // namespace lanzhou::testing
