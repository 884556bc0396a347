// RuntimeStateProvider against doubles of the League client and the game, with the
// clocks injected so that cache lifetimes are checked without waiting.
#include "core/detail.h"
#include "core/game_phase.h"
#include "core/runtime_state.h"
#include "support/league_client_double.h"

#include <gtest/gtest.h>

#include <vector>

using lanzhou::core::Json;
using lanzhou::core::RuntimeSnapshot;
using lanzhou::core::RuntimeStateOptions;
using lanzhou::core::RuntimeStateProvider;
using lanzhou::core::detail::extract_champ_select_state;
using lanzhou::lcu::LcuCredentials;
using lanzhou::release::ChampionInfo;
using lanzhou::testing::LeagueClientDouble;
using lanzhou::testing::LiveClientDataDouble;
using lanzhou::testing::ScriptedResponse;

namespace {

// Checks how champion select sessions are read and how long, and from which sources, a
// RuntimeStateProvider serves its snapshots. The first test feeds session JSON straight to the
// extraction function; the others build a provider from the fixture's options, script answers on
// the doubles and step the fake clock between calls to snapshot(). Each refresh asks for the phase
// first, and the phase decides whether the champion select endpoints or the game's own API are
// asked next. A step of 2 s expires a connected record, while an unavailable one needs 5 s.
const std::string PHASE = "/lol-gameflow/v1/gameflow-phase";
const std::string SESSION = "/lol-champ-select/v1/session";
const std::string CURRENT = "/lol-champ-select/v1/current-champion";
const std::string PICKABLE = "/lol-champ-select/v1/pickable-champion-ids";

// Runs each session text through the extraction alone, with no provider or connection. The
// expected values show the order of preference: the player's own entry in myTeam comes first, then
// the player's last action that names a champion. Champion 0 counts as no champion throughout, and
// entries of the wrong type are passed over without an error.
TEST(ChampSelectState, PlayerChampionPreferenceAndLists) {
    struct Case {
        const char* what;
        const char* session;
        std::optional<long long> champion;
        std::optional<std::string> source;
        std::vector<long long> bench, team;
    };
    // In "last action wins" the actions for cell 2 name 10, 20 and 0 in turn: the 0 is skipped, so
    // 20 stands, and cell 3's champion 5 is ignored. In "no local cell" neither the session nor
    // its entries carry a cell id, and two absent ids must not count as a match, so the player has
    // no champion although 9 is still listed for the team.
    const Case cases[] = {
        {"own cell in myTeam",
         R"({"localPlayerCellId":2,"myTeam":[{"cellId":1,"championId":10},{"cellId":2,"championId":"30"}]})",
         30,
         "myTeam",
         {},
         {10, 30}},
        {"own cell without champion: the action",
         R"({"localPlayerCellId":2,"myTeam":[{"cellId":2,"championId":0}],
           "actions":[[{"actorCellId":2,"championId":103}]]})",
         103,
         "actions",
         {},
         {}},
        {"last action wins",
         R"({"localPlayerCellId":2,"actions":[[{"actorCellId":2,"championId":10},{"actorCellId":3,"championId":5}],
           "x",[1,{"actorCellId":2,"championId":20},{"actorCellId":2,"championId":0}]]})",
         20,
         "actions",
         {},
         {}},
        {"bench without repeats",
         R"({"localPlayerCellId":0,"benchChampions":[{"championId":7},{"championId":7},{"championId":0},3]})",
         std::nullopt,
         std::nullopt,
         {7},
         {}},
        {"no local cell",
         R"({"myTeam":[{"championId":9}],"actions":[[{"championId":4}]]})",
         std::nullopt,
         std::nullopt,
         {},
         {9}},
        {"not a record", R"([1,2])", std::nullopt, std::nullopt, {}, {}},
        {"lists of the wrong type",
         R"({"localPlayerCellId":1,"myTeam":null,"actions":{},"benchChampions":"x"})",
         std::nullopt,
         std::nullopt,
         {},
         {}},
    };
    for (const auto& c : cases) {
        const auto state = extract_champ_select_state(Json::parse(c.session));
        EXPECT_EQ(state.champion_id, c.champion) << c.what;
        EXPECT_EQ(state.champion_source, c.source) << c.what;
        EXPECT_EQ(state.bench_champion_ids, c.bench) << c.what;
        EXPECT_EQ(state.teammate_champion_ids, c.team) << c.what;
    }
}

// Holds the two doubles, the fake clocks and the switches for discovery. A provider is a local of
// the test body and so is destroyed before these members, which its callbacks reach through the
// captured this.
class ProviderTest : public ::testing::Test {
protected:
    RuntimeStateOptions options() {
        RuntimeStateOptions o;
        // The clocks are read through this at each call, so a test can change now or wall after
        // the provider has been built.
        o.monotonic_seconds = [this] { return now; };
        o.wall_clock_ms = [this] { return wall; };
        o.discover = [this] {
            // Counted before the throw, so failed searches for the client show up in discoveries
            // too.
            ++discoveries;
            wall += discovery_ms;
            if (!client_running) throw lanzhou::lcu::LcuUnavailableError(lanzhou::lcu::LCU_NOT_FOUND_MESSAGE);
            return LcuCredentials{league.port(), league.password(), "https"};
        };
        o.live_client_port = game.port();
        return o;
    }
    // The alias is the part that matters in game: "Aatrox" is what follows
    // "game_character_displayname_" in the player list, and it leads to id 266.
    std::vector<std::pair<long long, ChampionInfo>> champions() const {
        ChampionInfo aatrox;
        aatrox.id = 266;
        aatrox.name = "亚托克斯";
        aatrox.data = {{"id", 266}, {"alias", "Aatrox"}, {"name", "亚托克斯"}};
        return {{266, aatrox}};
    }

    LeagueClientDouble league;
    LiveClientDataDouble game;
    // Drives cache lifetimes in seconds; it is separate from wall, which supplies updated_at in
    // milliseconds.
    double now = 100.0;
    long long wall = 1'700'000'000'123;
    int discoveries = 0;
    long long discovery_ms = 0;  // how far the wall clock moves while the client is looked for
    bool client_running = true;
};

TEST_F(ProviderTest, ConnectedSnapshotIsCachedForOneAndAQuarterSeconds) {
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::Lobby));
    RuntimeStateProvider provider(options());
    const RuntimeSnapshot first = provider.snapshot();
    EXPECT_TRUE(first.connected);
    EXPECT_EQ(lanzhou::core::GamePhase(first.phase), lanzhou::core::GamePhase::Lobby);
    EXPECT_EQ(first.updated_at, wall);
    // Compares the whole text, so the order of the keys counts as well. A missing champion is
    // written as null, not left out, and a connected record has no reason key.
    EXPECT_EQ(first.to_json().dump(),
              R"({"connected":true,"phase":"Lobby","champion_id":null,"champion_source":null,"bench_champion_ids":[],)"
              R"("teammate_champion_ids":[],"pickable_champion_ids":[],"updated_at":1700000000123})");

    now += 0.5;
    // The wall clock moves along, so a record rebuilt too early would carry a later updated_at
    // than the first one.
    wall += 500;
    EXPECT_EQ(provider.snapshot(), first);
    now += 0.74;
    EXPECT_EQ(provider.snapshot(), first);
    EXPECT_EQ(league.count(PHASE), 1);
    now += 0.01;  // 1.25 s after the first call
    EXPECT_EQ(provider.snapshot().updated_at, wall);
    EXPECT_EQ(league.count(PHASE), 2);
    // Two refreshes went over one connection after one discovery: an expired record does not cost
    // a new search for the client.
    EXPECT_EQ(league.connections_accepted(), 1);
    EXPECT_EQ(discoveries, 1);
}

TEST_F(ProviderTest, RecordIsStampedWhenAssembledNotWhenTheRefreshBegan) {
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::Lobby));
    discovery_ms = 700;
    RuntimeStateProvider provider(options());
    // Discovery moves the wall clock from ...123 to ...823. A stamp taken before the search would
    // still read ...123.
    EXPECT_EQ(provider.snapshot().updated_at, 1'700'000'000'823);
}

// A failed search is remembered for longer than a good record, so that a closed client is not
// looked for on every call. The reason is the name of the error type, and it is the last key of
// the JSON record.
TEST_F(ProviderTest, UnavailableSnapshotIsCachedForFiveSecondsWithoutDiscovery) {
    client_running = false;
    RuntimeStateProvider provider(options());
    const RuntimeSnapshot first = provider.snapshot();
    EXPECT_FALSE(first.connected);
    EXPECT_EQ(lanzhou::core::GamePhase(first.phase), lanzhou::core::GamePhase::Unavailable);
    EXPECT_EQ(first.reason, "LcuUnavailableError");
    EXPECT_EQ(first.to_json().back(), "LcuUnavailableError");

    // The client is back from here on, yet the failure is served until the full 5 s have passed;
    // only then does a second discovery run.
    client_running = true;
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::Lobby));
    now += 4.99;
    EXPECT_EQ(provider.snapshot(), first);
    EXPECT_EQ(discoveries, 1);
    now += 0.01;
    EXPECT_TRUE(provider.snapshot().connected);
    EXPECT_EQ(discoveries, 2);
}

TEST_F(ProviderTest, PhaseAnswerNullOrQuoted) {
    RuntimeStateProvider provider(options());
    league.set_json(PHASE, nullptr);
    EXPECT_EQ(provider.snapshot().phase, "None");
    // The JSON string itself contains quote characters, so one pair is left after decoding and has
    // to be stripped.
    league.set_json(PHASE, "\"EndOfGame\"");
    now += 2;
    EXPECT_EQ(provider.snapshot().phase, "EndOfGame");
}

// A usable phase is a string of at most 64 characters, counted after the surrounding quotes are
// removed: the quoted case is 66 characters long and still passes. Other answers give an empty
// phase, which maps to Unavailable although the record stays connected.
TEST_F(ProviderTest, PhaseAnswerThatIsNoShortStringIsNoPhase) {
    struct Case {
        const char* what;
        Json answer;
        std::string phase;
    };
    const std::string longest(64, 'x');
    const Case cases[] = {
        {"64 characters", longest, longest},
        {"64 characters quoted", "\"" + longest + "\"", longest},
        {"65 characters", longest + "x", ""},
        {"a whole document's worth", std::string(100'000, 'x'), ""},
        {"a number", 42, ""},
        {"a list", Json::array({"ChampSelect"}), ""},
        {"a record", Json{{"phase", "Lobby"}}, ""},
    };
    RuntimeStateProvider provider(options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        league.set_json(PHASE, c.answer);
        // Steps past the cached record of the previous case; without it each case would see the
        // first answer again.
        now += 2;
        const RuntimeSnapshot snapshot = provider.snapshot();
        EXPECT_TRUE(snapshot.connected);
        EXPECT_EQ(snapshot.phase, c.phase);
        if (c.phase.empty()) {
            EXPECT_EQ(lanzhou::core::GamePhase(snapshot.phase), lanzhou::core::GamePhase::Unavailable);
        }
    }
}

TEST_F(ProviderTest, ChampionSelectGathersSessionCurrentChampionAndPickables) {
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::ChampSelect));
    league.set_json(
        SESSION,
        Json::parse(R"({"localPlayerCellId":1,"myTeam":[{"cellId":0,"championId":5},{"cellId":1,"championId":0}],
                                             "benchChampions":[{"championId":7},{"championId":7},{"championId":0}]})"));
    // Cell 1 is the player's and holds champion 0, and there are no actions, so the champion has
    // to come from this endpoint.
    league.set_json(CURRENT, 55);
    // Expected as 3, 4, 8: the text "4" is read as a number, the second 3 is dropped, 0 and null
    // are skipped, and 8.5 becomes 8.
    league.set_json(PICKABLE, Json::parse(R"([3, "4", 3, 0, null, 8.5])"));
    RuntimeStateProvider provider(options());
    RuntimeSnapshot snapshot = provider.snapshot();
    EXPECT_TRUE(snapshot.connected);
    EXPECT_EQ(snapshot.champion_id, 55);
    EXPECT_EQ(snapshot.champion_source, "current-champion");
    EXPECT_EQ(snapshot.bench_champion_ids, (std::vector<long long>{7}));
    EXPECT_EQ(snapshot.teammate_champion_ids, (std::vector<long long>{5}));
    EXPECT_EQ(snapshot.pickable_champion_ids, (std::vector<long long>{3, 4, 8}));

    // Current champion 0 leaves the champion null; a failing pickable request leaves
    // the record connected with an empty list.
    league.set_json(CURRENT, 0);
    league.set(PICKABLE, ScriptedResponse{500, "oops"});
    now += 2;
    snapshot = provider.snapshot();
    EXPECT_TRUE(snapshot.connected);
    EXPECT_FALSE(snapshot.champion_id);
    EXPECT_FALSE(snapshot.champion_source);
    EXPECT_TRUE(snapshot.pickable_champion_ids.empty());
    EXPECT_EQ(snapshot.bench_champion_ids, (std::vector<long long>{7}));

    // The player's own champion from myTeam is among the teammates; no extra request.
    league.set_json(SESSION, Json::parse(R"({"localPlayerCellId":1,"myTeam":[{"cellId":1,"championId":12}]})"));
    // The earlier refreshes did ask for the current champion, so the log is emptied to count this
    // refresh alone.
    league.clear_requests();
    now += 2;
    snapshot = provider.snapshot();
    EXPECT_EQ(snapshot.champion_id, 12);
    EXPECT_EQ(snapshot.champion_source, "myTeam");
    EXPECT_EQ(snapshot.teammate_champion_ids, (std::vector<long long>{12}));
    EXPECT_EQ(league.count(CURRENT), 0);
}

// Unlike the pickable list, the session is required: its 404 discards the whole record, even
// though the phase had been read, and the client connection with it.
TEST_F(ProviderTest, ErrorStatusOnTheSessionMakesTheSnapshotUnavailableAndDropsTheConnection) {
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::ChampSelect));
    RuntimeStateProvider provider(options());
    const RuntimeSnapshot snapshot = provider.snapshot();  // the session is not scripted: 404
    EXPECT_FALSE(snapshot.connected);
    EXPECT_EQ(lanzhou::core::GamePhase(snapshot.phase), lanzhou::core::GamePhase::Unavailable);
    EXPECT_EQ(snapshot.reason, "RuntimeError");
    EXPECT_TRUE(snapshot.bench_champion_ids.empty());
    EXPECT_FALSE(provider.has_client());

    league.set_json(SESSION, Json::object());
    league.set_json(CURRENT, nullptr);
    // Passes the 5 s lifetime of the failed record. Since the connection was dropped, recovery
    // takes a second discovery and a second connection.
    now += 5;
    EXPECT_TRUE(provider.snapshot().connected);
    EXPECT_EQ(discoveries, 2);
    EXPECT_EQ(league.connections_accepted(), 2);
}

TEST_F(ProviderTest, AnswerThatIsNotJsonIsADecodingError) {
    // The status is 200, so the failure comes from parsing the body and is reported under a
    // different reason than an error status.
    league.set(PHASE, ScriptedResponse{200, "<html>"});
    RuntimeStateProvider provider(options());
    EXPECT_EQ(provider.snapshot().reason, "JSONDecodeError");
}

// The active player's riotId picks the entry in the player list, and the end of its
// rawChampionName is matched to an alias from the list given to the provider.
TEST_F(ProviderTest, InGameTheChampionComesFromTheLiveClientData) {
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::InProgress));
    game.set_active_player("Me#1");
    game.set_players(Json::parse(R"([{"riotId":"Me#1","rawChampionName":"game_character_displayname_Aatrox"}])"));
    RuntimeStateProvider provider(champions(), options());
    RuntimeSnapshot snapshot = provider.snapshot();
    EXPECT_EQ(snapshot.champion_id, 266);
    EXPECT_EQ(snapshot.champion_source, "live-client-data");
    EXPECT_TRUE(provider.has_live_client());

    // The game API failing leaves the snapshot connected without a champion.
    game.set("/liveclientdata/playerlist", ScriptedResponse{503, ""});
    now += 2;
    snapshot = provider.snapshot();
    EXPECT_TRUE(snapshot.connected);
    EXPECT_EQ(lanzhou::core::GamePhase(snapshot.phase), lanzhou::core::GamePhase::InProgress);
    EXPECT_FALSE(snapshot.champion_id);
    // The two connections fail separately: the one to the game is dropped, the one to the League
    // client is kept.
    EXPECT_FALSE(provider.has_live_client());
    EXPECT_TRUE(provider.has_client());
}

// This provider gets no champion list, so a name from the game could not be turned into an id. The
// count of zero connections shows that the game is left alone, not merely that its answer went
// unused.
TEST_F(ProviderTest, InGameWithoutAliasesTheGameIsNotAsked) {
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::InProgress));
    RuntimeStateProvider provider(options());
    const RuntimeSnapshot snapshot = provider.snapshot();
    EXPECT_TRUE(snapshot.connected);
    EXPECT_FALSE(snapshot.champion_id);
    EXPECT_EQ(game.connections_accepted(), 0);
    EXPECT_FALSE(provider.has_live_client());
}

TEST_F(ProviderTest, CloseDropsConnectionsButKeepsTheCachedRecord) {
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::Lobby));
    RuntimeStateProvider provider(options());
    const RuntimeSnapshot first = provider.snapshot();
    provider.close();
    EXPECT_FALSE(provider.has_client());
    // Time has not moved since the first call, so the record comes from the cache without
    // reconnecting. Once it expires, the provider connects anew, so close() does not end its use.
    EXPECT_EQ(provider.snapshot(), first);
    now += 2;
    EXPECT_TRUE(provider.snapshot().connected);
    EXPECT_EQ(league.connections_accepted(), 2);
}

}  // namespace
