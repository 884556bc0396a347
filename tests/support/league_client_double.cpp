/*
 * These doubles set up a scripted HTTPS server as the local APIs that the assistant talks to. The
 * lockfile text combines the port the base server bound with the password it checks, so a client
 * reading the file can connect and authenticate; the setters replace the standing answers of fixed
 * targets.
 */
#include "support/league_client_double.h"

#include <fstream>
#include <stdexcept>

namespace lanzhou::testing {

// The base is built first and gets a copy of the password, so moving it into the member afterwards
// is harmless.
LeagueClientDouble::LeagueClientDouble(std::string password)
    : ScriptedHttpsServer(std::string("riot"), password), password_(std::move(password)) {}

std::string LeagueClientDouble::lockfile_text() const {
    return "LeagueClient:4242:" + std::to_string(port()) + ":" + password_ + ":https";
}

std::filesystem::path LeagueClientDouble::write_lockfile(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    const auto path = folder / "lockfile";
    std::ofstream out(path, std::ios::binary);
    out << lockfile_text();
    if (!out) throw std::runtime_error("cannot write the test lockfile");
    return path;
}

// The phase is served as a JSON string, so InProgress goes out with its double quotes.
void LeagueClientDouble::set_phase(const std::string& phase) { set_json("/lol-gameflow/v1/gameflow-phase", phase); }

void LiveClientDataDouble::set_active_player(const std::string& name) {
    set_json("/liveclientdata/activeplayername", name);
}

void LiveClientDataDouble::set_players(const nlohmann::ordered_json& players) {
    set_json("/liveclientdata/playerlist", players);
}

}  // namespace lanzhou::testing
