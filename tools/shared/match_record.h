#pragma once
// A match record as the match export saves it (data/raw/LCU_{gameId}.json) and the match
// simulator draws it: the ARAM: Mayhem queue, the items and augments of a participant's
// statistics, the file name a record gets and the JSON form it is written in.

#include "league_client/json_value.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lanzhou::lcu {

// The ARAM: Mayhem queue: the only one the export, the simulator and the release builder read.
inline constexpr int QUEUE_ID = 2400;

// Failures the tool reports as "错误: {message}" with exit status 1.
class MatchExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<long long> present_items(const Json& stats);
std::vector<long long> present_augments(const Json& stats);

// Two blanks per level, non-ASCII as is, no line break at the end.
std::string format_json(const Json& value);
// Creates missing folders and replaces an existing file.
void write_json(const std::filesystem::path& path, const Json& value);

// The file-name part of a match: its `gameId` when that is a plain positive integer,
// otherwise "unknown", so that no outside value can steer the path.
std::string game_id_file_part(const Json& match);

namespace detail {
// `record`'s member `name`; null when absent or `record` is not an object.
const Json& member(const Json& record, const char* name);
// A value as a whole number (missing and null: 0); MatchExportError when it is none.
long long as_integer(const Json& value);
}  // namespace detail

}  // namespace lanzhou::lcu
