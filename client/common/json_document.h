#pragma once
// Every JSON document the program reads comes from outside: the data service, the League
// client, the game, a hand-edited layout profile. They all go through `parse_json_document`,
// which refuses documents nested deeper than MAX_JSON_DEPTH before parsing them, so that no
// peer can make a parser, a copy or a dump of the value recurse off the end of the stack
// (1 MiB on Windows' main thread). The deepest document we really read has under ten levels.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lanzhou {

inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Whether no array or object in `text` lies deeper than `limit` levels. Brackets inside strings
// do not count; the text need not be valid JSON (the parser judges that).
bool json_nesting_within(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

// The document in `text`, or nothing when it is not JSON (ill-formed UTF-8 included) or nests
// too deep; `error`, when given, then receives why.
std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text, std::string* error = nullptr);

}  // namespace lanzhou
