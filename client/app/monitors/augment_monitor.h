#pragma once
// The screen recognition monitor: a thread that watches the game window while a game is in
// progress, reads the three augment cards of an offer, posts the offer once two consecutive
// confident readings agree, and posts the card under the cursor when the cards vanish.
//
//     auto* monitor = new AugmentMonitor(catalog, model, config);
//     connect(monitor, &AugmentMonitor::offer_ready, window, ...);
//     monitor->start();
//     monitor->set_phase(core::GamePhase::InProgress);   // from the interface thread
//     ...
//     monitor->stop(); monitor->wait(8000);
//
// The loop's state lives on the monitor's thread only; `phase` is the one datum the interface
// thread writes (under `phase_lock`). Everything the loop uses of the system (OCR backend,
// frame analysis, capture, cursor, clock) comes from the injected Platform, so tests drive one
// pass at a time with `step` on their own thread. No exception leaves `run`.

#include "app/monitors/recognition_status.h"
#include "app/monitors/stop_event.h"
#include "augment_recognition/recognizer.h"
#include "augment_recognition/screen_capture.h"
#include "core/game_phase.h"
#include "published_release/catalogue.h"

#include <QMetaType>
#include <QString>
#include <QThread>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::vector<lanzhou::recognition::RecognizedAugment>)
Q_DECLARE_METATYPE(std::vector<long long>)

namespace lanzhou::app {

class AugmentMonitor : public QThread {
    Q_OBJECT
public:
    static constexpr double ACTIVE_INTERVAL = 0.3;
    static constexpr double CONFIRM_INTERVAL = 0.15;
    static constexpr double IDLE_INTERVAL = 0.6;
    static constexpr double CURSOR_RECENCY_SECONDS = 1.5;
    static constexpr double PAUSED_INTERVAL = 1.0;
    static constexpr double FAILURE_INTERVAL = 3.0;
    static constexpr double MIN_CONFIDENCE = 0.7;
    static constexpr int CONFIRMING_FRAMES = 2;
    static constexpr int VANISHED_FRAMES = 2;
    // Passes in a row whose game window frame is black before the player is told: a moment of
    // black (a loading fade) is not exclusive fullscreen.
    static constexpr int BLACK_FRAMES = 3;

    using Analyze = std::function<recognition::RecognitionResult(const cv::Mat& frame)>;
    using Capture = std::function<recognition::CapturedFrame()>;

    // What the loop uses of the system. Each factory runs on the monitor's thread.
    struct Platform {
        std::function<std::shared_ptr<recognition::OcrBackend>(const QString& model, const QString& config)>
            make_backend;
        std::function<Analyze(std::shared_ptr<recognition::OcrBackend>, const std::vector<release::AugmentInfo>&)>
            make_analyzer;
        std::function<Capture()> make_capture;
        std::function<std::optional<recognition::ScreenPoint>()> cursor_position;
        // Whether the game's window is the foreground one; absent when the system cannot tell.
        std::function<std::optional<bool>()> game_in_foreground;
        std::function<recognition::CardLayout(int width, int height)> card_layout;
        std::function<double()> monotonic_clock;

        // ONNX Runtime, the recognizer over the layout profile, the game window capture, the
        // system cursor, foreground window and clock.
        static Platform real();
    };

    AugmentMonitor(std::vector<release::AugmentInfo> catalog, QString model, QString config,
                   Platform platform = Platform::real(), QObject* parent = nullptr);
    ~AugmentMonitor() override;

    void stop() { stop_event.set(); }
    // Any thread.
    void set_phase(const core::GamePhase& phase);
    core::GamePhase phase() const;

    // One-time set-up on the monitor's thread; false (after posting Kind::unavailable) when the
    // model is unusable.
    bool set_up();
    // One pass of the loop; the pause before the next pass, in seconds. A pass that fails posts
    // Kind::capture_failed and leaves the loop's state as it was.
    double step();

    StopEvent stop_event;

signals:
    void status_ready(const lanzhou::app::RecognitionStatus& status);
    void offer_ready(const std::vector<lanzhou::recognition::RecognizedAugment>& cards);
    void choice_ready(int slot, const std::vector<long long>& offer);
    // The cards of a posted offer left the screen (after any choice_ready of the same pass). The
    // offer is kept: the same cards back on the screen are posted again at their first reading,
    // and a click on them is inferred as before.
    void cards_gone();
    // The card in `slot` of the posted offer reads as another card (`rerolled`, at any
    // confidence), or as the offer's card again. No choice of a rerolled slot is inferred.
    void slot_rerolled(int slot, bool rerolled);

protected:
    void run() override;

private:
    using Reading = std::array<long long, 3>;

    double pass();
    // A black frame of the game window in front: counted, told after BLACK_FRAMES in a row.
    double on_black_frame();
    // Frames came back after black ones were told: the pill says what stands again.
    void end_black_frames();
    double on_augment_screen(const recognition::RecognitionResult& result, const recognition::Rect& rect, double now);
    double on_other_screen(double now);
    // Marks the slots whose card reads unlike the posted offer, and clears the mark of a slot
    // that reads the offer's card again.
    void note_rerolled_slots(const std::vector<recognition::RecognizedAugment>& cards);
    void post(RecognitionStatus::Kind kind, const QString& detail, std::optional<int> slot = std::nullopt);
    void publish(const std::vector<recognition::RecognizedAugment>& cards, const Reading& reading);
    void clear_pending();
    // The posted offer stands: a click in the game will be recorded.
    void announce_offer();

    std::vector<release::AugmentInfo> catalog_;
    QString model_;
    QString config_;
    Platform platform_;

    mutable std::mutex phase_lock;
    core::GamePhase phase_;

    // The loop's state (monitor thread only).
    Analyze analyze_;
    Capture capture_;
    std::optional<Reading> pending_;
    int pending_hits_ = 0;
    std::optional<Reading> published_;
    // Slots whose card last read unlike the posted offer (a reroll not yet confirmed as a new
    // offer, even one read below the gate): no choice is inferred for them.
    std::array<bool, 3> changed_since_published_{};
    // The kind of the last status posted: a disturbed frame ("复核中", "低置信", ...) is followed
    // by "待确认" again when the posted offer reads again.
    std::optional<RecognitionStatus::Kind> last_posted_;
    // A choice was inferred for the posted offer: its cards seen again are not posted again (a
    // roll back in the assistant must stand).
    bool chosen_ = false;
    bool was_augment_screen_ = false;
    std::optional<int> cursor_slot_;
    double cursor_seen_at_ = 0.0;
    int vanish_hits_ = 0;
    // Passes in a row without the augment screen, and whether the screen of a posted offer
    // was seen since cards_gone was last said.
    int absent_passes_ = 0;
    bool offer_on_screen_ = false;
    bool idle_announced_ = true;
    int black_passes_ = 0;
};

}  // namespace lanzhou::app
