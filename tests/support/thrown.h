#pragma once
// The message of what a call threw, for tests that check an error's text:
//
//     EXPECT_EQ(thrown_message<std::invalid_argument>([&] { parse(""); }), "empty");
//
// Nothing when the call returns normally; an exception of another type passes through and
// fails the test on its own.

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace lanzhou::testing {

template <typename Error = std::exception, typename Call>
std::optional<std::string> thrown_message(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace lanzhou::testing
