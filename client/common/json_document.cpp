#include "common/json_document.h"

#include <cstring>
#include <vector>

namespace lanzhou {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters of a number, `true`, `false` or `null` (and of any bare word the parser refuses).
bool is_literal_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' ||
           c == '.';
}

}  // namespace

namespace {

JsonLimit scan(std::string_view text, std::size_t max_depth, std::size_t max_values, std::size_t& values) {
    std::size_t depth = 0;
    values = 0;
    // Per open container: its members so far when it is an object, or NOT_OBJECT. Deeper
    // containers end the scan before they need a slot.
    constexpr std::size_t NOT_OBJECT = static_cast<std::size_t>(-1);
    std::vector<std::size_t> members(max_depth + 2, NOT_OBJECT);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        switch (c) {
        case '"': {
            // Skip the string: its closing quote is the first one after an even run of backslashes.
            while (true) {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (quote == nullptr) return JsonLimit::within;  // unterminated: not JSON, the parser says so
                std::size_t backslashes = 0;
                for (const char* q = quote; q > p && q[-1] == '\\'; --q) ++backslashes;
                p = quote + 1;
                if (backslashes % 2 == 0) break;
            }
            const char* next = p;
            while (next < end && is_json_space(*next)) ++next;
            if (next < end && *next == ':') {  // a member's name, not a value
                if (members[depth] != NOT_OBJECT && ++members[depth] > MAX_JSON_MEMBERS) return JsonLimit::members;
                continue;
            }
            break;
        }
        case '[':
        case '{':
            if (++depth > max_depth) return JsonLimit::depth;
            members[depth] = c == '{' ? 0 : NOT_OBJECT;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            continue;
        default:
            if (!is_literal_char(c)) continue;  // blanks, commas, colons
            while (p < end && is_literal_char(*p)) ++p;
            break;
        }
        if (++values > max_values) return JsonLimit::values;
    }
    return JsonLimit::within;
}

}  // namespace

JsonLimit json_limit_exceeded(std::string_view text, std::size_t max_depth, std::size_t max_values,
                              std::size_t* values) {
    std::size_t counted = 0;
    const JsonLimit limit = scan(text, max_depth, max_values, counted);
    if (values != nullptr) *values = counted;
    return limit;
}

std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text, std::string* error,
                                                          std::size_t max_values, std::size_t* values) {
    switch (json_limit_exceeded(text, MAX_JSON_DEPTH, max_values, values)) {
    case JsonLimit::within: break;
    case JsonLimit::depth:
        if (error != nullptr) *error = "JSON nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
        return std::nullopt;
    case JsonLimit::values:
        if (error != nullptr) *error = "JSON of more than " + std::to_string(max_values) + " values";
        return std::nullopt;
    case JsonLimit::members:
        if (error != nullptr) *error = "JSON object of more than " + std::to_string(MAX_JSON_MEMBERS) + " members";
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
