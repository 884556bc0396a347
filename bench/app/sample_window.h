#pragma once
// The benchmarks' main window: the sample release and its pictures served by the data service
// double, the pictures asked through the image mirror, the window shown offscreen without
// monitors.

#include "app/widgets/app_style.h"
#include "app/widgets/main_window.h"
#include "publish_release/sample_artwork.h"
#include "publish_release/sample_release.h"
#include "support/data_service_double.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QStandardPaths>

#include <memory>

namespace lanzhou::bench {

struct SampleWindow {
    SampleWindow() {
        auto release = release::sample::build_sample_release();
        auto files = release;
        for (auto& [path, bytes] : release::sample::build_sample_artwork(release)) files[path] = std::move(bytes);
        service = std::make_unique<testing::DataServiceDouble>(std::move(files));
        qputenv("LANZHOU_IMAGE_MIRROR", QByteArray::fromStdString(service->base_url()));
        core = std::make_shared<core::VelmoClientApp>(service->base_url());
        window = std::make_unique<app::MainWindow>(core, app::WindowOptions{QString(), QString(), false, false, false});
        window->show();
    }
    long long best_champion() const { return core->bootstrap()->champions.front().champion_id; }

    std::unique_ptr<testing::DataServiceDouble> service;
    std::shared_ptr<core::VelmoClientApp> core;
    std::unique_ptr<app::MainWindow> window;
};

// The benchmarks' main: an application with the assistant's style, then every benchmark.
inline int run_window_benchmarks(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    application.setStyleSheet(app::APP_STYLE);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace lanzhou::bench
