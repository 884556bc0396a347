#include "common/json_document.h"

#include <cstring>

namespace lanzhou {

bool json_nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        switch (*p++) {
        case '"':
            // Skip the string: its closing quote is the first one after an even run of backslashes.
            while (true) {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (quote == nullptr) return true;  // unterminated: not JSON, the parser says so
                std::size_t backslashes = 0;
                for (const char* q = quote; q > p && q[-1] == '\\'; --q) ++backslashes;
                p = quote + 1;
                if (backslashes % 2 == 0) break;
            }
            break;
        case '[':
        case '{':
            if (++depth > limit) return false;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text, std::string* error) {
    if (!json_nesting_within(text)) {
        if (error != nullptr) *error = "JSON nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
        return std::nullopt;
    }
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& failure) {
        if (error != nullptr) *error = failure.what();
        return std::nullopt;
    }
}

}  // namespace lanzhou
