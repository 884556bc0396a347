// UTF-8 decoding and ASCII lower-casing shared by every layer.
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace lanzhou {
namespace {

struct Utf8Case {
    const char* what;
    std::string bytes;
    bool valid;
    std::u32string decoded;  // one U+FFFD per ill-formed byte
};

const Utf8Case UTF8_CASES[] = {
    {"empty", "", true, U""},
    {"ASCII", "Ahri 1", true, U"Ahri 1"},
    {"two, three and four bytes", "\xC3\xA9\xE5\xB2\x9A\xF0\x9F\x99\x82", true, U"\u00E9\u5C9A\U0001F642"},
    {"byte order mark is a code point", "\xEF\xBB\xBF{}", true, U"\uFEFF{}"},
    {"largest code point", "\xF4\x8F\xBF\xBF", true, U"\U0010FFFF"},
    {"overlong slash", "\xC0\xAF", false, U"\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\xAF", false, U"\uFFFD\uFFFD\uFFFD"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"surrogate", "a\xED\xA0\x80", false, U"a\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead byte beyond F4", "\xF5\x80\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"truncated at the end", "\xE5\xB2", false, U"\uFFFD\uFFFD"},
    {"truncated before ASCII", "\xE5\xB2x", false, U"\uFFFD\uFFFDx"},
    {"lone continuation byte", "\x80z", false, U"\uFFFDz"},
};

TEST(Utf8, ValidatesAndDecodesEachCase) {
    for (const auto& c : UTF8_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(utf8_to_code_points(c.bytes), c.decoded);
        // Replacement keeps well-formed text byte for byte and agrees with the decoder otherwise.
        const std::string replaced = utf8_with_replacement(c.bytes);
        if (c.valid) {
            EXPECT_EQ(replaced, c.bytes);
        }
        EXPECT_TRUE(is_valid_utf8(replaced));
        EXPECT_EQ(replaced, code_points_to_utf8(c.decoded));
    }
}

TEST(Utf8, EncodesCodePointsAndReplacesTheUnencodable) {
    EXPECT_EQ(code_points_to_utf8(U"A\u00E9\u5C9A\U0001F642"), "A\xC3\xA9\xE5\xB2\x9A\xF0\x9F\x99\x82");
    std::string out;
    append_utf8(out, 0xD800);
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, PrefixCountsCodePointsAndIllFormedBytes) {
    const std::string text =
        "\xE5\xB2\x9A\xE8\x88\x9F"
        "ab";
    EXPECT_EQ(utf8_prefix(text, 0), "");
    EXPECT_EQ(utf8_prefix(text, 1), "\xE5\xB2\x9A");
    EXPECT_EQ(utf8_prefix(text, 3),
              "\xE5\xB2\x9A\xE8\x88\x9F"
              "a");
    EXPECT_EQ(utf8_prefix(text, 99), text);
    EXPECT_EQ(utf8_prefix("\xFF\xFFz", 2), "\xFF\xFF");
}

TEST(AsciiLower, LowersOnlyAsciiLetters) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"HTTPS://Example.COM", "https://example.com"},
        {"Connection: Keep-Alive", "connection: keep-alive"},
        {"@[`{09", "@[`{09"},                        // the bytes around A-Z and a-z
        {"\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // É stays: only ASCII is lowered
        {"\xCE\x91\xD0\x9F", "\xCE\x91\xD0\x9F"},    // Greek and Cyrillic capitals unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ascii_lower(c.in), c.out);
    }
}

}  // namespace
}  // namespace lanzhou
