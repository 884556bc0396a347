// The start window of the normal run: the loading notice, the failure text, and the main
// window built from the loaded service.
#include "app/session/champion_file_fetcher.h"
#include "app/startup/start_window.h"
#include "app/widgets/window_fixture.h"
#include "published_release/catalogue.h"

#include <QLabel>
#include <QTest>

namespace lanzhou::testing {
namespace {

// Adds nothing to WindowTest but a suite name of its own; core_, files_ and log_ come from there.
class StartWindowTest : public WindowTest {};

TEST_F(StartWindowTest, AFailedLoadShowsWhyAndBuildsNoMainWindow) {
    // Counts calls of the callback that builds the main window. It should stay 0 after a failed
    // load, so returning an empty pointer is enough.
    int built = 0;
    app::StartWindow start([&](std::shared_ptr<core::VelmoClientApp>) {
        ++built;
        return std::unique_ptr<app::MainWindow>();
    });
    EXPECT_EQ(start.detail()->text(), "正在加载推荐数据并启动主功能…");
    EXPECT_EQ(start.minimumSize(), QSize(440, 510));
    start.start_loading([]() -> std::shared_ptr<core::VelmoClientApp> {
        return std::make_shared<core::VelmoClientApp>("http://127.0.0.1:1/", 1.0, no_league_client());
    });
    // qWaitFor() runs the event loop while it waits, so the worker's result can reach the window;
    // a plain sleep would block its delivery.
    EXPECT_TRUE(QTest::qWaitFor([&] { return start.detail()->text() != "正在加载推荐数据并启动主功能…"; }, 20000));
    EXPECT_TRUE(start.detail()->text().startsWith("主数据加载失败：无法下载发布文件 http://127.0.0.1:1/current.json"))
        << start.detail()->text().toStdString();
    EXPECT_EQ(built, 0);
    EXPECT_EQ(start.main_window(), nullptr);
    EXPECT_EQ(start.worker(), nullptr);  // released
}

TEST_F(StartWindowTest, ALoadedServiceBecomesTheMainWindow) {
    app::StartWindow start([&](std::shared_ptr<core::VelmoClientApp> loaded) {
        return std::make_unique<app::MainWindow>(
            std::move(loaded), app::WindowOptions{QString(), QString(), false, false, false}, log_.seams());
    });
    start.show();
    auto service = core_;
    // The loader hands over the service that already exists, so nothing is downloaded. It captures
    // its own shared pointer and does not touch the fixture's member from the worker.
    start.start_loading([service] { return service; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return start.main_window() != nullptr; }, 20000));
    ASSERT_NE(start.main_window(), nullptr);
    EXPECT_TRUE(start.main_window()->isVisible());
    EXPECT_FALSE(start.isVisible());
    // Comparing addresses shows that the main window works on the loaded service itself and not on
    // a second one.
    EXPECT_EQ(&start.main_window()->controller().augments(), &core_->augments());
}

TEST_F(StartWindowTest, ClosingDuringASlowLoadEndsTheDownloadInsteadOfWaitingItOut) {
    DataServiceDouble slow(*files_);
    slow.delay("current.json", std::chrono::seconds(5));  // well inside the request timeout
    int built = 0;
    app::StartWindow start([&](std::shared_ptr<core::VelmoClientApp>) {
        ++built;
        return std::unique_ptr<app::MainWindow>();
    });
    start.show();
    start.start_loading([url = slow.base_url()] {
        // The last argument lets the download ask whether its thread was interrupted. It is what
        // allows close() to end the request before the five seconds are over.
        return std::make_shared<core::VelmoClientApp>(url, 30.0, no_league_client(), app::current_thread_interrupted);
    });
    // Makes sure that a download is under way, so the close really interrupts one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.request_count("current.json") == 1; }, 20000));
    start.close();
    EXPECT_FALSE(start.isVisible());
    EXPECT_FALSE(start.worker_abandoned());
    // The worker is released through the event loop, after close() has returned, so this needs a
    // wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return start.worker() == nullptr; }, 20000));
    // Waited out, the download would have succeeded and built the main window.
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(start.detail()->text().startsWith("主数据加载失败：下载已中止"))
        << start.detail()->text().toStdString();
}

}  // namespace
}  // namespace lanzhou::testing
