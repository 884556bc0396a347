/*
 * Converts loosely typed JSON members into text, whole numbers and reals for the ranking code.
 * Lookups go through member, which turns a missing key or a non-object into nullptr; the
 * converters then either give an empty result or fallback, or throw an error naming the field. The
 * functions keep no state, and the field variants pass their key on as the label in that error.
 */
#include "published_release/json_values.h"

#include <climits>
#include <cmath>
#include <stdexcept>

namespace lanzhou::release {

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Other values read as their JSON text: 7 gives "7", and an empty array gives "[]", which is not
// empty text.
std::string text_of(const Json* value) {
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return value->get_ref<const std::string&>();
    if (value->is_boolean()) return value->get<bool>() ? "True" : "";
    if (value->is_number_integer() || value->is_number_unsigned()) {
        return *value == 0 ? std::string() : value->dump();
    }
    if (value->is_number_float()) return value->get<double>() == 0.0 ? std::string() : value->dump();
    return value->dump();
}

long long whole_number(const Json& value, std::string_view label) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_unsigned()) {
        auto number = value.get<unsigned long long>();
        if (number <= static_cast<unsigned long long>(LLONG_MAX)) return static_cast<long long>(number);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // The bound lies just under 2^63, about 9.22e18, so the cast stays within range; 3.9
        // becomes 3 and -3.9 becomes -3.
        if (std::isfinite(number) && std::fabs(number) < 9.2e18) return static_cast<long long>(std::trunc(number));
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::size_t start = text.find_first_not_of(" \t\r\n");
        std::size_t end = text.find_last_not_of(" \t\r\n");
        // An empty or blank string has no first character to find and falls through to the throw.
        if (start != std::string::npos) {
            std::string_view digits(text.data() + start, end - start + 1);
            bool negative = false;
            if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
                negative = digits.front() == '-';
                digits.remove_prefix(1);
            }
            // The sign is already removed and does not count towards the 18 digits. A lone "-"
            // leaves nothing and is refused, as is "12.5" at its point.
            bool valid = !digits.empty() && digits.size() <= 18;
            long long number = 0;
            // Past 18 digits the text is refused before any multiplication could overflow.
            for (char c : valid ? digits : std::string_view()) {
                if (c < '0' || c > '9') {
                    valid = false;
                    break;
                }
                number = number * 10 + (c - '0');
            }
            if (valid) return negative ? -number : number;
        }
    }
    throw std::invalid_argument(std::string(label) + " 不是整数: " + value.dump());
}

// Only a missing or null value takes the fallback; an empty string still throws.
long long whole_or(const Json* value, std::string_view label, long long fallback) {
    if (value == nullptr || value->is_null()) return fallback;
    return whole_number(*value, label);
}

std::optional<double> real_of(const Json* value, std::string_view label) {
    if (value == nullptr || value->is_null()) return std::nullopt;
    // Stricter than whole_number: a string such as "0.5" is refused.
    if (!value->is_number()) throw std::invalid_argument(std::string(label) + " 不是数字: " + value->dump());
    return value->get<double>();
}

long long whole_field_or(const Json& object, std::string_view key, long long fallback) {
    return whole_or(member(object, key), key, fallback);
}

std::optional<double> real_field(const Json& object, std::string_view key) { return real_of(member(object, key), key); }

double required_real(const Json& object, std::string_view key) {
    auto value = real_field(object, key);
    if (!value) throw std::invalid_argument("缺少数值字段: " + std::string(key));
    return *value;
}

// Returns a copy, so an absent key and a published null look the same to the caller, and
// whole_number rejects both.
Json value_or_null(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value == nullptr ? Json(nullptr) : *value;
}

}  // namespace lanzhou::release
