#pragma once
// Every JSON document the program reads comes from outside: the data service, the League
// client, the game, a hand-edited layout profile. They all go through `parse_json_document`,
// which looks at the text once before parsing it and refuses
//  - documents nested deeper than MAX_JSON_DEPTH, so that no peer can make a parser, a copy or
//    a dump of the value recurse off the end of the stack (1 MiB on Windows' main thread); the
//    deepest document we really read has under ten levels;
//  - documents of more values than the caller's budget, so that a few kilobytes of compressed
//    `[[],[],...]` cannot become gigabytes once parsed;
//  - objects of more than MAX_JSON_MEMBERS members: an ordered object looks for each new name
//    among those before it, so its parsing time grows with the square of its members (one
//    object of 100 000 members took 53 s; a million, about ten minutes).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lanzhou {

inline constexpr std::size_t MAX_JSON_DEPTH = 128;
// Values (each scalar, array and object; not member names) of one document from the data
// service or a local file. Parsed, a value costs from about 40 bytes (a number) to about 90
// (an empty string, array or object: its heap node and its slot in the parent), so a document
// at the budget holds at most about 100 MB, where 64 MiB of `[[],[],...]` took 1.6 GB. The
// largest real release file is a few hundred kilobytes, under 100 000 values.
inline constexpr std::size_t MAX_JSON_VALUES = 1'000'000;

// Members of one object. The largest real object is a release manifest's file list, one member
// per file (under 200); at this bound a document at the value budget parses in about a second.
inline constexpr std::size_t MAX_JSON_MEMBERS = 2048;

// The first limit that `text` goes beyond, looked for in one pass without parsing.
enum class JsonLimit {
    within,
    depth,    // an array or object deeper than the depth limit
    values,   // more values than the value limit
    members,  // an object of more members than MAX_JSON_MEMBERS
};

// Brackets and colons inside strings do not count; the text need not be valid JSON (the parser
// judges that), and for valid JSON the values counted are exactly those the parser reads.
// `values`, when given, receives the values counted (all of them when the text is within).
JsonLimit json_limit_exceeded(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH,
                              std::size_t max_values = MAX_JSON_VALUES, std::size_t* values = nullptr);

// The document in `text`, or nothing when it is not JSON (ill-formed UTF-8 included), nests
// too deep, has more than `max_values` values or an object of more than MAX_JSON_MEMBERS
// members; `error`, when given, then receives why. `values`, when given, receives the
// document's values: what holding it costs.
std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text, std::string* error = nullptr,
                                                          std::size_t max_values = MAX_JSON_VALUES,
                                                          std::size_t* values = nullptr);

}  // namespace lanzhou
