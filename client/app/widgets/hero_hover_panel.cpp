/*
 * Shows a popup for a champion and hides it again, driven by single-shot timers. A scheduled
 * request waits out its delay, then show_for reads the source, rebuilds the header and both tile
 * rows, and places the panel. Scheduling a hide cancels a waiting show, and a new show or the
 * pointer entering the panel cancels a waiting hide. While data is loading, show_for is repeated
 * with the stored champion and anchor. Heights are fitted once at the change and again from the
 * event loop.
 */
#include "app/widgets/hero_hover_panel.h"

#include "app/session/formatting.h"
#include "app/session/slot_content.h"
#include "app/widgets/app_style.h"
#include "app/widgets/image_tile.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "published_release/json_values.h"

#include <QEnterEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace lanzhou::app {

namespace {

// Dynamic property that carries an augment's effect text on its tile: show_for writes it,
// eventFilter reads it.
const char* const HOVER_DETAIL = "hoverDetail";
// With the window's 56-pixel portraits the panel then sits 8 px above the portrait.
constexpr int ABOVE_OFFSET = 72;
// How soon a panel showing "加载中…" asks again.
constexpr int LOADING_RETRY_MS = 400;

QString text_of(const std::optional<std::string>& value) { return value ? QString::fromStdString(*value) : QString(); }

QString name_or_question_mark(const std::string& name) {
    return name.empty() ? QStringLiteral("?") : QString::fromStdString(name);
}

// "加载中" while the champion's data file is still being fetched; "推荐数据下载失败" when its
// download failed (said in the row itself: the reason's tooltip may be missed), with the reason
// as the tooltip; "暂无数据" otherwise.
QLabel* no_data_label(const HoverRecommendations& hover) {
    // Loading is tested first, so the row says so even when a problem is also set.
    const QString text = hover.loading              ? QStringLiteral("加载中…")
                         : !hover.problem.isEmpty() ? QStringLiteral("推荐数据下载失败")
                                                    : QStringLiteral("暂无数据");
    auto* label = new QLabel(text);
    label->setProperty("muted", true);
    if (!hover.problem.isEmpty()) label->setToolTip(QStringLiteral("推荐数据下载失败：") + hover.problem);
    return label;
}

}  // namespace

HeroHoverSource HeroHoverSource::of(SessionController& controller, ImageRepository* images) {
    HeroHoverSource source;
    // Both functions hold the controller by reference, so it must outlive the source and the panel
    // that stores it.
    source.metadata = [&controller](long long id) { return controller.hero_metadata(id); };
    source.recommendations = [&controller](long long id) { return controller.hover_recommendations(id); };
    source.images = images;
    return source;
}

// With no parent, the panel is not deleted along with any other widget: whoever creates it must
// delete it.
HeroHoverPanel::HeroHoverPanel(HeroHoverSource source) : QFrame(nullptr), source_(std::move(source)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_AlwaysShowToolTips);  // never active itself: its failure's reason must still show
    setObjectName(QStringLiteral("shell"));  // drawn like the main window's shell
    setFixedWidth(PANEL_WIDTH);
    build();

    show_timer_.setSingleShot(true);
    show_timer_.setInterval(SHOW_DELAY_MS);
    // The request is read when the timer fires, so the latest schedule_show decides what appears.
    connect(&show_timer_, &QTimer::timeout, this, [this] {
        if (pending_) show_for(pending_->champion_id, pending_->position, pending_->anchor_screen);
    });
    hide_timer_.setSingleShot(true);
    hide_timer_.setInterval(HIDE_DELAY_MS);
    connect(&hide_timer_, &QTimer::timeout, this, &HeroHoverPanel::hide_now);
    // Word-wrapped heights settle on the next pass of the event loop.
    geometry_timer_.setSingleShot(true);
    geometry_timer_.setInterval(0);
    connect(&geometry_timer_, &QTimer::timeout, this, &HeroHoverPanel::fit_and_place);
    loading_timer_.setSingleShot(true);
    loading_timer_.setInterval(LOADING_RETRY_MS);
    // show_for starts this timer again while the data is still loading, which makes the single
    // shot repeat. A hidden panel ends the chain.
    connect(&loading_timer_, &QTimer::timeout, this, [this] {
        if (isVisible() && anchor_position_) show_for(shown_id_, *anchor_position_, anchor_screen_);
    });
}

void HeroHoverPanel::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(HORIZONTAL_MARGIN, 8, HORIZONTAL_MARGIN, 9);
    layout->setSpacing(5);
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("section"));
    // A long name with its rate and rank is wider than the panel: it wraps instead of being cut.
    header_->setWordWrap(true);
    // The fixed width equals the one fit_and_place measures with: the panel is 44 * 3 + 4 * 2 + 10
    // * 2 = 160 wide, less two margins of 10 gives 140.
    header_->setFixedWidth(DETAIL_WIDTH);
    layout->addWidget(header_);
    augment_row_ = new QHBoxLayout();
    augment_row_->setSpacing(ROW_SPACING);
    layout->addLayout(augment_row_);
    item_row_ = new QHBoxLayout();
    item_row_->setSpacing(ROW_SPACING);
    layout->addLayout(item_row_);
    detail_ = new QLabel(this);
    detail_->setWordWrap(true);
    detail_->setProperty("muted", true);
    detail_->setFixedWidth(DETAIL_WIDTH);
    detail_->hide();
    layout->addWidget(detail_);
}

void HeroHoverPanel::schedule_show(long long champion_id, QWidget* anchor) {
    if (!anchor) return;
    // Moving from one portrait to the next within the hide delay keeps the panel up until the new
    // content replaces the old.
    hide_timer_.stop();
    // The position is 8 px below the anchor. A 56-pixel portrait at global y 300 gives 364; taking
    // off ABOVE_OFFSET leads to 292, which is 8 px above the portrait. The screen is held in a
    // QPointer because it may be unplugged during the delay.
    pending_ =
        Request{champion_id, anchor->mapToGlobal(QPoint(0, 0)) + QPoint(0, anchor->height() + 8), anchor->screen()};
    // Starting a running timer restarts it, so sweeping over several portraits shows only the last
    // one.
    show_timer_.start();
}

void HeroHoverPanel::schedule_hide() {
    // A pointer that leaves before the show delay is over never brings up the panel.
    show_timer_.stop();
    hide_timer_.start();
}

void HeroHoverPanel::hide_now() {
    // All four timers stop, so no waiting show, refit or reload acts on the panel after it is
    // hidden.
    show_timer_.stop();
    hide_timer_.stop();
    geometry_timer_.stop();
    loading_timer_.stop();
    hide();
}

void HeroHoverPanel::show_for(long long champion_id, const QPoint& position, QScreen* anchor_screen) {
    const HeroMetadata meta = source_.metadata(champion_id);
    const QString name = champion_name(champion_id, meta.champion);
    if (meta.row) {
        // A rank of 0 counts as no rank and is shown as a dash.
        const QString rank = meta.row->rank ? QString::number(meta.row->rank) : QStringLiteral("—");
        header_->setText(QStringLiteral("%1 胜率%2 #%3").arg(name, win_rate(meta.row->posterior_win_rate), rank));
    } else {
        header_->setText(name);
    }
    // The detail text belongs to a tile that is about to be replaced, so it goes too. A loading
    // retry also closes it.
    detail_->hide();
    detail_->clear();

    const HoverRecommendations hover = source_.recommendations(champion_id);
    shown_id_ = champion_id;
    if (hover.loading) loading_timer_.start();
    else loading_timer_.stop();

    clear_layout(augment_row_);
    for (const auto& candidate : hover.augments) {
        // An augment without a record still gets a tile: the letter "?", no picture, and its win
        // rate as the caption.
        const release::AugmentInfo* info = candidate.augment.get();
        auto* tile = new ImageTile(source_.images, TILE_SIZE);
        tile->setCursor(Qt::ArrowCursor);
        tile->configure(info ? text_of(info->image_url) : QString(),
                        info ? name_or_question_mark(info->name) : QStringLiteral("?"),
                        hover_augment_tooltip(candidate), QStringLiteral("normal"),
                        win_rate(candidate.posterior_win_rate), info ? text_of(info->fallback_image_url) : QString());
        tile->setProperty(HOVER_DETAIL, augment_detail_text(candidate));
        // The panel watches the tile from outside, so ImageTile needs no knowledge of the detail
        // line.
        tile->installEventFilter(this);
        augment_row_->addWidget(tile);
    }
    // The stretch takes up the spare width, which keeps fewer than three tiles at the left. An
    // empty row holds just the label.
    if (hover.augments.empty()) augment_row_->addWidget(no_data_label(hover));
    else augment_row_->addStretch();

    clear_layout(item_row_);
    // Items get a tooltip but no detail text or event filter. Their suggested order counts from 1:
    // i = 0 gives "建议顺序 1".
    for (std::size_t i = 0; i < hover.items.size(); ++i) {
        const release::ItemInfo& item = hover.items[i];
        const QString item_name = name_or_question_mark(item.name);
        auto* tile = new ImageTile(source_.images, TILE_SIZE);
        tile->setCursor(Qt::ArrowCursor);
        tile->configure(text_of(item.image_url), item_name,
                        tooltip_markup(item_name, {QStringLiteral("建议顺序 %1").arg(i + 1)}));
        item_row_->addWidget(tile);
    }
    if (hover.items.empty()) item_row_->addWidget(no_data_label(hover));
    else item_row_->addStretch();

    // Stored before fit_and_place, which moves the panel only when it has an anchor position; the
    // loading retry uses both values as well.
    anchor_position_ = position;
    anchor_screen_ = anchor_screen;
    // Placing before show() keeps the panel from appearing at its previous spot. The refresh
    // afterwards corrects heights that settle only once it is visible.
    fit_and_place();
    show();
    refresh_geometry();
}

QString HeroHoverPanel::augment_detail_text(const release::AugmentCandidate& candidate) {
    const release::AugmentInfo* info = candidate.augment.get();
    const QString name = augment_name(candidate.augment_id, info);
    const std::string rarity = info ? release::text_field(info->data, "rarity") : std::string();
    QString text = QStringLiteral("【%1】").arg(name);
    // Without a record the rarity is empty, so this part is left out, as it is for an unlisted
    // rarity.
    if (rarity == "kSilver" || rarity == "kGold" || rarity == "kPrismatic")
        text += QStringLiteral("（%1）").arg(rarity_name(info->data));
    return text + QStringLiteral(" ") + augment_note(info);
}

bool HeroHoverPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only Enter is handled, so the text stays when the pointer leaves the tile, until another
    // augment tile is entered or show_for runs.
    if (event->type() == QEvent::Enter) {
        const QString text = watched->property(HOVER_DETAIL).toString();
        if (!text.isEmpty()) {
            detail_->setText(text);
            detail_->show();
            refresh_geometry();
        }
    }
    return QFrame::eventFilter(watched, event);  // the tile's own tooltip still appears
}

void HeroHoverPanel::enterEvent(QEnterEvent* event) {
    // Leaving the portrait started the hide delay; reaching the panel in time cancels it.
    hide_timer_.stop();
    QFrame::enterEvent(event);
}

void HeroHoverPanel::leaveEvent(QEvent* event) {
    schedule_hide();
    QFrame::leaveEvent(event);
}

void HeroHoverPanel::refresh_geometry() {
    detail_->updateGeometry();
    // The layout caches its size hints, so they are dropped before it is activated. The
    // zero-interval timer then runs fit_and_place once, however often this was called before it
    // fires.
    layout()->invalidate();
    layout()->activate();
    geometry_timer_.start();
}

void HeroHoverPanel::fit_and_place() {
    // The height fixed for the previous text is lifted first, so that it does not limit the
    // measurement of the new one.
    release_fixed_height(header_);
    if (const int height = header_->heightForWidth(DETAIL_WIDTH); height > 0) header_->setFixedHeight(height);
    // isHidden() reflects an explicit hide() and works before the panel itself is on screen, where
    // isVisible() would be false for a detail line that is due to show.
    if (!detail_->isHidden()) {
        release_fixed_height(detail_);
        const int height = detail_->heightForWidth(DETAIL_WIDTH);
        if (height > 0) detail_->setFixedHeight(height);
    }
    layout()->activate();
    const int desired = layout()->sizeHint().height() + 2 * frameWidth();
    // The minimum is compared too: a panel that merely happens to have the right height has not
    // been fixed to it yet.
    if (height() != desired || minimumHeight() != desired) setFixedHeight(desired);

    if (!anchor_position_) return;
    QScreen* screen = hover_panel_screen(*anchor_position_, anchor_screen_);
    if (!screen) {
        move(*anchor_position_);
        return;
    }
    move(hover_panel_position(screen->availableGeometry(), *anchor_position_, size(), ABOVE_OFFSET, false));
}

}  // namespace lanzhou::app
