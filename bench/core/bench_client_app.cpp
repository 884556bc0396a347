// The client data service on the sample release, served over HTTP on 127.0.0.1, one thread:
// a memoised augment ranking and item set call (what every re-render and hover costs), and a
// call that misses the memo next to the same engine call alone (what the facade adds).
// Run: build/bin/bench_client_app --benchmark_repetitions=10 --benchmark_report_aggregates_only
#include "core/client_app.h"
#include "shared/sample_release.h"
#include "support/data_service_double.h"

#include <benchmark/benchmark.h>

namespace {

using lanzhou::core::VelmoClientApp;

struct Sample {
    Sample() : service(lanzhou::release::sample::build_sample_release()), app(service.base_url()) {
        champion = app.bootstrap()->champions.front().champion_id;
        auto ranking = app.recommend_augments(champion);
        for (const auto& candidate : ranking->candidates) singles.push_back({candidate.augment_id});
    }
    lanzhou::testing::DataServiceDouble service;
    VelmoClientApp app;
    long long champion = 0;
    std::vector<std::vector<long long>> singles;  // one prior each: more keys than the memo holds
    std::vector<long long> five() const {
        std::vector<long long> ids;
        for (std::size_t i = 0; i < 5; ++i) ids.push_back(singles[i].front());
        return ids;
    }
};

Sample& sample() {
    static Sample instance;
    return instance;
}

// The same argument list on every call: the memo answers.
template <typename Call>
void repeat(benchmark::State& state, Call call) {
    const auto priors = sample().five();
    call(priors);
    for (auto _ : state) benchmark::DoNotOptimize(call(priors));
}

// More argument lists than the memo keeps, in turn, so that every call ranks.
template <typename Call>
void cycle(benchmark::State& state, Call call) {
    const auto& lists = sample().singles;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(lists[next]));
        next = (next + 1) % lists.size();
    }
    state.counters["keys"] = static_cast<double>(lists.size());
}

auto facade_augments = [](const std::vector<long long>& ids) {
    return sample().app.recommend_augments(sample().champion, ids);
};
auto facade_item_sets = [](const std::vector<long long>& ids) {
    return sample().app.recommend_item_sets(sample().champion, ids);
};
auto engine_augments = [](const std::vector<long long>& ids) {
    return sample().app.engine().recommend_augments(sample().champion, ids);
};
auto engine_item_sets = [](const std::vector<long long>& ids) {
    return sample().app.engine().recommend_item_sets(sample().champion, ids, lanzhou::core::ITEM_SET_LIMIT);
};

void BM_MemoisedRecommendAugments(benchmark::State& state) { repeat(state, facade_augments); }
void BM_MemoisedRecommendItemSets(benchmark::State& state) { repeat(state, facade_item_sets); }
void BM_UnmemoisedRecommendAugments(benchmark::State& state) { cycle(state, facade_augments); }
void BM_EngineRecommendAugments(benchmark::State& state) { cycle(state, engine_augments); }
void BM_UnmemoisedRecommendItemSets(benchmark::State& state) { cycle(state, facade_item_sets); }
void BM_EngineRecommendItemSets(benchmark::State& state) { cycle(state, engine_item_sets); }
BENCHMARK(BM_MemoisedRecommendAugments)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MemoisedRecommendItemSets)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_UnmemoisedRecommendAugments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineRecommendAugments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnmemoisedRecommendItemSets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineRecommendItemSets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
