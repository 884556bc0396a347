#pragma once
// ONNX Runtime, opened by the program at run time rather than linked: a missing or broken
// library leaves OCR unavailable, with the reason, instead of stopping the program from starting.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::recognition {

// Names the library file to use instead of the usual ones (tests, a user's own ONNX Runtime).
inline constexpr const char* ONNXRUNTIME_LIBRARY_ENV = "LANZHOU_ONNXRUNTIME_LIBRARY";
inline constexpr const char* ONNXRUNTIME_LOAD_FAILED_PREFIX = "ONNX Runtime 载入失败：";

// The library's file name ("libonnxruntime.so.1.x", "onnxruntime.dll"), as found at build time.
std::filesystem::path onnxruntime_library_name();

// The library the set-up fetched, for a program run from its development tree's bin/ folder;
// nothing for any other program (an installed one, or a build for installation, which compiles
// no build-time path in: on another machine that path could name anyone's folder).
std::optional<std::filesystem::path> development_onnxruntime_library();

// The library files to look for, in order: the override alone when there is one; else the
// library beside the executable, then the development tree's. The first that exists is used.
std::vector<std::filesystem::path> onnxruntime_library_candidates(
    const std::optional<std::filesystem::path>& override_path, const std::filesystem::path& exe_dir,
    const std::optional<std::filesystem::path>& development_library);

// What ONNX Runtime's library needs of the system beyond itself: on Windows the Visual C++
// runtime's DLLs (most machines have them, not all); elsewhere nothing.
std::vector<std::string> onnxruntime_system_prerequisites();

// The error kind's name of a missing system runtime.
inline constexpr const char* MISSING_RUNTIME_KIND = "MissingVCRuntime";
// The reason given when some of those are missing (`missing` not empty): "OCR 模型载入失败：" and
// the kind's name, as for every failure to load the model, then which ones and what to install,
// in Chinese.
std::string missing_runtime_reason(const std::vector<std::string>& missing);

// Opens ONNX Runtime and sets up its C++ API, once per process; safe from any thread. Nothing
// when the API is ready, else the reason (naming the library file and the system's error, or
// the missing Visual C++ runtime and where to get it).
// A failure is tried again at the next call; a success is final.
std::optional<std::string> load_onnxruntime();

}  // namespace lanzhou::recognition
