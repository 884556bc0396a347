#pragma once
// The match export tool: the latest ARAM: Mayhem match (queue 2400) of the account
// logged in to the local League client, saved whole and as a field summary under
// data/raw and data/summary of the project root; with --all-new, every such match among the
// recent 20 whose data/raw file does not exist yet.

#include "shared/match_record.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lanzhou::lcu {

class LcuClient;

// The games of the match list that count as recent: the client is asked for this many, and of
// a longer answer only the newest this many are read.
inline constexpr std::size_t RECENT_GAMES = 20;

// The current summoner and the queue-2400 records among the RECENT_GAMES newest games of its
// match list, newest first (by gameCreation; equal creation times keep the list order, and a
// game without a readable one sorts last). Throws MatchExportError when there is no PUUID or no
// such match, or for an answer that is not JSON or too large.
struct RecentMatches {
    Json summoner;
    std::vector<Json> listed;
};
RecentMatches recent_mayhem_matches(LcuClient& client);

// The full record of a listed match. Throws MatchExportError without a gameId, for a detail
// that is not JSON, too large, not an object or of another queue; the client's errors when the
// request fails (the listed record, one player only, never stands in for the match).
Json mayhem_match_detail(LcuClient& client, const Json& listed);

// (full match record, summoner record) of the latest queue-2400 match.
std::pair<Json, Json> find_latest_mayhem(LcuClient& client);

// The match records inside a match-list answer (`games`, or `games.games`).
std::vector<Json> unwrap_games(const Json& history);

Json build_lcu_summary(const Json& match, const std::string& current_puuid,
                       std::chrono::system_clock::time_point collected_at = std::chrono::system_clock::now());

// The project root the tool writes under: LANZHOU_PROJECT_ROOT from the environment
// when set, else the source tree a development build was made from, else (an installed
// program) the folder of the executable.
std::filesystem::path project_root();

// The program's work once its command line is read: the latest match (or with `all_new`, every
// new one) saved under project_root()/data, what was saved said on `out`. Returns the exit
// status; an expected failure is "错误: {message}" on `err` and status 1.
int export_matches(const std::optional<std::filesystem::path>& lockfile, bool all_new, std::ostream& out,
                   std::ostream& err);

}  // namespace lanzhou::lcu
