#include "league_client/json_value.h"

#include "common/json_document.h"

namespace lanzhou::lcu {

Json decode_json_body(std::string_view body) {
    if (body.empty()) return nullptr;
    std::string error;
    auto document = parse_json_document(body, &error, MAX_ANSWER_VALUES);
    if (!document) throw JsonDecodeError(error);
    return std::move(*document);
}

}  // namespace lanzhou::lcu
