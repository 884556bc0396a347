#pragma once
// What the game-window overlays draw, computed without any window: the text describing the
// overlay's target, the mapping of layout rectangles (physical pixels of the target) into
// widget coordinates, the inspector's nine outlined regions with their label tags, and the
// recommendation tags over the cards. The overlays paint exactly these; tests check them
// without a display.
//
//     const auto scale = overlay_scale(widget.size(), target);
//     for (const OfferTag& tag : offer_tags(create_card_layout(target.width, target.height),
//                                           scale, slot_tags, advance))
//         painter.drawRoundedRect(tag.rect, OFFER_TAG_RADIUS, OFFER_TAG_RADIUS);
//
// Pure functions; any thread. `advance` is the only measurement they need of a font.

#include "app/session/slot_content.h"
#include "augment_recognition/layout.h"
#include "augment_recognition/screen_capture.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lanzhou::app {

// The horizontal advance of a text in the font its tag is drawn with, in widget pixels.
using TextAdvance = std::function<qreal(const QString& text)>;

// Widget pixels per target pixel. The target is in physical screen pixels; the widget may be
// measured in Qt's device-independent pixels (at 150 % display scaling, 2/3 of them).
struct OverlayScale {
    double x = 1.0;
    double y = 1.0;
};
// widget width / max(1, target width), widget height / max(1, target height).
OverlayScale overlay_scale(const QSizeF& widget_size, const recognition::Rect& target);
// A rectangle relative to the target's top-left corner in widget coordinates.
QRectF map_to_widget(const recognition::Rect& rect, const OverlayScale& scale);

// "{source} · {width}×{height} · 屏幕坐标 ({left}, {top})" with "League 游戏窗口" or
// "主屏幕（未找到游戏窗口）" as the source.
QString describe_target(const recognition::CaptureTarget& target);
// "无法获取 OCR 区域：" followed by the error's kind name.
QString target_error_text(const std::string& error_kind);

// The font both overlays draw their texts in (a CJK fallback stands in where it is missing).
inline constexpr const char* OVERLAY_FONT_FAMILY = "Microsoft YaHei UI";
QFont inspector_label_font();  // 9 pt, bold
QFont offer_tag_font();        // 11 pt, bold

// Dark, slightly see-through fill behind the labels and tags.
inline const QColor INSPECTOR_TAG_FILL{4, 12, 22, 220};
inline const QColor OFFER_TAG_FILL{4, 12, 22, 225};
inline const QColor CARD_COLOUR{0x4d, 0xa3, 0xff};
inline const QColor TITLE_COLOUR{0x54, 0xe6, 0xa5};
inline const QColor REROLL_COLOUR{0xf5, 0xbd, 0x58};
inline const QColor OFFER_BEST_COLOUR{0xe6, 0xbe, 0x5d};
inline const QColor OFFER_TAG_COLOUR{0x8f, 0xe8, 0xd5};
inline constexpr qreal INSPECTOR_TAG_RADIUS = 4.0;
inline constexpr qreal OFFER_TAG_RADIUS = 7.0;
inline constexpr qreal OFFER_TAG_PEN_WIDTH = 1.4;
inline constexpr qreal OFFER_TAG_HEIGHT = 30.0;
inline constexpr qreal OFFER_TAG_GAP = 8.0;  // between a tag and its card's top edge

// One outlined region of the OCR inspector and its label tag, in widget coordinates.
struct InspectorRegion {
    QRectF box;
    QColor colour;
    QString label;  // drawn centred in `tag`
    qreal pen_width = 1.0;
    Qt::PenStyle pen_style = Qt::SolidLine;
    QRectF tag;
};
// The label tag of a mapped box: at the box's left edge, 23 px above its top but never above
// the widget, as wide as the label + 12 and 22 high.
QRectF label_tag_rect(const QRectF& box, qreal label_advance);
// The nine regions in drawing order: the three cards ("卡片门控 1" to 3, blue, 1.5 dashed),
// the three titles ("实际 OCR 标题框 1" to 3, green, 3.0 solid), the three reroll buttons
// ("刷新验证 1" to 3, amber, 2.0 dashed). `advance` measures in inspector_label_font().
std::vector<InspectorRegion> inspector_regions(const recognition::CardLayout& layout, const OverlayScale& scale,
                                               const TextAdvance& advance);

// One recommendation tag over a card, in widget coordinates.
struct OfferTag {
    int slot = 0;
    QString text;
    QColor colour;  // outline and text: gold for the offer's best card
    QRectF rect;
};
// The tags of the first three slot tags that have a text (slot = index): centred over their
// card, 8 px above its top edge but never above the widget, text advance + 22 wide, 30 high.
// `advance` measures in offer_tag_font().
std::vector<OfferTag> offer_tags(const recognition::CardLayout& layout, const OverlayScale& scale,
                                 std::span<const OfferSlotTag> slot_tags, const TextAdvance& advance);

}  // namespace lanzhou::app
