#pragma once
// The JSON type of everything read from the League client and the game (document order
// kept, so an exported match keeps its members in the order the client sent them), and
// the decoding error for answers that are not JSON.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

namespace lanzhou::lcu {

using Json = nlohmann::ordered_json;

// An answer body that is not JSON. A value error, so callers that treat malformed
// values alike catch it with them.
class JsonDecodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Null for an empty body, else the parsed document; JsonDecodeError with the
// decoder's own text otherwise.
Json decode_json_body(std::string_view body);

}  // namespace lanzhou::lcu
