#pragma once
// Percent-encoding for URLs: ASCII letters and digits and "-._~" stay, so do the characters
// in `keep`; every other byte is written as "%" and two upper-case hexadecimal digits.
// percent_decode() undoes it once: each "%" followed by two hexadecimal digits (either case)
// becomes that byte; any other "%" stays as it is. The bytes are not checked as text.

#include <string>
#include <string_view>

namespace lanzhou {

std::string percent_encode(std::string_view text, std::string_view keep = {});
std::string percent_decode(std::string_view text);

}  // namespace lanzhou
