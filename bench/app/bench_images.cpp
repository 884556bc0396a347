// Picture preparation as a reply completes on the interface thread: a 64 x 64 item picture and
// a 120 x 120 champion picture from the sample artwork, each trimmed, enlarged to 192 px with
// the Lanczos filter, sharpened and encoded as PNG.
// Run: build/bin/bench_images --benchmark_repetitions=10 --benchmark_report_aggregates_only
#include "app/images/image_payload.h"
#include "shared/sample_artwork.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

namespace {

namespace sample = lanzhou::release::sample;

const QString ARTWORK_URL = QStringLiteral("https://ddragon.leagueoflegends.com/cdn/15.24.1/img/item/3001.png");

void prepare(benchmark::State& state, const QByteArray& payload) {
    for (auto _ : state) {
        QByteArray png = lanzhou::app::prepare_image_payload(ARTWORK_URL, payload, QString());
        benchmark::DoNotOptimize(png.data());
    }
}

void BM_PrepareItem64(benchmark::State& state) {
    static const QByteArray payload =
        QByteArray::fromStdString(sample::artwork_png(3001, "无尽之刃", sample::ITEM_ART_SIDE));
    prepare(state, payload);
}
BENCHMARK(BM_PrepareItem64)->Unit(benchmark::kMillisecond);

void BM_PrepareChampion120(benchmark::State& state) {
    static const QByteArray payload =
        QByteArray::fromStdString(sample::artwork_png(103, "阿狸", sample::CHAMPION_ART_SIDE));
    prepare(state, payload);
}
BENCHMARK(BM_PrepareChampion120)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
