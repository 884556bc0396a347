/*
 * Turns the controller's session into a row of square tiles. A session change reaches render(),
 * which compares a key of the state with the one last drawn and, when they differ, clears the
 * layout and builds new tiles through the selection or the game branch. Tiles carry their ids and
 * tooltip markup as dynamic properties, which eventFilter() reads back on Enter and Leave to drive
 * the two hover panels. Clicks pass through on_click(), whose counter holds redraws back until the
 * controller call has returned.
 */
#include "app/widgets/slot_row.h"

#include "app/images/app_icon.h"
#include "app/session/formatting.h"
#include "app/session/session_controller.h"
#include "app/widgets/app_style.h"
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/image_tile.h"
#include "app/widgets/smooth_tooltip_panel.h"

#include <QEvent>
#include <QHBoxLayout>

namespace lanzhou::app {

namespace {

// An absent URL becomes a null string, which the tiles receive as "no image".
QString image_of(const std::optional<std::string>& url) { return url ? QString::fromStdString(*url) : QString(); }

}  // namespace

// Draws nothing yet: the row stays empty until the first session_changed or a direct call to
// render(). The controller is kept by reference and must outlive the row.
SlotRow::SlotRow(SessionController& controller, ImageRepository* images, HeroHoverPanel* hero_hover,
                 SmoothTooltipPanel* augment_hover, QWidget* parent)
    : QFrame(parent), controller_(controller), images_(images), hero_hover_(hero_hover), augment_hover_(augment_hover) {
    setProperty("card", true);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(4, 3, 4, 3);
    layout_->setSpacing(3);
    connect(&controller_, &SessionController::session_changed, this, &SlotRow::render);
}

// Counts instead of using a flag, because a controller call may open a dialog with its own event
// loop, in which another click can start. Only the outermost click, when the count is back at 0,
// runs the held render. That render comes last since it clears the layout holding the clicked
// tile.
template <typename Action>
void SlotRow::on_click(Action action) {
    ++clicks_running_;
    action();
    --clicks_running_;
    if (clicks_running_ == 0 && render_held_) {
        render_held_ = false;
        render();
    }
}

void SlotRow::render() {
    // Several changes during one click collapse into a single redraw, which reads the session as
    // it is once the click is over.
    if (clicks_running_ > 0) {
        render_held_ = true;
        return;
    }
    const Session& session = controller_.session();
    std::vector<long long> candidates;
    // Once the hero is final the list stays empty, so later candidate changes cannot alter the key
    // and redraw the game view.
    if (!session.hero_confirmed) candidates = controller_.selection_candidates();
    RenderKey key = app::render_key(session, candidates);
    // An equal key leaves the tiles alone, and with them a hover panel that is open over one.
    if (render_key_ && *render_key_ == key) return;
    render_key_ = std::move(key);
    hero_hover_->hide_now();  // their anchor tiles are about to go
    augment_hover_->hide_now();
    clear_layout(layout_);
    ++render_count_;
    if (session.hero_confirmed) render_game_view();
    else render_selection_view(candidates);
}

// Without a stored key the comparison in render() cannot match. During a click the redraw is still
// held, but the key stays reset, so the held render is sure to draw.
void SlotRow::rebuild() {
    render_key_.reset();
    render();
}

// Created without a parent; adding it to the row's layout is what gives it an owner, so the caller
// must do that.
QWidget* SlotRow::separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("color:#30445e;background:#30445e;max-width:1px;"));
    return line;
}

// Like separator(), returns a widget without a parent that the caller has to add to the layout.
ImageTile* SlotRow::tile(const char* role) {
    auto* created = new ImageTile(images_, SLOT_SIZE);
    created->setProperty("slotRole", role);
    return created;
}

// Draws one of three things: a "?" with the raw id for a current champion the data does not know,
// the app icon when there is no champion, or the champion with its win rate. A known champion_id
// takes precedence over the session's unknown id.
ImageTile* SlotRow::hero_tile(std::optional<long long> champion_id, bool current) {
    ImageTile* hero = tile("hero");
    hero->setCursor(Qt::ArrowCursor);  // the champion always follows the League client
    if (!champion_id && current && controller_.session().unknown_champion_id) {
        const long long unknown = *controller_.session().unknown_champion_id;
        hero->setProperty("championId", unknown);
        hero->configure(QString(), QStringLiteral("?"),
                        tooltip_markup(QStringLiteral("英雄 %1").arg(unknown), {unknown_champion_text(unknown)}));
        return hero;
    }
    if (!champion_id) {
        hero->configure(
            app_icon_url(), QStringLiteral("岚舟"),
            tooltip_markup(QStringLiteral("岚舟助手"), {QStringLiteral("进入英雄选择后，这里会显示当前所选英雄。")}));
        return hero;
    }
    const HeroMetadata meta = controller_.hero_metadata(*champion_id);
    hero->setProperty("championId", *champion_id);
    // Set only for a champion with an id the session accepts as known. The "?" tile gets
    // championId alone, so the hero panel does not open for it.
    hero->setProperty("hoverChampionId", *champion_id);
    hero->installEventFilter(this);
    // The caption stays empty when the metadata has no statistics row for this champion.
    const QString caption = meta.row ? win_rate(meta.row->posterior_win_rate) : QString();
    hero->configure(meta.champion ? image_of(meta.champion->image_url) : QString(),
                    champion_name(*champion_id, meta.champion), QString(),
                    current ? QStringLiteral("selected") : QStringLiteral("normal"), caption);
    return hero;
}

// Draws SELECTION_SLOTS places whatever the number of candidates: missing ones become disabled
// tiles and surplus ones are not drawn. With 4 candidates, i = 0 to 3 show champions and the next
// tile is the empty "位置 5".
void SlotRow::render_selection_view(const std::vector<long long>& candidates) {
    layout_->addWidget(hero_tile(controller_.session().hero_id, true));
    layout_->addWidget(separator());
    for (std::size_t i = 0; i < SELECTION_SLOTS; ++i) {
        if (i < candidates.size()) {
            layout_->addWidget(hero_tile(candidates[i], false));
            continue;
        }
        ImageTile* empty = tile("hero-candidate-empty");
        empty->configure(QString(), QStringLiteral("·"),
                         tooltip_markup(QStringLiteral("空候选位"), {QStringLiteral("位置 %1").arg(i + 1)}));
        empty->setEnabled(false);
        layout_->addWidget(empty);
    }
    layout_->addStretch();
}

// The offer takes the place of the items while it is visible; the hero and the augment rounds
// before it are drawn either way.
void SlotRow::render_game_view() {
    const Session& session = controller_.session();
    layout_->addWidget(hero_tile(session.hero_id, true));
    layout_->addWidget(separator());
    render_augment_slots();
    layout_->addWidget(separator());
    if (session.offer_visible) render_offer_slots();
    else render_item_slots();
    layout_->addStretch();
}

// Rounds count from 1 while the chosen list counts from 0. With two augments chosen, rounds 1 and
// 2 show them, round 3 is the clickable "+", and the later rounds are disabled dots.
void SlotRow::render_augment_slots() {
    const Session& session = controller_.session();
    const auto& chosen = session.selected_augments;
    for (int round = 1; round <= static_cast<int>(core::MAX_ROUNDS); ++round) {
        ImageTile* augment = tile("augment");
        const auto position = static_cast<std::size_t>(round - 1);
        if (position < chosen.size()) {
            const long long id = chosen[position];
            const auto* info = controller_.augments().find(id);
            augment->setProperty("augmentId", id);
            // The markup is built now and stored as a string, so hovering needs no lookup and
            // shows the ranking as it was at this redraw.
            augment->setProperty("smoothTooltip", augment_tooltip(id, info, session.current_ranking,
                                                                  session.ranking_basis, AugmentPlace{round, {}}));
            augment->installEventFilter(this);
            augment->configure(info ? image_of(info->image_url) : QString(), augment_name(id, info), QString(),
                               QStringLiteral("normal"), QString(),
                               info ? image_of(info->fallback_image_url) : QString());
            // round is captured by value because the loop is long over when the click comes. The
            // argument round - 1 equals the number of augments before this one: a click on round 3
            // passes 2.
            connect(augment, &QPushButton::clicked, this,
                    [this, round] { on_click([&] { controller_.confirm_truncate(round - 1); }); });
        } else {
            // Only the place right after the last chosen augment takes a click, so manual picks
            // fill the rounds in order without gaps.
            const bool first_free = position == chosen.size();
            augment->configure(QString(), first_free ? QStringLiteral("+") : QStringLiteral("·"),
                               tooltip_markup(QStringLiteral("空海克斯位"), {QStringLiteral("第 %1 轮").arg(round)}));
            if (first_free)
                connect(augment, &QPushButton::clicked, this,
                        [this] { on_click([&] { controller_.pick_selected_augment(); }); });
            else augment->setEnabled(false);
        }
        layout_->addWidget(augment);
    }
}

// Each of the three slots is handled in a fixed order: no id gives a disabled "?", the unconfirmed
// slot gives a clickable "?", and the rest show their card. The best rank is found over the whole
// offer first, as each card is compared with it.
void SlotRow::render_offer_slots() {
    const Session& session = controller_.session();
    const long long best = best_offer_rank(session.offer_ids, session.current_ranking);
    for (int slot = 0; slot < 3; ++slot) {
        ImageTile* offered = tile("offer");
        const auto id = session.offer_ids[slot];
        if (!id) {
            offered->configure(
                QString(), QStringLiteral("?"),
                tooltip_markup(QStringLiteral("等待识别"), {QStringLiteral("%1侧候选").arg(slot_name(slot))}));
            offered->setEnabled(false);
            layout_->addWidget(offered);
            continue;
        }
        if (session.unconfirmed_slot == slot) {
            // Rerolled and taken before it was read again: the card shown would be the wrong one.
            offered->configure(QString(), QStringLiteral("?"),
                               tooltip_markup(QStringLiteral("未能确认"),
                                              {QStringLiteral("%1侧卡片刷新后未能识别").arg(slot_name(slot)),
                                               QStringLiteral("点击后从列表中选择实际选择的海克斯")}));
            // Opens the manual pick instead of confirming the slot, as the stored id may not be
            // the card that was taken.
            connect(offered, &QPushButton::clicked, this,
                    [this] { on_click([&] { controller_.pick_selected_augment(); }); });
            layout_->addWidget(offered);
            continue;
        }
        const auto* info = controller_.augments().find(*id);
        const long long rank = rank_or_none(session.current_ranking.find(*id));
        offered->setProperty("augmentId", *id);
        offered->setProperty("smoothTooltip", augment_tooltip(*id, info, session.current_ranking, session.ranking_basis,
                                                              AugmentPlace{{}, slot}));
        offered->installEventFilter(this);
        // Cards that share the best rank are all highlighted. The NO_RANK test keeps unranked
        // cards plain when best itself is NO_RANK.
        offered->configure(info ? image_of(info->image_url) : QString(), augment_name(*id, info), QString(),
                           rank == best && rank != NO_RANK ? QStringLiteral("best") : QStringLiteral("normal"),
                           QString(), info ? image_of(info->fallback_image_url) : QString());
        connect(offered, &QPushButton::clicked, this,
                [this, slot] { on_click([&] { controller_.confirm_offer_slot(slot); }); });
        layout_->addWidget(offered);
    }
}

// Draws three tiles even when fewer items are recommended; the remainder show a loading or no-data
// text and are disabled. The plan and evidence lines appear on every tile, with 0 games when there
// is no set.
void SlotRow::render_item_slots() {
    const RecommendedItems& recommended = controller_.recommended_items();
    const QString& problem = controller_.items_problem();
    const long long evidence = recommended.set ? recommended.set->evidence_games : 0;
    const QString plan = recommended.linked ? QStringLiteral("海克斯联动方案") : QStringLiteral("基础方案");
    for (int i = 0; i < 3; ++i) {
        ImageTile* slot = tile("item");
        const release::ItemInfo* item =
            static_cast<std::size_t>(i) < recommended.items.size() ? &recommended.items[i] : nullptr;
        const bool loading = !item && controller_.recommendations_loading();
        // An item with an empty name also gets "暂无数据", yet keeps its id and image and stays
        // enabled, since loading is true only without an item.
        const QString name = item && !item->name.empty() ? QString::fromStdString(item->name)
                             : loading                   ? QStringLiteral("加载中…")
                                                         : QStringLiteral("暂无数据");
        if (item) slot->setProperty("itemId", item->id);
        // Loading outranks a reported problem, so the problem text appears only once nothing is
        // being loaded.
        const QString note = item                ? QString()
                             : loading           ? QStringLiteral("正在下载该英雄的推荐数据…")
                             : problem.isEmpty() ? QString()
                                                 : QStringLiteral("推荐暂不可用：") + problem;
        slot->configure(item ? image_of(item->image_url) : QString(), name,
                        tooltip_markup(name,
                                       {QStringLiteral("建议顺序 %1").arg(i + 1), plan,
                                        QStringLiteral("组合证据 %1 场").arg(group_digits(evidence))},
                                       note));
        slot->setEnabled(item != nullptr);
        layout_->addWidget(slot);
    }
}

// Only observes: each path hands the event on to the base class, so tiles still get their own
// Enter and Leave. A property that was not set reads as an invalid QVariant, which is how the
// filter tells hero tiles from augment tiles.
bool SlotRow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Enter && type != QEvent::Leave) return QFrame::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return QFrame::eventFilter(watched, event);
    const bool entering = type == QEvent::Enter;
    if (const QVariant champion = widget->property("hoverChampionId"); champion.isValid()) {
        if (entering) hero_hover_->schedule_show(champion.toLongLong(), widget);
        else hero_hover_->schedule_hide();
    } else if (const QVariant markup = widget->property("smoothTooltip"); markup.isValid()) {
        if (entering) augment_hover_->schedule_show(markup.toString(), widget);
        else augment_hover_->schedule_hide();
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace lanzhou::app
