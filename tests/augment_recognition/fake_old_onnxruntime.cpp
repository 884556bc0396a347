// A library that offers OrtGetApiBase like ONNX Runtime, but no API of the version the program
// needs: an ONNX Runtime too old for it.
#include <onnxruntime_c_api.h>

namespace {
const OrtApi* ORT_API_CALL no_api(uint32_t) NO_EXCEPTION { return nullptr; }
const char* ORT_API_CALL old_version() NO_EXCEPTION { return "1.0.0"; }
const OrtApiBase old_base{no_api, old_version};
}  // namespace

extern "C" const OrtApiBase* ORT_API_CALL OrtGetApiBase(void) NO_EXCEPTION { return &old_base; }
