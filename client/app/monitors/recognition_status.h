#pragma once
// The state of screen recognition as the player reads it on the recognition pill: its kind, the
// detail shown in the pill's tooltip, and the card slot it is about. The monitor and the session
// controller exchange it typed; the label and the tone (good, or asking for the player's
// attention) of each kind are written here once (recognition_status.cpp), so neither side
// compares texts. QtCore only.

#include <QMetaType>
#include <QString>

#include <optional>

namespace lanzhou::app {

struct RecognitionStatus {
    enum class Kind {
        off,               // "已关闭": recognition not started (manual recording only)
        unavailable,       // "待配置": the OCR model cannot be used; recognition stays off
        idle,              // "待机": not in a game, or waiting for one
        scanning,          // "扫描中": no augment screen in sight
        reading,           // "识别中": fewer than three cards read
        low_confidence,    // "低置信"
        confirming,        // "复核中": a reading waits for the second agreeing frame
        offer_posted,      // "待确认": an offer stands; a click in the game is recorded
        offer_not_kept,    // "不自动记录": the offer on screen is not recorded (detail says why)
        unconfirmed_pick,  // "待补录": the card taken was rerolled and not read again; `slot` says which
        capture_failed,    // "采集异常": this pass failed; the next one tries again
        black_frames,      // "画面全黑": the game window, in front, captures black (exclusive fullscreen)
        auto_recorded,     // "已自动确认"
        not_recorded,      // "未记录": the pick had been recorded in an earlier round
    };
    enum class Tone { good, warn };

    Kind kind = Kind::idle;
    QString detail = {};
    std::optional<int> slot = {};

    QString label() const;
    Tone tone() const;
    bool operator==(const RecognitionStatus&) const = default;
};

}  // namespace lanzhou::app

Q_DECLARE_METATYPE(lanzhou::app::RecognitionStatus)
