#pragma once
// The match export tool: the latest ARAM: Mayhem match (queue 2400) of the account
// logged in to the local League client, saved whole and as a field summary under
// data/raw and data/summary of the project root; with --all-new, every such match among the
// recent 20 whose data/raw file does not exist yet.

#include "league_client/json_value.h"

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace lanzhou::lcu {

class LcuClient;

inline constexpr int QUEUE_ID = 2400;

// Failures the tool reports as "错误: {message}" with exit status 1.
class MatchExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The current summoner and the queue-2400 records of its match list (the recent 20), newest
// first (equal creation times keep the list order). Throws MatchExportError when there is no
// PUUID or no such match.
struct RecentMatches {
    Json summoner;
    std::vector<Json> listed;
};
RecentMatches recent_mayhem_matches(LcuClient& client);

// The full record of a listed match (the listed record itself when the detail request fails).
// Throws MatchExportError without a gameId, for a detail that is not an object or of another
// queue.
Json mayhem_match_detail(LcuClient& client, const Json& listed);

// (full match record, summoner record) of the latest queue-2400 match.
std::pair<Json, Json> find_latest_mayhem(LcuClient& client);

// The match records inside a match-list answer (`games`, or `games.games`).
std::vector<Json> unwrap_games(const Json& history);

std::vector<long long> present_items(const Json& stats);
std::vector<long long> present_augments(const Json& stats);

Json build_lcu_summary(const Json& match, const std::string& current_puuid,
                       std::chrono::system_clock::time_point collected_at = std::chrono::system_clock::now());

// Two blanks per level, non-ASCII as is, no line break at the end.
std::string format_json(const Json& value);
// Creates missing folders and replaces an existing file.
void write_json(const std::filesystem::path& path, const Json& value);

// The file-name part of a match: its `gameId` when that is a plain positive integer,
// otherwise "unknown", so that no outside value can steer the path.
std::string game_id_file_part(const Json& match);

// The project root the tool writes under: LANZHOU_PROJECT_ROOT from the environment
// when set, else the source tree a development build was made from, else (an installed
// program) the folder of the executable.
std::filesystem::path project_root();

// The whole program; returns the exit status.
int collect_one_lcu_match_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lanzhou::lcu
