#pragma once
// UTF-8 helpers for text that comes from outside (HTTP bodies, child process output).

#include <cstddef>
#include <string>
#include <string_view>

namespace lanzhou::lcu {

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view text);

// The first `count` code points of well-formed UTF-8 `text`.
std::string utf8_prefix(std::string_view text, std::size_t count);

}  // namespace lanzhou::lcu
