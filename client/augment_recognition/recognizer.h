#pragma once
// Analysis of one captured frame: the gate, OCR of the three titles, and name matching.

#include "augment_recognition/layout.h"
#include "augment_recognition/name_matcher.h"
#include "augment_recognition/ocr_backend.h"
#include "augment_recognition/screen_gate.h"
#include "common/clock.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::recognition {

// One recognised card: the match plus where and how it was read.
struct RecognizedAugment : AugmentMatch {
    int slot = 0;          // 0 left, 1 middle, 2 right
    std::string ocr_text;  // raw OCR text of the slot
    double ocr_confidence = 0.0;
    bool operator==(const RecognizedAugment&) const = default;
};

inline constexpr const char* OCR_UNAVAILABLE_REASON = "ocr-unavailable";
inline constexpr const char* RECOGNITION_COMPLETE = "complete";
inline constexpr const char* RECOGNITION_PARTIAL_PREFIX = "partial-";

struct RecognitionResult {
    bool is_augment_phase = false;
    std::vector<RecognizedAugment> augments;  // slot order, 0 to 3 entries
    std::array<std::string, 3> slot_texts;    // empty when OCR did not run
    std::array<GateSample, 3> title_samples{};
    std::array<GateSample, 3> reroll_samples{};
    std::string reason;
    double captured_at = 0.0;  // seconds since the Unix epoch
};

nlohmann::ordered_json to_json(const GateSample& sample);
nlohmann::ordered_json to_json(const AugmentMatch& match);
nlohmann::ordered_json to_json(const RecognizedAugment& augment);
nlohmann::ordered_json to_json(const RecognitionResult& result);

class AugmentRecognizer {
public:
    // `profile_path` is the layout profile file read (again when it changes) for every frame.
    AugmentRecognizer(std::shared_ptr<const AugmentNameMatcher> matcher, std::shared_ptr<OcrBackend> ocr_backend,
                      std::filesystem::path profile_path = layout_profile_path(),
                      std::function<double()> wall_clock = wall_clock_seconds);

    // `image`: a whole frame, 8-bit blue, green, red. Backend errors propagate.
    RecognitionResult analyze(const cv::Mat& image) const;

    const AugmentNameMatcher& matcher() const { return *matcher_; }
    OcrBackend& ocr_backend() const { return *ocr_backend_; }

private:
    std::shared_ptr<const AugmentNameMatcher> matcher_;
    std::shared_ptr<OcrBackend> ocr_backend_;
    std::filesystem::path profile_path_;
    std::function<double()> wall_clock_;
};

// The card slot whose body (above its reroll button) holds `position`, a point in screen
// pixels; `layout` is made for `target`'s size, `target` is the captured screen rectangle.
std::optional<int> locate_cursor_slot(const Rect& target, const CardLayout& layout, const ScreenPoint& position);

}  // namespace lanzhou::recognition
