// The main window's slot row: the selection view and the game view built from the session,
// rebuilt only when the render key changes.
#include "app/widgets/main_window.h"

#include "app/widgets/app_style.h"
#include "app/session/formatting.h"
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/image_tile.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "app/images/app_icon.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>

namespace lanzhou::app {

namespace {

QString image_of(const std::optional<std::string>& url) { return url ? QString::fromStdString(*url) : QString(); }

}  // namespace

void MainWindow::_render_all() { _render_slots(); }

void MainWindow::_render_slots() {
    std::vector<long long> candidates;
    if (!session.hero_confirmed)
        candidates = selection_candidates(session, champion_rows_, bootstrap_->champions, core_->champions());
    RenderKey key = render_key(session, candidates);
    if (_render_key && *_render_key == key) return;
    _render_key = std::move(key);
    hero_hover->hide_now();  // their anchor tiles are about to go
    augment_hover->hide_now();
    clear_layout(slot_layout);
    ++render_count_;
    if (session.hero_confirmed) _render_game_view();
    else _render_selection_view(candidates);
}

QWidget* MainWindow::_separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("color:#30445e;background:#30445e;max-width:1px;"));
    return line;
}

ImageTile* MainWindow::_tile(const char* role) {
    auto* tile = new ImageTile(images_, SLOT_SIZE);
    tile->setProperty("slotRole", role);
    return tile;
}

MainWindow::HeroMetadata MainWindow::_hero_metadata(long long champion_id) const {
    HeroMetadata meta;
    if (auto found = champion_rows_.find(champion_id); found != champion_rows_.end()) meta.row = found->second;
    meta.champion = meta.row ? &meta.row->champion : core_->champions().find(champion_id);
    return meta;
}

ImageTile* MainWindow::_hero_tile(std::optional<long long> champion_id, bool current) {
    ImageTile* tile = _tile("hero");
    tile->setCursor(Qt::ArrowCursor);  // the champion always follows the League client
    if (!champion_id) {
        tile->configure(app_icon_url(), QStringLiteral("岚舟"),
                        tooltip_markup(QStringLiteral("岚舟助手"),
                                       {QStringLiteral("进入英雄选择后，这里会显示当前所选英雄。")}));
        return tile;
    }
    const HeroMetadata meta = _hero_metadata(*champion_id);
    tile->setProperty("championId", *champion_id);
    tile->setProperty("hoverChampionId", *champion_id);
    tile->installEventFilter(this);
    const QString caption = meta.row ? win_rate(meta.row->posterior_win_rate) : QString();
    tile->configure(meta.champion ? image_of(meta.champion->image_url) : QString(),
                    champion_name(*champion_id, meta.champion), QString(),
                    current ? QStringLiteral("selected") : QStringLiteral("normal"), caption);
    return tile;
}

void MainWindow::_render_selection_view(const std::vector<long long>& candidates) {
    slot_layout->addWidget(_hero_tile(session.hero_id, true));
    slot_layout->addWidget(_separator());
    for (std::size_t i = 0; i < SELECTION_SLOTS; ++i) {
        if (i < candidates.size()) {
            slot_layout->addWidget(_hero_tile(candidates[i], false));
            continue;
        }
        ImageTile* empty = _tile("hero-candidate-empty");
        empty->configure(QString(), QStringLiteral("·"),
                         tooltip_markup(QStringLiteral("空候选位"), {QStringLiteral("位置 %1").arg(i + 1)}));
        empty->setEnabled(false);
        slot_layout->addWidget(empty);
    }
    slot_layout->addStretch();
}

void MainWindow::_render_game_view() {
    slot_layout->addWidget(_hero_tile(session.hero_id, true));
    slot_layout->addWidget(_separator());
    _render_augment_slots();
    slot_layout->addWidget(_separator());
    if (session.offer_visible) _render_offer_slots();
    else _render_item_slots();
    slot_layout->addStretch();
}

void MainWindow::_render_augment_slots() {
    const auto& chosen = session.selected_augments;
    for (int round = 1; round <= static_cast<int>(MAX_AUGMENT_ROUNDS); ++round) {
        ImageTile* tile = _tile("augment");
        const auto position = static_cast<std::size_t>(round - 1);
        if (position < chosen.size()) {
            const long long id = chosen[position];
            const auto* info = core_->augments().find(id);
            tile->setProperty("augmentId", id);
            tile->setProperty("smoothTooltip", augment_tooltip(id, info, session.current_ranking,
                                                               session.ranking_basis, AugmentPlace{round, {}}));
            tile->installEventFilter(this);
            tile->configure(info ? image_of(info->image_url) : QString(), augment_name(id, info), QString(),
                            QStringLiteral("normal"), QString(), info ? image_of(info->fallback_image_url) : QString());
            connect(tile, &QPushButton::clicked, this, [this, round] { _confirm_truncate(round - 1); });
        } else {
            const bool first_free = position == chosen.size();
            tile->configure(QString(), first_free ? QStringLiteral("+") : QStringLiteral("·"),
                            tooltip_markup(QStringLiteral("空海克斯位"), {QStringLiteral("第 %1 轮").arg(round)}));
            if (first_free) connect(tile, &QPushButton::clicked, this, [this] { _pick_selected_augment(); });
            else tile->setEnabled(false);
        }
        slot_layout->addWidget(tile);
    }
}

void MainWindow::_render_offer_slots() {
    const long long best = best_offer_rank(session.offer_ids, session.current_ranking);
    for (int slot = 0; slot < 3; ++slot) {
        ImageTile* tile = _tile("offer");
        const auto id = session.offer_ids[slot];
        if (!id) {
            tile->configure(QString(), QStringLiteral("?"),
                            tooltip_markup(QStringLiteral("等待识别"), {QStringLiteral("%1侧候选").arg(slot_name(slot))}));
            tile->setEnabled(false);
            slot_layout->addWidget(tile);
            continue;
        }
        const auto* info = core_->augments().find(*id);
        const long long rank = rank_or_none(session.current_ranking.find(*id));
        tile->setProperty("augmentId", *id);
        tile->setProperty("smoothTooltip", augment_tooltip(*id, info, session.current_ranking, session.ranking_basis,
                                                           AugmentPlace{{}, slot}));
        tile->installEventFilter(this);
        tile->configure(info ? image_of(info->image_url) : QString(), augment_name(*id, info), QString(),
                        rank == best && rank != NO_RANK ? QStringLiteral("best") : QStringLiteral("normal"), QString(),
                        info ? image_of(info->fallback_image_url) : QString());
        connect(tile, &QPushButton::clicked, this, [this, slot] { _confirm_offer_slot(slot); });
        slot_layout->addWidget(tile);
    }
}

RecommendedItems MainWindow::_recommended_items(QString* problem) {
    if (!session.hero_id) return {};
    try {
        auto recommendation = core_->recommend_item_sets(*session.hero_id, session.selected_augments);
        return recommended_items(*recommendation, !session.selected_augments.empty());
    } catch (const std::exception& error) {
        if (problem) *problem = QString::fromUtf8(error.what());
        return {};
    }
}

void MainWindow::_render_item_slots() {
    QString problem;
    const RecommendedItems recommended = _recommended_items(&problem);
    const long long evidence = recommended.set ? recommended.set->evidence_games : 0;
    const QString plan = recommended.linked ? QStringLiteral("海克斯联动方案") : QStringLiteral("基础方案");
    for (int i = 0; i < 3; ++i) {
        ImageTile* tile = _tile("item");
        const release::ItemInfo* item = static_cast<std::size_t>(i) < recommended.items.size() ? &recommended.items[i]
                                                                                              : nullptr;
        const QString name = item && !item->name.empty() ? QString::fromStdString(item->name) : QStringLiteral("暂无数据");
        if (item) tile->setProperty("itemId", item->id);
        const QString note = item || problem.isEmpty() ? QString() : QStringLiteral("推荐暂不可用：") + problem;
        tile->configure(item ? image_of(item->image_url) : QString(), name,
                        tooltip_markup(name,
                                       {QStringLiteral("建议顺序 %1").arg(i + 1), plan,
                                        QStringLiteral("组合证据 %1 场").arg(group_digits(evidence))},
                                       note));
        tile->setEnabled(item != nullptr);
        slot_layout->addWidget(tile);
    }
}

OfferSlotTags MainWindow::_offer_overlay_tags() const {
    return offer_overlay_tags(session.offer_ids, session.current_ranking, session.ranking_basis);
}

MainWindow::HoverRecommendations MainWindow::_hover_recommendations(long long champion_id) {
    HoverRecommendations result;
    std::vector<long long> priors;
    if (session.hero_id == champion_id && !session.selected_augments.empty()) priors = session.selected_augments;
    if (priors.size() < MAX_AUGMENT_ROUNDS) {
        try {
            auto ranking = core_->recommend_augments(champion_id, priors, true);
            for (std::size_t i = 0; i < ranking->candidates.size() && i < 3; ++i)
                result.augments.push_back(ranking->candidates[i]);
        } catch (const std::exception&) {
            result.augments.clear();
        }
    }
    try {
        auto recommendation = core_->recommend_item_sets(champion_id, priors);
        auto items = recommended_items(*recommendation, !priors.empty()).items;
        if (items.size() > 3) items.resize(3);
        result.items = std::move(items);
    } catch (const std::exception&) {
        result.items.clear();
    }
    return result;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Enter && type != QEvent::Leave) return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return QMainWindow::eventFilter(watched, event);
    const bool entering = type == QEvent::Enter;
    if (const QVariant champion = widget->property("hoverChampionId"); champion.isValid()) {
        if (entering) hero_hover->schedule_show(champion.toLongLong(), widget);
        else hero_hover->schedule_hide();
    } else if (const QVariant markup = widget->property("smoothTooltip"); markup.isValid()) {
        if (entering) augment_hover->schedule_show(markup.toString(), widget);
        else augment_hover->schedule_hide();
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace lanzhou::app
