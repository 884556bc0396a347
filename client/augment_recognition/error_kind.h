#pragma once
// Short, stable names for the kinds of error that reach a user's eye
// ("OCR 模型载入失败：OrtInvalidProtobuf", "采集异常" with a kind, ...).

#include <exception>
#include <string>

namespace lanzhou::recognition {

// The kind name of an error. ONNX Runtime errors are named after their error code.
std::string error_kind_name(const std::exception& error);

// The kind name of the exception currently held (call inside a catch block);
// "UnknownError" for something that is not a std::exception.
std::string error_kind_name(std::exception_ptr error);

}  // namespace lanzhou::recognition
