#pragma once
// Byte-level text helpers shared by every layer: UTF-8 decoding and validation (through ICU's
// UTF-8 macros, so that "well-formed" means the same everywhere: no overlong forms, no
// surrogates, nothing above U+10FFFF) and ASCII-only lower-casing for protocol words, paths and
// identifiers, which must not depend on the C locale. Case folding of user-visible names is
// core/case_fold.h.

#include <cstddef>
#include <string>
#include <string_view>

namespace lanzhou {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// The code point at `pos`, moving `pos` past it. An ill-formed sequence gives -1 and moves
// `pos` by one byte only, so that callers replacing errors emit one U+FFFD per bad byte.
long next_code_point(std::string_view text, std::size_t& pos);

// True when `text` is well-formed UTF-8. A byte order mark is a well-formed U+FEFF; callers
// that refuse one check for it themselves.
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed byte replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view text);

// The first `count` code points of `text` (an ill-formed byte counts as one).
std::string utf8_prefix(std::string_view text, std::size_t count);

// UTF-8 <-> code points. Ill-formed bytes decode to one U+FFFD each; surrogates and values
// above U+10FFFF encode as U+FFFD.
std::u32string utf8_to_code_points(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);
std::string code_points_to_utf8(std::u32string_view text);

// A-Z to a-z; every other byte, UTF-8 sequences included, stays as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

}  // namespace lanzhou
