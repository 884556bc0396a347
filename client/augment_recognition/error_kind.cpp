#include "augment_recognition/error_kind.h"

#include "augment_recognition/ort_api.h"
#include "common/error_kind.h"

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
//   then the standard kinds of common/error_kind.h (InvalidValue for bad dictionaries, ...)
std::string error_kind_name(const std::exception& error) {
    if (auto ort = dynamic_cast<const Ort::Exception*>(&error)) return ort_code_name(ort->GetOrtErrorCode());
    if (dynamic_cast<const cv::Exception*>(&error)) return "OpenCVError";
    return standard_error_kind(error);
}

std::string error_kind_name(std::exception_ptr error) {
    return held_error_kind(error, [](const std::exception& e) { return error_kind_name(e); });
}

}  // namespace lanzhou::recognition
