// The main window's slot row on the sample release, offscreen, one thread: a rebuild of the
// game view with a visible offer (pictures already cached), and a snapshot that changes nothing
// (the render key lets it skip the rebuild).
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_window --benchmark_repetitions=10 --benchmark_report_aggregates_only
#include "app/images/image_repository.h"
#include "app/sample_window.h"
#include "app/widgets/main_window.h"
#include "app/widgets/slot_row.h"

#include <benchmark/benchmark.h>

#include <QTest>

#include <stdexcept>

namespace {

using namespace lanzhou;

struct Sample : bench::SampleWindow {
    Sample() {
        const long long hero = best_champion();
        window->controller().on_runtime(snapshot(hero));
        // The champion's file is fetched off the interface thread; the ranking follows it.
        if (!QTest::qWaitFor([this] { return !window->controller().session().current_ranking.empty(); }, 20000))
            throw std::runtime_error("the champion's file did not arrive");
        window->controller().record_selected(
            window->controller().session().current_ranking.candidates().front().augment_id);
        const auto& ranked = window->controller().session().current_ranking.candidates();
        app::Session offered = window->controller().session();
        for (int slot = 0; slot < 3; ++slot) offered.offer_ids[slot] = ranked[slot].augment_id;
        offered.offer_visible = true;
        window->controller().load(offered);
        QTest::qWait(3000);  // every picture arrives and is cached
    }
    core::RuntimeSnapshot snapshot(long long hero) const {
        core::RuntimeSnapshot record;
        record.connected = true;
        record.phase = core::GamePhase(core::GamePhase::InProgress).text();
        record.champion_id = hero;
        return record;
    }
};

Sample& sample() { return bench::shared_sample<Sample>(); }

void BM_SlotRowRebuild(benchmark::State& state) {
    auto& window = *sample().window;
    for (auto _ : state) {
        window.slot_row()->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old tiles go
    }
}
BENCHMARK(BM_SlotRowRebuild)->Unit(benchmark::kMillisecond);

void BM_UnchangedSnapshot(benchmark::State& state) {
    auto& window = *sample().window;
    const auto snapshot = sample().snapshot(*window.controller().session().hero_id);
    for (auto _ : state) window.controller().on_runtime(snapshot);
}
BENCHMARK(BM_UnchangedSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return lanzhou::bench::run_window_benchmarks(argc, argv); }
