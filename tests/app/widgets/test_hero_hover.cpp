// The champion hover panel: header, tiles and detail line from made-up records, its timers,
// the pointer moving into it, and its place under (or above) the portrait.
#include "app/session/formatting.h"
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/panels_support.h"
#include "app/widgets/window_fixture.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

namespace lanzhou::testing {
namespace {

using app::HeroHoverPanel;

// Records that one test hands to the panel in place of the main window's.
struct MadeUpHover {
    // An empty row means the champion has no ranking and an empty champion means no record. Both
    // are read when the panel asks, so a test can change them between two show_for calls.
    std::optional<release::ChampionCandidate> row;
    std::optional<release::ChampionInfo> champion;
    app::HoverRecommendations recommendations;

    // The callbacks capture this object's address, so it must stay in place and outlive the panel
    // that holds them.
    app::HeroHoverSource source() {
        app::HeroHoverSource source;
        // The id is ignored: whichever champion is asked for, the same records come back. The
        // pointers lead into the optionals above and an empty optional becomes a null pointer, so
        // assigning to either one changes what an earlier result points at.
        source.metadata = [this](long long) {
            return app::HeroMetadata{row ? &*row : nullptr, champion ? &*champion : nullptr};
        };
        // This one returns a copy, so later edits to the member reach the panel only when it asks
        // again.
        source.recommendations = [this](long long) { return recommendations; };
        return source;
    }
};

// The id is 7, the same one the tests pass to show_for. An empty title or name is left out of the
// data altogether, so the panel meets a missing key and not an empty string.
release::ChampionInfo champion_info(const std::string& title, const std::string& name) {
    release::ChampionInfo info;
    info.id = 7;
    info.name = name;
    if (!title.empty()) info.data["title"] = title;
    if (!name.empty()) info.data["name"] = name;
    return info;
}

release::ItemInfo item(long long id, const std::string& name) {
    release::ItemInfo info;
    info.id = id;
    info.name = name;
    return info;
}

// Entries without a widget, such as a stretch, are skipped, so the size of the result counts tiles
// and labels alone, from left to right.
std::vector<QWidget*> row_widgets(QHBoxLayout* row) {
    std::vector<QWidget*> found;
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* widget = row->itemAt(i)->widget()) found.push_back(widget);
    return found;
}

// sendEvent delivers at once, so the widget's reaction has already run when this returns. Only
// work that the panel puts on a timer is still to come.
void send_enter(QWidget* widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(widget, &enter);
}

void send_leave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

class HeroHover : public ::testing::Test {
protected:
    // The application has to exist before the first widget is built. The panel is made once per
    // test, and tests then edit data_ and show it again to get a new fill.
    void SetUp() override {
        gui_app();
        data_.champion = champion_info("放逐之刃", "锐雯");
        panel_ = std::make_unique<HeroHoverPanel>(data_.source());
    }
    // The panel goes before the records that its callbacks point into.
    void TearDown() override { panel_.reset(); }

    // Far enough from the top left corner that the panel can open exactly where it is asked to.
    QPoint somewhere() const { return available_area().topLeft() + QPoint(50, 50); }

    MadeUpHover data_;
    std::unique_ptr<HeroHoverPanel> panel_;
};

// (The offscreen platform activates every window it shows, so only the flags can be checked.)
TEST_F(HeroHover, IsATopmostWindowThatTakesThePointerButNotTheFocus) {
    const Qt::WindowFlags flags = panel_->windowFlags();
    // Qt::Tool is made of several bits and testFlag wants all of them, so a plain window would not
    // pass.
    for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    // Either setting would let the pointer through to what lies below, and the panel needs its
    // enter event to cancel a pending hide.
    EXPECT_FALSE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(panel_->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel_->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel_->parentWidget(), nullptr);
    EXPECT_EQ(panel_->objectName(), "shell");
    EXPECT_EQ(HeroHoverPanel::PANEL_WIDTH, 160);

    // The constant alone proves nothing about the laid-out window, so the width is measured after
    // a real show.
    panel_->show_for(7, somewhere());
    EXPECT_EQ(panel_->width(), 160);
}

TEST_F(HeroHover, HeaderNamesTheChampionWithRateAndRankWhenRanked) {
    release::ChampionCandidate ranked;
    ranked.posterior_win_rate = 0.5234;
    ranked.rank = 3;
    release::ChampionCandidate unranked;
    unranked.posterior_win_rate = std::nullopt;
    struct Case {
        std::optional<release::ChampionCandidate> row;
        std::optional<release::ChampionInfo> champion;
        QString header;
    };
    // The name falls back from title to name to the bare id. Rate and rank depend on the row
    // alone: 0.5234 with rank 3 reads 52.3% #3, a row without a rate gives dashes, and no row
    // leaves both out. The last case has a row but no champion, so the id carries the figures.
    const std::vector<Case> cases{
        {ranked, champion_info("放逐之刃", "锐雯"), "放逐之刃 胜率52.3% #3"},
        {unranked, champion_info("", "锐雯"), "锐雯 胜率— #—"},
        {std::nullopt, champion_info("放逐之刃", "锐雯"), "放逐之刃"},
        {std::nullopt, champion_info("", ""), "7"},
        {ranked, std::nullopt, "7 胜率52.3% #3"},
    };
    for (const auto& c : cases) {
        data_.row = c.row;
        data_.champion = c.champion;
        panel_->show_for(7, somewhere());
        EXPECT_EQ(panel_->header()->text(), c.header);
        EXPECT_EQ(panel_->header()->objectName(), "section");
    }

    // A header wider than the panel wraps onto a second line, and the panel grows to hold it.
    data_.row = ranked;
    // A title of one character keeps the header on one line and gives the heights to compare with.
    // The row stays ranked throughout, so only the title changes the width.
    data_.champion = champion_info("锐", "");
    panel_->show_for(7, somewhere());
    // Read straight after show_for, without waiting for the geometry timer: the height of a fresh
    // fill must be right at once.
    const int one_line = panel_->header()->height();
    const int short_panel = panel_->height();
    data_.champion = champion_info("寒霜的游侠寒霜的游侠", "");
    panel_->show_for(7, somewhere());
    EXPECT_GT(panel_->header()->height(), one_line);
    // The panel grows by exactly what the header gains, so the other parts are neither squeezed
    // nor stretched.
    EXPECT_EQ(panel_->height() - short_panel, panel_->header()->height() - one_line);
    // Going back to the short title shows whether a height from the earlier fill is kept.
    data_.champion = champion_info("锐", "");
    panel_->show_for(7, somewhere());
    EXPECT_EQ(panel_->header()->height(), one_line);
    EXPECT_EQ(panel_->height(), short_panel);
}

TEST_F(HeroHover, RowsShowTheTilesOrSayThereIsNoData) {
    // Each row holds one label: its text, and the label to check further.
    const auto each_row_says = [this](const QString& text, const auto& check) {
        for (QHBoxLayout* row : {panel_->augment_row(), panel_->item_row()}) {
            const auto widgets = row_widgets(row);
            // Exactly one widget also means that the label of the previous fill has left the
            // layout. A failed ASSERT here leaves only the lambda, not the whole test.
            ASSERT_EQ(widgets.size(), 1u);
            auto* label = qobject_cast<QLabel*>(widgets[0]);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), text);
            check(*label);
        }
    };
    panel_->show_for(7, somewhere());
    each_row_says("暂无数据", [](const QLabel& label) { EXPECT_TRUE(label.property("muted").toBool()); });

    // A failed download says so in the row itself, with the reason as the tooltip.
    data_.recommendations.problem = "PublishedDataError";
    panel_->show_for(7, somewhere());
    each_row_says("推荐数据下载失败",
                  [](const QLabel& label) { EXPECT_EQ(label.toolTip(), "推荐数据下载失败：PublishedDataError"); });
    data_.recommendations.problem.clear();

    // The second augment and the second item have no name, which leads to the "?" fallback checked
    // below.
    data_.recommendations.augments = {augment_candidate(11, "升级索命", "kGold", "造成伤害。", 0.61),
                                      augment_candidate(12, "", "", "", 0.5)};
    data_.recommendations.items = {item(3031, "无尽之刃"), item(3072, "")};
    // Each tile asks for its own picture: the augment's large icon with its small one to fall
    // back to, the item's icon.
    auto info = std::make_shared<release::AugmentInfo>(*data_.recommendations.augments[0].augment);
    info->image_url = "https://example.invalid/augments/large/11.png";
    info->fallback_image_url = "https://example.invalid/augments/small/11.png";
    // The candidate holds its augment through a pointer, so the record is copied, given its
    // picture addresses and put in place of the old one.
    data_.recommendations.augments[0].augment = info;
    data_.recommendations.items[0].image_url = "https://example.invalid/items/3031.png";
    panel_->show_for(7, somewhere());
    // Deferred deletes wait for an event loop, which this test does not run by itself, so they are
    // carried out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old labels go
    const auto augments = row_widgets(panel_->augment_row());
    ASSERT_EQ(augments.size(), 2u);
    const auto* first = qobject_cast<app::ImageTile*>(augments[0]);
    const auto* second = qobject_cast<app::ImageTile*>(augments[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), QSize(44, 44));
    EXPECT_EQ(first->cursor().shape(), Qt::ArrowCursor);
    // The fallback is the first character of the name, here 升 from 升级索命.
    EXPECT_EQ(first->fallback(), "升");
    EXPECT_EQ(first->image_url(), "https://example.invalid/augments/large/11.png");
    EXPECT_EQ(first->fallback_image_url(), "https://example.invalid/augments/small/11.png");
    EXPECT_TRUE(second->image_url().isEmpty());
    EXPECT_EQ(first->caption(), "61.0%");
    // The expected text comes from the helper itself, so this checks that the tile carries it, not
    // how it is worded.
    EXPECT_EQ(first->toolTip(), app::hover_augment_tooltip(data_.recommendations.augments[0]));
    EXPECT_EQ(second->fallback(), "?");
    // The tiles take positions 0 and 1, so the stretch must come right after them.
    EXPECT_EQ(panel_->augment_row()->itemAt(2)->spacerItem() != nullptr, true);  // the stretch
    EXPECT_EQ(panel_->augment_row()->spacing(), 4);

    const auto items = row_widgets(panel_->item_row());
    ASSERT_EQ(items.size(), 2u);
    // The suggested order counts from 1: the item at index 0 gets 1, the next one 2.
    EXPECT_EQ(items[0]->toolTip(), app::tooltip_markup("无尽之刃", {"建议顺序 1"}));
    EXPECT_EQ(items[1]->toolTip(), app::tooltip_markup("?", {"建议顺序 2"}));
    EXPECT_EQ(qobject_cast<app::ImageTile*>(items[1])->fallback(), "?");
    EXPECT_EQ(qobject_cast<app::ImageTile*>(items[0])->image_url(), "https://example.invalid/items/3031.png");
    EXPECT_EQ(items[0]->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(HeroHover, DetailTextNamesTheAugmentItsRarityAndItsEffect) {
    const QString missing = "当前目录没有效果全文；具体机制以游戏内说明为准。";
    struct Case {
        release::AugmentCandidate candidate;
        QString text;
    };
    // The description is trimmed, and an empty one is replaced by the notice above. A rarity
    // without a label, such as kBronze, drops the brackets along with it, and an empty name gives
    // way to the id, as in 【6】.
    const std::vector<Case> cases{
        {augment_candidate(1, "升级索命", "kGold", "  造成额外伤害。\n"), "【升级索命】（黄金） 造成额外伤害。"},
        {augment_candidate(2, "珠光护手", "kPrismatic", ""), "【珠光护手】（棱彩） " + missing},
        {augment_candidate(3, "旋转至胜", "kSilver", "x"), "【旋转至胜】（白银） x"},
        {augment_candidate(4, "无名", "kBronze", "x"), "【无名】 x"},
        {augment_candidate(5, "无名", "", ""), "【无名】 " + missing},
        {augment_candidate(6, "", "", ""), "【6】 " + missing},
    };
    for (const auto& c : cases) EXPECT_EQ(HeroHoverPanel::augment_detail_text(c.candidate), c.text);
}

TEST_F(HeroHover, HoveringAnAugmentTileShowsItsDetailAndRefitsTheHeight) {
    // The long text joins two runs of 40 letters that offer no break inside them with Chinese text
    // that can wrap between characters.
    data_.recommendations.augments = {augment_candidate(1, "短", "kGold", "一句。"),
                                      augment_candidate(2, "长", "kGold",
                                                        std::string(40, 'w') + " " + std::string(40, 'w') +
                                                            " 很长的说明很长的说明很长的说明很长的说明")};
    panel_->show_for(7, somewhere());
    EXPECT_TRUE(panel_->detail()->isHidden());
    // The height is refitted on a timer, so it may be read only once that timer is idle. The same
    // wait follows each hover below.
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->geometry_timer().isActive(), 5000);
    const int plain = panel_->height();
    const auto tiles = row_widgets(panel_->augment_row());

    // The text and visibility of the detail change within the event itself; only the height comes
    // later.
    send_enter(tiles[0]);
    EXPECT_EQ(panel_->detail()->text(), "【短】（黄金） 一句。");
    EXPECT_FALSE(panel_->detail()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->geometry_timer().isActive(), 5000);
    const int with_short = panel_->height();
    EXPECT_GT(with_short, plain);

    send_enter(tiles[1]);
    EXPECT_TRUE(panel_->detail()->text().startsWith("【长】"));
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->geometry_timer().isActive(), 5000);
    EXPECT_GT(panel_->height(), with_short);
    // 140 is the width left for the detail inside the panel, 20 less than PANEL_WIDTH.
    EXPECT_EQ(panel_->detail()->height(), panel_->detail()->heightForWidth(140));
    EXPECT_GE(panel_->height(), panel_->layout()->sizeHint().height());  // nothing cut off

    send_enter(tiles[0]);  // back to the short text: the panel shrinks again
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->geometry_timer().isActive(), 5000);
    EXPECT_EQ(panel_->height(), with_short);
    // The long text is shown again so that the next fill starts from the tallest state and has to
    // shrink all the way back.
    send_enter(tiles[1]);
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->geometry_timer().isActive(), 5000);

    send_leave(tiles[1]);  // the detail stays until the next fill
    EXPECT_FALSE(panel_->detail()->isHidden());
    panel_->show_for(7, somewhere());
    EXPECT_TRUE(panel_->detail()->isHidden());
    EXPECT_TRUE(panel_->detail()->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(panel_->height(), plain, 5000);
}

TEST_F(HeroHover, ThePointerCanMoveFromThePortraitIntoThePanel) {
    // The panel gets a bare pointer, so the portrait must live until the end of the test.
    auto portrait = anchor_at(somewhere(), 56);
    panel_->schedule_show(7, portrait.get());
    EXPECT_TRUE(panel_->show_timer().isActive());
    EXPECT_EQ(panel_->show_timer().interval(), 180);
    EXPECT_FALSE(panel_->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(panel_->isVisible(), 5000);
    // The panel opens 64 pixels below the portrait's top left corner: 56 for the portrait and a
    // gap of 8.
    EXPECT_EQ(panel_->pos(), portrait->mapToGlobal(QPoint(0, 0)) + QPoint(0, 56 + 8));

    panel_->schedule_hide();  // the pointer leaves the portrait ...
    EXPECT_TRUE(panel_->hide_timer().isActive());
    EXPECT_EQ(panel_->hide_timer().interval(), 260);
    send_enter(panel_.get());  // ... and enters the panel in time
    EXPECT_FALSE(panel_->hide_timer().isActive());
    // 600 ms is more than twice the 260 ms delay, so a hide that was still pending would have
    // happened by now.
    QTest::qWait(600);
    EXPECT_TRUE(panel_->isVisible());

    send_leave(panel_.get());
    EXPECT_TRUE(panel_->hide_timer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->isVisible(), 5000);

    panel_->schedule_show(7, portrait.get());  // hovering again, then away before it shows
    panel_->schedule_hide();
    EXPECT_FALSE(panel_->show_timer().isActive());
    // Longer than both delays together, 180 + 260 = 440 ms, so neither a late show nor a late hide
    // can go unnoticed.
    QTest::qWait(500);
    EXPECT_FALSE(panel_->isVisible());
}

TEST_F(HeroHover, SitsAboveAPortraitNearTheBottomOfTheScreen) {
    const QRect area = available_area();
    // About 14 pixels remain under the portrait, and the gap takes 8 of them, so the panel has no
    // room below. To the right there are 30 pixels for a panel 160 wide.
    auto low = anchor_at(area.bottomRight() + QPoint(-30, -70), 56);  // also near the right edge
    const QPoint corner = low->mapToGlobal(QPoint(0, 0));
    // show_for receives only the usual point under the portrait, yet the panel has to end up above
    // it.
    panel_->show_for(7, corner + QPoint(0, 56 + 8));
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->geometry_timer().isActive(), 5000);
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge, which
    // lies 8 pixels above the portrait.
    EXPECT_EQ(panel_->frameGeometry().bottom() + 1, corner.y() - 8);
    EXPECT_EQ(panel_->frameGeometry().right(), area.right() - 1);  // one pixel short of the edge
}

TEST_F(HeroHover, HideNowStopsEveryTimer) {
    auto portrait = anchor_at(somewhere(), 56);
    panel_->show_for(7, somewhere());
    // Asking for another show while the panel is already up leaves the show timer pending when
    // hide_now comes.
    panel_->schedule_show(7, portrait.get());
    panel_->hide_now();
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_FALSE(panel_->show_timer().isActive());
    EXPECT_FALSE(panel_->geometry_timer().isActive());
    // Well past the 180 ms show delay, so a timer that survived would have brought the panel back.
    QTest::qWait(400);
    EXPECT_FALSE(panel_->isVisible());
}

// The window's own data: the sample release's best champion.
class HeroHoverOfTheWindow : public WindowTest {};

TEST_F(HeroHoverOfTheWindow, ShowsTheWindowsRankingsForAChampion) {
    auto& window = make_window();
    const auto& best = bootstrap().champions.front();
    window.hero_hover()->show_for(best.champion_id, QPoint(100, 100));
    // The champion's file is fetched off this thread; the panel says so, then asks again.
    const auto texts = [&] {
        QStringList found;
        // This searches the whole panel, so it also finds labels that have left their row but are
        // not yet deleted.
        for (auto* label : window.hero_hover()->findChildren<QLabel*>()) found << label->text();
        return found;
    };
    // Checked before the event loop turns again, while the loading text of the first fill is still
    // in place.
    EXPECT_TRUE(texts().contains("加载中…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !texts().contains("加载中…"); }, 20000));
    const QString name = app::champion_name(best.champion_id, &best.champion);
    EXPECT_EQ(window.hero_hover()->header()->text(),
              QStringLiteral("%1 胜率%2 #%3").arg(name, app::win_rate(best.posterior_win_rate)).arg(best.rank));
    const auto hover = window.controller().hover_recommendations(best.champion_id);
    const auto augments = row_widgets(window.hero_hover()->augment_row());
    // Both lists are indexed together below, so their sizes must agree first.
    ASSERT_EQ(augments.size(), hover.augments.size());
    for (std::size_t i = 0; i < augments.size(); ++i)
        EXPECT_EQ(augments[i]->property("hoverDetail").toString(),
                  HeroHoverPanel::augment_detail_text(hover.augments[i]));
    // An empty item list still leaves one widget in the row, the label that stands in for the
    // tiles, hence at least 1.
    EXPECT_EQ(row_widgets(window.hero_hover()->item_row()).size(), std::max<std::size_t>(hover.items.size(), 1));
}

}  // namespace
}  // namespace lanzhou::testing
