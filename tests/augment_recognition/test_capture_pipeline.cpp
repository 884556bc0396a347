// The whole recognition road on a real X display: an augment screen is shown, captured from
// the screen and analysed with the real OCR model.
#include "augment_recognition/recognizer.h"
#include "augment_recognition/screen_capture.h"
#include "common/app_paths.h"
#include "support/augment_screen.h"
#include "support/skip.h"
#include "x11_canvas.h"

#include <gtest/gtest.h>

namespace {

using namespace lanzhou::recognition;
using namespace lanzhou::testing;

// One recognizer and one capture serve both halves, so the plain game scene must be turned down by
// the same setup that then accepts the offer.
TEST(CapturePipeline, AnOfferOnTheScreenIsRecognised) {
    X11Canvas canvas;
    if (!canvas.unusable_reason().empty()) LANZHOU_SKIP(canvas.unusable_reason());
    auto backend =
        std::make_shared<OnnxPaddleOcrBackend>(lanzhou::local_ocr_model_path(), lanzhou::default_ocr_config_path());
    // A missing display skips the test, but an OCR backend that cannot load fails it.
    ASSERT_TRUE(backend->available()) << backend->unavailable_reason().value_or("?");
    // No file exists at this path, so a layout file on the machine running the test cannot affect
    // the result.
    const AugmentRecognizer recognizer(std::make_shared<AugmentNameMatcher>(sample_augment_catalogue()), backend,
                                       "/nonexistent/ocr_layout.json");
    ScreenCapture capture;
    const Rect screen = canvas.screen();

    canvas.show(render_game_scene(screen.width, screen.height, 9), 0, 0);
    const CapturedFrame scene = capture.capture_with_rect();
    EXPECT_EQ(scene.rect, screen);
    EXPECT_FALSE(recognizer.analyze(scene.frame).is_augment_phase);

    AugmentScreenPlan plan;
    plan.width = screen.width;
    plan.height = screen.height;
    plan.seed = 4242;
    // The drawn cards stay in the plan as the expected answer for the checks below.
    plan.cards = pick_offer(plan.seed);
    canvas.show(render_augment_screen(plan), 0, 0);
    const CapturedFrame offer = capture.capture_with_rect();
    const RecognitionResult result = recognizer.analyze(offer.frame);
    EXPECT_TRUE(result.is_augment_phase);
    EXPECT_EQ(result.reason, "complete") << result.slot_texts[0] << " | " << result.slot_texts[1] << " | "
                                         << result.slot_texts[2];
    // Stops here on any other count, since the loop indexes three entries.
    ASSERT_EQ(result.augments.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.augments[i].id, plan.cards[i].id);
        // The product is tested, so 0.9 and 0.8 pass with 0.72, while 0.8 and 0.8 fail with 0.64.
        EXPECT_GE(result.augments[i].ocr_confidence * result.augments[i].match_confidence, 0.7);
    }
}

}  // namespace
