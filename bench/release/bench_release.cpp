// Engine figures on the sample release, served over HTTP on 127.0.0.1, warm cache, one thread:
// augment ranking with 0 and 5 chosen augments, item sets with and without chosen augments,
// and construction of the engine. Run: build/bin/bench_release --benchmark_repetitions=10
#include "published_release/decision_engine.h"
#include "shared/sample_release.h"
#include "support/data_service_double.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using lanzhou::release::PublishedDecisionEngine;

struct Sample {
    Sample() : service(lanzhou::release::sample::build_sample_release()), engine(service.base_url()) {
        // The champion with the largest augment pool and at least 24 items.
        for (long long id : engine.available_champion_ids()) {
            auto payload = engine.champion_payload(id);
            if ((*payload)["items"].size() < 24 || (*payload)["pair_adjustments_any"].empty()) continue;
            auto ranking = engine.recommend_augments(id);
            if (ranking.candidates.size() > pool) {
                pool = ranking.candidates.size();
                champion = id;
            }
        }
        auto ranking = engine.recommend_augments(champion);
        for (int i = 0; i < 5; ++i) chosen.push_back(ranking.candidates[i].augment_id);
    }
    lanzhou::testing::DataServiceDouble service;
    PublishedDecisionEngine engine;
    long long champion = 0;
    std::size_t pool = 0;
    std::vector<long long> chosen;
};

Sample& sample() {
    static Sample instance;
    return instance;
}

void BM_RecommendAugments(benchmark::State& state) {
    Sample& s = sample();
    std::vector<long long> chosen(s.chosen.begin(), s.chosen.begin() + state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(s.engine.recommend_augments(s.champion, chosen));
    state.counters["pool"] = static_cast<double>(s.pool);
}
BENCHMARK(BM_RecommendAugments)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_RecommendItemSets(benchmark::State& state) {
    Sample& s = sample();
    std::vector<long long> chosen;
    if (state.range(0) == 1) chosen = {1996, s.chosen[0]};  // a mechanic augment and an ordinary one
    for (auto _ : state) benchmark::DoNotOptimize(s.engine.recommend_item_sets(s.champion, chosen));
}
BENCHMARK(BM_RecommendItemSets)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EngineConstruction(benchmark::State& state) {
    Sample& s = sample();
    for (auto _ : state) benchmark::DoNotOptimize(std::make_unique<PublishedDecisionEngine>(s.service.base_url()));
}
BENCHMARK(BM_EngineConstruction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
