#pragma once
// The benchmarks' main window: the sample release and its pictures served by the data service
// double, the pictures asked through the image mirror, the window shown offscreen without
// monitors.

#include "app/widgets/app_style.h"
#include "app/widgets/main_window.h"
#include "shared/sample_artwork.h"
#include "shared/sample_release.h"
#include "support/data_service_double.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QStandardPaths>

#include <functional>
#include <memory>
#include <vector>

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

// What destroys the samples made by shared_sample, in the order they were made.
inline std::vector<std::function<void()>>& sample_cleanups() {
    static std::vector<std::function<void()>> cleanups;
    return cleanups;
}

// The program's one `T` (a SampleWindow), made on first use and shared by its benchmarks. It
// holds widgets, so run_window_benchmarks destroys it while the application object still lives
// (a function's static would be destroyed after it, and crash in ~QWidget).
template <typename T>
T& shared_sample() {
    static std::unique_ptr<T> instance;
    if (!instance) {
        instance = std::make_unique<T>();
        sample_cleanups().push_back([] { instance.reset(); });
    }
    return *instance;
}

// The benchmarks' main: an application with the assistant's style, then every benchmark.
inline int run_window_benchmarks(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    application.setStyleSheet(app::APP_STYLE);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto cleanup = sample_cleanups().rbegin(); cleanup != sample_cleanups().rend(); ++cleanup) (*cleanup)();
    sample_cleanups().clear();
    return 0;
}

}  // namespace lanzhou::bench
