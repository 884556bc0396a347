/*
 * Turns loosely typed match statistics into lists of item and augment ids, and writes JSON values
 * to disk. The list readers share one path: a lookup that never fails, then a conversion that
 * yields 0 for missing or null values and throws MatchExportError for anything that is no number.
 * Writing goes through one formatter, and the game id is reduced to a file-name part before a path
 * is built from it.
 */
#include "shared/match_record.h"

#include "common/file_bytes.h"
#include "common/text_paths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace lanzhou::lcu {

namespace fs = std::filesystem;

namespace detail {

// Returns a reference into `record` or to one shared static null, so no lookup inserts a key or
// throws; `record` must outlive the result.
const Json& member(const Json& record, const char* name) {
    static const Json null_value;
    if (!record.is_object()) return null_value;
    auto found = record.find(name);
    return found == record.end() ? null_value : *found;
}

// A value as a whole number; missing and null count as 0. Texts must be decimal
// integers; anything else is a conversion failure.
long long as_integer(const Json& value) {
    if (value.is_null()) return 0;
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) return value.get<long long>();
    // Fractions are cut toward zero (3.9 gives 3, -3.9 gives -3); NaN and infinity fall through to
    // the throw.
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return static_cast<long long>(value.get<double>());
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        const auto first = text.find_first_not_of(" \t\r\n");
        const auto last = text.find_last_not_of(" \t\r\n");
        std::string_view digits =
            first == std::string::npos ? std::string_view() : std::string_view(text).substr(first, last - first + 1);
        // std::from_chars takes a leading '-' but not '+', so " +42 " is trimmed to "+42" and then
        // to "42".
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        long long number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // Parsing must consume the whole text: "12a" and "4.0" stop early and are refused, as is a
        // number too large for long long.
        if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) return number;
    }
    throw MatchExportError("无法转换为整数: " + value.dump());
}

}  // namespace detail

using detail::as_integer;
using detail::member;

std::vector<long long> present_items(const Json& stats) {
    std::vector<long long> items;
    for (int n = 0; n <= 6; ++n) {
        const std::string name = "item" + std::to_string(n);
        // Zero marks an empty slot, so item0=3, item1=0, item2=5 gives {3, 5} in slot order.
        if (const long long id = as_integer(member(stats, name.c_str())); id != 0) items.push_back(id);
    }
    return items;
}

std::vector<long long> present_augments(const Json& stats) {
    constexpr std::string_view PREFIX = "playerAugment";
    std::vector<std::pair<unsigned long long, long long>> numbered;
    if (stats.is_object()) {
        for (const auto& item : stats.items()) {
            const std::string& name = item.key();
            if (name.size() <= PREFIX.size() || name.compare(0, PREFIX.size(), PREFIX) != 0) continue;
            const std::string_view digits = std::string_view(name).substr(PREFIX.size());
            if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
                continue;
            unsigned long long number = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (const long long id = as_integer(item.value()); id > 0) numbered.emplace_back(number, id);
        }
    }
    // Orders by the numeric suffix, because text order would put playerAugment10 before
    // playerAugment2; equal numbers, such as suffixes 1 and 01, keep their iteration order.
    std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<long long> augments;
    for (const auto& [number, id] : numbered) augments.push_back(id);
    return augments;
}

// Invalid UTF-8 is replaced with U+FFFD; the default error handler would throw instead.
std::string format_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

void write_json(const fs::path& path, const Json& value) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    try {
        write_file_bytes(path, format_json(value));
    } catch (const std::runtime_error&) {
        throw MatchExportError("无法写入文件: " + utf8_from_path(path));
    }
}

// The game id comes from the League client and ends up in file names: only a plain positive
// integer is used as is, anything else becomes "unknown" so no path can leave data/raw or
// data/summary.
std::string game_id_file_part(const Json& match) {
    const Json& id = member(match, "gameId");
    if (id.is_number_unsigned() && id.get<unsigned long long>() > 0)
        return std::to_string(id.get<unsigned long long>());
    if (id.is_number_integer() && id.get<long long>() > 0) return std::to_string(id.get<long long>());
    if (id.is_string()) {
        const std::string text = id.get<std::string>();
        // Twenty digits is the length of the largest 64-bit unsigned value. Refusing a leading
        // zero turns both "0" and "007" into "unknown".
        const bool plain = !text.empty() && text.size() <= 20 && text.front() != '0' &&
                           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
        if (plain) return text;
    }
    return "unknown";
}

}  // namespace lanzhou::lcu
