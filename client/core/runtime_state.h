#pragma once
// What the League client is doing right now: the game phase, the player's champion and,
// during champion select, the bench, the team and the pickable champions. Snapshots
// never raise; an unreachable client gives an unavailable snapshot. Results are cached
// briefly so that callers may poll freely. A snapshot carries no player identity.

#include "core/live_client_data.h"
#include "league_client/credentials.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::lcu {
class LcuClient;
}

namespace lanzhou::core {

struct RuntimeSnapshot {
    bool connected = false;
    std::string phase = "Unavailable";
    std::optional<long long> champion_id;
    std::optional<std::string> champion_source;  // "myTeam", "actions", "current-champion", "live-client-data"
    std::vector<long long> bench_champion_ids;
    std::vector<long long> teammate_champion_ids;
    std::vector<long long> pickable_champion_ids;
    long long updated_at = 0;           // wall clock, whole milliseconds since the Unix epoch
    std::optional<std::string> reason;  // only when not connected: the error kind's name

    Json to_json() const;
    bool operator==(const RuntimeSnapshot&) const = default;
};

// Clocks and the places the provider connects to; the defaults are the real ones.
struct RuntimeStateOptions {
    std::function<double()> monotonic_seconds;      // cache ages
    std::function<long long()> wall_clock_ms;       // `updated_at`
    std::function<lcu::LcuCredentials()> discover;  // credentials when there is no connection
    int live_client_port = LiveClientDataClient::DEFAULT_PORT;
};

class RuntimeStateProvider {
public:
    static constexpr double CONNECTED_LIFETIME = 1.25;
    static constexpr double UNAVAILABLE_LIFETIME = 5.0;

    explicit RuntimeStateProvider(RuntimeStateOptions options = {});
    // Builds the alias map from a champions map (id to ChampionInfo) or the engine's champion
    // catalogue, in its own order.
    template <typename ChampionMap>
    requires requires(const ChampionMap& map) { champion_alias_map(map); }
    explicit RuntimeStateProvider(const ChampionMap& champions, RuntimeStateOptions options = {})
        : RuntimeStateProvider(std::move(options)) {
        champion_aliases_ = champion_alias_map(champions);
    }
    ~RuntimeStateProvider();
    RuntimeStateProvider(const RuntimeStateProvider&) = delete;
    RuntimeStateProvider& operator=(const RuntimeStateProvider&) = delete;

    RuntimeSnapshot snapshot();
    // Drops both connections; the cached record stays.
    void close();

    const ChampionAliasMap& champion_aliases() const { return champion_aliases_; }
    bool has_client() const { return client_ != nullptr; }
    bool has_live_client() const { return live_client_ != nullptr; }

private:
    RuntimeSnapshot refresh_snapshot();

    RuntimeStateOptions options_;
    ChampionAliasMap champion_aliases_;
    std::unique_ptr<lcu::LcuClient> client_;
    std::unique_ptr<LiveClientDataClient> live_client_;
    std::optional<RuntimeSnapshot> cached_;
    double cached_at_ = 0.0;
};

// The name recorded as `reason` for an error that made the client unavailable.
std::string runtime_error_kind(const std::exception& error);

}  // namespace lanzhou::core
