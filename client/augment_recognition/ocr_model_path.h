#pragma once
// Where the OCR recognition model is found when none is named: the shipped one, else one of a
// RapidOCR installation. The assistant and lanzhou-cli analyze-frame use the same default.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lanzhou::recognition {

// The model used when none is named: discover_default_ocr_model(), computed once. The shipped
// model and its configuration are local_ocr_model_path() and default_ocr_config_path() of
// common/app_paths.h.
std::filesystem::path default_ocr_model();

// Environment lookup, injectable for tests.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> process_env(const std::string& name);

// The `models` folder of a RapidOCR installation, if one can be located:
//  1. RAPIDOCR_HOME names the installation (the package folder holding `models`);
//  2. else the `rapidocr` or `rapidocr_onnxruntime` package in a site-packages folder of a
//     Python found on PATH, then of the user's own site-packages.
std::optional<std::filesystem::path> locate_rapidocr_models(const EnvLookup& env = process_env);

// The default model: the shipped one, else a RapidOCR recognition model, else the shipped
// path although it is missing (the OCR backend then reports it).
std::filesystem::path discover_default_ocr_model(const std::filesystem::path& local_model,
                                                 const std::optional<std::filesystem::path>& rapidocr_models);
std::filesystem::path discover_default_ocr_model();

}  // namespace lanzhou::recognition
