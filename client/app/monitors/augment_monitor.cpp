/*
 * Runs a polling loop that turns captured frames into offers, picks and status messages. Each pass
 * captures a frame, sets black ones aside, analyses the rest and branches on whether the augment
 * screen is showing; the handler returns the pause before the next pass. While cards are up, the
 * loop compares readings across frames and remembers which slot the cursor is over; once they are
 * gone, that remembered slot becomes the inferred pick. `published_` ties the two halves together:
 * it is the reference for spotting rerolls, recognising a returning offer and reporting a choice.
 * `set_up` must succeed before `step` is called for a game in progress, because it fills in the
 * analyser and the capture.
 */
#include "app/monitors/augment_monitor.h"

#include "augment_recognition/cursor.h"
#include "augment_recognition/error_kind.h"
#include "augment_recognition/layout.h"
#include "common/clock.h"
#include "common/qt_paths.h"
#include "common/thread_cancel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace lanzhou::app {

AugmentMonitor::Platform AugmentMonitor::Platform::real() {
    Platform platform;
    platform.make_backend = [](const QString& model,
                               const QString& config) -> std::shared_ptr<recognition::OcrBackend> {
        return std::make_shared<recognition::OnnxPaddleOcrBackend>(path_from_qt(model), path_from_qt(config));
    };
    // The returned closure shares ownership of the recognizer, which therefore lives as long as
    // any copy of the function. The shared pointer also keeps the closure copyable, as
    // std::function requires.
    platform.make_analyzer = [](std::shared_ptr<recognition::OcrBackend> backend,
                                const std::vector<release::AugmentInfo>& catalog) -> Analyze {
        auto matcher = std::make_shared<const recognition::AugmentNameMatcher>(catalog);
        auto recognizer = std::make_shared<recognition::AugmentRecognizer>(std::move(matcher), std::move(backend));
        return [recognizer](const cv::Mat& frame) { return recognizer->analyze(frame); };
    };
    platform.make_capture = []() -> Capture {
        auto capture = std::make_shared<recognition::ScreenCapture>();
        return [capture] { return capture->capture_with_rect(); };
    };
    platform.cursor_position = recognition::cursor_position;
    platform.game_in_foreground = recognition::game_window_in_foreground;
    platform.card_layout = [](int width, int height) { return recognition::create_card_layout(width, height); };
    platform.monotonic_clock = monotonic_seconds;
    return platform;
}

AugmentMonitor::AugmentMonitor(std::vector<release::AugmentInfo> catalog, QString model, QString config,
                               Platform platform, QObject* parent)
    : QThread(parent),
      catalog_(std::move(catalog)),
      model_(std::move(model)),
      config_(std::move(config)),
      platform_(std::move(platform)) {
    // The signals are emitted on the monitor's thread, and Qt can queue their arguments to another
    // thread only when the types are registered.
    qRegisterMetaType<std::vector<recognition::RecognizedAugment>>();
    qRegisterMetaType<RecognitionStatus>();
    qRegisterMetaType<std::vector<long long>>();
}

AugmentMonitor::~AugmentMonitor() {
    // The thread has to end before the members it uses are destroyed, and Qt does not allow a
    // running QThread to be destroyed.
    stop();
    wait();
}

void AugmentMonitor::set_phase(const core::GamePhase& phase) {
    std::lock_guard lock(phase_lock);
    phase_ = phase;
}

core::GamePhase AugmentMonitor::phase() const {
    std::lock_guard lock(phase_lock);
    return phase_;
}

void AugmentMonitor::announce_offer() {
    post(RecognitionStatus::Kind::offer_posted, QStringLiteral("点击游戏中的卡片后会自动记录；也可手动点选"));
}

void AugmentMonitor::post(RecognitionStatus::Kind kind, const QString& detail, std::optional<int> slot) {
    last_posted_ = kind;
    emit status_ready(RecognitionStatus{kind, detail, slot});
}

// Makes `reading` the reference offer. Expects `cards` sorted by slot, matching the order of
// `reading`. Reroll marks are withdrawn before `offer_ready`, with a signal only for slots that
// were marked, and `chosen_` is cleared so that a pick from this offer can be inferred.
void AugmentMonitor::publish(const std::vector<recognition::RecognizedAugment>& cards, const Reading& reading) {
    published_ = reading;
    for (int slot = 0; slot < 3; ++slot)
        if (std::exchange(changed_since_published_[slot], false)) emit slot_rerolled(slot, false);
    chosen_ = false;
    offer_on_screen_ = true;
    emit offer_ready(cards);
    announce_offer();
}

bool AugmentMonitor::set_up() {
    std::shared_ptr<recognition::OcrBackend> backend = platform_.make_backend(model_, config_);
    if (!backend || !backend->available()) {
        // Reached with a null backend too, in which case the generic text is posted.
        const auto reason = backend ? backend->unavailable_reason() : std::nullopt;
        post(RecognitionStatus::Kind::unavailable,
             reason ? QString::fromStdString(*reason) : QStringLiteral("OCR 模型不可用"));
        return false;
    }
    analyze_ = platform_.make_analyzer(std::move(backend), catalog_);
    capture_ = platform_.make_capture();
    post(RecognitionStatus::Kind::idle, QStringLiteral("进入游戏后自动检测三张候选"));
    return true;
}

void AugmentMonitor::run() {
    try {
        if (!set_up()) return;
        while (!stop_event.is_set()) {
            const double pause = step();
            stop_event.wait_for(std::chrono::duration<double>(pause));
        }
    } catch (...) {
        rethrow_thread_cancellation();
        // Set-up itself failed (the recognizer could not be built): recognition stays off, and
        // the pill says so rather than the process ending.
        post(RecognitionStatus::Kind::unavailable,
             QString::fromStdString(recognition::error_kind_name(std::current_exception())));
    }
}

void AugmentMonitor::clear_pending() {
    pending_.reset();
    pending_hits_ = 0;
}

double AugmentMonitor::step() {
    if (phase() != core::GamePhase::InProgress) {
        // The flag starts out true because `set_up` has already posted an idle status; the paused
        // message appears once, after a game has been seen in progress.
        if (!idle_announced_) {
            idle_announced_ = true;
            post(RecognitionStatus::Kind::idle, QStringLiteral("不在对局中，屏幕识别已暂停"));
        }
        // Outside a game everything known about an offer is dropped, so the next game cannot match
        // its cards or cursor slot against the previous one.
        clear_pending();
        published_.reset();
        changed_since_published_ = {};
        chosen_ = false;
        was_augment_screen_ = false;
        cursor_slot_.reset();
        vanish_hits_ = 0;
        offer_on_screen_ = false;
        black_passes_ = 0;
        return PAUSED_INTERVAL;
    }
    idle_announced_ = false;
    try {
        return pass();
    } catch (...) {
        // Any fault of one pass (the capture, the reading, the card layout for the cursor) costs
        // that pass only: recognition goes on after the pause.
        rethrow_thread_cancellation();
        post(RecognitionStatus::Kind::capture_failed,
             QString::fromStdString(recognition::error_kind_name(std::current_exception())));
        return FAILURE_INTERVAL;
    }
}

double AugmentMonitor::pass() {
    const recognition::CapturedFrame captured = capture_();
    // A foreground check that is absent or cannot tell counts as in front. Only a window known to
    // be in the background has its black frame analysed like any other. The early return leaves
    // `was_augment_screen_` and the cursor slot as they were.
    if (captured.is_game && recognition::is_black_frame(captured.frame) &&
        (!platform_.game_in_foreground || platform_.game_in_foreground().value_or(true)))
        return on_black_frame();
    end_black_frames();
    const recognition::RecognitionResult result = analyze_(captured.frame);
    const double now = platform_.monotonic_clock();
    const double pause = result.is_augment_phase ? on_augment_screen(result, captured.rect, now) : on_other_screen(now);
    // Updated after the handler, because `on_other_screen` needs the value from the previous
    // analysed pass.
    was_augment_screen_ = result.is_augment_phase;
    return pause;
}

void AugmentMonitor::note_rerolled_slots(const std::vector<recognition::RecognizedAugment>& cards) {
    if (!published_) return;
    for (const auto& card : cards) {
        // An id of 0 is not compared, so the slot keeps its current mark.
        if (card.slot < 0 || card.slot > 2 || card.id == 0) continue;
        // With 11, 12, 13 published, reading 15 in slot 1 marks it and signals true; reading 15
        // again is silent; reading 12 clears the mark and signals false.
        const bool rerolled = card.id != (*published_)[card.slot];
        if (std::exchange(changed_since_published_[card.slot], rerolled) != rerolled)
            emit slot_rerolled(card.slot, rerolled);
    }
}

double AugmentMonitor::on_augment_screen(const recognition::RecognitionResult& result, const recognition::Rect& rect,
                                         double now) {
    double pause = ACTIVE_INTERVAL;
    // Cards seen again cancel a disappearance in progress, so one missed frame between two good
    // ones produces neither a pick nor `cards_gone`.
    vanish_hits_ = 0;
    absent_passes_ = 0;
    // Cleared first, so that a cursor position that cannot be read does not leave an older slot
    // behind.
    cursor_slot_.reset();
    if (const auto cursor = platform_.cursor_position())
        cursor_slot_ = recognition::locate_cursor_slot(rect, platform_.card_layout(rect.width, rect.height), *cursor);
    cursor_seen_at_ = now;

    // A card read unlike the posted offer was rerolled: its slot no longer names what the player
    // would take, even before the new card is confirmed, and even when it reads only below the
    // gate (its tag would stand over a card it does not describe). A misread that the next frame
    // reads right again leaves the slot as it was.
    note_rerolled_slots(result.augments);

    if (result.augments.size() != 3) {
        post(RecognitionStatus::Kind::reading, QStringLiteral("当前识别 %1/3 张").arg(result.augments.size()));
        // An incomplete frame breaks the run of agreeing readings; the published offer is kept.
        clear_pending();
        return pause;
    }
    std::vector<recognition::RecognizedAugment> cards = result.augments;
    // From here on, position in `reading` stands for the slot: reroll marks and the reported
    // choice both index the published ids that way.
    std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
    Reading reading{};
    double confidence = 1.0;
    for (std::size_t i = 0; i < 3; ++i) {
        reading[i] = cards[i].id;
        // The weakest card decides for all three. A card at 0.9 x 0.8 = 0.72 passes the 0.7 gate,
        // while one at 0.8 x 0.8 = 0.64 holds back the whole offer and is shown as 64%.
        confidence = std::min(confidence, cards[i].ocr_confidence * cards[i].match_confidence);
    }
    if (confidence < MIN_CONFIDENCE) {
        post(RecognitionStatus::Kind::low_confidence,
             QStringLiteral("最低综合置信度 %1%").arg(static_cast<long long>(std::llround(confidence * 100))));
        clear_pending();
        return pause;
    }
    // Compared before `pending_` is overwritten. A first reading gives 1, the same ids again give
    // 2 and publish, and any differing id starts over at 1.
    pending_hits_ = pending_ == reading ? pending_hits_ + 1 : 1;
    pending_ = reading;
    if (published_ == reading) {
        // The posted offer's cards back after they left the screen: the same offer, at once.
        // After a disturbed frame the offer still stands: the pill says so again.
        if (!offer_on_screen_ && !chosen_) publish(cards, reading);
        else if (last_posted_ != RecognitionStatus::Kind::offer_posted)
            announce_offer();
    } else if (pending_hits_ >= CONFIRMING_FRAMES) {
        publish(cards, reading);
    } else {
        // A shorter pause brings the confirming frame sooner.
        pause = CONFIRM_INTERVAL;
        post(RecognitionStatus::Kind::confirming, QStringLiteral("连续识别 %1/2 帧").arg(pending_hits_));
    }
    return pause;
}

double AugmentMonitor::on_black_frame() {
    // Nothing can be read, and nothing is inferred from it: the cards may still be up.
    if (++black_passes_ >= BLACK_FRAMES)
        post(RecognitionStatus::Kind::black_frames,
             QStringLiteral("游戏画面截取为全黑，可能处于独占全屏模式：请在游戏设置中把显示模式改为无边框或窗口模式"));
    return IDLE_INTERVAL;
}

void AugmentMonitor::end_black_frames() {
    // Read before the counter is reset. If the warning was never posted, there is no message to
    // replace.
    const bool told = black_passes_ >= BLACK_FRAMES;
    black_passes_ = 0;
    if (!told) return;
    if (published_ && offer_on_screen_ && !chosen_)
        announce_offer();
    else
        post(RecognitionStatus::Kind::scanning, QStringLiteral("未检测到海克斯选择界面"));
}

// Infers a pick from the cards' disappearance. Say the cursor was last seen over slot 1 at 10.0 s:
// an analysis without cards at 10.4 s counts 1 and asks for a quick second look, and another at
// 10.8 s counts 2 and reports slot 1, both being within 1.5 s.
double AugmentMonitor::on_other_screen(double now) {
    double pause = IDLE_INTERVAL;
    absent_passes_ += 1;
    // `was_augment_screen_` holds only for the first pass without cards; after that a non-zero
    // `vanish_hits_` keeps the run going.
    if ((was_augment_screen_ || vanish_hits_ > 0) && published_ && cursor_slot_ &&
        now - cursor_seen_at_ <= CURSOR_RECENCY_SECONDS) {
        vanish_hits_ += 1;
        if (vanish_hits_ >= VANISHED_FRAMES) {
            // The published id for this slot may no longer be the card that was taken, so the
            // player is asked instead of a choice being emitted.
            if (changed_since_published_[*cursor_slot_]) {
                post(RecognitionStatus::Kind::unconfirmed_pick,
                     QStringLiteral("所选卡片刷新后未能确认，没有自动记录；请在助手中点选实际选择的一张"),
                     *cursor_slot_);
            } else {
                chosen_ = true;
                emit choice_ready(*cursor_slot_, std::vector<long long>(published_->begin(), published_->end()));
            }
            // Forgetting the slot and the count keeps the same disappearance from being reported
            // again on the next pass.
            cursor_slot_.reset();
            vanish_hits_ = 0;
        } else {
            pause = ACTIVE_INTERVAL;
        }
    } else {
        vanish_hits_ = 0;
        cursor_slot_.reset();
        post(RecognitionStatus::Kind::scanning, QStringLiteral("未检测到海克斯选择界面"));
    }
    // Counted apart from `vanish_hits_`, so the departure is announced even when no cursor slot
    // was known.
    if (offer_on_screen_ && absent_passes_ >= VANISHED_FRAMES) {
        // The offer stays known: after a choice a roll back must not bring its cards back as a new
        // offer, and after a flicker the same cards are the same offer again at once.
        offer_on_screen_ = false;
        emit cards_gone();
    }
    // Readings on either side of a gap must not add up to a confirmation.
    clear_pending();
    return pause;
}

}  // namespace lanzhou::app
