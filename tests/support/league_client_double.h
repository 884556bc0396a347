#pragma once
// The League client's local API as the tests see it: HTTPS with Basic authentication
// (user "riot"), scripted answers, and a lockfile pointing at it.

#include "support/scripted_https_server.h"

#include <filesystem>
#include <string>

namespace lanzhou::testing {

class LeagueClientDouble : public ScriptedHttpsServer {
public:
    explicit LeagueClientDouble(std::string password = "s3cr3t-Pa55_w0rd");

    const std::string& password() const { return password_; }
    // The client's lockfile line ("LeagueClient:{pid}:{port}:{password}:https").
    std::string lockfile_text() const;
    // Writes the lockfile into `folder` and returns its path.
    std::filesystem::path write_lockfile(const std::filesystem::path& folder) const;

    void set_phase(const std::string& phase);

private:
    std::string password_;
};

// The game's live client data API (no authentication).
class LiveClientDataDouble : public ScriptedHttpsServer {
public:
    // On `port` (the game's is LiveClientDataClient::DEFAULT_PORT) when it is given.
    explicit LiveClientDataDouble(int port = 0) : ScriptedHttpsServer(std::nullopt, std::nullopt, port) {}
    void set_active_player(const std::string& name);
    void set_players(const nlohmann::ordered_json& players);
};

}  // namespace lanzhou::testing
