#pragma once
// The panel under a champion portrait: a header with the champion's name, win rate and rank,
// up to three augment tiles and three item tiles (the session chooses them), and a detail
// line that takes an augment's full effect text while the pointer rests on its tile.
//
//     HeroHoverPanel panel(HeroHoverSource::of(controller, images));
//     panel.schedule_show(champion_id, portrait);  // on Enter: filled and shown after 180 ms
//     panel.schedule_hide();                       // on Leave: hidden after 260 ms, unless the
//                                                  // pointer moves into the panel meanwhile
//
// A frameless, topmost tool window without a parent, shown without taking the focus; it does
// take the pointer. Threads: interface thread only. Nothing throws (the session's hover data
// turns failures into empty rows).

#include "app/session/session_controller.h"

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace lanzhou::app {

class ImageRepository;

// What the panel shows of a champion; a test may hand in its own records.
struct HeroHoverSource {
    std::function<HeroMetadata(long long champion_id)> metadata;
    std::function<HoverRecommendations(long long champion_id)> recommendations;
    ImageRepository* images = nullptr;

    // The session's records and recommendations, the window's pictures.
    static HeroHoverSource of(SessionController& controller, ImageRepository* images);
};

class HeroHoverPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int SHOW_DELAY_MS = 180;
    static constexpr int HIDE_DELAY_MS = 260;
    static constexpr int TILE_SIZE = 44;
    static constexpr int ROW_SPACING = 4;
    static constexpr int HORIZONTAL_MARGIN = 10;
    static constexpr int PANEL_WIDTH = TILE_SIZE * 3 + ROW_SPACING * 2 + HORIZONTAL_MARGIN * 2;
    static constexpr int DETAIL_WIDTH = PANEL_WIDTH - HORIZONTAL_MARGIN * 2;

    struct Request {
        long long champion_id = 0;
        QPoint position;  // global, below the anchor
        QPointer<QScreen> anchor_screen;
    };

    explicit HeroHoverPanel(HeroHoverSource source);

    void schedule_show(long long champion_id, QWidget* anchor);
    void schedule_hide();
    void hide_now();
    // `anchor_screen` places the panel when `position` is on no screen (see hover_panel_screen).
    void show_for(long long champion_id, const QPoint& position, QScreen* anchor_screen = nullptr);

    // "【name】（rarity） description", the rarity part only for a known rarity.
    static QString augment_detail_text(const release::AugmentCandidate& candidate);

    // What the geometry timer runs: fit the height, then place the panel.
    void fit_and_place();

    const std::optional<Request>& pending() const { return pending_; }
    const std::optional<QPoint>& anchor_position() const { return anchor_position_; }
    QLabel* header() const { return header_; }
    QLabel* detail() const { return detail_; }
    QHBoxLayout* augment_row() const { return augment_row_; }
    QHBoxLayout* item_row() const { return item_row_; }
    const QTimer& show_timer() const { return show_timer_; }
    const QTimer& hide_timer() const { return hide_timer_; }
    const QTimer& geometry_timer() const { return geometry_timer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void build();
    void refresh_geometry();

    HeroHoverSource source_;
    std::optional<Request> pending_;
    std::optional<QPoint> anchor_position_;
    QPointer<QScreen> anchor_screen_;
    QLabel* header_ = nullptr;
    QHBoxLayout* augment_row_ = nullptr;
    QHBoxLayout* item_row_ = nullptr;
    QLabel* detail_ = nullptr;
    QTimer show_timer_;
    QTimer hide_timer_;
    QTimer geometry_timer_;
    // Asks again while the champion's data file is still on its way.
    QTimer loading_timer_;
    long long shown_id_ = 0;
};

}  // namespace lanzhou::app
