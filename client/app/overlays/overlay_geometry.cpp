/*
 * Turns a capture target and a card layout into boxes, tags and texts ready to paint, keeping no
 * state between calls. overlay_scale yields the factors that the region and tag builders apply to
 * the layout's rectangles. Text widths come from the caller's `advance`, already in widget pixels,
 * so they are used as they are and never scaled.
 */
#include "app/overlays/overlay_geometry.h"

#include <algorithm>

namespace lanzhou::app {

OverlayScale overlay_scale(const QSizeF& widget_size, const recognition::Rect& target) {
    // The floor of 1 keeps an empty target from dividing by zero. A 1280-wide widget over a
    // 1920-wide target gives x = 0.667.
    return {widget_size.width() / std::max(1, target.width), widget_size.height() / std::max(1, target.height)};
}

QRectF map_to_widget(const recognition::Rect& rect, const OverlayScale& scale) {
    return {rect.left * scale.x, rect.top * scale.y, rect.width * scale.x, rect.height * scale.y};
}

QString describe_target(const recognition::CaptureTarget& target) {
    const QString source =
        target.is_game ? QStringLiteral("League 游戏窗口") : QStringLiteral("主屏幕（未找到游戏窗口）");
    // arg() fills the lowest-numbered marker still left, so the calls must keep the order of the
    // numbers.
    return QStringLiteral("%1 · %2×%3 · 屏幕坐标 (%4, %5)")
        .arg(source)
        .arg(target.rect.width)
        .arg(target.rect.height)
        .arg(target.rect.left)
        .arg(target.rect.top);
}

QString target_error_text(const std::string& error_kind) {
    return QStringLiteral("无法获取 OCR 区域：") + QString::fromStdString(error_kind);
}

namespace {

QFont overlay_font(int point_size) {
    QFont font(QString::fromLatin1(OVERLAY_FONT_FAMILY));
    font.setPointSize(point_size);
    font.setBold(true);
    return font;
}

}  // namespace

QFont inspector_label_font() { return overlay_font(9); }
QFont offer_tag_font() { return overlay_font(11); }

QRectF label_tag_rect(const QRectF& box, qreal label_advance) {
    // A box at top 100 gets its tag from 77 to 99, one pixel clear of it; a box at top 10 would
    // give -13, so the tag stays at 0 and overlaps the box.
    return {box.left(), std::max<qreal>(0.0, box.top() - 23.0), label_advance + 12.0, 22.0};
}

std::vector<InspectorRegion> inspector_regions(const recognition::CardLayout& layout, const OverlayScale& scale,
                                               const TextAdvance& advance) {
    struct Kind {
        const std::array<recognition::Rect, 3>* rects;
        QColor colour;
        QString label;
        qreal pen_width;
        Qt::PenStyle pen_style;
    };
    const Kind kinds[] = {
        {&layout.card_rects, CARD_COLOUR, QStringLiteral("卡片门控 "), 1.5, Qt::DashLine},
        {&layout.title_rects, TITLE_COLOUR, QStringLiteral("实际 OCR 标题框 "), 3.0, Qt::SolidLine},
        {&layout.reroll_rects, REROLL_COLOUR, QStringLiteral("刷新验证 "), 2.0, Qt::DashLine},
    };
    std::vector<InspectorRegion> regions;
    regions.reserve(9);
    for (const Kind& kind : kinds) {
        for (int slot = 0; slot < 3; ++slot) {
            InspectorRegion region;
            region.box = map_to_widget((*kind.rects)[static_cast<std::size_t>(slot)], scale);
            region.colour = kind.colour;
            region.label = kind.label + QString::number(slot + 1);
            region.pen_width = kind.pen_width;
            region.pen_style = kind.pen_style;
            region.tag = label_tag_rect(region.box, advance(region.label));
            regions.push_back(std::move(region));
        }
    }
    return regions;
}

std::vector<OfferTag> offer_tags(const recognition::CardLayout& layout, const OverlayScale& scale,
                                 std::span<const OfferSlotTag> slot_tags, const TextAdvance& advance) {
    std::vector<OfferTag> tags;
    const std::size_t count = std::min<std::size_t>(slot_tags.size(), layout.card_rects.size());
    for (std::size_t slot = 0; slot < count; ++slot) {
        const OfferSlotTag& slot_tag = slot_tags[slot];
        // A skipped tag does not shift the others: the texts "A", "", "C" give tags for slots 0
        // and 2.
        if (slot_tag.text.isEmpty()) continue;
        const recognition::Rect& card = layout.card_rects[slot];
        const qreal width = advance(slot_tag.text) + 22.0;
        // The card's centre is scaled first and half the unscaled tag width taken off after. With
        // left 300, width 200, scale 0.5 and a tag 80 wide: 400 * 0.5 - 40 = 160.
        const qreal left = (card.left + card.width / 2.0) * scale.x - width / 2.0;
        const qreal top = std::max<qreal>(0.0, card.top * scale.y - OFFER_TAG_HEIGHT - OFFER_TAG_GAP);
        tags.push_back({static_cast<int>(slot), slot_tag.text, slot_tag.best ? OFFER_BEST_COLOUR : OFFER_TAG_COLOUR,
                        QRectF(left, top, width, OFFER_TAG_HEIGHT)});
    }
    return tags;
}

}  // namespace lanzhou::app
