#pragma once
// Skipping a test whose outside condition is missing (no X display, no XTEST extension, no
// 24-bit visual). Where every test is required (LANZHOU_REQUIRE_ALL_TESTS=ON, as the test
// scripts set it, or CI=true) the missing condition fails the test instead: a broken display
// set-up must not turn the X11 and end-to-end coverage into passes.
//
//     if (!std::getenv("DISPLAY")) LANZHOU_SKIP("no X display");

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace lanzhou::testing {

inline bool every_test_required() {
    const auto set = [](const char* name, std::initializer_list<std::string_view> values) {
        const char* value = std::getenv(name);
        if (value == nullptr) return false;
        for (std::string_view accepted : values)
            if (accepted == value) return true;
        return false;
    };
    return set("LANZHOU_REQUIRE_ALL_TESTS", {"1", "ON", "on", "true"}) || set("CI", {"true"});
}

}  // namespace lanzhou::testing

#define LANZHOU_SKIP(reason)                                                          \
    do {                                                                              \
        if (::lanzhou::testing::every_test_required())                                \
            GTEST_FAIL() << (reason) << " (every test is required here, so no skip)"; \
        else GTEST_SKIP() << (reason);                                                \
    } while (false)
