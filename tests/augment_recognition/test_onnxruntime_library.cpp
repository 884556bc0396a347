// ONNX Runtime opened at run time: where it is looked for, and a library that cannot be used
// leaves the OCR backend unavailable with the reason instead of stopping the program.
#include "augment_recognition/ocr_backend.h"
#include "augment_recognition/ocr_model_path.h"
#include "augment_recognition/onnxruntime_library.h"
#include "common/app_paths.h"
#include "common/shared_library.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace lanzhou::recognition;
using lanzhou::testing::TempDir;

TEST(OnnxRuntimeLibrary, BesideTheExecutableFirstThenTheDevelopmentTreesOrTheOverrideAlone) {
    const fs::path built = "/deps/onnxruntime/lib/libonnxruntime.so.1";
    const fs::path beside = fs::path("/opt/lanzhou") / onnxruntime_library_name();
    EXPECT_EQ(onnxruntime_library_candidates(std::nullopt, "/opt/lanzhou", built),
              (std::vector<fs::path>{beside, built}));
    EXPECT_EQ(onnxruntime_library_candidates(std::nullopt, "/opt/lanzhou", std::nullopt),
              (std::vector<fs::path>{beside}))
        << "an installed program looks beside itself only";
    EXPECT_EQ(onnxruntime_library_candidates(fs::path("/tmp/other.so"), "/opt/lanzhou", built),
              (std::vector<fs::path>{"/tmp/other.so"}));

    // This test runs from the development tree's bin/ folder.
    ASSERT_TRUE(lanzhou::running_from_build_tree());
    const auto development = development_onnxruntime_library();
    ASSERT_TRUE(development);
    EXPECT_TRUE(fs::is_regular_file(*development)) << *development;
    EXPECT_EQ(development->filename(), onnxruntime_library_name());
}

// Without the Visual C++ runtime, ONNX Runtime's DLL cannot load and Windows says only "module not
// found": the reason names the missing runtime and what to install instead.
TEST(OnnxRuntimeLibrary, AMissingSystemRuntimeIsNamedWithWhatToInstall) {
    EXPECT_EQ(lanzhou::missing_libraries({"libc.so.6", "libno-such-runtime.so.140", "libm.so.6"}),
              (std::vector<std::string>{"libno-such-runtime.so.140"}));
    EXPECT_EQ(onnxruntime_system_prerequisites(), std::vector<std::string>{}) << "only Windows needs one";

    const std::string reason = missing_runtime_reason({"MSVCP140.dll", "VCRUNTIME140_1.dll"});
    EXPECT_EQ(reason.rfind("OCR 模型载入失败：MissingVCRuntime。", 0), 0u) << reason;
    EXPECT_NE(reason.find("Microsoft Visual C++ 运行库（MSVCP140.dll、VCRUNTIME140_1.dll）"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("https://aka.ms/vs/17/release/vc_redist.x64.exe"), std::string::npos) << reason;
    EXPECT_NE(reason.find("其他功能不受影响"), std::string::npos) << reason;
}

// One process: the bad libraries first (a failure is tried again), then the real one.
TEST(OnnxRuntimeLibrary, AnUnusableLibraryIsTheBackendsReasonAndTheRealOneWorks) {
    ASSERT_TRUE(fs::exists(lanzhou::local_ocr_model_path())) << "run the set-up to fetch the OCR model";
    TempDir dir;
    const struct {
        fs::path library;
        std::string why;
    } cases[] = {
        {dir.path() / "nowhere/libonnxruntime.so", "找不到库文件 "},
        {dir.write("libonnxruntime.so", "not a library\n"), "无法打开 "},
        {LANZHOU_TEST_OTHER_LIBRARY, "不是 ONNX Runtime 库（"},
        {LANZHOU_TEST_OLD_ONNXRUNTIME, "的 ONNX Runtime 版本过旧（1.0.0，需要 API 版本 "},
    };
    for (const auto& c : cases) {
        setenv(ONNXRUNTIME_LIBRARY_ENV, c.library.c_str(), 1);
        OnnxPaddleOcrBackend backend(lanzhou::local_ocr_model_path(), lanzhou::default_ocr_config_path());
        EXPECT_FALSE(backend.available()) << c.library;
        const std::string reason = backend.unavailable_reason().value_or("");
        EXPECT_EQ(reason.rfind(ONNXRUNTIME_LOAD_FAILED_PREFIX, 0), 0u) << reason;
        EXPECT_NE(reason.find(c.library.string()), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        EXPECT_EQ(backend.recognize_line(cv::Mat(48, 100, CV_8UC3, cv::Scalar::all(0))), OcrLine{});
    }

    unsetenv(ONNXRUNTIME_LIBRARY_ENV);
    OnnxPaddleOcrBackend backend(lanzhou::local_ocr_model_path(), lanzhou::default_ocr_config_path());
    ASSERT_TRUE(backend.available()) << backend.unavailable_reason().value_or("");
    cv::Mat line(48, 200, CV_8UC3, cv::Scalar::all(0));
    cv::putText(line, "Hello", {10, 36}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar::all(255), 2);
    EXPECT_NE(backend.recognize_line(line).text, "");
    // Once loaded, the library stays: a later override changes nothing.
    setenv(ONNXRUNTIME_LIBRARY_ENV, (dir.path() / "nowhere.so").c_str(), 1);
    EXPECT_EQ(load_onnxruntime(), std::nullopt);
    unsetenv(ONNXRUNTIME_LIBRARY_ENV);
}
