/*
 * Turns exceptions into short fixed names. standard_error_kind takes the first dynamic_cast that
 * matches, so derived classes must be tested before their bases; held_error_kind rethrows a stored
 * exception to get at its type, then lets name_of name it.
 */
#include "common/error_kind.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace lanzhou {

std::string standard_error_kind(const std::exception& error) {
    // filesystem_error derives from system_error, and that from runtime_error: tested later, it
    // would be named "SystemError" or "RuntimeError".
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return "FileSystemError";
    if (dynamic_cast<const std::system_error*>(&error)) return "SystemError";
    if (dynamic_cast<const std::invalid_argument*>(&error)) return "InvalidValue";
    if (dynamic_cast<const std::domain_error*>(&error)) return "DomainError";
    if (dynamic_cast<const std::length_error*>(&error)) return "LengthError";
    if (dynamic_cast<const std::out_of_range*>(&error)) return "OutOfRange";
    if (dynamic_cast<const std::logic_error*>(&error)) return "LogicError";
    if (dynamic_cast<const std::range_error*>(&error)) return "RangeError";
    if (dynamic_cast<const std::overflow_error*>(&error)) return "OverflowError";
    if (dynamic_cast<const std::underflow_error*>(&error)) return "UnderflowError";
    if (dynamic_cast<const std::runtime_error*>(&error)) return "RuntimeError";
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "OutOfMemory";
    return "Error";
}

std::string held_error_kind(std::exception_ptr error,
                            const std::function<std::string(const std::exception&)>& name_of) {
    try {
        // Rethrowing a null exception_ptr is undefined, so an empty one skips ahead to
        // "UnknownError".
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return name_of(e);
    } catch (...) {}
    return "UnknownError";
}

}  // namespace lanzhou
