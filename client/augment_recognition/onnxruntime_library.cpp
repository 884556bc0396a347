/*
 * Loads the ONNX Runtime shared library while the program runs and hands its function table to the
 * C++ wrappers. load_onnxruntime is the entry and holds a lock; find_and_open lists the candidate
 * paths and tries the first that exists; open_api opens that file and checks its entry point and
 * API version. Failures come back as text for the user, and an empty optional means success. Ort
 * objects may be made only after a success.
 */
#include "augment_recognition/onnxruntime_library.h"

#include "augment_recognition/ocr_backend.h"
#include "augment_recognition/ort_api.h"
#include "common/app_paths.h"
#include "common/process_io.h"
#include "common/shared_library.h"
#include "common/text_paths.h"

#include <mutex>
#include <stdexcept>

namespace lanzhou::recognition {

namespace fs = std::filesystem;

fs::path onnxruntime_library_name() { return path_from_utf8(LANZHOU_ONNXRUNTIME_LIBRARY_NAME); }

// The path is fixed at compile time, so it is offered only to a program running from its build
// tree.
std::optional<fs::path> development_onnxruntime_library() {
#ifdef LANZHOU_ONNXRUNTIME_BUILD_LIBRARY
    if (running_from_build_tree()) return path_from_utf8(LANZHOU_ONNXRUNTIME_BUILD_LIBRARY);
#endif
    return std::nullopt;
}

std::vector<fs::path> onnxruntime_library_candidates(const std::optional<fs::path>& override_path,
                                                     const fs::path& exe_dir,
                                                     const std::optional<fs::path>& development_library) {
    // An override replaces the list and does not merely head it, so a wrong override ends in an
    // error and no other library is loaded in its place.
    if (override_path) return {*override_path};
    std::vector<fs::path> candidates{exe_dir / onnxruntime_library_name()};
    if (development_library) candidates.push_back(*development_library);
    return candidates;
}

std::vector<std::string> onnxruntime_system_prerequisites() {
#ifdef _WIN32
    return {"MSVCP140.dll", "MSVCP140_1.dll", "VCRUNTIME140.dll", "VCRUNTIME140_1.dll"};
#else
    return {};
#endif
}

std::string missing_runtime_reason(const std::vector<std::string>& missing) {
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : "、") + name;
    // Opens like every other failure to load the OCR model (the kind first), then says what to
    // install: the one failure a player can mend.
    return std::string(OCR_LOAD_FAILED_PREFIX) + MISSING_RUNTIME_KIND + "。缺少 Microsoft Visual C++ 运行库（" + names +
           "），文字识别无法启动。请安装 Microsoft Visual C++ 2015-2022 可再发行组件包（x64，"
           "https://aka.ms/vs/17/release/vc_redist.x64.exe），然后重新启动岚舟助手；其他功能不受影响。";
}

namespace {

using GetApiBase = const OrtApiBase*(ORT_API_CALL*)() NO_EXCEPTION;  // OrtGetApiBase

// The system's text without the file name it may start with ("/x/lib.so: file too short").
std::string without_name(const std::string& error, const std::string& name) {
    // Only a match at position 0 counts. open_api puts the name into its own message, and without
    // this step the path would appear twice.
    const std::string lead = name + ": ";
    return error.rfind(lead, 0) == 0 ? error.substr(lead.size()) : error;
}

// The API of the library at `path`, or the reason it has none (whole when it is the missing
// system runtime, else to follow ONNXRUNTIME_LOAD_FAILED_PREFIX).
const OrtApi* open_api(const fs::path& path, std::string& reason) {
    const std::string name = utf8_from_path(path);
    std::string error;
    void* library = open_shared_library(path, error);
    if (!library) {
        // The system's "module not found" does not say which one: name the runtime if it is it.
        const auto missing = missing_libraries(onnxruntime_system_prerequisites());
        reason = missing.empty() ? "无法打开 " + name + "：" + without_name(error, name)
                                 : missing_runtime_reason(missing);
        return nullptr;
    }
    // A shared library of another kind can open without error; the missing entry point gives it
    // away, and it is closed again.
    auto get_api_base = reinterpret_cast<GetApiBase>(shared_library_function(library, "OrtGetApiBase", error));
    if (!get_api_base) {
        reason = name + " 不是 ONNX Runtime 库（" + without_name(error, name) + "）";
        close_shared_library(library);
        return nullptr;
    }
    const OrtApiBase* base = get_api_base();
    // GetApi returns null when the library is older than the API version this program was compiled
    // for.
    const OrtApi* api = base && base->GetApi ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (!api) {
        // The version text belongs to the library, so it must be copied into the reason before the
        // library is closed.
        const char* version = base && base->GetVersionString ? base->GetVersionString() : nullptr;
        reason = name + " 的 ONNX Runtime 版本过旧（" + (version ? version : "版本未知") + "，需要 API 版本 " +
                 std::to_string(ORT_API_VERSION) + " 或更新）";
        close_shared_library(library);
        return nullptr;
    }
    return api;  // the library stays loaded until the process ends
}

std::optional<std::string> find_and_open() {
    std::optional<fs::path> override_path;
    // A variable that is set but empty counts as unset.
    if (auto value = environment_utf8(ONNXRUNTIME_LIBRARY_ENV); value && !value->empty())
        override_path = path_from_utf8(*value);
    std::vector<fs::path> candidates;
    try {
        // With an override the executable's folder is not asked for, so a failure to find that
        // folder cannot get in the way of the override.
        candidates = onnxruntime_library_candidates(override_path, override_path ? fs::path() : executable_dir(),
                                                    development_onnxruntime_library());
    } catch (const std::runtime_error& error) {
        return ONNXRUNTIME_LOAD_FAILED_PREFIX + std::string(error.what());
    }
    std::error_code ec;
    for (const auto& path : candidates) {
        // The first file that exists decides. If it cannot be used, its reason is returned and
        // later candidates are not tried, so a broken library is reported and not hidden by
        // another one.
        if (!fs::exists(path, ec)) continue;
        std::string reason;
        const OrtApi* api = open_api(path, reason);
        // The text of missing_runtime_reason already opens with the load-failure prefix; the other
        // reasons of open_api start with the bare cause and get theirs here.
        if (!api)
            return reason.rfind(OCR_LOAD_FAILED_PREFIX, 0) == 0 ? reason : ONNXRUNTIME_LOAD_FAILED_PREFIX + reason;
        // Sets the table that the Ort wrappers call through, which is why it must run before the
        // first session or environment is made.
        Ort::InitApi(api);
        return std::nullopt;
    }
    // Reached only when no candidate exists; the message then names each path that was tried.
    std::string looked;
    for (const auto& path : candidates) looked += (looked.empty() ? "" : "；") + utf8_from_path(path);
    return std::string(ONNXRUNTIME_LOAD_FAILED_PREFIX) + "找不到库文件 " + looked;
}

}  // namespace

std::optional<std::string> load_onnxruntime() {
    // The lock covers the whole search, so two threads cannot open the library or set the API
    // table at the same time.
    static std::mutex lock;
    static bool ready = false;
    std::lock_guard guard(lock);
    // Only success is remembered. After a failure the next call searches again, so a library put
    // in place meanwhile can be found.
    if (ready) return std::nullopt;
    auto reason = find_and_open();
    ready = !reason;
    return reason;
}

}  // namespace lanzhou::recognition
