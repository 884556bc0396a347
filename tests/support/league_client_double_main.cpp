// The League client double as a program of its own, for runs of whole programs (the Windows
// build under Wine): HTTPS on 127.0.0.1 with a certificate made at start, Basic authentication,
// a lockfile, a player with a Chinese name in champion select, and a match history with two
// ARAM: Mayhem games and one of another queue.
//   league_client_double LOCKFILE_DIR [CHAMPION_ID]
// Writes the lockfile, prints "ready PORT", then one line per request ("GET /target authorized",
// or "unauthorized" without the right authorization) until standard input closes. Standard
// input also takes one command a line, each answered by "ok ..." or "error ...":
//   phase TEXT              the gameflow phase ("InProgress" starts the game)
//   champion ID             the player's champion in champion select and in the game
//   game PLAYER RAW_NAME    the game's live client data API on 127.0.0.1:2999: the active
//                           player and their champion's raw name (game_character_displayname_*)
//   end-game                the live client data API closes
#include "support/league_client_double.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {
constexpr int GAME_PORT = 2999;  // where the game serves its live client data API
}  // namespace

int main(int argc, char** argv) {
    using lanzhou::testing::LeagueClientDouble;
    using Json = nlohmann::ordered_json;
    if (argc < 2) {
        std::cerr << "usage: league_client_double LOCKFILE_DIR [CHAMPION_ID]\n";
        return 2;
    }
    const long long champion = argc > 2 ? std::stoll(argv[2]) : 1;
    LeagueClientDouble league;
    league.set_phase("ChampSelect");
    const auto set_champion = [&league](long long id) {
        league.set_json("/lol-champ-select/v1/session",
                        {{"localPlayerCellId", 1}, {"myTeam", {{{"cellId", 1}, {"championId", id}}}}});
        league.set_json("/lol-champ-select/v1/current-champion", id);
    };
    set_champion(champion);
    league.set_json("/lol-summoner/v1/current-summoner",
                    {{"puuid", "pu-1"}, {"gameName", "岚舟玩家"}, {"tagLine", "CN1"}, {"summonerId", 7}});
    const auto game = [](long long id, int queue, long long creation) {
        return Json{{"gameId", id}, {"queueId", queue}, {"gameCreation", creation}, {"gameMode", "KIWI"}};
    };
    league.set_json("/lol-match-history/v1/products/lol/pu-1/matches?begIndex=0&endIndex=19",
                    {{"games", {{"games", {game(101, 2400, 100), game(102, 450, 200), game(103, 2400, 300)}}}}});
    for (const long long id : {101LL, 103LL}) {
        league.set_json("/lol-match-history/v1/games/" + std::to_string(id),
                        {{"gameId", id},
                         {"queueId", 2400},
                         {"gameMode", "KIWI"},
                         {"participants", {{{"participantId", 1}, {"puuid", "pu-1"}, {"championId", champion},
                                            {"stats", {{"win", id == 103}, {"item0", 1001}, {"playerAugment1", 1}}}}}},
                         {"participantIdentities",
                          {{{"participantId", 1}, {"player", {{"puuid", "pu-1"}, {"gameName", "岚舟玩家"}}}}}}});
    }
    league.write_lockfile(argv[1]);
    std::cout << "ready " << league.port() << std::endl;

    // Standard input closing ends the double; meanwhile each request is reported once, and
    // each command answered.
    std::mutex output;
    std::unique_ptr<lanzhou::testing::LiveClientDataDouble> live_game;
    const auto run = [&](const std::string& line) -> std::string {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "phase") {
            std::string phase;
            if (!(in >> phase)) return "error phase TEXT";
            league.set_phase(phase);
            return "ok phase " + phase;
        }
        if (verb == "champion") {
            long long id = 0;
            if (!(in >> id)) return "error champion ID";
            set_champion(id);
            return "ok champion " + std::to_string(id);
        }
        if (verb == "game") {
            std::string player, raw_name;
            if (!(in >> player >> raw_name)) return "error game PLAYER RAW_NAME";
            if (!live_game) live_game = std::make_unique<lanzhou::testing::LiveClientDataDouble>(GAME_PORT);
            live_game->set_active_player(player);
            live_game->set_players({{{"riotId", player}, {"rawChampionName", raw_name}}});
            return "ok game " + std::to_string(live_game->port());
        }
        if (verb == "end-game") {
            live_game.reset();
            return "ok end-game";
        }
        return "error unknown command '" + verb + "'";
    };
    std::atomic<bool> closed = false;
    std::thread watch([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            std::string answer;
            try {
                answer = run(line);
            } catch (const std::exception& error) {
                answer = std::string("error ") + error.what();
            }
            std::lock_guard lock(output);
            std::cout << answer << std::endl;
        }
        closed = true;
    });
    std::size_t reported = 0;
    const std::string expected = "Basic ";
    while (true) {
        const auto requests = league.requests();
        std::lock_guard lock(output);
        for (; reported < requests.size(); ++reported) {
            const auto& request = requests[reported];
            std::cout << request.method << ' ' << request.target << ' '
                      << (request.authorization.rfind(expected, 0) == 0 ? "authorized" : "unauthorized") << std::endl;
        }
        if (closed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    watch.join();
    return 0;
}
