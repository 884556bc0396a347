#pragma once
// The JSON type of everything read from the League client and the game (document order
// kept, so an exported match keeps its members in the order the client sent them), and
// the decoding error for answers that are not JSON.

#include "common/json_document.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lanzhou::lcu {

using Json = nlohmann::ordered_json;

// An answer body that is not JSON. A value error, so callers that treat malformed
// values alike catch it with them. `limit()` says which bound the body went beyond (within:
// it is not JSON at all), so that a program can name the cause in its own words.
class JsonDecodeError : public std::invalid_argument {
public:
    explicit JsonDecodeError(const std::string& text, JsonLimit limit = JsonLimit::within)
        : std::invalid_argument(text), limit_(limit) {}
    JsonLimit limit() const { return limit_; }

private:
    JsonLimit limit_;
};

// Values in one answer. The largest answers read (a champion select session, a page of match
// history) have a few thousand; at up to about 90 bytes a value once parsed, an answer at the
// budget holds at most about 25 MB, where 32 MiB of `[[],[],...]` took 800 MB.
inline constexpr std::size_t MAX_ANSWER_VALUES = 250'000;

// Null for an empty body, else the parsed document; JsonDecodeError with the
// decoder's own text otherwise (an answer of more than MAX_ANSWER_VALUES values included),
// and the bound it went beyond.
Json decode_json_body(std::string_view body);

}  // namespace lanzhou::lcu
