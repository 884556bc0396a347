// The standard error kinds every layer falls back to; the most specific class must win.
#include "common/error_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace lanzhou {
namespace {

// make_exception_ptr stores a copy typed as Error, so the pointer holds exactly the class named in
// the call, without a throw in the test.
template <typename Error, typename... Args>
std::exception_ptr held(Args&&... args) {
    return std::make_exception_ptr(Error(std::forward<Args>(args)...));
}

TEST(ErrorKind, NamesTheMostSpecificStandardKind) {
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    // The standard classes overlap: filesystem_error is a system_error, which is a runtime_error,
    // while invalid_argument and out_of_range are logic_errors. A base class tested before its
    // derived class would give the wrong name in these rows. The int 42 and the null pointer hold
    // no std::exception at all.
    const struct {
        std::exception_ptr error;
        const char* kind;
    } cases[] = {
        {held<std::filesystem::filesystem_error>("x", denied), "FileSystemError"},  // also a system_error
        {held<std::system_error>(denied), "SystemError"},                           // also a runtime_error
        {held<std::invalid_argument>("x"), "InvalidValue"},
        {held<std::out_of_range>("x"), "OutOfRange"},
        {held<std::logic_error>("x"), "LogicError"},
        {held<std::overflow_error>("x"), "OverflowError"},
        {held<std::runtime_error>("x"), "RuntimeError"},
        {held<std::bad_alloc>(), "OutOfMemory"},
        {held<std::exception>(), "Error"},
        {std::make_exception_ptr(42), "UnknownError"},
        {nullptr, "UnknownError"},
    };
    for (const auto& c : cases) EXPECT_EQ(held_error_kind(c.error), c.kind) << c.kind;
}

TEST(ErrorKind, ALayerNamesItsOwnKindsFirst) {
    // length_error is also a logic_error, so "Mine" can only come from this function being asked
    // first. Everything else is handed on to the standard names, as range_error shows.
    const auto name_of = [](const std::exception& error) -> std::string {
        if (dynamic_cast<const std::length_error*>(&error)) return "Mine";
        return standard_error_kind(error);
    };
    EXPECT_EQ(held_error_kind(held<std::length_error>("x"), name_of), "Mine");
    EXPECT_EQ(held_error_kind(held<std::range_error>("x"), name_of), "RangeError");
}

}  // namespace
}  // namespace lanzhou
