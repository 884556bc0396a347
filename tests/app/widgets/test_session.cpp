// The game session: how snapshots move it between no session, selection and game, and how
// offers, choices, clicks and roll backs change the chosen augments.
#include "app/widgets/window_fixture.h"

#include "augment_recognition/recognizer.h"

#include <QLabel>
#include <QSignalSpy>

namespace lanzhou::testing {
namespace {

enum class State { None, Selection, Game };

const char* name(State state) {
    switch (state) {
    case State::None: return "none";
    case State::Selection: return "selection";
    case State::Game: return "game";
    }
    return "?";
}

State state_of(const app::Session& session) {
    if (!session.session_active) return State::None;
    return session.hero_confirmed ? State::Game : State::Selection;
}

class Session : public WindowTest {
protected:
    // Brings a fresh window into `state`; the hero (when there is one) is champion(0).
    app::MainWindow& window_in(State state) {
        auto& window = make_window();
        if (state == State::Selection) window._on_runtime(snapshot("ChampSelect"));
        if (state == State::Game) {
            window._on_runtime(snapshot("ChampSelect", champion()));
            window._on_runtime(snapshot("InProgress", champion()));
        }
        EXPECT_EQ(state_of(window.session), state);
        return window;
    }
};

TEST_F(Session, EverySnapshotRowMovesTheSessionAsTheTableSays) {
    using S = State;
    struct Row {
        S from;
        const char* phase;
        bool hero_known;
        S to;
        bool reset;
    };
    std::vector<Row> rows;
    for (bool known : {false, true}) {
        rows.push_back({S::None, "ChampSelect", known, S::Selection, true});
        rows.push_back({S::Selection, "ChampSelect", known, S::Selection, false});
        rows.push_back({S::Game, "ChampSelect", known, S::Selection, false});
        for (const char* phase : {"InProgress", "WaitingForStats", "EndOfGame"}) {
            rows.push_back({S::None, phase, known, known ? S::Game : S::Selection, false});
            rows.push_back({S::Selection, phase, known, known ? S::Game : S::Selection, false});
            rows.push_back({S::Game, phase, known, S::Game, false});
        }
        for (const char* phase : {"GameStart", "Reconnect", "PreEndOfGame"}) {
            rows.push_back({S::None, phase, known, S::Selection, false});
            rows.push_back({S::Selection, phase, known, S::Selection, false});
            rows.push_back({S::Game, phase, known, S::Game, false});
        }
        for (const char* phase : {"None", "Lobby", "Matchmaking", "ReadyCheck"}) {
            rows.push_back({S::None, phase, known, S::None, false});
            rows.push_back({S::Selection, phase, known, S::None, true});
            rows.push_back({S::Game, phase, known, S::None, true});
        }
        for (const char* phase : {"Unavailable", "TerminatedInError"}) {
            rows.push_back({S::None, phase, known, S::None, false});
            rows.push_back({S::Selection, phase, known, S::Selection, false});
            rows.push_back({S::Game, phase, known, S::Game, false});
        }
    }
    const std::map<std::string, QString> pill{
        {"ChampSelect", "英雄选择"}, {"InProgress", "游戏中"},     {"WaitingForStats", "等待结算"},
        {"EndOfGame", "对局结束"},   {"GameStart", "GameStart"},   {"Reconnect", "Reconnect"},
        {"PreEndOfGame", "PreEndOfGame"}, {"None", "客户端空闲"}, {"Lobby", "房间中"},
        {"Matchmaking", "匹配中"},   {"ReadyCheck", "等待接受"},   {"Unavailable", "LCU 未连接"},
        {"TerminatedInError", "TerminatedInError"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(name(row.from)) + " + " + row.phase + (row.hero_known ? " (hero known)" : ""));
        auto& window = window_in(row.from);
        QSignalSpy resets(&window, &app::MainWindow::session_reset);
        const bool connected = std::string(row.phase) != "Unavailable";
        window._on_runtime(snapshot(row.phase, row.hero_known ? std::optional(champion()) : std::nullopt, {}, {},
                                    connected));
        EXPECT_EQ(state_of(window.session), row.to);
        EXPECT_EQ(resets.count() > 0, row.reset);
        EXPECT_EQ(window.phase_pill->text(), pill.at(row.phase));
        EXPECT_EQ(window.phase_pill->property("pillState").toString(), connected ? "good" : "warn");
        if (row.hero_known) {
            EXPECT_EQ(window.session.hero_id, champion());
        }
    }
}

TEST_F(Session, StartedDuringAGameEntersTheGameDirectly) {
    auto& window = make_window();
    QSignalSpy resets(&window, &app::MainWindow::session_reset);
    const long long hero = champion(3);
    window._on_runtime(snapshot("InProgress", hero));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(window.session.hero_id, hero);
    EXPECT_TRUE(window.session.hero_confirmed && window.session.session_active);
    EXPECT_FALSE(window.session.current_ranking.empty());
    EXPECT_EQ(roles().front(), "hero");
    EXPECT_EQ(roles().at(1), "augment");
}

TEST_F(Session, ADodgeResetsAndLosingTheClientInAGameKeepsTheGame) {
    auto& window = make_window();
    window._on_runtime(snapshot("ChampSelect", champion(), {champion(1)}));
    window._on_runtime(snapshot("Lobby"));
    EXPECT_EQ(window.phase_pill->text(), "房间中");
    EXPECT_FALSE(window.session.hero_id);
    EXPECT_TRUE(window.session.bench_ids.empty());

    window._on_runtime(snapshot("ChampSelect", champion()));
    window._on_runtime(snapshot("InProgress", champion()));
    const auto chosen = current_augments(5);
    window._record_selected(chosen[0]);
    window._on_ocr_offer(offer_cards({chosen[1], chosen[2], chosen[3]}));
    ASSERT_TRUE(window.session.offer_visible);
    ASSERT_TRUE(window.offer_overlay->isVisible());

    window._on_runtime(snapshot("Unavailable", std::nullopt, {}, {}, false));
    EXPECT_EQ(window.phase_pill->text(), "LCU 未连接");
    EXPECT_EQ(window.phase_pill->property("pillState").toString(), "warn");
    EXPECT_EQ(window.session.hero_id, champion());
    EXPECT_EQ(window.session.selected_augments, std::vector<long long>{chosen[0]});
    EXPECT_FALSE(window.session.offer_visible);
    EXPECT_EQ(window.session.offer_ids, app::OfferIds{});
    EXPECT_FALSE(window.offer_overlay->isVisible());
}

TEST_F(Session, PickableChampionsAreKeptOnlyUpToTwenty) {
    auto& window = make_window();
    std::vector<long long> ids;
    for (std::size_t i = 0; i < 21; ++i) ids.push_back(champion(i));
    window._on_runtime(snapshot("ChampSelect", std::nullopt, {}, std::vector<long long>(ids.begin(), ids.begin() + 20)));
    EXPECT_EQ(window.session.pickable_ids.size(), 20u);
    window._on_runtime(snapshot("ChampSelect", std::nullopt, {}, ids));
    EXPECT_TRUE(window.session.pickable_ids.empty());
}

TEST_F(Session, OnlyADifferentChampionEmptiesTheChosenAugments) {
    auto& window = make_window();
    window._on_runtime(snapshot("InProgress", champion()));
    const auto chosen = current_augments(2);
    window._record_selected(chosen[0]);
    window._on_runtime(snapshot("InProgress", champion()));
    EXPECT_EQ(window.session.selected_augments.size(), 1u);

    window._on_runtime(snapshot("InProgress", 999999));  // in neither catalogue: ignored
    EXPECT_EQ(window.session.hero_id, champion());
    EXPECT_EQ(window.session.selected_augments.size(), 1u);

    window._on_runtime(snapshot("InProgress", champion(1)));
    EXPECT_EQ(window.session.hero_id, champion(1));
    EXPECT_TRUE(window.session.selected_augments.empty());
}

TEST_F(Session, RollingBackAsksFirstAndKeepsTheEarlierRounds) {
    auto& window = make_window();
    window._on_runtime(snapshot("InProgress", champion()));
    const auto chosen = current_augments(4);
    for (long long id : chosen) window._record_selected(id);
    ASSERT_EQ(window.session.selected_augments, chosen);

    log_.answers = {false};
    window._confirm_truncate(1);
    ASSERT_EQ(log_.questions.size(), 1u);
    EXPECT_EQ(log_.questions[0].first, "回退确认");
    EXPECT_EQ(log_.questions[0].second, "确定回退到第 2 轮之前吗？\n将清除之后的 3 条海克斯记录，需要重新确认。");
    EXPECT_EQ(window.session.selected_augments, chosen);

    log_.answers = {true};
    window._confirm_truncate(1);
    EXPECT_EQ(window.session.selected_augments, std::vector<long long>{chosen[0]});
    EXPECT_FALSE(window.session.current_ranking.empty());

    // The click reaches the same question through the tile of round 1.
    log_.answers = {true};
    tiles().at(1)->click();
    EXPECT_EQ(log_.questions.back().second, "确定回退到第 1 轮之前吗？\n将清除之后的 1 条海克斯记录，需要重新确认。");
    EXPECT_TRUE(window.session.selected_augments.empty());
}

TEST_F(Session, AChoiceIsRecordedOnceForTheVeryOfferOnScreen) {
    auto& window = make_window();
    window._on_runtime(snapshot("InProgress", champion()));
    const auto ids = current_augments(4);
    window._record_selected(ids[0]);
    window._record_selected(ids[0]);  // already chosen
    EXPECT_EQ(window.session.selected_augments.size(), 1u);

    window._on_ocr_offer(offer_cards({ids[1], ids[2]}));  // two cards: ignored
    EXPECT_FALSE(window.session.offer_visible);
    window._on_ocr_offer(offer_cards({ids[1], ids[2], ids[3]}));
    EXPECT_TRUE(window.session.offer_visible);
    window._on_ocr_choice(1, {ids[1], ids[3], ids[2]});  // another offer
    EXPECT_EQ(window.session.selected_augments.size(), 1u);

    window._confirm_offer_slot(2);  // a click on the right card
    EXPECT_EQ(window.session.selected_augments, (std::vector<long long>{ids[0], ids[3]}));
    EXPECT_FALSE(window.session.offer_visible);
    window._on_ocr_choice(2, {ids[1], ids[2], ids[3]});  // the automatic choice comes late
    EXPECT_EQ(window.session.selected_augments.size(), 2u);
}

TEST_F(Session, AnAutomaticChoiceRecordsTheCardAndSaysWhich) {
    auto& window = make_window();
    window._on_runtime(snapshot("InProgress", champion()));
    const auto ids = current_augments(3);
    window._on_ocr_offer(offer_cards(ids));
    window._on_ocr_choice(1, ids);
    EXPECT_EQ(window.session.selected_augments, std::vector<long long>{ids[1]});
    EXPECT_EQ(window.ocr_pill->text(), "OCR 已自动确认");
    EXPECT_EQ(window.ocr_pill->property("pillState").toString(), "good");
    const std::string name = core_->augments().find(ids[1])->name;
    EXPECT_EQ(window.ocr_pill->toolTip().toStdString(),
              "依据点击位置判断你选择了中侧的「" + name + "」。如判断有误，点击已选图标可回退该轮。");
}

TEST_F(Session, ManualEntryWaitsForTheHeroThenPicksFromTheCurrentPatch) {
    auto& window = make_window();
    window._pick_selected_augment();
    ASSERT_EQ(log_.informations.size(), 1u);
    EXPECT_EQ(log_.informations[0], (std::pair<QString, QString>{"等待英雄", "等待 LCU 识别当前英雄后才能记录海克斯。"}));
    EXPECT_TRUE(log_.picks.empty());

    window._on_runtime(snapshot("InProgress", champion()));
    const long long picked = current_augments(1)[0];
    log_.pick_answer = picked;
    tiles().at(1)->click();  // the "+" of round 1
    ASSERT_EQ(log_.picks.size(), 1u);
    const auto& entries = log_.picks[0];
    EXPECT_EQ(entries.size(), core_->current_patch_augments().size());
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.toStdString() < b.second.toStdString();
    }));
    EXPECT_EQ(window.session.selected_augments, std::vector<long long>{picked});
}

TEST_F(Session, AfterSixRoundsNothingIsRankedAndOffersAreIgnored) {
    auto& window = make_window();
    window._on_runtime(snapshot("InProgress", champion()));
    const auto ids = current_augments(9);
    for (std::size_t i = 0; i < 7; ++i) window._record_selected(ids[i]);
    EXPECT_EQ(window.session.selected_augments.size(), 6u);
    EXPECT_TRUE(window.session.current_ranking.empty());
    window._on_ocr_offer(offer_cards({ids[6], ids[7], ids[8]}));
    EXPECT_FALSE(window.session.offer_visible);
    for (auto* tile : tiles()) EXPECT_NE(tile->fallback(), "+");
}

TEST_F(Session, AReleaseWithoutTheChampionsDataKeepsTheWindowRunning) {
    const long long hero = champion();
    service_->set_file(champion_file(hero), "not gzip at all");
    auto& window = make_window();
    window._on_runtime(snapshot("InProgress", hero));
    EXPECT_EQ(window.session.hero_id, hero);
    EXPECT_TRUE(window.session.current_ranking.empty());
    EXPECT_TRUE(window.ocr_pill->toolTip().contains("推荐暂不可用："));

    const auto item_tiles = tiles();
    for (std::size_t i = item_tiles.size() - 3; i < item_tiles.size(); ++i) {
        EXPECT_FALSE(item_tiles[i]->isEnabled());
        EXPECT_TRUE(item_tiles[i]->toolTip().contains("推荐暂不可用：")) << item_tiles[i]->toolTip().toStdString();
    }
    const auto ids = current_augments(3);
    window._on_ocr_offer(offer_cards(ids));  // the offer still shows, without ranks
    EXPECT_TRUE(window.session.offer_visible);
    window._confirm_offer_slot(0);
    EXPECT_EQ(window.session.selected_augments, std::vector<long long>{ids[0]});

    service_->set_files(*files_);  // the data comes back: the next refresh ranks again
    window._truncate_augments(0);
    EXPECT_FALSE(window.session.current_ranking.empty());
    EXPECT_FALSE(window.ocr_pill->toolTip().contains("推荐暂不可用："));
}

}  // namespace
}  // namespace lanzhou::testing
