#pragma once
// The recognition monitor's system, scripted by a test: each pass's frame analysis (the cards it
// reads), the cursor and the clock, over a fixed game window. The monitor runs one pass at a
// time with `step` on the test's thread, so its signals arrive at once.

#include "app/monitors/augment_monitor.h"
#include "augment_recognition/layout.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::testing {

using lanzhou::recognition::RecognitionResult;
using lanzhou::recognition::RecognizedAugment;
using lanzhou::recognition::Rect;
using lanzhou::recognition::ScreenPoint;

class FakeBackend : public recognition::OcrBackend {
public:
    explicit FakeBackend(std::optional<std::string> reason) : reason_(std::move(reason)) {}
    bool available() const override { return !reason_; }
    std::optional<std::string> unavailable_reason() const override { return reason_; }
    recognition::OcrLine recognize_line(const cv::Mat&) override { return {}; }

private:
    std::optional<std::string> reason_;
};

inline const Rect TARGET{100, 50, 1920, 1080};

// A frame on the augment screen with the given cards (id, ocr confidence, match confidence).
struct Card {
    long long id;
    double ocr = 0.95;
    double match = 1.0;
};
inline RecognitionResult augment_screen(const std::vector<Card>& cards) {
    RecognitionResult result;
    result.is_augment_phase = true;
    // Posted out of slot order on purpose: the monitor orders them.
    for (int slot = static_cast<int>(cards.size()) - 1; slot >= 0; --slot) {
        RecognizedAugment card;
        card.slot = slot;
        card.id = cards[slot].id;
        card.ocr_confidence = cards[slot].ocr;
        card.match_confidence = cards[slot].match;
        result.augments.push_back(card);
    }
    return result;
}
inline RecognitionResult scene() { return {}; }
inline std::vector<Card> offer(long long a, long long b, long long c) { return {{a}, {b}, {c}}; }

// The centre of a card's body, and of its reroll button, in screen coordinates.
inline ScreenPoint card_centre(int slot) {
    const auto layout = recognition::create_card_layout(TARGET.width, TARGET.height);
    const Rect& card = layout.card_rects[slot];
    return {TARGET.left + card.left + card.width / 2, TARGET.top + card.top + card.height / 2};
}
inline ScreenPoint reroll_centre(int slot) {
    const auto layout = recognition::create_card_layout(TARGET.width, TARGET.height);
    const Rect& reroll = layout.reroll_rects[slot];
    return {TARGET.left + reroll.left + reroll.width / 2, TARGET.top + reroll.top + reroll.height / 2};
}

struct Harness {
    std::deque<std::function<RecognitionResult()>> frames;
    std::optional<ScreenPoint> cursor;
    double now = 1000.0;
    std::optional<std::string> backend_problem;
    int captures = 0;
    // What the capture gives: a frame of the game window (empty unless a test draws one), and
    // whether the game is the foreground window.
    cv::Mat frame;
    std::optional<bool> game_in_front = true;

    app::AugmentMonitor::Platform platform() {
        app::AugmentMonitor::Platform p;
        p.make_backend = [this](const QString&, const QString&) {
            return std::make_shared<FakeBackend>(backend_problem);
        };
        p.make_analyzer = [this](std::shared_ptr<recognition::OcrBackend>, const std::vector<release::AugmentInfo>&) {
            return [this](const cv::Mat&) {
                auto next = frames.front();
                frames.pop_front();
                return next();
            };
        };
        p.make_capture = [this] {
            return [this] {
                ++captures;
                return recognition::CapturedFrame{frame, TARGET, true};
            };
        };
        p.cursor_position = [this] { return cursor; };
        p.game_in_foreground = [this] { return game_in_front; };
        p.card_layout = [](int w, int h) { return recognition::create_card_layout(w, h); };
        p.monotonic_clock = [this] { return now; };
        return p;
    }
};

}  // namespace lanzhou::testing
