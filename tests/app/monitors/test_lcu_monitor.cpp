// The League client monitor on its own thread against the League client and game doubles,
// found through a lockfile as in a real run.
#include "app/monitors/lcu_monitor.h"
#include "core/game_phase.h"
#include "league_client/hidden_process.h"
#include "support/league_client_double.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using lanzhou::app::LcuMonitor;
using lanzhou::core::RuntimeSnapshot;
using lanzhou::core::RuntimeStateOptions;
using lanzhou::release::Catalogue;
using lanzhou::release::ChampionInfo;
using lanzhou::testing::LeagueClientDouble;
using lanzhou::testing::LiveClientDataDouble;
using lanzhou::testing::TempDir;

namespace {

constexpr int GENEROUS_MS = 20000;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_lcu_monitor";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    return *application;
}

Catalogue<ChampionInfo> champions() {
    ChampionInfo aatrox;
    aatrox.id = 266;
    aatrox.name = "亚托克斯";
    aatrox.data = {{"id", 266}, {"alias", "Aatrox"}, {"name", "亚托克斯"}};
    Catalogue<ChampionInfo> catalogue;
    catalogue.put(aatrox);
    return catalogue;
}

RuntimeStateOptions options_for(const std::filesystem::path& lockfile, int live_client_port) {
    RuntimeStateOptions options;
    options.discover = [lockfile] { return lanzhou::lcu::discover_credentials(lockfile); };
    options.live_client_port = live_client_port;
    return options;
}

// TCP connections that sockets of this process hold to `port` on the far end. The doubles run
// in this process too, but their sockets have `port` on the near end. A client that closes
// its connection gives up the socket at once, whereas the far end may keep an idle connection
// for seconds, so counting here tells a closed client apart from a merely idle one.
int own_connections_to(int port) {
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    int count = 0;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = remote.rfind(':');
            if (colon == std::string::npos || std::stoi(remote.substr(colon + 1), nullptr, 16) != port) continue;
            count += inodes.count(inode) != 0;
        }
    }
    return count;
}

// What arrived through snapshot_ready, and on which thread.
struct Received {
    std::vector<RuntimeSnapshot> snapshots;
    std::vector<QThread*> threads;

    void listen_to(LcuMonitor& monitor, QObject& context) {
        QObject::connect(&monitor, &LcuMonitor::snapshot_ready, &context, [this](const RuntimeSnapshot& snapshot) {
            snapshots.push_back(snapshot);
            threads.push_back(QThread::currentThread());
        });
    }
};

class LcuMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app(); }

    const Catalogue<ChampionInfo> catalogue = champions();
    TempDir folder;
    QObject context;  // lives on the interface thread
    Received received;
};

TEST_F(LcuMonitorTest, PostsSnapshotsToTheInterfaceThreadAndClosesItsConnectionsWhenStopped) {
    LeagueClientDouble league;
    LiveClientDataDouble game;
    league.set_phase(lanzhou::core::phase_text(lanzhou::core::GamePhase::InProgress));
    game.set_active_player("Me#1");
    game.set_players(
        nlohmann::ordered_json::parse(R"([{"riotId":"Me#1","rawChampionName":"game_character_displayname_Aatrox"}])"));

    LcuMonitor monitor(catalogue, options_for(league.write_lockfile(folder.path()), game.port()));
    received.listen_to(monitor, context);
    monitor.start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return received.snapshots.size() >= 2; }, GENEROUS_MS));
    const RuntimeSnapshot& first = received.snapshots.front();
    EXPECT_TRUE(first.connected);
    EXPECT_EQ(lanzhou::core::GamePhase(first.phase), lanzhou::core::GamePhase::InProgress);
    EXPECT_EQ(first.champion_id, 266);  // the champion catalogue reached the provider
    EXPECT_EQ(first.champion_source, "live-client-data");
    for (QThread* thread : received.threads) EXPECT_EQ(thread, app().thread());
    EXPECT_GE(league.count("/lol-gameflow/v1/gameflow-phase"), 2);  // polled again, not a cached repeat

    EXPECT_GE(own_connections_to(league.port()), 1);
    EXPECT_GE(own_connections_to(game.port()), 1);
    monitor.stop();
    ASSERT_TRUE(monitor.wait(GENEROUS_MS));
    EXPECT_EQ(own_connections_to(league.port()), 0);
    EXPECT_EQ(own_connections_to(game.port()), 0);
}

TEST_F(LcuMonitorTest, UnreachableClientGivesDisconnectedSnapshotsAndTheThreadGoesOn) {
    std::filesystem::path lockfile;
    int live_port = 0;
    {
        LeagueClientDouble gone;  // its lockfile outlives it, like one left by a crashed client
        LiveClientDataDouble game;
        lockfile = gone.write_lockfile(folder.path());
        live_port = game.port();
    }
    auto monitor = std::make_unique<LcuMonitor>(catalogue, options_for(lockfile, live_port));
    received.listen_to(*monitor, context);
    monitor->start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return received.snapshots.size() >= 2; }, GENEROUS_MS));
    for (const RuntimeSnapshot& snapshot : received.snapshots) {
        EXPECT_FALSE(snapshot.connected);
        EXPECT_EQ(lanzhou::core::GamePhase(snapshot.phase), lanzhou::core::GamePhase::Unavailable);
        EXPECT_EQ(snapshot.reason, "LcuUnavailableError");
    }
    EXPECT_TRUE(monitor->isRunning());

    // Destroying a running monitor stops it and waits for its thread.
    monitor.reset();
}

TEST_F(LcuMonitorTest, AnUnexpectedErrorSaysTheClientIsUnavailableAndTriesAgainLater) {
    std::atomic<int> discoveries = 0;
    std::vector<std::chrono::steady_clock::time_point> attempts;  // the monitor's thread only
    RuntimeStateOptions options;
    options.discover = [&]() -> lanzhou::lcu::LcuCredentials {
        attempts.push_back(std::chrono::steady_clock::now());
        ++discoveries;
        throw std::logic_error("a programming error, not an unreachable client");
    };
    LcuMonitor monitor(catalogue, options);
    received.listen_to(monitor, context);
    monitor.start();

    // The window and recognition learn at once that the last phase no longer holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.snapshots.empty(); }, GENEROUS_MS));
    const RuntimeSnapshot& first = received.snapshots.front();
    EXPECT_FALSE(first.connected);
    EXPECT_EQ(lanzhou::core::GamePhase(first.phase), lanzhou::core::GamePhase::Unavailable);
    EXPECT_EQ(first.reason, "LogicError");
    // Then it tries again, not at once but after its back-off, and stays stoppable throughout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return discoveries >= 2; }, GENEROUS_MS));
    EXPECT_TRUE(monitor.isRunning());
    monitor.stop();
    ASSERT_TRUE(monitor.wait(GENEROUS_MS));
    EXPECT_GE(attempts.at(1) - attempts.at(0), LcuMonitor::FIRST_BACKOFF);
}

TEST_F(LcuMonitorTest, StoppingEndsAChildProcessOfTheDiscoveryInsteadOfWaitingForIt) {
    // A PowerShell query that hangs; its time limit (10 s) is longer than the window's shutdown
    // wait (8 s).
    std::atomic<bool> started = false;
    RuntimeStateOptions options;
    options.discover = [&]() -> lanzhou::lcu::LcuCredentials {
        started = true;
        (void)lanzhou::lcu::run_hidden_process("/bin/sh", {"-c", "sleep 30"});
        throw lanzhou::lcu::LcuUnavailableError("no client");
    };
    LcuMonitor monitor(catalogue, options);
    monitor.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, GENEROUS_MS));
    monitor.stop();
    EXPECT_TRUE(monitor.wait(8000)) << "the child was left to run out its time limit";
    monitor.wait();
}

}  // namespace
