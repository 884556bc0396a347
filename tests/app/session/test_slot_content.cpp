// What the slot row shows, computed without a window: tooltip markup, augment tooltips, the
// tags over the game's cards, the recommended items, the candidate champions, the phase pill.
#include "app/session/session_controller.h"
#include "app/session/slot_content.h"
#include "core/game_phase.h"

#include <gtest/gtest.h>

#include <QRect>

namespace lanzhou::app {
namespace {

using release::AugmentCandidate;
using release::AugmentInfo;
using release::Json;

// Rarity and description go only into the JSON record, while id and name are set both there and as
// fields.
std::shared_ptr<const AugmentInfo> augment(long long id, const std::string& name, const char* rarity,
                                           const std::string& description = "") {
    AugmentInfo info;
    info.id = id;
    info.name = name;
    info.data = Json{{"id", id}, {"name", name}, {"rarity", rarity}, {"description", description}};
    return std::make_shared<const AugmentInfo>(info);
}

// An empty rate stands for a card without a win rate. Games and confidence default so that rows
// which do not test the sample line can leave them out.
AugmentCandidate candidate(long long id, const char* status, std::optional<double> rate, long long rank,
                           long long games = 0, const char* confidence = "medium") {
    AugmentCandidate c;
    c.augment_id = id;
    c.status = status;
    c.posterior_win_rate = rate;
    c.rank = rank;
    c.games = games;
    c.confidence = confidence;
    return c;
}

// The basis is stored in the ranking, yet the functions under test also take it as an argument, so
// the table tests pass the same string to both.
CurrentRanking ranking_of(std::vector<AugmentCandidate> candidates, const std::string& basis = "champion_local") {
    auto ranking = std::make_shared<release::AugmentRanking>();
    ranking->ranking_basis = basis;
    ranking->candidates = std::move(candidates);
    return CurrentRanking(ranking);
}

// The five markup characters are escaped in title, lines and note alike. The empty second line
// yields no div, and the note's newline becomes a real break tag while its own angle brackets stay
// escaped. With neither lines nor note, just the title remains inside the outer div.
TEST(TooltipMarkup, EscapesEveryTextAndKeepsTheNotesLineBreaks) {
    EXPECT_EQ(tooltip_markup("A<B & \"C\" 'D'", {"x > y", "", "第 1 轮"}, "line one\nline <two>"),
              "<div style='min-width:170px;max-width:320px;padding:3px'><b style='font-size:14px'>"
              "A&lt;B &amp; &quot;C&quot; &#x27;D&#x27;</b><div>x &gt; y</div><div>第 1 轮</div>"
              "<div style='color:#8795aa;margin-top:5px'>line one<br/>line &lt;two&gt;</div></div>");
    EXPECT_EQ(tooltip_markup("T", {}),
              "<div style='min-width:170px;max-width:320px;padding:3px'><b style='font-size:14px'>T</b></div>");
}

TEST(AugmentTooltip, LinesFollowTheCardsPlaceStatusAndBasis) {
    // The blanks and the newline around the description must be gone from the tooltip, while the
    // markup characters in the name must come out escaped.
    auto info = augment(7, "火<焰>&", "kGold", "  造成伤害。 \n");
    const QString head =
        "<div style='min-width:170px;max-width:320px;padding:3px'><b style='font-size:14px'>"
        "火&lt;焰&gt;&amp;</b>";
    const QString offered_note =
        "<div style='color:#8795aa;margin-top:5px'>造成伤害。<br/>"
        "点击图标确认这是你在游戏中实际选择的一张。</div></div>";
    // In place, the first member is the round of a chosen augment and the second the position of
    // an offered card: 0 is left, 1 middle, 2 right. These rows leave the round empty.
    struct Case {
        const char* label;
        std::vector<AugmentCandidate> ranking;
        std::string basis;
        AugmentPlace place;
        QString body;
    };
    // Rates are shown with one decimal, so 0.5234 gives 52.3%, and 12345 games gets a thousands
    // separator. An empty confidence becomes a dash. A card absent from the ranking keeps its
    // position line with a dash for the rank, and has no rate or sample line.
    const std::vector<Case> cases{
        {"ranked offer",
         {candidate(7, "ranked", 0.5234, 2, 12345, "high")},
         "champion_local",
         {{}, 1},
         "<div>黄金</div><div>中侧候选 · 当前推荐 #2</div><div>稳定胜率 52.3%</div><div>样本 12,345 场 · high "
         "置信</div>"},
        {"not observed, global reference",
         {candidate(7, "not_observed_for_champion", 0.51, 5)},
         "champion_local",
         {{}, 0},
         "<div>黄金</div><div>左侧候选 · 当前推荐 #5</div><div>该英雄无实战记录 · 不推荐</div><div>全局参考胜率 "
         "51.0%</div>"},
        {"low data basis",
         {candidate(7, "ranked", 0.518, 2, 90, "")},
         "global_fallback_low_data",
         {{}, 2},
         "<div>黄金</div><div>右侧候选 · 当前推荐 #2</div><div>稳定胜率 51.8%</div>"
         "<div>该英雄数据积累中 · 按全局表现推荐</div><div>样本 90 场 · — 置信</div>"},
        {"not in the ranking", {}, "champion_local", {{}, 0}, "<div>黄金</div><div>左侧候选 · 当前推荐 #—</div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(augment_tooltip(7, info.get(), ranking_of(c.ranking, c.basis), c.basis, c.place),
                  head + c.body + offered_note);
    }

    // Covers the fallbacks: an unknown rarity and an empty description each get a fixed text. With
    // a round instead of a card position, the tooltip names round 3, shows no rank, and its
    // closing hint speaks of going back rather than of confirming a pick.
    auto plain = augment(8, "无名", "kWeird");
    EXPECT_EQ(
        augment_tooltip(8, plain.get(), ranking_of({}), "champion_local", AugmentPlace{3, {}}),
        "<div style='min-width:170px;max-width:320px;padding:3px'><b style='font-size:14px'>无名</b>"
        "<div>未知品质</div><div>第 3 轮已选</div><div style='color:#8795aa;margin-top:5px'>"
        "当前目录没有效果全文；具体机制以游戏内说明为准。<br/>点击图标会先询问，确认后回退到这一轮之前。</div></div>");
    // Without a catalogue record the id is the title.
    EXPECT_TRUE(augment_tooltip(99, nullptr, ranking_of({}), "champion_local", AugmentPlace{1, {}})
                    .contains("<b style='font-size:14px'>99</b>"));
}

TEST(OfferOverlayTags, RankedNotObservedAndLowDataCards) {
    const OfferIds offer{1, 2, 3};
    struct Case {
        const char* label;
        std::vector<AugmentCandidate> ranking;
        std::string basis;
        OfferSlotTags tags;
    };
    // The flag in each tag marks the best card. In the first row no card is ranked, so ranks 9, 4
    // and 12 are compared and card 2 wins with 4. In the second, card 1 holds rank 1 but was not
    // observed, and the ranked card at #3 is not marked either, so no card is best. In the third,
    // rank 2 wins over 6 and 4, and the card without a rate still shows its rank.
    const std::vector<Case> cases{
        {"all not observed: global reference, smallest rank best",
         {candidate(1, "not_observed_for_champion", 0.52, 9), candidate(2, "not_observed_for_champion", 0.55, 4),
          candidate(3, "not_observed_for_champion", std::nullopt, 12)},
         "champion_local",
         {OfferSlotTag{"全局参考 52.0%", false}, OfferSlotTag{"全局参考 55.0%", true},
          OfferSlotTag{"全局参考 暂无数据", false}}},
        {"one ranked card: the others are not recommended",
         {candidate(1, "not_observed_for_champion", 0.6, 1), candidate(2, "ranked", 0.53, 3),
          candidate(3, "not_observed_for_champion", 0.5, 7)},
         "champion_local",
         {OfferSlotTag{"该英雄未用过 · 不推荐", false}, OfferSlotTag{"#3 · 53.0%", false},
          OfferSlotTag{"该英雄未用过 · 不推荐", false}}},
        {"low data basis",
         {candidate(1, "ranked", 0.518, 2), candidate(2, "insufficient_data", std::nullopt, 6),
          candidate(3, "ranked", 0.5, 4)},
         "global_fallback_low_data",
         {OfferSlotTag{"#2 · 51.8% · 全局", true}, OfferSlotTag{"#6 · 暂无数据 · 全局", false},
          OfferSlotTag{"#4 · 50.0% · 全局", false}}},
        {"cards missing from the ranking",
         {candidate(2, "ranked", 0.5, 1)},
         "champion_local",
         {OfferSlotTag{"暂无数据", false}, OfferSlotTag{"#1 · 50.0%", true}, OfferSlotTag{"暂无数据", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(offer_overlay_tags(offer, ranking_of(c.ranking, c.basis), c.basis), c.tags);
    }
    // Empty offer slots must give default tags in their own positions, so the one known card stays
    // in the middle.
    const OfferIds partial{std::nullopt, 2, std::nullopt};
    EXPECT_EQ(offer_overlay_tags(partial, ranking_of({candidate(2, "ranked", 0.5, 1)}), "champion_local"),
              (OfferSlotTags{OfferSlotTag{}, OfferSlotTag{"#1 · 50.0%", true}, OfferSlotTag{}}));
}

TEST(RecommendedItems, LinkedSetsOnlyWithChosenAugmentsAndBuildOrderFirst) {
    auto item = [](long long id) {
        release::ItemInfo info;
        info.id = id;
        info.name = "item" + std::to_string(id);
        return info;
    };
    release::ItemSetRecommendation recommendation;
    release::ItemSetCandidate base;
    base.items = {item(1), item(2), item(3)};
    base.evidence_games = 42;
    release::ItemSetCandidate linked;
    linked.items = {item(4), item(5), item(6)};
    // The build order 6, 4, 5 differs from the item list 4, 5, 6, so the result shows which of the
    // two was used. The base set has no build order and falls back to its item list.
    for (long long id : {6, 4, 5}) {
        release::BuildOrderEntry entry;
        entry.item = item(id);
        linked.build_order.push_back(entry);
    }
    recommendation.base_sets = {base};
    recommendation.augment_linked_sets = {linked};

    auto ids = [](const RecommendedItems& r) {
        std::vector<long long> out;
        for (const auto& i : r.items) out.push_back(i.id);
        return out;
    };
    auto without = recommended_items(recommendation, false);
    EXPECT_FALSE(without.linked);
    EXPECT_EQ(ids(without), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(without.set->evidence_games, 42);
    auto with = recommended_items(recommendation, true);
    EXPECT_TRUE(with.linked);
    EXPECT_EQ(ids(with), (std::vector<long long>{6, 4, 5}));
    // Asking for linked sets when there are none must not report a linked result.
    recommendation.augment_linked_sets.clear();
    EXPECT_FALSE(recommended_items(recommendation, true).linked);
    // With both lists empty the set pointer is null, so a caller has to check it before reading
    // the evidence.
    recommendation.base_sets.clear();
    EXPECT_EQ(recommended_items(recommendation, false).set, nullptr);
}

TEST(SelectionCandidates, PickableThenBenchByWinRateOrTheLeaderboardOutsideSelection) {
    release::Catalogue<release::ChampionInfo> catalogue;
    std::vector<release::ChampionCandidate> ranked;
    for (long long id = 1; id <= 12; ++id) {
        release::ChampionInfo info;
        info.id = id;
        info.name = "c" + std::to_string(id);
        catalogue.put(info);
        if (id == 12) continue;  // known to the catalogue, no row in the release
        // Champion 6 repeats the expression that gives champion 5 its rate, so the two doubles are
        // exactly equal and the tie does not hang on rounding.
        release::ChampionCandidate row;
        row.champion_id = id;
        // 1 best ... 11 worst; 5 and 6 tie; 7 has no rate
        if (id != 7) row.posterior_win_rate = id == 6 ? 0.6 - 0.01 * 5 : 0.6 - 0.01 * id;
        ranked.push_back(row);
    }
    // The map holds pointers into the ranked vector, so it is filled only once that vector has
    // stopped growing; a later push_back could reallocate and leave them dangling.
    ChampionRows rows;
    for (const auto& row : ranked) rows.emplace(row.champion_id, &row);

    Session session;
    session.phase = core::GamePhase::ChampSelect;
    session.hero_id = 2;
    // The hero 2 and the id 404, unknown to the catalogue, drop out, and 6 appears once although
    // it is also on the bench. Champion 3 leads with 0.57, then 6 comes before 5 at 0.55 because
    // pickable ids go first in a tie. Champions 12 and 7 have no rate and close the list in their
    // pickable order.
    session.pickable_ids = {12, 7, 6, 2, 404};
    session.bench_ids = {5, 6, 3};
    EXPECT_EQ(selection_candidates(session, rows, ranked, catalogue), (std::vector<long long>{3, 6, 5, 12, 7}));

    session.pickable_ids.clear();
    session.bench_ids.clear();
    EXPECT_TRUE(selection_candidates(session, rows, ranked, catalogue).empty());  // empty slots in selection

    session.phase = core::GamePhase::Unavailable;  // the client was lost during champion select
    // An active session counts as selection even in this phase, so the empty slots must not be
    // filled from the leaderboard.
    session.session_active = true;
    EXPECT_TRUE(selection_candidates(session, rows, ranked, catalogue).empty());

    // The hero 2, the rateless 7 and the rowless 12 are left out. The tied 5 and 6 now stand in
    // the release's order, the reverse of the selection result above.
    session.session_active = false;  // outside champion select: the release's best, without the hero
    EXPECT_EQ(selection_candidates(session, rows, ranked, catalogue),
              (std::vector<long long>{1, 3, 4, 5, 6, 8, 9, 10, 11}));
}

// Once the hero is confirmed, a changed candidate list must leave the key alone, while a change in
// a single offer slot must still alter it.
TEST(RenderKey, CandidatesCountOnlyBeforeTheHeroIsConfirmed) {
    Session session;
    EXPECT_NE(render_key(session, {1, 2}), render_key(session, {1, 3}));
    session.hero_confirmed = true;
    EXPECT_EQ(render_key(session, {1, 2}), render_key(session, {1, 3}));
    // The hero is still confirmed here and the candidate list is empty in both calls, so the offer
    // slot alone can make the keys differ.
    auto key = render_key(session, {});
    session.offer_ids[1] = 5;
    EXPECT_NE(render_key(session, {}), key);
}

// Phases without a label of their own are shown by their raw name, whether they are a named
// constant such as Reconnect or built from a string.
TEST(PhasePill, NamedPhasesAndOthersAsTheyAre) {
    EXPECT_EQ(phase_pill_text(core::GamePhase("")), "LCU 未连接");  // no answer
    EXPECT_EQ(phase_pill_text(core::GamePhase::None), "客户端空闲");
    EXPECT_EQ(phase_pill_text(core::GamePhase::EndOfGame), "对局结束");
    EXPECT_EQ(phase_pill_text(core::GamePhase::Reconnect), "Reconnect");
    EXPECT_EQ(phase_pill_text(core::GamePhase("TerminatedInError")), "TerminatedInError");
}

}  // namespace
}  // namespace lanzhou::app
