// Frame analysis without the model: gate outcomes, OCR availability, profile changes, cursor slots.
#include "augment_recognition/recognizer.h"
#include "support/augment_screen.h"
#include "support/temp_dir.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace lanzhou::recognition;
using namespace lanzhou::testing;
namespace fs = std::filesystem;

// Reads back scripted lines and counts its calls.
class ScriptedOcr : public OcrBackend {
public:
    // The script is consumed one line per image. Passing false for available leads the recognizer
    // down its path without OCR.
    explicit ScriptedOcr(std::vector<OcrLine> lines, bool available = true)
        : lines_(std::move(lines)), available_(available) {}
    bool available() const override { return available_; }
    // Gives no reason on purpose, so that the recognizer has to supply its own fallback text.
    std::optional<std::string> unavailable_reason() const override { return std::nullopt; }
    OcrLine recognize_line(const cv::Mat& image) override {
        ++line_calls;
        sizes.push_back(image.size());
        return lines_.at(sizes.size() - 1);
    }
    std::vector<OcrLine> recognize_batch(const std::vector<cv::Mat>& images) override {
        ++batch_calls;
        // The base class reads the images through recognize_line, so one batch of three raises
        // batch_calls by one and line_calls by three.
        return OcrBackend::recognize_batch(images);
    }
    int line_calls = 0, batch_calls = 0;
    std::vector<cv::Size> sizes;

private:
    std::vector<OcrLine> lines_;
    bool available_;
};

// The offer is fixed by pick_offer(3), so screens differ between tests only in size. The scripted
// tests do not depend on which cards are drawn, because their text comes from the script.
cv::Mat augment_screen(int width = 1920, int height = 1080) {
    AugmentScreenPlan plan;
    plan.width = width;
    plan.height = height;
    plan.cards = pick_offer(3);
    return render_augment_screen(plan);
}

std::shared_ptr<AugmentNameMatcher> sample_matcher() {
    return std::make_shared<AugmentNameMatcher>(sample_augment_catalogue());
}

// No file exists here, which keeps these tests on the built-in layout whatever profile the machine
// has.
const fs::path NO_PROFILE = "/nonexistent/ocr_layout.json";

TEST(Recognizer, ABlackFrameStopsAtTheGate) {
    auto ocr = std::make_shared<ScriptedOcr>(std::vector<OcrLine>{});
    // The last argument replaces the clock, so captured_at can be compared with an exact value.
    AugmentRecognizer recognizer(sample_matcher(), ocr, NO_PROFILE, [] { return 1234.5; });
    const RecognitionResult result = recognizer.analyze(render_black_frame(1920, 1080));
    EXPECT_FALSE(result.is_augment_phase);
    EXPECT_EQ(result.reason, "no-likely-title-activity");
    EXPECT_TRUE(result.augments.empty());
    EXPECT_EQ(result.slot_texts, (std::array<std::string, 3>{}));
    EXPECT_EQ(result.reroll_samples, (std::array<GateSample, 3>{}));
    EXPECT_DOUBLE_EQ(result.captured_at, 1234.5);
    // OCR is the expensive step, and a frame that fails the gate must not reach it by either entry
    // point.
    EXPECT_EQ(ocr->line_calls + ocr->batch_calls, 0);
}

TEST(Recognizer, WithoutOcrTheScreenIsStillReported) {
    // The real backend without a model file, and a backend that gives no reason.
    auto missing = std::make_shared<OnnxPaddleOcrBackend>("/nonexistent/inference.onnx", "/nonexistent/inference.yml");
    auto silent = std::make_shared<ScriptedOcr>(std::vector<OcrLine>{}, false);
    const cv::Mat frame = augment_screen();
    // A backend's own reason is passed through unchanged; the generic ocr-unavailable appears only
    // when the backend has none.
    for (auto [backend, reason] :
         {std::pair<std::shared_ptr<OcrBackend>, std::string>{missing, "未配置 PaddleOCR ONNX 模型"},
          std::pair<std::shared_ptr<OcrBackend>, std::string>{silent, "ocr-unavailable"}}) {
        const RecognitionResult result = AugmentRecognizer(sample_matcher(), backend, NO_PROFILE).analyze(frame);
        // The phase is decided by the gate alone. Tying it to OCR would hide the augment screen
        // from callers whenever the model is missing.
        EXPECT_TRUE(result.is_augment_phase);
        EXPECT_EQ(result.reason, reason);
        EXPECT_TRUE(result.augments.empty());
        EXPECT_EQ(result.slot_texts, (std::array<std::string, 3>{}));
        // The gate's measurements stay in the result although no text was read, so the decision
        // can still be examined.
        for (const auto& sample : result.title_samples) EXPECT_GE(sample.bright_ratio, TITLE_ACTIVE_BRIGHT_RATIO);
        for (const auto& sample : result.reroll_samples) EXPECT_TRUE(sample.active);
    }
}

TEST(Recognizer, MatchesEachSlotInOrderAndReportsPartialOffers) {
    const auto& augments = sample_augments();
    // One script line per slot: a catalogue name wrapped in quotation brackets, a text that
    // matches no name, and a clean name. The first must still match in spite of the brackets, and
    // the second must leave a gap.
    auto ocr = std::make_shared<ScriptedOcr>(
        std::vector<OcrLine>{{"「" + augments[5].name + "」", 0.91}, {"###", 0.3}, {augments[40].name, 0.97}});
    const RecognitionResult result = AugmentRecognizer(sample_matcher(), ocr, NO_PROFILE).analyze(augment_screen());
    // All three titles go to the backend in a single batch call, which matters for the cost of
    // running a real model.
    EXPECT_EQ(ocr->batch_calls, 1);
    ASSERT_EQ(ocr->sizes.size(), 3u);
    for (const auto& size : ocr->sizes) EXPECT_EQ(size, cv::Size(268, 43));  // the title crops
    EXPECT_TRUE(result.is_augment_phase);
    EXPECT_EQ(result.reason, "partial-2");
    EXPECT_EQ(result.slot_texts,
              (std::array<std::string, 3>{"「" + augments[5].name + "」", "###", augments[40].name}));
    ASSERT_EQ(result.augments.size(), 2u);
    // The unmatched middle slot is dropped without renumbering, so the two entries carry slots 0
    // and 2.
    EXPECT_EQ(result.augments[0].slot, 0);
    EXPECT_EQ(result.augments[0].id, augments[5].id);
    // The text is kept exactly as read, brackets included; the matched name is a separate field.
    EXPECT_EQ(result.augments[0].ocr_text, "「" + augments[5].name + "」");
    EXPECT_DOUBLE_EQ(result.augments[0].ocr_confidence, 0.91);
    EXPECT_EQ(result.augments[1].slot, 2);
    EXPECT_EQ(result.augments[1].id, augments[40].id);
    EXPECT_EQ(result.augments[1].rarity, lanzhou::release::Json(augments[40].rarity));

    const auto json = to_json(result);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // Comparing vectors checks the order of the keys as well as their presence, so adding,
    // renaming or moving a field in to_json fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"is_augment_phase", "augments", "slot_texts", "title_samples",
                                              "reroll_samples", "reason", "captured_at"}));
    keys.clear();
    for (const auto& [key, value] : json["augments"][0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "rarity", "match_confidence", "matched_text", "slot",
                                              "ocr_text", "ocr_confidence"}));
    EXPECT_EQ(json["title_samples"][0].size(), 4u);
}

// Slots are matched independently. Removing duplicates would turn a complete offer into a partial
// one and lose a card position.
TEST(Recognizer, TheSameAugmentInTwoSlotsIsKeptTwice) {
    const auto& name = sample_augments()[10].name;
    auto ocr = std::make_shared<ScriptedOcr>(std::vector<OcrLine>{{name, 0.9}, {name, 0.9}, {name, 0.9}});
    const RecognitionResult result = AugmentRecognizer(sample_matcher(), ocr, NO_PROFILE).analyze(augment_screen());
    EXPECT_EQ(result.reason, "complete");
    ASSERT_EQ(result.augments.size(), 3u);
    EXPECT_EQ(result.augments[0].id, result.augments[2].id);
}

TEST(Recognizer, ARewrittenProfileAppliesToTheNextFrame) {
    TempDir dir;
    const fs::path path = dir.path() / "ocr_layout.json";
    auto write = [&](const std::string& text, int) {  // always at one time: each content must be seen
        dir.write("ocr_layout.json", text);
        // Has to follow the write, which sets a new file time itself. With the time pinned, a
        // reload that compared times alone would miss the second and third contents.
        fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1'700'000'000)));
    };
    auto ocr = std::make_shared<OnnxPaddleOcrBackend>("/nonexistent/inference.onnx", "/nonexistent/inference.yml");
    // One recognizer serves all three profiles, so a change has to be picked up inside analyze and
    // not at construction.
    const AugmentRecognizer recognizer(sample_matcher(), ocr, path);
    // The frame is drawn once and reused, so each change in the outcome comes from the profile
    // alone.
    const cv::Mat frame = augment_screen(2560, 1080);

    write(DEFAULT_LAYOUT_PROFILE.dump(), 1);
    EXPECT_TRUE(recognizer.analyze(frame).is_augment_phase);

    // Titles moved into the dimmed scene above the cards: the next frame fails the gate.
    LayoutProfile moved = DEFAULT_LAYOUT_PROFILE;
    // Iterates by reference to edit moved itself; it is a copy, so the built-in profile used by
    // the other tests stays as it was.
    for (auto& title : moved["regions"]["titles"]) title[1] = 0.02;
    write(moved.dump(), 2);
    const RecognitionResult after = recognizer.analyze(frame);
    EXPECT_FALSE(after.is_augment_phase);
    EXPECT_EQ(after.reason, "no-likely-title-activity");

    // A broken file: the built-in profile again, silently.
    write("{\"regions\": ", 3);
    // Passing again shows that the fallback is the built-in profile and not the last readable one,
    // since the moved titles would fail the gate.
    EXPECT_TRUE(recognizer.analyze(frame).is_augment_phase);
}

TEST(Recognizer, NonPositiveFramesFail) {
    AugmentRecognizer recognizer(sample_matcher(), std::make_shared<ScriptedOcr>(std::vector<OcrLine>{}), NO_PROFILE);
    // An empty Mat has zero rows and columns. It is reported as an exception, unlike a frame that
    // merely fails the gate.
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { recognizer.analyze(cv::Mat()); }), "截图尺寸必须为正数");
}

TEST(CursorSlot, Cases) {
    const Rect target{0, 0, 1920, 1080};
    // The layout is built for the client size alone and knows nothing of where the window is; the
    // position comes from the target rectangle.
    const CardLayout layout = create_card_layout(1920, 1080, &DEFAULT_LAYOUT_PROFILE);
    struct Case {
        Rect target;
        ScreenPoint position;
        std::optional<int> slot;
    };
    // The slot area is half-open. Slot 0 covers x from 438 to 756 and y from 193 to 742, so 757
    // and 743 are already outside. Gaps between cards and points over a reroll button give no
    // slot.
    const Case cases[] = {
        {target, {438, 193}, 0},             // top-left corner of slot 0
        {target, {756, 742}, 0},             // last pixel above slot 0's reroll button
        {target, {757, 400}, std::nullopt},  // x = card.right
        {target, {600, 743}, std::nullopt},  // at the top of the reroll button
        {target, {600, 192}, std::nullopt},
        {target, {805, 500}, 1},
        {target, {1491, 500}, 2},
        {target, {-5, 500}, std::nullopt},           // left of the client area
        {Rect{100, 50, 1920, 1080}, {538, 243}, 0},  // a window away from the origin
        {Rect{100, 50, 1920, 1080}, {537, 243}, std::nullopt},
    };
    // For the moved window the target's origin is taken off first: (538, 243) becomes (438, 193),
    // the corner of slot 0, while 537 becomes 437 and misses by one pixel.
    for (const auto& c : cases)
        EXPECT_EQ(locate_cursor_slot(c.target, layout, c.position), c.slot) << c.position.x << "," << c.position.y;
}

}  // namespace
