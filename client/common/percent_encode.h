#pragma once
// Percent-encoding for URLs: ASCII letters and digits and "-._~" stay, so do the characters
// in `keep`; every other byte is written as "%" and two upper-case hexadecimal digits.

#include <string>
#include <string_view>

namespace lanzhou {

std::string percent_encode(std::string_view text, std::string_view keep = {});

}  // namespace lanzhou
