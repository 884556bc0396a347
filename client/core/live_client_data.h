#pragma once
// The running game's live client data API (HTTPS on 127.0.0.1:2999, no
// authentication): who the local player is and which champion each player plays,
// turned into a catalogue champion id through an alias map.

#include "league_client/json_value.h"
#include "published_release/catalogue.h"

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lanzhou::lcu {
class HttpsConnection;
}

namespace lanzhou::core {

using lcu::Json;

// Normalised alias ("a"-"z", "0"-"9" only, never empty) to champion id.
using ChampionAliasMap = std::map<std::string, long long>;

// Adds one catalogue entry's aliases (`alias`, icon stem, portrait stem, `title`,
// `name`); an alias already taken keeps its first champion.
void add_champion_aliases(ChampionAliasMap& aliases, long long key, const release::ChampionInfo& champion);

// The alias map of a champions map (id to ChampionInfo), walked in its own order.
template <typename ChampionMap>
requires requires(const ChampionMap& map) {
    { map.begin()->second } -> std::convertible_to<const release::ChampionInfo&>;
}
ChampionAliasMap champion_alias_map(const ChampionMap& champions) {
    ChampionAliasMap aliases;
    for (const auto& [key, champion] : champions) add_champion_aliases(aliases, static_cast<long long>(key), champion);
    return aliases;
}

// The same for a sequence of records keyed by their own `id` (the engine's catalogue).
template <typename ChampionRecords>
requires requires(const ChampionRecords& records) {
    { *records.begin() } -> std::convertible_to<const release::ChampionInfo&>;
}
ChampionAliasMap champion_alias_map(const ChampionRecords& champions) {
    ChampionAliasMap aliases;
    for (const release::ChampionInfo& champion : champions) add_champion_aliases(aliases, champion.id, champion);
    return aliases;
}

class LiveClientDataClient {
public:
    static constexpr int DEFAULT_PORT = 2999;
    static constexpr double DEFAULT_TIMEOUT = 2.0;

    // Connects on first use. `port` is the game's; tests point it at a double.
    explicit LiveClientDataClient(double timeout = DEFAULT_TIMEOUT, int port = DEFAULT_PORT);
    ~LiveClientDataClient();
    LiveClientDataClient(const LiveClientDataClient&) = delete;
    LiveClientDataClient& operator=(const LiveClientDataClient&) = delete;

    // Decoded JSON, or null for an empty body. std::invalid_argument for an endpoint
    // outside "/liveclientdata/"; std::runtime_error for an HTTP error status (the
    // connection is closed) or after two transport failures (the failure nested);
    // lcu::JsonDecodeError for a body that is not JSON.
    Json get(const std::string& endpoint);

    std::optional<long long> active_champion_id(const ChampionAliasMap& champion_aliases);

    void close();
    bool has_connection() const { return connection_ != nullptr; }

private:
    double timeout_;
    int port_;
    std::unique_ptr<lcu::HttpsConnection> connection_;
};

}  // namespace lanzhou::core
