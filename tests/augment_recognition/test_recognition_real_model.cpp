// Frame analysis end to end with the real OCR model on synthetic augment screens.
#include "augment_recognition/recognizer.h"
#include "common/app_paths.h"
#include "support/augment_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

using namespace lanzhou::recognition;
using namespace lanzhou::testing;

// Draws synthetic augment screens, game scenes and loading screens and runs each through
// AugmentRecognizer with the real OCR model. The fixture loads the backend and the name matcher
// once for the suite, and each test makes its own recognizer around those shared objects. Expected
// results come from the plan a screen was drawn from, so ids, slots and texts can be compared
// directly. SetUp fails a test at once when the model is not available.
class RealModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend_ =
            std::make_shared<OnnxPaddleOcrBackend>(lanzhou::local_ocr_model_path(), lanzhou::default_ocr_config_path());
        matcher_ = std::make_shared<AugmentNameMatcher>(sample_augment_catalogue());
    }
    static void TearDownTestSuite() {
        // Releases the model when the suite ends instead of at static destruction, when the order
        // against other globals is hard to control.
        backend_.reset();
        matcher_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(backend_->available())
            << backend_->unavailable_reason().value_or("?") << " (run the set-up to fetch the model)";
    }
    // The built-in layout profile, whatever file the source tree holds.
    AugmentRecognizer recognizer() const {
        return AugmentRecognizer(matcher_, backend_, "/nonexistent/ocr_layout.json");
    }

    // Static because GoogleTest creates a new fixture object for each test; ordinary members would
    // load the model again every time.
    static inline std::shared_ptr<OnnxPaddleOcrBackend> backend_;
    static inline std::shared_ptr<AugmentNameMatcher> matcher_;
};

TEST_F(RealModel, ReadsGeneratedOffersAtEveryResolution) {
    // Five sizes with nine offers each make 45 offers.
    const std::pair<int, int> sizes[] = {{1920, 1080}, {2560, 1080}, {1366, 768}, {1680, 1050}, {3440, 1440}};
    const RerollStyle styles[] = {RerollStyle::Gold, RerollStyle::Cyan, RerollStyle::Grey};
    const auto analyzer = recognizer();
    int offers = 0, right = 0;
    double weakest = 1.0;
    for (const auto& [width, height] : sizes) {
        for (std::uint32_t k = 0; k < 9; ++k) {
            AugmentScreenPlan plan;
            plan.width = width;
            plan.height = height;
            // Width and k together give each of the 45 screens its own seed: 1920 wide uses 2020,
            // 2027 and so on up to 2076. The seed is printed on failure so that one screen can be
            // drawn again.
            plan.seed = 100 + static_cast<std::uint32_t>(width) + k * 7;
            plan.cards = pick_offer(plan.seed);
            // Nine values of k cover each of the three styles three times at every size.
            plan.reroll = styles[k % 3];
            const RecognitionResult result = analyzer.analyze(render_augment_screen(plan));
            ++offers;
            ASSERT_TRUE(result.is_augment_phase) << width << "x" << height << " seed " << plan.seed;
            // Starting from the reason keeps the loop below from indexing augments when a partial
            // offer holds fewer than three.
            bool ok = result.reason == "complete";
            for (std::size_t i = 0; ok && i < 3; ++i)
                ok = result.augments[i].id == plan.cards[i].id && result.augments[i].slot == static_cast<int>(i);
            if (!ok) {
                std::cout << "misread at " << width << "x" << height << " seed " << plan.seed << ":";
                for (std::size_t i = 0; i < 3; ++i)
                    std::cout << " [" << plan.cards[i].name << " -> " << result.slot_texts[i] << "]";
                std::cout << '\n';
                // A misread offer is only counted against the total. Its confidences do not enter
                // weakest, which therefore describes complete and correct offers alone.
                continue;
            }
            ++right;
            for (const auto& augment : result.augments) {
                // The product is what counts: 0.9 for OCR and 0.85 for the match give 0.765, which
                // is printed as low but still passes the 0.7 limit at the end.
                weakest = std::min(weakest, augment.ocr_confidence * augment.match_confidence);
                if (augment.ocr_confidence * augment.match_confidence < 0.8)
                    std::cout << "low confidence " << augment.ocr_confidence << " x " << augment.match_confidence
                              << " for " << augment.name << " at " << width << "x" << height << '\n';
            }
        }
    }
    std::cout << right << " of " << offers << " offers read completely; weakest OCR x match confidence " << weakest
              << '\n';
    // Keeps the percentage below meaningful if someone shortens the size list or the loop.
    EXPECT_GE(offers, 40);
    // Rounds 95 percent up. For 45 offers, 4275 / 100 is 42 with remainder 75, so 43 must be right
    // and two may be misread.
    EXPECT_GE(right, offers * 95 / 100 + (offers * 95 % 100 != 0));
    EXPECT_GE(weakest, 0.7);
}

TEST_F(RealModel, FramesThatAreNotTheAugmentScreen) {
    const auto analyzer = recognizer();
    const std::pair<int, int> sizes[] = {{1920, 1080}, {2560, 1080}, {1366, 768}, {3440, 1440}};
    for (const auto& [width, height] : sizes) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            for (const auto& [kind, frame] : {std::pair{"game", render_game_scene(width, height, seed)},
                                              std::pair{"loading", render_loading_screen(width, height, seed)}}) {
                const RecognitionResult result = analyzer.analyze(frame);
                EXPECT_FALSE(result.is_augment_phase) << kind << " " << width << "x" << height << " seed " << seed;
                EXPECT_TRUE(result.augments.empty());
                // The texts stay empty for a rejected frame, so a caller cannot pick up stray
                // words from the game or loading screen.
                EXPECT_EQ(result.slot_texts, (std::array<std::string, 3>{}));
            }
        }
        const RecognitionResult black = analyzer.analyze(render_black_frame(width, height));
        EXPECT_FALSE(black.is_augment_phase);
        EXPECT_EQ(black.reason, "no-likely-title-activity");
        EXPECT_EQ(black.reroll_samples, (std::array<GateSample, 3>{}));
    }
}

TEST_F(RealModel, AnUnknownTitleGivesAPartialOffer) {
    AugmentScreenPlan plan;
    plan.seed = 77;
    plan.cards = pick_offer(plan.seed);
    plan.cards[1] = SampleAugment{0, "测试文字", "kGold"};  // not in the catalogue
    const RecognitionResult result = recognizer().analyze(render_augment_screen(plan));
    EXPECT_TRUE(result.is_augment_phase);
    EXPECT_EQ(result.reason, "partial-2");
    ASSERT_EQ(result.augments.size(), 2u);
    // The slot is the position on the screen, not the index in augments. With the middle card
    // unmatched, index 1 holds slot 2.
    EXPECT_EQ(result.augments[0].slot, 0);
    EXPECT_EQ(result.augments[0].id, plan.cards[0].id);
    EXPECT_EQ(result.augments[1].slot, 2);
    EXPECT_EQ(result.augments[1].id, plan.cards[2].id);
    // The raw text is reported even for a slot whose title matched nothing, which lets a caller
    // show what was read.
    EXPECT_EQ(result.slot_texts[1], "测试文字");
    EXPECT_EQ(result.augments[1].ocr_text, result.slot_texts[2]);
}

}  // namespace
