#include "common/text.h"

// Only ICU's header macros are used, so this file needs no ICU library at link time (the
// Windows layer test builds it with the cross compiler and the headers alone).
#include <unicode/utf8.h>

#include <cstdint>

namespace lanzhou {

long next_code_point(std::string_view text, std::size_t& pos) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto at = static_cast<int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    pos = c < 0 ? pos + 1 : static_cast<std::size_t>(at);
    return c;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (next_code_point(text, pos) < 0) return false;
    }
    return true;
}

std::string utf8_with_replacement(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (next_code_point(text, pos) < 0) {
            append_utf8(out, REPLACEMENT_CHARACTER);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

std::u32string utf8_to_code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const long c = next_code_point(text, pos);
        out.push_back(c < 0 ? REPLACEMENT_CHARACTER : static_cast<char32_t>(c));
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point > 0x10FFFF || U_IS_SURROGATE(code_point)) code_point = REPLACEMENT_CHARACTER;
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(code_point));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string code_points_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace lanzhou
