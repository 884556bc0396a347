// Percent-encoding of URL parts and its one-step decoding.
#include "common/percent_encode.h"

#include <gtest/gtest.h>

#include <string>

namespace lanzhou {
namespace {

TEST(PercentDecode, DecodesEachEscapeOnceAndLeavesTheRest) {
    struct Case {
        std::string text, decoded;
    };
    const Case cases[] = {
        {"", ""},
        {"plain-name_1.png", "plain-name_1.png"},
        {"%2e%2E/%2F",
         "../"
         "/"},                                  // either case of hexadecimal digit
        {"%252e", "%2e"},                       // once, not twice
        {"%E5%B2%9A.png", "\xE5\xB2\x9A.png"},  // bytes, not characters
        {"100%", "100%"},                       // a "%" without two digits stays
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {std::string("a%00b"), std::string("a\0b", 3)},  // the caller decides what a NUL means
    };
    for (const Case& c : cases) EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
}

TEST(PercentEncode, DecodingGivesBackEveryByte) {
    std::string every_byte;
    for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
    const std::string encoded = percent_encode(every_byte);
    EXPECT_EQ(encoded.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~%"),
              std::string::npos);
    EXPECT_EQ(percent_decode(encoded), every_byte);
    EXPECT_EQ(percent_encode("a/b c", "/"), "a/b%20c");
}

}  // namespace
}  // namespace lanzhou
