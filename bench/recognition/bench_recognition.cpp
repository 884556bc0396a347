// Frame analysis and capture at 1920 x 1080. Run by hand (capture needs an X display):
//   xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" build/bin/bench_recognition
// (-noreset: Xvfb refuses connections for a moment while it resets after its last client left).
#include "augment_recognition/recognizer.h"
#include "augment_recognition/screen_capture.h"
#include "common/app_paths.h"
#include "support/augment_screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace lanzhou::recognition;
using namespace lanzhou::testing;

// The recognizer is built from matcher and backend, so it must be declared after them; they are
// shared pointers because benchmarks also call both directly, to time parts of the work that
// analyze does as a whole.
struct Fixture {
    std::shared_ptr<OnnxPaddleOcrBackend> backend =
        std::make_shared<OnnxPaddleOcrBackend>(lanzhou::local_ocr_model_path(), lanzhou::default_ocr_config_path());
    std::shared_ptr<AugmentNameMatcher> matcher = std::make_shared<AugmentNameMatcher>(sample_augment_catalogue());
    AugmentRecognizer recognizer{matcher, backend};  // reads the delivered layout profile file
    cv::Mat scene = render_game_scene(1920, 1080, 3);
    cv::Mat offer = [] {
        AugmentScreenPlan plan;
        // The same seed goes into the plan and into the choice of cards.
        plan.seed = 11;
        plan.cards = pick_offer(plan.seed);
        return render_augment_screen(plan);
    }();

    static Fixture& get() {
        // Built on the first get(), ahead of any timed loop. The capture benchmark never calls it,
        // so it runs without a model or rendered frames.
        static Fixture fixture;
        return fixture;
    }
};

void BM_CaptureWholeScreen(benchmark::State& state) {
    // Checked before ScreenCapture is constructed, so a machine without a display reports a
    // skipped benchmark and the others still run.
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    ScreenCapture capture;
    const auto target = capture.target_rect();
    state.SetLabel(std::to_string(target.rect.width) + "x" + std::to_string(target.rect.height));
    for (auto _ : state) benchmark::DoNotOptimize(capture.capture_with_rect());
}
BENCHMARK(BM_CaptureWholeScreen)->Unit(benchmark::kMillisecond);

void BM_AnalyzeFrameFailingTheGate(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) benchmark::DoNotOptimize(f.recognizer.analyze(f.scene));
}
BENCHMARK(BM_AnalyzeFrameFailingTheGate)->Unit(benchmark::kMillisecond);

void BM_AnalyzeFramePassingTheGate(benchmark::State& state) {
    auto& f = Fixture::get();
    // Once skipped, the loop below runs no iterations, so no return is needed.
    if (!f.backend->available()) state.SkipWithError("no OCR model");
    for (auto _ : state) {
        auto result = f.recognizer.analyze(f.offer);
        // A frame that was not read completely would take a different path, so its time must not
        // pass for that of a full reading.
        if (result.reason != "complete") state.SkipWithError("offer not read");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_AnalyzeFramePassingTheGate)->Unit(benchmark::kMillisecond);

// The parts of a passing frame.
void BM_PassingFrameGate(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) {
        // Loading the profile and building the layout sit inside the loop, so their cost is
        // counted together with the decision.
        const auto profile = load_layout_profile();
        const auto layout = create_card_layout(f.offer.cols, f.offer.rows, profile.get());
        benchmark::DoNotOptimize(decide_augment_screen(f.offer, layout));
    }
}
BENCHMARK(BM_PassingFrameGate)->Unit(benchmark::kMillisecond);

void BM_PassingFrameOcr(benchmark::State& state) {
    auto& f = Fixture::get();
    // Layout and crops are made once before the loop, leaving only the batch call to be timed.
    const auto layout = create_card_layout(f.offer.cols, f.offer.rows);
    std::vector<cv::Mat> crops;
    for (const auto& rect : layout.title_rects) crops.push_back(crop_rect(f.offer, rect));
    for (auto _ : state) benchmark::DoNotOptimize(f.backend->recognize_batch(crops));
}
BENCHMARK(BM_PassingFrameOcr)->Unit(benchmark::kMillisecond);

void BM_PassingFrameMatching(benchmark::State& state) {
    auto& f = Fixture::get();
    // The matcher gets the texts that one real analysis of the offer produced, not ideal names; an
    // iteration matches all of them.
    const auto texts = f.recognizer.analyze(f.offer).slot_texts;
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(f.matcher->match(text));
}
BENCHMARK(BM_PassingFrameMatching)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
