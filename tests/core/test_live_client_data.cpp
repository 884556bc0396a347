// Champion aliases, the active player's champion, and the live client data client
// against a double of the game's API.
#include "core/detail.h"
#include "core/live_client_data.h"
#include "league_client/https_connection.h"
#include "support/league_client_double.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using lanzhou::core::ChampionAliasMap;
using lanzhou::core::Json;
using lanzhou::core::LiveClientDataClient;
using lanzhou::release::ChampionInfo;
using lanzhou::testing::LiveClientDataDouble;
using lanzhou::testing::ScriptedResponse;

namespace {

ChampionInfo champion(long long id, Json data) {
    ChampionInfo info;
    info.id = id;
    info.name = data.value("name", std::to_string(id));
    data["id"] = id;
    info.data = std::move(data);
    return info;
}

TEST(PositiveInt, ConvertsWholeNumbersFractionsAndDecimalTexts) {
    using lanzhou::core::detail::positive_int;
    EXPECT_EQ(positive_int(17), 17);
    EXPECT_EQ(positive_int(17.9), 17);
    EXPECT_EQ(positive_int(" 17 "), 17);
    EXPECT_EQ(positive_int("+17"), 17);
    for (const Json& absent : {Json(0), Json(-3), Json(), Json("17.0"), Json("17a"), Json(""), Json::object(),
                               Json::array({1}), Json(true), Json(0.9), Json(-0.5)})
        EXPECT_FALSE(positive_int(absent)) << absent.dump();
}

TEST(NormalizeAlias, FoldsCaseAndKeepsLettersAndDigits) {
    using lanzhou::core::detail::normalize_champion_alias;
    EXPECT_EQ(normalize_champion_alias("  Kai'Sa "), "kaisa");
    EXPECT_EQ(normalize_champion_alias("Dr. Mundo"), "drmundo");
    EXPECT_EQ(normalize_champion_alias("game_character_displayname_MonkeyKing"), "monkeyking");
    EXPECT_EQ(normalize_champion_alias("GAME_CHARACTER_DISPLAYNAME_Nunu & Willump"), "nunuwillump");
    EXPECT_EQ(normalize_champion_alias("暗裔剑魔"), "");
    EXPECT_EQ(normalize_champion_alias(Json()), "");
    EXPECT_EQ(normalize_champion_alias(266), "266");
    // Full case folding: the Kelvin sign folds to "k", "ß" to "ss".
    EXPECT_EQ(normalize_champion_alias("\u212Aayle"), "kayle");
    EXPECT_EQ(normalize_champion_alias("Straße"), "strasse");
}

TEST(AliasMap, OneKeyPerLatinSpellingAndTheFirstChampionKeepsAClash) {
    std::vector<std::pair<long long, ChampionInfo>> champions{
        {266, champion(266, {{"alias", "Aatrox"},
                             {"title", "暗裔剑魔"},
                             {"name", "亚托克斯"},
                             {"icon", {{"full", "Aatrox.png"}}},
                             {"image_url", "https://ddragon.example/cdn/15.24.1/img/champion/Aatrox.png"}})},
        {62, champion(62, {{"alias", "MonkeyKing"},
                           {"title", "齐天大圣"},
                           {"name", "孙悟空"},
                           {"icon", "champion/Wukong.v2.png"},
                           {"image_url", "https://ddragon.example/img/champion/Monkey%20King.png?x=1"}})},
        {99, champion(99, {{"alias", "aatrox"}, {"name", "Aatrox Copy"}})},
        // The record has no usable id: the key serves.
        {7,
         [] {
             ChampionInfo info;
             info.data = {{"id", "x"}, {"alias", "LeBlanc"}};
             return info;
         }()},
    };
    const ChampionAliasMap aliases = lanzhou::core::champion_alias_map(champions);
    const ChampionAliasMap expected{
        {"aatrox", 266}, {"monkeyking", 62}, {"wukongv2", 62}, {"aatroxcopy", 99}, {"leblanc", 7}};
    EXPECT_EQ(aliases, expected);
    EXPECT_TRUE(lanzhou::core::champion_alias_map(std::vector<std::pair<long long, ChampionInfo>>{}).empty());
}

TEST(ExtractLiveChampion, MatchesTheActivePlayerByAnyNameAndResolvesRawNames) {
    using lanzhou::core::detail::extract_live_champion_id;
    const ChampionAliasMap aliases{{"monkeyking", 62}, {"aatrox", 266}};
    const Json players = Json::parse(R"([
        {"riotId": "Other#1", "championName": "Aatrox"},
        "not a record",
        {"riotId": "Me#CN1", "summonerName": "", "championName": "未知英雄", "rawChampionName": "nothing"},
        {"riotIdGameName": "Me#cn1", "championName": "孙悟空", "rawChampionName": "game_character_displayname_MonkeyKing"}
    ])");
    EXPECT_EQ(extract_live_champion_id("  me#cn1 ", players, aliases), 62);
    EXPECT_EQ(extract_live_champion_id("other#1", players, aliases), 266);
    EXPECT_FALSE(extract_live_champion_id("", players, aliases));
    EXPECT_FALSE(extract_live_champion_id("Nobody", players, aliases));
    EXPECT_FALSE(extract_live_champion_id("Me#CN1", Json::object(), aliases));
}

class LiveClientTest : public ::testing::Test {
protected:
    LiveClientDataDouble game;
    LiveClientDataClient client{LiveClientDataClient::DEFAULT_TIMEOUT, game.port()};
};

TEST_F(LiveClientTest, ReadsTheActiveChampionOnOneKeptAliveConnection) {
    game.set_active_player("Me#CN1");
    game.set_players(Json::array({{{"riotId", "Me#CN1"}, {"championName", "Aatrox"}}}));
    EXPECT_EQ(client.active_champion_id({{"aatrox", 266}}), 266);
    EXPECT_EQ(client.active_champion_id({{"aatrox", 266}}), 266);
    EXPECT_EQ(game.connections_accepted(), 1);
    for (const auto& request : game.requests()) {
        EXPECT_TRUE(request.authorization.empty());
        EXPECT_EQ(request.accept, "application/json");
    }
}

TEST_F(LiveClientTest, RefusesEndpointsOutsideTheLiveClientDataApi) {
    try {
        client.get("/lol-gameflow/v1/gameflow-phase");
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Live Client Data endpoint 非法");
    }
    EXPECT_EQ(game.connections_accepted(), 0);
}

TEST_F(LiveClientTest, ErrorStatusClosesTheConnection) {
    game.set_active_player("Me");
    client.get("/liveclientdata/activeplayername");
    try {
        client.get("/liveclientdata/missing");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Live Client Data 请求失败 HTTP 404: /liveclientdata/missing");
    }
    EXPECT_FALSE(client.has_connection());
    client.get("/liveclientdata/activeplayername");
    EXPECT_EQ(game.connections_accepted(), 2);
}

TEST_F(LiveClientTest, TransportFailureIsRetriedOnceThenReportedWithItsCause) {
    game.set_active_player("Me");
    game.queue("/liveclientdata/activeplayername", ScriptedResponse::dropped());
    EXPECT_EQ(client.get("/liveclientdata/activeplayername"), "Me");

    game.queue("/liveclientdata/activeplayername", ScriptedResponse::dropped());
    game.queue("/liveclientdata/activeplayername", ScriptedResponse::dropped());
    try {
        client.get("/liveclientdata/activeplayername");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "无法连接游戏内 Live Client Data");
        EXPECT_NE(dynamic_cast<const std::nested_exception*>(&error), nullptr);
    }
    EXPECT_FALSE(client.has_connection());
}

TEST_F(LiveClientTest, BodyThatIsNotJsonOrNestsTooDeepIsADecodingError) {
    game.set("/liveclientdata/playerlist", ScriptedResponse{200, "<html>"});
    EXPECT_THROW(client.get("/liveclientdata/playerlist"), lanzhou::lcu::JsonDecodeError);
    // 100 KB of brackets would overflow a recursive parser's or copier's stack.
    game.set("/liveclientdata/playerlist", ScriptedResponse{200, std::string(50'000, '[') + std::string(50'000, ']')});
    EXPECT_THROW(client.get("/liveclientdata/playerlist"), lanzhou::lcu::JsonDecodeError);
}

TEST_F(LiveClientTest, ConnectionCloseAnswerEndsTheConnection) {
    ScriptedResponse closing = ScriptedResponse::json("Me");
    closing.connection_close = true;
    game.queue("/liveclientdata/activeplayername", closing);
    game.set_active_player("Me");
    EXPECT_EQ(client.get("/liveclientdata/activeplayername"), "Me");
    EXPECT_FALSE(client.has_connection());
    EXPECT_EQ(client.get("/liveclientdata/activeplayername"), "Me");
    EXPECT_TRUE(client.has_connection());
    EXPECT_EQ(game.connections_accepted(), 2);
}

TEST_F(LiveClientTest, PathIsSentAsWritten) {
    game.set_active_player("Me");
    EXPECT_THROW(client.get("/liveclientdata/x/../activeplayername"), std::runtime_error);  // 404: not normalised away
    ASSERT_FALSE(game.requests().empty());
    EXPECT_EQ(game.requests().back().target, "/liveclientdata/x/../activeplayername");
}

// A peer that floods or trickles cannot hold the client's memory or time without bound.
TEST(LiveClientBounds, FloodAndTrickleEndTheRequest) {
    LiveClientDataDouble game;
    ScriptedResponse flood;
    flood.flood_bytes = lanzhou::lcu::MAX_ANSWER_BYTES + 1;
    game.set("/liveclientdata/playerlist", flood);
    ScriptedResponse trickle = ScriptedResponse::json("a player name that takes a while");
    trickle.trickle = std::chrono::milliseconds(50);  // faster than any wait times out
    game.set("/liveclientdata/activeplayername", trickle);

    LiveClientDataClient patient{LiveClientDataClient::DEFAULT_TIMEOUT, game.port()};
    LiveClientDataClient hasty{0.3, game.port()};  // each request ends within 0.6 s
    const std::pair<LiveClientDataClient*, const char*> cases[] = {{&patient, "/liveclientdata/playerlist"},
                                                                   {&hasty, "/liveclientdata/activeplayername"}};
    for (const auto& [client, endpoint] : cases) {
        try {
            client->get(endpoint);
            ADD_FAILURE() << endpoint << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "无法连接游戏内 Live Client Data") << endpoint;
        }
        EXPECT_FALSE(client->has_connection());
    }
    EXPECT_EQ(game.count("/liveclientdata/playerlist"), 1);  // a flood is not asked for twice
    EXPECT_EQ(game.count("/liveclientdata/activeplayername"), 2);
}

}  // namespace
