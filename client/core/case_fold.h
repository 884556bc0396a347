#pragma once
// Unicode text helpers for matching names from the game against the catalogue.

#include <string>
#include <string_view>

namespace lanzhou::core {

// Full Unicode case folding of UTF-8 text (ill-formed bytes become U+FFFD).
std::string case_fold(std::string_view text);

// `text` without Unicode white space at either end.
std::string trim_white_space(std::string_view text);

// Drops the first `count` code points.
std::string drop_code_points(std::string_view text, std::size_t count);

}  // namespace lanzhou::core
