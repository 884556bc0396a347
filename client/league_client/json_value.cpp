#include "league_client/json_value.h"

#include "common/json_document.h"

namespace lanzhou::lcu {

Json decode_json_body(std::string_view body) {
    if (body.empty()) return nullptr;
    std::string error;
    auto document = parse_json_document(body, &error, MAX_ANSWER_VALUES);
    // Only a refused body is scanned again, to say which bound it went beyond.
    if (!document) throw JsonDecodeError(error, json_limit_exceeded(body, MAX_JSON_DEPTH, MAX_ANSWER_VALUES));
    return std::move(*document);
}

}  // namespace lanzhou::lcu
