// Where the OCR model is found when none is named: the shipped one, else RapidOCR's.
#include "augment_recognition/ocr_model_path.h"
#include "common/app_paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;
using lanzhou::recognition::discover_default_ocr_model;
using lanzhou::recognition::locate_rapidocr_models;
using lanzhou::testing::TempDir;

TEST(OcrModelDiscovery, OrderOfPreference) {
    TempDir dir;
    const fs::path local = dir.path() / "client/resources/paddleocr/rec/inference.onnx";
    const fs::path models = dir.path() / "rapidocr/models";
    fs::create_directories(models);

    // No shipped model, no RapidOCR: the shipped path anyway.
    EXPECT_EQ(discover_default_ocr_model(local, std::nullopt), local);
    // A folder without any recognition model.
    dir.write("rapidocr/models/ch_PP-OCRv4_det_infer.onnx", "x");
    dir.write("rapidocr/models/rec_notes.txt", "x");
    EXPECT_EQ(discover_default_ocr_model(local, models), local);
    // Case-insensitive order: ab_rec before Ch_rec, although 'C' < 'a' by character code.
    dir.write("rapidocr/models/Ch_rec.onnx", "x");
    dir.write("rapidocr/models/ab_rec.onnx", "x");
    EXPECT_EQ(discover_default_ocr_model(local, models), models / "ab_rec.onnx");
    dir.write("rapidocr/models/AA_REC.ONNX", "x");  // the pattern ignores case too
    EXPECT_EQ(discover_default_ocr_model(local, models), models / "AA_REC.ONNX");
    // The preferred model wins over every other.
    dir.write("rapidocr/models/PP-OCRv6_rec_small.onnx", "x");
    EXPECT_EQ(discover_default_ocr_model(local, models), models / "PP-OCRv6_rec_small.onnx");
    // The shipped model wins over RapidOCR.
    dir.write("client/resources/paddleocr/rec/inference.onnx", "x");
    EXPECT_EQ(discover_default_ocr_model(local, models), local);
}

TEST(OcrModelDiscovery, LocatesRapidOcrInstallations) {
    TempDir dir;
    std::map<std::string, std::string> env;
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    EXPECT_EQ(locate_rapidocr_models(lookup), std::nullopt);

    // A Python on PATH with the package in its site-packages.
    dir.write("py/bin/python3", "");
    dir.write("py/lib/python3.11/site-packages/rapidocr_onnxruntime/models/x_rec.onnx", "x");
    dir.write("home/.local/lib/python3.12/site-packages/rapidocr/models/y_rec.onnx", "x");
    env["PATH"] = "/nonexistent:" + (dir.path() / "py/bin").string();
    env["HOME"] = (dir.path() / "home").string();
    EXPECT_EQ(locate_rapidocr_models(lookup),
              dir.path() / "py/lib/python3.11/site-packages/rapidocr_onnxruntime/models");

    // The user's own site-packages when no Python on PATH has it.
    env["PATH"] = "/nonexistent";
    EXPECT_EQ(locate_rapidocr_models(lookup), dir.path() / "home/.local/lib/python3.12/site-packages/rapidocr/models");

    // RAPIDOCR_HOME comes first.
    dir.write("custom/models/z_rec.onnx", "x");
    env["RAPIDOCR_HOME"] = (dir.path() / "custom").string();
    EXPECT_EQ(locate_rapidocr_models(lookup), dir.path() / "custom/models");
}

TEST(OcrModelDiscovery, TheShippedFilesLieUnderTheClientRoot) {
    // The tests run in the build tree, whose client root is the source tree's client folder.
    const fs::path rec = fs::path(LANZHOU_SOURCE_DIR) / "client/resources/paddleocr/rec";
    EXPECT_EQ(lanzhou::local_ocr_model_path(), rec / "inference.onnx");
    EXPECT_EQ(lanzhou::default_ocr_config_path(), rec / "inference.yml");
}
