#pragma once
// Short, stable names for the kinds of error that reach a user's eye ("OCR 模型载入失败：
// OrtInvalidProtobuf", a runtime snapshot's `reason`). Each layer names its own exception types
// first (ONNX Runtime and OpenCV in recognition, the League client in core) and hands every
// other exception to standard_error_kind, so that one standard error has one name everywhere.

#include <exception>
#include <functional>
#include <string>

namespace lanzhou {

// The names, most specific first:
//   FileSystemError    std::filesystem::filesystem_error
//   SystemError        std::system_error (operating-system errors)
//   InvalidValue       std::invalid_argument (bad arguments, values of the wrong type)
//   DomainError, LengthError, OutOfRange, LogicError   other std::logic_error kinds
//   RangeError, OverflowError, UnderflowError, RuntimeError   std::runtime_error kinds
//   OutOfMemory        std::bad_alloc
//   Error              any other std::exception
std::string standard_error_kind(const std::exception& error);

// The kind name of the exception `error` holds, by `name_of`; "UnknownError" for something
// that is not a std::exception (or no exception at all).
std::string held_error_kind(std::exception_ptr error,
                            const std::function<std::string(const std::exception&)>& name_of = standard_error_kind);

}  // namespace lanzhou
