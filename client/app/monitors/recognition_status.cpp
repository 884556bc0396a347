#include "app/monitors/recognition_status.h"

namespace lanzhou::app {

QString RecognitionStatus::label() const {
    switch (kind) {
    case Kind::off: return QStringLiteral("已关闭");
    case Kind::unavailable: return QStringLiteral("待配置");
    case Kind::idle: return QStringLiteral("待机");
    case Kind::scanning: return QStringLiteral("扫描中");
    case Kind::reading: return QStringLiteral("识别中");
    case Kind::low_confidence: return QStringLiteral("低置信");
    case Kind::confirming: return QStringLiteral("复核中");
    case Kind::offer_posted: return QStringLiteral("待确认");
    // The two states where a click in the game records nothing read apart from "待确认" at a
    // glance, not only by the pill's colour.
    case Kind::offer_not_kept: return QStringLiteral("不自动记录");
    case Kind::unconfirmed_pick: return QStringLiteral("待补录");
    case Kind::capture_failed: return QStringLiteral("采集异常");
    case Kind::black_frames: return QStringLiteral("画面全黑");
    case Kind::auto_recorded: return QStringLiteral("已自动确认");
    case Kind::not_recorded: return QStringLiteral("未记录");
    }
    return {};
}

RecognitionStatus::Tone RecognitionStatus::tone() const {
    switch (kind) {
    case Kind::idle:
    case Kind::offer_posted:
    case Kind::auto_recorded: return Tone::good;
    default: return Tone::warn;
    }
}

}  // namespace lanzhou::app
