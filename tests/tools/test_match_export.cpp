// The match export tool: its pieces on their own, and the program against a League
// client double, writing into a temporary project root.
#include "collect_one_lcu_match/match_export.h"
#include "league_client/https_connection.h"
#include "support/league_client_double.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using lanzhou::lcu::Json;
using lanzhou::testing::CommandResult;
using lanzhou::testing::LeagueClientDouble;
using lanzhou::testing::run_command;
using lanzhou::testing::ScriptedResponse;
using lanzhou::testing::shell_quote;
using lanzhou::testing::TempDir;

namespace {

const std::string SUMMONER = "/lol-summoner/v1/current-summoner";
const std::string PUUID = "pu/uid+1";  // the slash and plus must be encoded
// The key holds PUUID percent-encoded, "/" as %2F and "+" as %2B. The double answers by exact
// path, so a program that sent the raw value would get the 404 of an unscripted path. Both ends of
// the range count: 0 to 19 asks for 20 games.
const std::string BY_PUUID = "/lol-match-history/v1/products/lol/pu%2Fuid%2B1/matches?begIndex=0&endIndex=19";
// The second source of the list, which names no player. Tests that leave it unscripted get a 404
// if the program turns to it, which makes an unwanted fallback visible.
const std::string BY_SUMMONER = "/lol-match-history/v1/products/lol/current-summoner/matches?begIndex=0&endIndex=19";

// Reads in binary, so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string and no error, so tests that need the file to exist must compare its content or
// check for it separately.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// [0,0,...]: `values` values in all, the array included.
std::string zero_list(std::size_t values) {
    // The loop starts at 1 because the array itself is counted as a value: zero_list(4) gives
    // [0,0,0], three zeros and their array. Both 0 and 1 give an empty array.
    std::string text = "[";
    for (std::size_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
    return text + "]";
}

TEST(MatchExportPieces, ItemsAndAugments) {
    // An empty slot holds 0 and is dropped, and item7 lies outside the slots that are read, so
    // only item0 and item6 remain, in slot order.
    EXPECT_EQ(lanzhou::lcu::present_items(Json{{"item0", 1111}, {"item1", 0}, {"item6", 2222}, {"item7", 5}}),
              (std::vector<long long>{1111, 2222}));
    // Augments are ordered by the number after the name, not by text or by place in the object: 1,
    // 3, 10 gives 12, 40, 7, where text order would put 10 before 3. A zero is dropped, the string
    // "7" is read as a number, and names whose suffix is missing or not a number are passed over.
    EXPECT_EQ(lanzhou::lcu::present_augments(Json{{"playerAugment3", 40},
                                                  {"playerAugment1", 12},
                                                  {"playerAugment2", 0},
                                                  {"playerAugment", 99},
                                                  {"playerAugment10", "7"},
                                                  {"playerAugmentX", 5}}),
              (std::vector<long long>{12, 40, 7}));
    // Text that is no number is an error, not an empty slot; a silent skip would save a summary
    // that lacks an item.
    EXPECT_THROW(lanzhou::lcu::present_items(Json{{"item0", "abc"}}), std::runtime_error);
}

TEST(MatchExportPieces, UnwrapGames) {
    using lanzhou::lcu::unwrap_games;
    // The list comes either directly under "games" or one level deeper, and both shapes must be
    // read. Elements that are not objects are dropped, so the 2 between the records leaves a size
    // of 2.
    EXPECT_EQ(unwrap_games(Json::parse(R"({"games":[{"gameId":1},2,{"gameId":3}]})")).size(), 2u);
    EXPECT_EQ(unwrap_games(Json::parse(R"({"games":{"games":[{"gameId":1}]}})")).size(), 1u);
    EXPECT_TRUE(unwrap_games(Json::parse(R"({"games":{"gameCount":0}})")).empty());
    // A bare array is not an accepted shape, even with a well-formed game in it. Unknown shapes
    // give an empty list and do not throw.
    EXPECT_TRUE(unwrap_games(Json::parse(R"([{"gameId":1}])")).empty());
    EXPECT_TRUE(unwrap_games(Json::parse(R"({"games":"x"})")).empty());
}

TEST(MatchExportPieces, GameIdInFileNamesIsAPlainPositiveIntegerOrUnknown) {
    using lanzhou::lcu::game_id_file_part;
    // The id may come as a number or as a string of digits, and both give the same file part.
    // 7312345678 does not fit in 32 bits, so the id must not be narrowed on the way.
    EXPECT_EQ(game_id_file_part(Json{{"gameId", 7312345678}}), "7312345678");
    EXPECT_EQ(game_id_file_part(Json{{"gameId", "123"}}), "123");
    // The id becomes part of a file name, so whatever could hold a path separator, a sign or a
    // second spelling of the same number falls back to "unknown". "007" is refused because it
    // would otherwise name another file than 7 does.
    for (const Json& odd : {Json(), Json(0), Json(-5), Json(""), Json("../../etc/x"), Json("12/34"), Json(1.5),
                            Json("007"), Json::object()})
        EXPECT_EQ(game_id_file_part(Json{{"gameId", odd}}), "unknown") << odd.dump();
    EXPECT_EQ(game_id_file_part(Json::object()), "unknown");
}

TEST(MatchExportPieces, SummaryRowsFallThroughEmptyValues) {
    // The first participant has a championId of 0 and an empty puuid of its own, and its identity
    // an empty gameName, so each must be found elsewhere: in stats, in the identity, and in
    // summonerName. The string among the participants and the "broken" player check that malformed
    // entries are passed over.
    const Json match = Json::parse(R"({
        "gameId": 42, "queueId": 2400, "gameMode": "KIWI", "platformId": "HN1", "gameCreation": 5,
        "participants": [
            {"participantId": 1, "teamId": 100, "championId": 0, "puuid": "",
             "stats": {"championId": 86, "win": true, "kills": 3, "item0": 1111, "item6": 2222, "playerAugment1": 9}},
            {"participantId": 2, "teamId": 200, "championId": 12, "kills": 1, "item1": 3},
            "not a record"
        ],
        "participantIdentities": [
            {"participantId": 1, "player": {"puuid": "me", "gameName": "", "summonerName": "岚舟玩家", "tagLine": "CN1"}},
            {"participantId": 2, "player": "broken"},
            {"participantId": 2, "player": {"puuid": "other", "gameName": "别人"}}
        ],
        "Zeta": 1
    })");
    const Json summary = lanzhou::lcu::build_lcu_summary(
        match, "me", std::chrono::system_clock::time_point(std::chrono::microseconds(1777898096789012)));
    EXPECT_EQ(summary["collectedAt"], "2026-05-04T12:34:56.789012+00:00");
    EXPECT_EQ(summary["source"], "LeagueClientLCU");
    // Comparing the dumped text pins the order of the members as well as their values. Members the
    // match lacks are written as null, and participantCount is 2 because the string in the list is
    // not a record.
    EXPECT_EQ(summary["match"].dump(),
              R"({"gameId":42,"queueId":2400,"gameMode":"KIWI","gameType":null,"mapId":null,"platformId":"HN1",)"
              R"("gameCreation":5,"gameDuration":null,"gameVersion":null,"participantCount":2})");
    // Names are sorted by byte value, which puts the capital "Zeta" first although it stands last
    // in the input.
    EXPECT_EQ(
        summary["fieldInventory"]["topLevel"],
        Json::parse(
            R"(["Zeta","gameCreation","gameId","gameMode","participantIdentities","participants","platformId","queueId"])"));
    // The inventory describes the first participant, not the union of all: "kills" and "item1",
    // which only the second has at this level, do not appear.
    EXPECT_EQ(summary["fieldInventory"]["participant"],
              Json::parse(R"(["championId","participantId","puuid","stats","teamId"])"));
    EXPECT_EQ(summary["fieldInventory"]["participantStats"],
              Json::parse(R"(["championId","item0","item6","kills","playerAugment1","win"])"));

    const Json& me = summary["participants"][0];
    // isCurrentPlayer is true through the identity's puuid "me", since the participant's own is
    // empty. The counts are of raw members, used or not: participantId, teamId, championId, puuid
    // and stats make 5, and stats holds 6.
    EXPECT_EQ(me.dump(),
              R"({"participantId":1,"teamId":100,"isCurrentPlayer":true,"gameName":"岚舟玩家","tagLine":"CN1",)"
              R"("championId":86,"win":true,"kills":3,"deaths":null,"assists":null,"goldEarned":null,)"
              R"("totalDamageDealtToChampions":null,"totalDamageTaken":null,"totalHeal":null,"items":[1111,2222],)"
              R"("augments":[9],"participantFieldCount":5,"statsFieldCount":6})");
    const Json& other = summary["participants"][1];  // no stats: its own members serve
    EXPECT_FALSE(other["isCurrentPlayer"]);
    // Two identities carry participantId 2. The one whose player is not an object must not hide
    // the usable one after it.
    EXPECT_EQ(other["gameName"], "别人");
    EXPECT_EQ(other["kills"], 1);
    EXPECT_EQ(other["items"], Json::array({3}));
    EXPECT_EQ(other["statsFieldCount"], other["participantFieldCount"]);

    // With no fraction of a second the time is written without a decimal part, where the summary
    // above keeps all six digits. An empty match still gives a full inventory, with empty lists.
    const Json whole_second = lanzhou::lcu::build_lcu_summary(
        Json::object(), "me", std::chrono::system_clock::time_point(std::chrono::seconds(0)));
    EXPECT_EQ(whole_second["collectedAt"], "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(whole_second["fieldInventory"].dump(), R"({"topLevel":[],"participant":[],"participantStats":[]})");
}

TEST(MatchExportPieces, WriteJsonFormat) {
    TempDir dir;
    const fs::path path = dir.path() / "a" / "b" / "out.json";
    // Neither "a" nor "b" exists yet, so the writer has to make the parent folders itself.
    lanzhou::lcu::write_json(path, Json::parse(R"({"name":"岚舟","list":[1,{}],"empty":[]})"));
    lanzhou::lcu::write_json(path, Json::parse(R"({"name":"岚舟","list":[1,{}],"empty":[]})"));  // replaced
    // The exact bytes matter, because later tests compare saved files with format_json: two spaces
    // per level, empty containers on one line, Chinese text unescaped, members in input order and
    // no newline at the end.
    EXPECT_EQ(read_file(path), "{\n  \"name\": \"岚舟\",\n  \"list\": [\n    1,\n    {}\n  ],\n  \"empty\": []\n}");
}

// The program, run as a separate process against the League client double.
class ExportToolTest : public ::testing::Test {
protected:
    // Each test gets a new fixture, so a new folder and a new double. Only the summoner is
    // scripted here; a test adds its own lists and details, and a test that calls league.clear()
    // must script the summoner again.
    ExportToolTest() {
        league.set_json(SUMMONER, {{"puuid", PUUID}, {"gameName", "岚舟玩家"}});
        lockfile = league.write_lockfile(dir.path() / "client");
    }

    // `shell_prefix` runs before the program in the same shell (a resource limit).
    CommandResult run(const std::string& arguments, const std::string& shell_prefix = "") {
        // The variable is set for this one command and moves all output under the temporary root.
        // `arguments` goes to the shell as it stands, so callers must quote the paths in it.
        return run_command(shell_prefix + "LANZHOU_PROJECT_ROOT=" + shell_quote(root().string()) + " " +
                           shell_quote(LANZHOU_BIN_DIR "/collect_one_lcu_match") + " " + arguments);
    }
    CommandResult run_with_lockfile() { return run("--lockfile " + shell_quote(lockfile.string())); }
    // The fixture never creates this folder, so a test that finds no "data" under it has shown
    // that the program wrote nothing.
    fs::path root() const { return dir.path() / "project"; }
    fs::path raw(const std::string& id) const { return root() / "data" / "raw" / ("LCU_" + id + ".json"); }
    fs::path summary(const std::string& id) const {
        return root() / "data" / "summary" / ("LCU_" + id + ".summary.json");
    }
    // The few members by which the program picks a match: queue, creation time and id. Many tests
    // serve the same record as the detail too, which works because the detail's queueId is checked
    // again.
    static Json game(long long id, int queue, long long creation) {
        return {{"gameId", id}, {"queueId", queue}, {"gameCreation", creation}, {"gameMode", "KIWI"}};
    }

    TempDir dir;
    LeagueClientDouble league;
    fs::path lockfile;
};

TEST_F(ExportToolTest, ExportsTheLatestMayhemMatchWhole) {
    // Game 2 is the newest but of another queue, and game 3 is newer than game 1, so the right
    // choice is neither the first in the list nor the newest of all.
    league.set_json(BY_PUUID, {{"games", {{"games", {game(1, 2400, 100), game(2, 450, 900), game(3, 2400, 300)}}}}});
    // zExtra is a member the summary has no use for. It has to come through to the raw file with
    // its place and its empty array, since the whole detail is to be kept.
    const std::string detail = R"({"gameId":3,"queueId":2400,"gameMode":"KIWI","zExtra":{"b":1,"a":[]},)"
                               R"("participants":[{"participantId":1,"puuid":"pu/uid+1","stats":{"win":false}}],)"
                               R"("participantIdentities":[{"participantId":1,"player":{"gameName":"岚舟玩家"}}]})";
    league.set("/lol-match-history/v1/games/3", ScriptedResponse{200, detail});

    const CommandResult result = run_with_lockfile();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(raw("3")), lanzhou::lcu::format_json(Json::parse(detail)));
    const Json summary_record = Json::parse(read_file(summary("3")));
    EXPECT_EQ(summary_record["participants"][0]["isCurrentPlayer"], true);
    EXPECT_NE(read_file(summary("3")).find("\"gameName\": \"岚舟玩家\""), std::string::npos);
    EXPECT_EQ(result.out, "已保存完整对局: " + raw("3").string() + "\n已保存字段摘要: " + summary("3").string() + "\n" +
                              lanzhou::lcu::format_json(summary_record["match"]) + "\n");
    EXPECT_EQ(league.count(BY_SUMMONER), 0);

    // The client's password is needed for the requests but must not reach the terminal or the
    // saved files, which players may pass on.
    for (const auto& text : {result.out, result.err, read_file(raw("3")), read_file(summary("3"))})
        EXPECT_EQ(text.find(league.password()), std::string::npos);
}

TEST_F(ExportToolTest, WithoutAMayhemGameNothingIsWritten) {
    league.set_json(BY_PUUID, {{"games", {{"games", {game(2, 450, 900)}}}}});
    const CommandResult result = run_with_lockfile();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "错误: 当前账号最近 20 场中没有 queueId=2400 "
              "的海克斯大乱斗。请先完成一场对局，或切换到近期玩过该模式的账号。\n");
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(fs::exists(root() / "data"));
}

TEST_F(ExportToolTest, FallsBackToTheCurrentSummonerList) {
    league.set(BY_PUUID, ScriptedResponse{500, "boom"});
    // Only game 8 has a scripted detail, so a sort that put 9 first would fail with a 404. The
    // list here also has the flat shape, with the array directly under "games".
    league.set_json(BY_SUMMONER, {{"games", Json::array({game(8, 2400, 1), game(9, 2400, 1)})}});
    league.set_json("/lol-match-history/v1/games/8", game(8, 2400, 1));
    // Equal creation times keep the list order.
    const CommandResult result = run_with_lockfile();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(league.count("/lol-match-history/v1/games/8"), 1);
    EXPECT_EQ(Json::parse(read_file(raw("8"))), game(8, 2400, 1));
    EXPECT_EQ(Json::parse(read_file(summary("8")))["match"]["participantCount"], 0);
}

// The list holds one player of each game: when the detail request fails in any way, the game
// fails and nothing of it is saved, so that the next run asks for it again.
TEST_F(ExportToolTest, AFailedDetailRequestSavesNothingAndTheNextRunTriesAgain) {
    const std::string detail_8 = "/lol-match-history/v1/games/8";
    // A dropped connection and an answer over the byte limit share this beginning, as neither
    // gives a complete answer; an HTTP error or too many values has a message of its own.
    const std::string unavailable = "无法连接本机 League Client 127.0.0.1:" + std::to_string(league.port()) + ": ";
    ScriptedResponse flood;
    flood.flood_bytes = lanzhou::lcu::MAX_ANSWER_BYTES + 1;
    struct Case {
        const char* what;
        ScriptedResponse answer;
        std::string message;  // how the skipped game's line begins
    };
    const Case cases[] = {
        {"HTTP 500", ScriptedResponse{500, "boom"},
         "LCU 请求失败 127.0.0.1:" + std::to_string(league.port()) + " HTTP 500: " + detail_8 + "; boom"},
        {"no answer", ScriptedResponse::dropped(), unavailable},
        {"too large", flood, unavailable + "answer larger than"},
        {"over the value budget", ScriptedResponse{200, zero_list(lanzhou::lcu::MAX_ANSWER_VALUES + 1)},
         "LCU 对局详情超过 250000 个 JSON 值，无法读取。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case saved. Otherwise games 7 and 8 would count as present and
        // the run with --all-new would not ask for them.
        fs::remove_all(root());
        league.clear();
        league.set_json(SUMMONER, {{"puuid", PUUID}});
        // Game 8 is the newer one, so the run for the latest match meets the failing detail and
        // must not fall back to game 7.
        league.set_json(BY_PUUID, {{"games", Json::array({game(7, 2400, 100), game(8, 2400, 200)})}});
        league.set_json("/lol-match-history/v1/games/7", game(7, 2400, 100));
        league.set(detail_8, c.answer);

        CommandResult result = run_with_lockfile();  // the latest only
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.starts_with("错误: " + c.message)) << result.err;
        EXPECT_FALSE(fs::exists(root() / "data"));

        result = run("--all-new --lockfile " + shell_quote(lockfile.string()));
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.starts_with("跳过对局 8: " + c.message)) << result.err;
        // One failure does not stop the others: game 7 is saved in the same run, yet the exit
        // status is still 1.
        EXPECT_TRUE(fs::exists(raw("7")));
        EXPECT_FALSE(fs::exists(raw("8")) || fs::exists(summary("8")));
        EXPECT_TRUE(result.out.ends_with("新导出 1 场，已存在 0 场，失败 1 场。\n")) << result.out;

        // Only the answer for game 8 changes, and the data folder is kept. The next run therefore
        // counts 7 as present and 8 as new, and with no failure the closing line leaves that count
        // out.
        league.set_json(detail_8, game(8, 2400, 200));
        result = run("--all-new --lockfile " + shell_quote(lockfile.string()));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Json::parse(read_file(raw("8"))), game(8, 2400, 200));
        EXPECT_TRUE(result.out.ends_with("新导出 1 场，已存在 1 场。\n")) << result.out;
    }
}

// A write cut short (here by a file-size limit, as a kill would) leaves no file under the
// match's name: the next run does not count the game as saved and writes it whole.
TEST_F(ExportToolTest, AWriteCutShortIsNotCountedAsSaved) {
    Json detail = game(3, 2400, 100);
    detail["participants"] = Json::array();
    // Ten paddings of 8,000 characters make the match over 80,000 bytes, well above the limit
    // under either block size, while the summary does not carry the padding.
    for (int i = 1; i <= 10; ++i)
        detail["participants"].push_back({{"participantId", i}, {"padding", std::string(8'000, 'x')}});
    league.set_json(BY_PUUID, {{"games", Json::array({game(3, 2400, 100)})}});
    league.set_json("/lol-match-history/v1/games/3", detail);

    // 16 blocks: 8 or 16 KiB as the shell counts them, the summary fits, the match does not.
    CommandResult result = run("--all-new --lockfile " + shell_quote(lockfile.string()), "ulimit -f 16; ");
    // Only "not 0" is asked, because the limit may end the program by a signal or show up as a
    // failed write.
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(fs::exists(raw("3")));
    for (const auto& entry : fs::directory_iterator(root() / "data" / "raw"))  // the killed run's leftover
        EXPECT_EQ(entry.path().extension(), ".tmp") << entry.path();

    result = run("--all-new --lockfile " + shell_quote(lockfile.string()));
    EXPECT_EQ(result.status, 0) << result.err;
    // The .tmp file is still in data/raw at this point. Counting 0 present shows that leftovers
    // are not taken for saved matches.
    EXPECT_TRUE(result.out.ends_with("新导出 1 场，已存在 0 场。\n")) << result.out;
    EXPECT_TRUE(read_file(raw("3")) == lanzhou::lcu::format_json(detail));  // 80 KB: not printed
    EXPECT_EQ(Json::parse(read_file(summary("3")))["match"]["participantCount"], 10);
}

// Files are made where they are named and nowhere else: a link planted at a file's name is
// replaced, never written through; a data folder that is a link is refused before any request.
TEST_F(ExportToolTest, LinksInTheDataFolderAreNeverFollowed) {
    const fs::path elsewhere = dir.path() / "elsewhere";
    const fs::path victim = elsewhere / "victim";
    struct Case {
        const char* what;
        fs::path link;
        fs::path target;
        std::string refused;  // the folder named in the error; empty: the match is saved
    };
    const Case cases[] = {
        {"a link at the summary's name to a file", summary("3"), victim, ""},
        {"a link at the match's name to nothing", raw("3"), elsewhere / "created", ""},
        {"data", root() / "data", elsewhere, "data"},
        {"data/raw", root() / "data" / "raw", elsewhere, "data/raw"},
        {"data/summary", root() / "data" / "summary", elsewhere, "data/summary"},
    };
    league.set_json(BY_PUUID, {{"games", Json::array({game(3, 2400, 100)})}});
    league.set_json("/lol-match-history/v1/games/3", game(3, 2400, 100));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a symbolic link itself and not what it points to, so the link of the
        // previous case goes here and the folder outside needs its own removal.
        fs::remove_all(root());
        fs::remove_all(elsewhere);
        dir.write("elsewhere/victim", "theirs");
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.target, c.link);
        // Drops only the record of requests; the answers scripted before the loop serve every
        // case.
        league.clear_requests();

        const CommandResult result = run_with_lockfile();
        if (c.refused.empty()) {
            EXPECT_EQ(result.status, 0) << result.err;
            // The name must now hold a file of its own. Writing through the link would leave the
            // link in place and change its target.
            EXPECT_FALSE(fs::is_symlink(c.link));
            EXPECT_EQ(Json::parse(read_file(raw("3"))), game(3, 2400, 100));
            EXPECT_EQ(Json::parse(read_file(summary("3")))["match"]["gameId"], 3);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "错误: 数据文件夹是符号链接，拒绝写入: " + (root() / c.refused).string() + "\n");
            EXPECT_EQ(league.requests().size(), 0u);
        }
        EXPECT_EQ(read_file(victim), "theirs");
        // Only the victim file may be there. A write through the dangling link would have created
        // a second entry, and so would a file saved through a linked folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    }
}

// The client may answer with more games than asked for: only the 20 newest of any queue count,
// wherever they stand in the list.
TEST_F(ExportToolTest, OnlyTheTwentyNewestGamesCount) {
    Json games = Json::array();
    for (int id = 1; id <= 2000; ++id) games.push_back(game(id, id == 1990 ? 450 : 2400, 1000 + id));
    // The list now runs 1 to 1000 and then 2000 down to 1001, so the newest games start in the
    // middle. Taking 20 from either end would give the wrong ones.
    std::reverse(games.begin() + 1000, games.end());  // neither oldest nor newest first throughout
    league.set_json(BY_PUUID, {{"games", games}});
    for (int id = 1981; id <= 2000; ++id)
        league.set_json("/lol-match-history/v1/games/" + std::to_string(id), game(id, 2400, 1000 + id));

    const CommandResult result = run("--all-new --lockfile " + shell_quote(lockfile.string()));
    EXPECT_EQ(result.status, 0) << result.err;
    // The cut to 20 comes before the choice by queue: ids 1981 to 2000 are the newest, and 1990 is
    // of another queue, which leaves 19. Choosing by queue first would bring in 1980 as a
    // twentieth.
    EXPECT_TRUE(result.out.ends_with("最近 20 场中有 19 场海克斯大乱斗：新导出 19 场，已存在 0 场。\n")) << result.out;
    // One request for the summoner, one for the list and one for each exported match; a game
    // outside the selection costs none.
    EXPECT_EQ(league.requests().size(), 2u + 19u);
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "data" / "raw"), fs::directory_iterator()), 19);
    EXPECT_FALSE(fs::exists(raw("1990")) || fs::exists(raw("1980")));
}

TEST_F(ExportToolTest, ExpectedFailuresEndWithTheirMessages) {
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string message;
    };
    // Each script runs after the double is cleared and given a valid summoner, so it states only
    // what differs. The messages are compared whole, unlike the beginnings checked for failed
    // details.
    const Case cases[] = {
        {"no puuid", [&] { league.set_json(SUMMONER, Json::object()); }, "LCU 未返回当前登录账号的 PUUID。"},
        {"no gameId",
         [&] {
             league.set_json(BY_PUUID, {{"games", Json::array({{{"queueId", 2400}}})}});
         },
         "LCU 对局记录缺少 gameId。"},
        {"detail not a record",
         [&] {
             league.set_json(BY_PUUID, {{"games", Json::array({game(5, 2400, 1)})}});
             league.set_json("/lol-match-history/v1/games/5", Json::array());
         },
         "LCU 对局详情格式异常。"},
        {"detail of another queue",
         [&] {
             league.set_json(BY_PUUID, {{"games", Json::array({game(5, 2400, 1)})}});
             league.set_json("/lol-match-history/v1/games/5", game(5, 999, 1));
         },
         "LCU 对局 queueId=999，预期为 2400。"},
        {"list over the value budget",
         [&] {
             // With the object around it: one value over the budget.
             league.set(BY_PUUID,
                        ScriptedResponse{200, R"({"games":)" + zero_list(lanzhou::lcu::MAX_ANSWER_VALUES) + "}"});
         },
         "LCU 对局列表超过 250000 个 JSON 值，无法读取。"},
        {"list not JSON",
         [&] {
             // An answer that arrives but cannot be used ends the run. Had the program turned to
             // the other list, which is unscripted here, the message would be about its 404.
             league.set(BY_PUUID, ScriptedResponse{200, "{\"games\":"});
         },
         "LCU 对局列表不是有效的 JSON。"},
        {"both lists fail",
         [&] {
             // The first list fails with 500 and the second is not scripted, so the error shown is
             // that of the last attempt.
             league.set(BY_PUUID, ScriptedResponse{500, ""});
         },
         "LCU 请求失败 127.0.0.1:" + std::to_string(league.port()) + " HTTP 404: " + BY_SUMMONER +
             "; {\"errorCode\":\"RESOURCE_NOT_FOUND\",\"httpStatus\":404}"},
    };
    for (const auto& c : cases) {
        league.clear();
        league.set_json(SUMMONER, {{"puuid", PUUID}});
        c.script();
        const CommandResult result = run_with_lockfile();
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.err, "错误: " + c.message + "\n") << c.what;
    }
    EXPECT_FALSE(fs::exists(root() / "data"));
}

TEST_F(ExportToolTest, OddGameIdsAreWrittenAsUnknown) {
    league.set_json(BY_PUUID, {{"games", Json::array({game(5, 2400, 1)})}});
    // The request uses the list's id, 5, but the file name comes from the detail's, which here
    // tries to climb out of the folder.
    league.set_json("/lol-match-history/v1/games/5", {{"gameId", "../../../outside"}, {"queueId", 2400}});
    const CommandResult result = run_with_lockfile();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(raw("unknown")));
    EXPECT_TRUE(fs::exists(summary("unknown")));
    // The five entries are data, raw, summary and one file in each of the two folders, so nothing
    // else was left under the root.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root()), fs::recursive_directory_iterator()), 5);
}

// --all-new over a history of mixed queues: each ARAM: Mayhem match not yet in data/raw is
// exported (oldest first), the ones there are skipped by gameId without a request, and one that
// fails is reported while the others are still written.
TEST_F(ExportToolTest, AllNewExportsEachMayhemMatchNotYetSaved) {
    league.set_json(BY_PUUID, {{"games",
                                {{"games",
                                  {game(11, 2400, 100), game(12, 450, 200), game(13, 2400, 300), game(14, 2400, 400),
                                   game(15, 1700, 500)}}}}});
    league.set_json("/lol-match-history/v1/games/13", game(13, 2400, 300));
    league.set_json("/lol-match-history/v1/games/14", game(14, 420, 400));  // the detail says another queue
    // Only the raw file is planted, without a summary: its presence under data/raw is what marks a
    // match as saved.
    lanzhou::lcu::write_json(raw("11"), game(11, 2400, 100));
    const std::string before = read_file(raw("11"));

    CommandResult result = run("--all-new --lockfile " + shell_quote(lockfile.string()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(league.count("/lol-match-history/v1/games/11"), 0);
    EXPECT_EQ(read_file(raw("11")), before);
    EXPECT_TRUE(fs::exists(raw("13")) && fs::exists(summary("13")));
    EXPECT_FALSE(fs::exists(raw("12")) || fs::exists(raw("14")) || fs::exists(raw("15")));
    EXPECT_EQ(result.err, "跳过对局 14: LCU 对局 queueId=420，预期为 2400。\n");
    EXPECT_TRUE(result.out.ends_with("最近 20 场中有 3 场海克斯大乱斗：新导出 1 场，已存在 1 场，失败 1 场。\n"))
        << result.out;

    league.set_json("/lol-match-history/v1/games/14", game(14, 2400, 400));
    result = run("--all-new --lockfile " + shell_quote(lockfile.string()));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(raw("14")));
    // The double keeps counting across both runs, so 1 means that the second run did not ask for
    // game 13 again.
    EXPECT_EQ(league.count("/lol-match-history/v1/games/13"), 1);
    EXPECT_TRUE(result.out.ends_with("最近 20 场中有 3 场海克斯大乱斗：新导出 1 场，已存在 2 场。\n")) << result.out;
}

TEST_F(ExportToolTest, CommandLine) {
    const CommandResult help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Export one ARAM: Mayhem (queue 2400) match from the local League Client."),
              std::string::npos);
    EXPECT_NE(help.out.find("League Client lockfile path when automatic discovery is"), std::string::npos);
    EXPECT_NE(help.out.find("--all-new"), std::string::npos);
    // A wrong command line, be it an unknown option or one without its value, ends with 2, which
    // sets it apart from the 1 of a run that failed.
    EXPECT_EQ(run("--bogus").status, 2);
    EXPECT_EQ(run("--lockfile").status, 2);

    // An explicit lockfile that exists but is malformed ends the program.
    const fs::path bad = dir.write("bad/lockfile", "1:2:3");
    const CommandResult malformed = run("--lockfile " + shell_quote(bad.string()));
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.err, "错误: LCU lockfile 格式异常: " + bad.string() + "\n");
}

}  // namespace
