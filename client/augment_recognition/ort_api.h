#pragma once
// The ONNX Runtime C++ API as this program uses it: include this header, never
// <onnxruntime_cxx_api.h> itself. The program opens the ONNX Runtime library at run time
// (onnxruntime_library.h) instead of linking it, so the API is set up by hand,
// ORT_API_MANUAL_INIT, which every source must agree on.
#ifndef ORT_API_MANUAL_INIT
#define ORT_API_MANUAL_INIT
#endif
#include <onnxruntime_cxx_api.h>
