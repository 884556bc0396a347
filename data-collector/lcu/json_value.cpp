/*
 * Decodes a body into JSON: empty text becomes null, and malformed text throws JsonDecodeError.
 */
#include "lcu/json_value.h"

namespace lanzhou::lcu {

Json decode_json_body(std::string_view body) {
    if (body.empty()) return nullptr;
    try {
        return Json::parse(body);
    } catch (const nlohmann::json::parse_error& error) {
        throw JsonDecodeError(error.what());
    }
}

}  // namespace lanzhou::lcu
