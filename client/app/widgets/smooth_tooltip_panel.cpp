/*
 * Shows one reusable tooltip window, driven by two single-shot timers and one opacity animation.
 * schedule_show() stores a request and either starts the show timer or, if the panel is already
 * up, applies it at once; schedule_hide() starts a grace period that ends in fade_out(). The
 * animation serves both directions, and hiding_ tells its finished handler whether the window must
 * now be hidden. Every path that shows the panel or cuts a fade short therefore has to clear
 * hiding_.
 */
#include "app/widgets/smooth_tooltip_panel.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lanzhou::app {

namespace {

const QString TOOLTIP_STYLE = QStringLiteral(R"(
QFrame#smoothTooltip { background: #091321; border: 1px solid #3a506d; border-radius: 8px; }
QFrame#smoothTooltip QLabel { color: #e7edf5; background: transparent; border: none;
                              font-family: "Microsoft YaHei UI"; font-size: 12px; }
)");

}  // namespace

QScreen* hover_panel_screen(const QPoint& position, QScreen* anchor_screen) {
    if (QScreen* screen = QGuiApplication::screenAt(position)) return screen;
    return anchor_screen ? anchor_screen : QGuiApplication::primaryScreen();
}

void release_fixed_height(QWidget* widget) {
    widget->setMinimumHeight(0);
    widget->setMaximumHeight(QWIDGETSIZE_MAX);
}

// The left limit is applied before the right one, so a panel wider than the screen overruns on the
// left. QRect::right() is left + width - 1, hence the + 1 for a flush edge: on a screen of x 0 to
// 1919, a 350 wide panel stops at 1570 and covers up to 1919. The top limit comes last, so a panel
// that fits neither below nor above keeps its top visible.
QPoint hover_panel_position(const QRect& available, const QPoint& below_anchor, const QSize& panel, int above_offset,
                            bool flush_right) {
    int x = std::max(below_anchor.x(), available.left());
    x = std::min(x, available.right() - panel.width() + (flush_right ? 1 : 0));
    int y = below_anchor.y();
    if (y + panel.height() > available.bottom()) y = below_anchor.y() - panel.height() - above_offset;
    y = std::max(y, available.top());
    return {x, y};
}

SmoothTooltipPanel::SmoothTooltipPanel() : QFrame(nullptr) {
    // Transparent for input, so a panel that overlaps the tiles does not take the pointer from
    // them and set off their Leave.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("smoothTooltip"));
    setStyleSheet(TOOLTIP_STYLE);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 9, 12, 10);
    layout->setSpacing(0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::RichText);
    label_->setWordWrap(true);
    label_->setFixedWidth(CONTENT_WIDTH);
    layout->addWidget(label_);

    show_timer_.setSingleShot(true);
    show_timer_.setInterval(SHOW_DELAY_MS);
    connect(&show_timer_, &QTimer::timeout, this, &SmoothTooltipPanel::show_pending);
    hide_timer_.setSingleShot(true);
    hide_timer_.setInterval(HIDE_GRACE_MS);
    connect(&hide_timer_, &QTimer::timeout, this, &SmoothTooltipPanel::fade_out);

    animation_ = new QPropertyAnimation(this, "windowOpacity", this);
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        // A finished fade-in arrives here too and must leave the panel up.
        if (!hiding_) return;
        hide();
        setWindowOpacity(1.0);
        hiding_ = false;
    });
}

void SmoothTooltipPanel::schedule_show(const QString& markup, QWidget* anchor) {
    if (!anchor) return;
    hide_timer_.stop();
    hiding_ = false;
    const QPoint position = anchor->mapToGlobal(QPoint(0, 0)) + QPoint(0, anchor->height() + 7);
    pending_ = Request{markup, position, anchor->height(), anchor->screen()};
    // Moving between anchors skips the delay. This also rescues a panel that is fading out,
    // because show_pending() stops the animation and restores full opacity.
    if (isVisible()) {
        show_timer_.stop();
        show_pending();
    } else {
        show_timer_.start();
    }
}

// A panel still waiting to appear is simply cancelled. A visible one stays for the grace period,
// in which schedule_show() for a neighbouring tile can stop the hide timer.
void SmoothTooltipPanel::schedule_hide() {
    show_timer_.stop();
    if (isVisible()) hide_timer_.start();
}

void SmoothTooltipPanel::show_pending() {
    if (!pending_) return;
    const bool was_visible = isVisible();
    animation_->stop();
    hiding_ = false;
    layout_and_place(*pending_);
    if (was_visible) {
        setWindowOpacity(1.0);
        return;
    }
    // Made transparent before show(), otherwise the panel would flash at full opacity before the
    // fade begins.
    setWindowOpacity(0.0);
    show();
    raise();
    animation_->setDuration(FADE_IN_MS);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->start();
}

// The order matters: set the text, release the old height, measure, then fix the new height. Text
// that needs 16 pixels gets the minimum of 20 and a panel 40 high.
void SmoothTooltipPanel::layout_and_place(const Request& request) {
    label_->setText(request.markup);
    release_fixed_height(label_);
    const int text_height = std::max(label_->heightForWidth(CONTENT_WIDTH), MIN_TEXT_HEIGHT);
    label_->setFixedHeight(text_height);
    layout()->activate();
    setFixedSize(PANEL_WIDTH, text_height + 20);

    QScreen* screen = hover_panel_screen(request.position, request.anchor_screen);
    if (!screen) {
        move(request.position);
        return;
    }
    // The offset is the anchor's height plus the 7 pixel gap twice. For a 56 high tile at y 1000
    // the position is 1063; a 100 high panel moved above starts at 1063 - 100 - 70 = 893 and ends
    // 7 pixels over the tile.
    move(hover_panel_position(screen->availableGeometry(), request.position, size(), request.anchor_height + 14, true));
}

void SmoothTooltipPanel::fade_out() {
    if (!isVisible()) return;
    animation_->stop();
    hiding_ = true;
    animation_->setDuration(FADE_OUT_MS);
    animation_->setEasingCurve(QEasingCurve::InCubic);
    // Starts from the current opacity, so leaving in the middle of a fade-in does not make the
    // panel jump to full brightness.
    animation_->setStartValue(windowOpacity());
    animation_->setEndValue(0.0);
    animation_->start();
}

// Stops both timers as well, so that no show or fade scheduled earlier fires after the anchors are
// gone. Opacity is restored because a fade may have been cut off midway.
void SmoothTooltipPanel::hide_now() {
    show_timer_.stop();
    hide_timer_.stop();
    animation_->stop();
    hiding_ = false;
    hide();
    setWindowOpacity(1.0);
}

}  // namespace lanzhou::app
