#pragma once
// Reading typed values out of published JSON. The release is produced elsewhere, so every
// conversion says what it accepts:
//  - text: absent, null, "", false and 0 all read as the empty text;
//  - whole numbers: a JSON number (fractions cut toward zero) or a string of decimal digits;
//  - reals: a JSON number.
// A value that cannot be converted throws std::invalid_argument.

#include "published_release/catalogue.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lanzhou::release {

// The member `key` of `object`, or nullptr when `object` is not an object or lacks it.
const Json* member(const Json& object, std::string_view key);

// Several members found in one pass over the object (an ordered object is searched linearly,
// so hot loops read a row once instead of once per field). Absent members are nullptr.
template <std::size_t N>
std::array<const Json*, N> members(const Json& object, const std::array<std::string_view, N>& keys) {
    std::array<const Json*, N> found{};
    if (!object.is_object()) return found;
    for (const auto& [key, value] : object.template get_ref<const Json::object_t&>()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (found[i] == nullptr && key == keys[i]) {
                found[i] = &value;
                break;
            }
        }
    }
    return found;
}

// `value` as text under the rules above (nullptr reads as empty).
std::string text_of(const Json* value);
inline std::string text_field(const Json& object, std::string_view key) { return text_of(member(object, key)); }

// `value` as a whole number; std::invalid_argument naming `label` when it is not one.
long long whole_number(const Json& value, std::string_view label);
// `value` as a whole number; `fallback` when it is nullptr or null.
long long whole_or(const Json* value, std::string_view label, long long fallback);
// `value` as a real; nullopt when nullptr or null, std::invalid_argument when not a number.
std::optional<double> real_of(const Json* value, std::string_view label);
// The member as a whole number; `fallback` when it is absent or null.
long long whole_field_or(const Json& object, std::string_view key, long long fallback);

// The member as a real; nullopt when absent or null, std::invalid_argument when not a number.
std::optional<double> real_field(const Json& object, std::string_view key);
// The member as a real; std::invalid_argument when absent, null or not a number.
double required_real(const Json& object, std::string_view key);

// The member as a JSON value for records that pass a published value through (null when absent).
Json value_or_null(const Json& object, std::string_view key);

}  // namespace lanzhou::release
