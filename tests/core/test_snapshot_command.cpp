// `lanzhou-cli snapshot` against the League client double.
#include "core/game_phase.h"
#include "league_client/json_value.h"
#include "support/league_client_double.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using lanzhou::lcu::Json;
using lanzhou::testing::CommandResult;
using lanzhou::testing::LeagueClientDouble;
using lanzhou::testing::run_command;
using lanzhou::testing::shell_quote;
using lanzhou::testing::TempDir;

namespace {

// Runs the built lanzhou-cli as a separate process and checks its exit status and the JSON record
// it prints. The tests point it at a League client double through a lockfile in a temporary
// folder, and the variable is emptied so that a client on the developer's machine cannot be picked
// up. An unreachable client is still a successful run, with status 0 and a record that says so,
// while an unknown option ends with status 2.
CommandResult snapshot(const std::string& arguments) {
    // No lockfile from the environment; the explicit one decides.
    return run_command("LCU_LOCKFILE= " + shell_quote(LANZHOU_BIN_DIR "/lanzhou-cli") + " snapshot " + arguments);
}

TEST(SnapshotCommand, PrintsTheChampionSelectSnapshotWithoutCredentials) {
    TempDir dir;
    LeagueClientDouble league;
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::ChampSelect));
    // The player's cell 0 already holds champion 22, which is why the source is expected to be
    // myTeam.
    league.set_json(
        "/lol-champ-select/v1/session",
        Json::parse(
            R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":22}],"benchChampions":[{"championId":7}]})"));
    league.set_json("/lol-champ-select/v1/pickable-champion-ids", Json::array({22, 7, 1}));
    const fs::path lockfile = league.write_lockfile(dir.path() / "client");

    const CommandResult run = snapshot("--lockfile " + shell_quote(lockfile.string()));
    // Stops here on failure, showing the error output, since the text parsed next may then be no
    // JSON.
    ASSERT_EQ(run.status, 0) << run.err;
    const Json record = Json::parse(run.out);
    EXPECT_EQ(record["connected"], true);
    EXPECT_EQ(record["phase"], lanzhou::core::phase_text(lanzhou::core::GamePhase::ChampSelect));
    EXPECT_EQ(record["champion_id"], 22);
    EXPECT_EQ(record["champion_source"], "myTeam");
    EXPECT_EQ(record["bench_champion_ids"], Json::array({7}));
    EXPECT_EQ(record["pickable_champion_ids"], Json::array({22, 7, 1}));
    EXPECT_FALSE(record.contains("reason"));
    // Searches the raw text of both streams, so the password would be found in a log line or
    // message as well as in the record.
    EXPECT_EQ(run.out.find(league.password()), std::string::npos);
    EXPECT_EQ(run.err.find(league.password()), std::string::npos);
}

TEST(SnapshotCommand, UnreachableClientGivesAnUnavailableSnapshot) {
    TempDir dir;
    std::string password;
    fs::path lockfile;
    {
        // The double ends with this block, so its lockfile names a port where it no longer
        // answers. The password and path are copied out first because they are needed afterwards.
        LeagueClientDouble gone;  // its lockfile stays behind after the client ended
        password = gone.password();
        lockfile = gone.write_lockfile(dir.path() / "client");
    }
    const CommandResult run = snapshot("--lockfile " + shell_quote(lockfile.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    const Json record = Json::parse(run.out);
    EXPECT_EQ(record["connected"], false);
    EXPECT_EQ(record["phase"], lanzhou::core::phase_text(lanzhou::core::GamePhase::Unavailable));
    EXPECT_EQ(record["reason"], "LcuUnavailableError");
    EXPECT_EQ(run.out.find(password), std::string::npos);

    EXPECT_EQ(snapshot("--bogus").status, 2);
}

}  // namespace
