#pragma once
// The core library's internal steps, for its own sources, its tests and its fuzz targets only:
// readers of single League client and game answers, and the patch-number conversion.

#include "core/live_client_data.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::core::detail {

// A positive whole number from a JSON value: integers as they are, fractions truncated
// toward zero, texts as a decimal integer with optional sign and blanks around it.
// Absent for anything else and for results of 0 or less.
std::optional<long long> positive_int(const Json& value);

// Trimmed, without a leading "game_character_displayname_", case-folded, then only
// "a"-"z" and "0"-"9" kept. Null gives empty text; non-texts are written as JSON first.
std::string normalize_champion_alias(const Json& value);

// The champion id of the active player in a player list, or absent.
std::optional<long long> extract_live_champion_id(const Json& active_player_name, const Json& players,
                                                  const ChampionAliasMap& champion_aliases);

// The champion-select part of a snapshot, from a session answer.
struct ChampSelectState {
    std::optional<long long> champion_id;
    std::optional<std::string> champion_source;
    std::vector<long long> bench_champion_ids;
    std::vector<long long> teammate_champion_ids;
};

ChampSelectState extract_champ_select_state(const Json& session);

// The public patch number of a resource patch number: "15.24" is "25.24", "16.1" is "26.1",
// "14.23" stays. Leading zeros go ("15.04" is "25.4"). Text that is not exactly two runs of
// decimal digits joined by one "." is returned unchanged.
std::string public_patch(std::string_view resource_patch);

}  // namespace lanzhou::core::detail
