// The look at a JSON text before it is parsed: how deep it nests and how many values it has.
#include "common/json_document.h"

#include <gtest/gtest.h>

#include <string>

namespace lanzhou {
namespace {

// An array of `count` values in all: itself and count - 1 zeros.
std::string values_document(std::size_t count) {
    // The array is itself one value, so the loop starts at 1: a count of 3 gives "[0,0]" and a
    // count of 1 gives "[]".
    std::string text = "[";
    for (std::size_t i = 1; i < count; ++i) text += i == 1 ? "0" : ",0";
    return text + "]";
}

TEST(JsonValueCount, CountsEveryScalarArrayAndObjectButNoMemberName) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t values;
    };
    // Counts include the containers: "[[],{},[{}]]" is the outer array, its three elements and the
    // innermost object, 5 in all. The object with "a" and "b" is itself, the number, the array and
    // its three literals, 6 in all.
    const Case cases[] = {
        {"one number", "42", 1},
        {"empty arrays and objects", "[[],{},[{}]]", 5},
        {"member names are not values", R"({"a":1,"b":[true,false,null]})", 6},
        {"blanks before the colon", "{\"k\" \t\r\n: \"v\"}", 2},
        {"brackets, colons and escaped quotes inside strings", R"(["a:\"]{", "{:[", "\\"])", 4},
        {"signed numbers with exponents", "[-1.5e+3,2E-2, 0]", 4},
        {"blanks around", " \t\n[ 1 , 2 ]\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two checks pin the exact count: a budget equal to it passes and one less is refused,
        // so counting too many or too few fails.
        EXPECT_EQ(json_limit_exceeded(c.text, MAX_JSON_DEPTH, c.values), JsonLimit::within);
        EXPECT_EQ(json_limit_exceeded(c.text, MAX_JSON_DEPTH, c.values - 1), JsonLimit::values);
    }
}

TEST(JsonValueCount, DocumentsAtTheBudgetAreParsedAndOneValueMoreIsRefused) {
    struct Case {
        std::size_t values, budget;
        bool parsed;
    };
    const Case cases[] = {
        {100, 100, true},
        {101, 100, false},
        {MAX_JSON_VALUES, MAX_JSON_VALUES, true},
        {MAX_JSON_VALUES + 1, MAX_JSON_VALUES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.values) + " values, budget " + std::to_string(c.budget));
        const std::string text = values_document(c.values);
        if (c.budget == MAX_JSON_VALUES) {  // the default budget; only its scan, not a parse of a million values
            EXPECT_EQ(json_limit_exceeded(text), c.parsed ? JsonLimit::within : JsonLimit::values);
            // The row over the budget goes on, so that parse_json_document's refusal and its
            // message are checked as well.
            if (c.parsed) continue;
        }
        std::string error;
        const auto document = parse_json_document(text, &error, c.budget);
        ASSERT_EQ(document.has_value(), c.parsed) << error;
        if (c.parsed) {
            // The outer array used one value of the budget, so 100 values leave 99 elements.
            EXPECT_EQ(document->size(), c.values - 1);
        } else {
            EXPECT_EQ(error, "JSON of more than " + std::to_string(c.budget) + " values");
        }
    }
}

TEST(JsonNesting, DepthIsCheckedWithTheValues) {
    // Two levels give "[[]]".
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_EQ(json_limit_exceeded(nested(MAX_JSON_DEPTH)), JsonLimit::within);
    EXPECT_EQ(json_limit_exceeded(nested(MAX_JSON_DEPTH + 1)), JsonLimit::depth);
    // Both limits are met exactly: an object inside an array is depth 2, and the array, its
    // string, the object and the member's string are 4 values. A single bracket counted inside a
    // string would go over.
    EXPECT_EQ(json_limit_exceeded(R"(["[[[[", {"{{{{": "]]]]"}])", 2, 4), JsonLimit::within);  // brackets in strings

    std::string error;
    EXPECT_FALSE(parse_json_document(nested(MAX_JSON_DEPTH + 1), &error));
    EXPECT_EQ(error, "JSON nesting deeper than 128 levels");
    EXPECT_TRUE(parse_json_document(nested(MAX_JSON_DEPTH)));
}

TEST(JsonMembers, EachObjectHasItsOwnMemberBound) {
    // Two members give {"0":0,"1":0}. The names are distinct, so a parsed object keeps every
    // member, which the size check at the end relies on.
    const auto object = [](std::size_t members, const std::string& inner = "0") {
        std::string text = "{";
        for (std::size_t i = 0; i < members; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + inner;
        return text + "}";
    };
    const std::string full = object(MAX_JSON_MEMBERS);
    EXPECT_EQ(json_limit_exceeded(full), JsonLimit::within);
    EXPECT_EQ(json_limit_exceeded(object(MAX_JSON_MEMBERS + 1)), JsonLimit::members);
    // Members of nested objects count for their own object; arrays have no members.
    EXPECT_EQ(json_limit_exceeded(object(3, full)), JsonLimit::within);
    EXPECT_EQ(json_limit_exceeded("[" + full + "," + full + "]"), JsonLimit::within);
    // The member "b" comes after the full inner object has closed and must count as the outer
    // object's second. A count carried over from the inner object would reach 2049 and be refused.
    EXPECT_EQ(json_limit_exceeded("{\"a\":" + full + ",\"b\":1}"), JsonLimit::within);
    // A full object before it neither hides nor uses up the bound of the second one.
    EXPECT_EQ(json_limit_exceeded("[" + full + "," + object(MAX_JSON_MEMBERS + 1) + "]"), JsonLimit::members);
    // Names with colons or quotes inside are one member each.
    EXPECT_EQ(json_limit_exceeded(R"({"a:b": 1, "c\":": 2})", MAX_JSON_DEPTH, 3), JsonLimit::within);

    std::string error;
    EXPECT_FALSE(parse_json_document(object(MAX_JSON_MEMBERS + 1), &error));
    EXPECT_EQ(error, "JSON object of more than 2048 members");
    EXPECT_EQ(parse_json_document(full)->size(), MAX_JSON_MEMBERS);
}

}  // namespace
}  // namespace lanzhou
