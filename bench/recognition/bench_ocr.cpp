// OCR of three 268 x 43 title crops (one 1920 x 1080 frame): one batch against three single
// lines against the bare model call on prepared tensors, plus preparation and decoding alone.
#include "augment_recognition/ocr_backend.h"
#include "support/title_render.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using lanzhou::recognition::OnnxPaddleOcrBackend;

namespace {

const std::filesystem::path REC = std::filesystem::path(LANZHOU_SOURCE_DIR) / "client/resources/paddleocr/rec";

// Members initialise in the order they are declared: tensor calls prepare(), which reads crops and
// width, so it has to stay below both.
struct Fixture {
    OnnxPaddleOcrBackend backend{REC / "inference.onnx", REC / "inference.yml"};
    std::vector<cv::Mat> crops{lanzhou::testing::render_title("疾风骤雨", 268, 43, 1),
                               lanzhou::testing::render_title("狂战士之怒", 268, 43, 2),
                               lanzhou::testing::render_title("以彼之道还施彼身", 268, 43, 3)};
    int width = OnnxPaddleOcrBackend::target_width(268, 43);
    std::vector<float> tensor = prepare();

    // Packs the crops into one buffer for a single model call. Each takes 3 x 48 x width floats
    // and crop i starts at i * line; whatever normalize_into leaves unwritten stays 0.
    std::vector<float> prepare() const {
        const std::size_t line = 3 * 48 * static_cast<std::size_t>(width);
        std::vector<float> t(crops.size() * line, 0.0f);
        for (std::size_t i = 0; i < crops.size(); ++i)
            OnnxPaddleOcrBackend::normalize_into(crops[i], t.data() + i * line, width);
        return t;
    }
};

Fixture& fixture() {
    // Built on the first call, which each benchmark makes before its timed loop, so loading the
    // model and rendering the titles are not measured.
    static Fixture f;
    if (!f.backend.available()) throw std::runtime_error(f.backend.unavailable_reason().value_or("OCR unavailable"));
    return f;
}

void BM_RecognizeBatch3(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.backend.recognize_batch(f.crops));
}

void BM_RecognizeLine3(benchmark::State& state) {
    auto& f = fixture();
    // One iteration reads all three crops, so its time compares directly with one batch of three.
    for (auto _ : state)
        for (const auto& crop : f.crops) benchmark::DoNotOptimize(f.backend.recognize_line(crop));
}

void BM_BareRun3(benchmark::State& state) {
    auto& f = fixture();
    // The tensor was filled when the fixture was built, so neither normalising nor decoding is
    // counted here.
    for (auto _ : state) benchmark::DoNotOptimize(f.backend.run_model(f.tensor.data(), f.crops.size(), f.width));
}

void BM_Prepare3(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.prepare());
}

void BM_Decode3(benchmark::State& state) {
    auto& f = fixture();
    // The model runs once, outside the loop; each iteration then decodes every row of the same
    // scores.
    auto scores = f.backend.run_model(f.tensor.data(), f.crops.size(), f.width);
    for (auto _ : state)
        for (std::size_t i = 0; i < scores->batch; ++i)
            benchmark::DoNotOptimize(f.backend.decode(scores->row(i), scores->steps, scores->classes));
}

}  // namespace

// Process CPU time counts all threads, so work the model hands to other threads shows up in the
// CPU figure.
BENCHMARK(BM_RecognizeBatch3)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_RecognizeLine3)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_BareRun3)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_Prepare3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
