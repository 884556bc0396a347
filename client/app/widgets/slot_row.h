#pragma once
// The main window's row of square tiles, drawn from the session controller: the selection view
// (the hero and up to nine candidate champions) until the champion is final, then the game
// view (the hero, six augment rounds, then the offer or the recommended items).
//
//     SlotRow row(controller, images, hero_hover, augment_hover);
//     // redraws itself on session_changed, only when the render key changed
//
// Clicks go back to the controller (confirm a card, roll back a round, pick by hand); Enter and
// Leave on a tile show and hide the hover panels it was given. While a click is handled (a
// question or the picker may be open, and the session may change meanwhile) the row is not
// rebuilt: the clicked tile must outlive its own handler. The rebuild follows the click.
//
// Threads: interface thread only. Nothing throws.

#include "app/session/slot_content.h"

#include <QFrame>

#include <optional>
#include <vector>

class QHBoxLayout;

namespace lanzhou::app {

class HeroHoverPanel;
class ImageRepository;
class ImageTile;
class SessionController;
class SmoothTooltipPanel;

class SlotRow : public QFrame {
    Q_OBJECT
public:
    static constexpr int SLOT_SIZE = 56;

    SlotRow(SessionController& controller, ImageRepository* images, HeroHoverPanel* hero_hover,
            SmoothTooltipPanel* augment_hover, QWidget* parent = nullptr);

    // Redraws when the state differs from the last drawn one.
    void render();
    // Redraws even when the state is unchanged (benchmarks).
    void rebuild();

    QHBoxLayout* tile_layout() const { return layout_; }
    // How often the row was rebuilt (a skipped render does not count).
    int render_count() const { return render_count_; }
    const std::optional<RenderKey>& render_key() const { return render_key_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a tile's click with rebuilds held back until it returns.
    template <typename Action>
    void on_click(Action action);
    ImageTile* tile(const char* role);
    ImageTile* hero_tile(std::optional<long long> champion_id, bool current);
    QWidget* separator();
    void render_selection_view(const std::vector<long long>& candidates);
    void render_game_view();
    void render_augment_slots();
    void render_offer_slots();
    void render_item_slots();

    SessionController& controller_;
    ImageRepository* images_;
    HeroHoverPanel* hero_hover_;
    SmoothTooltipPanel* augment_hover_;
    QHBoxLayout* layout_ = nullptr;
    std::optional<RenderKey> render_key_;
    int render_count_ = 0;
    int clicks_running_ = 0;
    bool render_held_ = false;
};

}  // namespace lanzhou::app
