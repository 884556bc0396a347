/*
 * Turns one captured frame into a recognition result, writes such results as JSON, and maps a
 * screen point to a card slot. A frame passes through the layout for its size, then the gate, then
 * OCR of the title crops, then name matching, and the first stage that cannot go on ends the
 * analysis with its reason. Results are returned by value, and the slot number ties crops, texts
 * and matches together.
 */
#include "augment_recognition/recognizer.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace lanzhou::recognition {

using Json = nlohmann::ordered_json;

Json to_json(const GateSample& sample) {
    Json out = Json::object();
    out["bright_ratio"] = sample.bright_ratio;
    out["dark_ratio"] = sample.dark_ratio;
    out["button_like_ratio"] = sample.button_like_ratio;
    out["active"] = sample.active;
    return out;
}

Json to_json(const AugmentMatch& match) {
    Json out = Json::object();
    out["id"] = match.id;
    out["name"] = match.name;
    // A missing rarity stays in the object as null, whereas a missing edit distance leaves its key
    // out.
    out["rarity"] = match.rarity ? *match.rarity : Json(nullptr);
    out["match_confidence"] = match.match_confidence;
    out["matched_text"] = match.matched_text;
    if (match.edit_distance) out["edit_distance"] = *match.edit_distance;  // edit-distance matches only
    return out;
}

Json to_json(const RecognizedAugment& augment) {
    // The cast selects the overload for the base type; without it this function would call itself
    // without end.
    Json out = to_json(static_cast<const AugmentMatch&>(augment));
    out["slot"] = augment.slot;
    out["ocr_text"] = augment.ocr_text;
    out["ocr_confidence"] = augment.ocr_confidence;
    return out;
}

Json to_json(const RecognitionResult& result) {
    auto samples = [](const std::array<GateSample, 3>& list) {
        Json out = Json::array();
        for (const auto& sample : list) out.push_back(to_json(sample));
        return out;
    };
    Json augments = Json::array();
    for (const auto& augment : result.augments) augments.push_back(to_json(augment));
    Json out = Json::object();
    out["is_augment_phase"] = result.is_augment_phase;
    out["augments"] = std::move(augments);
    out["slot_texts"] = result.slot_texts;
    out["title_samples"] = samples(result.title_samples);
    out["reroll_samples"] = samples(result.reroll_samples);
    out["reason"] = result.reason;
    out["captured_at"] = result.captured_at;
    return out;
}

AugmentRecognizer::AugmentRecognizer(std::shared_ptr<const AugmentNameMatcher> matcher,
                                     std::shared_ptr<OcrBackend> ocr_backend, std::filesystem::path profile_path,
                                     std::function<double()> wall_clock)
    : matcher_(std::move(matcher)),
      ocr_backend_(std::move(ocr_backend)),
      profile_path_(std::move(profile_path)),
      wall_clock_(wall_clock ? std::move(wall_clock) : wall_clock_seconds) {
    // Tests the members, because the parameters have already been moved from. analyze()
    // dereferences both without checking again.
    if (!matcher_ || !ocr_backend_) throw std::invalid_argument("识别器需要名称匹配器和 OCR 后端");
}

RecognitionResult AugmentRecognizer::analyze(const cv::Mat& image) const {
    // The profile file is checked on every frame, so a new calibration applies at once.
    const SharedLayoutProfile profile = load_layout_profile(profile_path_);
    const CardLayout layout = create_card_layout(image.cols, image.rows, profile.get());

    GateDecision gate = decide_augment_screen(image, layout);
    RecognitionResult result;
    // Copied before the gate is tested, so a rejected frame still reports its measurements.
    result.title_samples = gate.title_samples;
    result.reroll_samples = gate.reroll_samples;
    if (!gate.is_augment_screen) {
        result.reason = std::move(gate.reason);
        result.captured_at = wall_clock_();
        return result;
    }

    // Set before the OCR check, so a caller can tell a card screen that could not be read from a
    // frame without one.
    result.is_augment_phase = true;
    if (!ocr_backend_->available()) {
        result.reason = ocr_backend_->unavailable_reason().value_or(OCR_UNAVAILABLE_REASON);
        result.captured_at = wall_clock_();
        return result;
    }

    std::vector<cv::Mat> crops;
    for (const Rect& rect : layout.title_rects) crops.push_back(crop_rect(image, rect));
    const std::vector<OcrLine> lines = ocr_backend_->recognize_batch(crops);
    // Lines are matched to slots by position alone, so a missing or extra one could give a card
    // another card's text.
    if (lines.size() != crops.size()) throw std::runtime_error("OCR 结果数量与标题数量不一致");

    for (int slot = 0; slot < 3; ++slot) {
        const OcrLine& line = lines[static_cast<std::size_t>(slot)];
        result.slot_texts[static_cast<std::size_t>(slot)] = line.text;
        // A slot without a match keeps its text but adds no entry: if only slots 0 and 2 match,
        // augments[1] has slot 2. Use the slot field, not the index.
        if (auto match = matcher_->match(line.text)) {
            RecognizedAugment augment;
            static_cast<AugmentMatch&>(augment) = std::move(*match);
            augment.slot = slot;
            augment.ocr_text = line.text;
            augment.ocr_confidence = line.confidence;
            result.augments.push_back(std::move(augment));
        }
    }
    // Two matches give "partial-2"; none at all gives "partial-0", still with is_augment_phase
    // true.
    result.reason = result.augments.size() == 3 ? std::string(RECOGNITION_COMPLETE)
                                                : RECOGNITION_PARTIAL_PREFIX + std::to_string(result.augments.size());
    result.captured_at = wall_clock_();
    return result;
}

std::optional<int> locate_cursor_slot(const Rect& target, const CardLayout& layout, const ScreenPoint& position) {
    // Widened before subtracting, so extreme coordinates cannot overflow an int. With target.left
    // at -1920, a cursor at -1900 becomes x = 20 in the layout.
    const long long x = static_cast<long long>(position.x) - target.left;
    const long long y = static_cast<long long>(position.y) - target.top;
    for (int slot = 0; slot < 3; ++slot) {
        const Rect& card = layout.card_rects[static_cast<std::size_t>(slot)];
        const Rect& reroll = layout.reroll_rects[static_cast<std::size_t>(slot)];
        // Only the part above the reroll button counts, so a reroll click is never a pick.
        if (card.left <= x && x < card.right() && card.top <= y && y < reroll.top) return slot;
    }
    return std::nullopt;
}

}  // namespace lanzhou::recognition
