#include "augment_recognition/error_kind.h"

#include <onnxruntime_cxx_api.h>
#include <opencv2/core.hpp>

#include <filesystem>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>

namespace lanzhou::recognition {

namespace {

// ONNX Runtime's error codes, named as its own bindings name them, with an "Ort" prefix
// so the user can tell where the error came from.
std::string ort_code_name(OrtErrorCode code) {
    switch (code) {
        case ORT_OK: return "OrtOk";
        case ORT_FAIL: return "OrtFail";
        case ORT_INVALID_ARGUMENT: return "OrtInvalidArgument";
        case ORT_NO_SUCHFILE: return "OrtNoSuchFile";
        case ORT_NO_MODEL: return "OrtNoModel";
        case ORT_ENGINE_ERROR: return "OrtEngineError";
        case ORT_RUNTIME_EXCEPTION: return "OrtRuntimeException";
        case ORT_INVALID_PROTOBUF: return "OrtInvalidProtobuf";
        case ORT_MODEL_LOADED: return "OrtModelLoaded";
        case ORT_NOT_IMPLEMENTED: return "OrtNotImplemented";
        case ORT_INVALID_GRAPH: return "OrtInvalidGraph";
        case ORT_EP_FAIL: return "OrtEPFail";
        default: return "OrtError";
    }
}

}  // namespace

// The names, in the order they are tested (most specific first):
//   Ort*               ONNX Runtime, by error code (see ort_code_name)
//   OpenCVError        cv::Exception
//   FileSystemError    std::filesystem::filesystem_error
//   SystemError        std::system_error (operating-system errors)
//   InvalidValue       std::invalid_argument (bad arguments, bad dictionaries)
//   DomainError, LengthError, OutOfRange, LogicError   other std::logic_error kinds
//   RangeError, OverflowError, UnderflowError, RuntimeError   std::runtime_error kinds
//   OutOfMemory        std::bad_alloc
//   Error              any other std::exception
std::string error_kind_name(const std::exception& error) {
    if (auto ort = dynamic_cast<const Ort::Exception*>(&error)) return ort_code_name(ort->GetOrtErrorCode());
    if (dynamic_cast<const cv::Exception*>(&error)) return "OpenCVError";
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

std::string error_kind_name(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return error_kind_name(e);
    } catch (...) {
    }
    return "UnknownError";
}

}  // namespace lanzhou::recognition
