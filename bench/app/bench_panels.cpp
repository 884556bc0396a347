// The hover panels on the sample release, offscreen, one thread: filling and showing the
// champion panel (pictures cached, rankings memoised), and swapping the text of the visible
// augment tooltip panel.
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_panels --benchmark_repetitions=10 --benchmark_report_aggregates_only
#include "app/sample_window.h"
#include "app/session/slot_content.h"
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/main_window.h"
#include "app/widgets/smooth_tooltip_panel.h"

#include <benchmark/benchmark.h>

#include <QTest>

namespace {

using namespace lanzhou;

struct Sample : bench::SampleWindow {
    Sample() {
        champion = best_champion();
        window->hero_hover()->show_for(champion, QPoint(40, 200));  // rankings memoised, pictures asked for
        QTest::qWait(3000);                                         // every picture arrives and is cached
        const auto hover = window->controller().hover_recommendations(champion);
        for (const auto& candidate : hover.augments) markups.push_back(app::hover_augment_tooltip(candidate));
        anchor = std::make_unique<QWidget>();
        anchor->setFixedSize(56, 56);
        anchor->move(300, 300);
        anchor->show();
    }
    std::unique_ptr<QWidget> anchor;
    long long champion = 0;
    std::vector<QString> markups;
};

Sample& sample() { return bench::shared_sample<Sample>(); }

void BM_HeroPanelShowFor(benchmark::State& state) {
    auto& s = sample();
    for (auto _ : state) {
        s.window->hero_hover()->show_for(s.champion, QPoint(40, 200));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old tiles go
    }
}
BENCHMARK(BM_HeroPanelShowFor)->Unit(benchmark::kMillisecond);

void BM_TooltipSwapWhileVisible(benchmark::State& state) {
    auto& s = sample();
    auto& panel = *s.window->augment_hover();
    panel.schedule_show(s.markups.front(), s.anchor.get());
    panel.show_pending();
    std::size_t next = 0;
    for (auto _ : state) {
        panel.schedule_show(s.markups[next], s.anchor.get());  // visible: swapped at once
        next = (next + 1) % s.markups.size();
    }
    panel.hide_now();
}
BENCHMARK(BM_TooltipSwapWhileVisible)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return lanzhou::bench::run_window_benchmarks(argc, argv); }
