#pragma once
// Where the program's delivered files lie (icon, layout profile, OCR model).

#include <filesystem>

namespace lanzhou {

// Folder of the running executable (platform specific). Throws std::runtime_error when the
// system cannot say; never the current folder, where anyone could place a file to be loaded.
std::filesystem::path executable_dir();

// True when the running program is the one in the bin/ folder of the development tree it was
// built in; always false for a build for installation, which compiles no such folder in.
bool running_from_build_tree();

// The folder holding `resources/` and `icon.png`. An installed program finds them
// beside its executable; a program started from the build tree reads the source
// tree's client folder, where set-up places the fetched model.
std::filesystem::path client_root();

// Pure decision behind client_root(), for tests.
std::filesystem::path client_root_for(const std::filesystem::path& exe_dir, const std::filesystem::path& build_bin_dir,
                                      const std::filesystem::path& source_client_dir);

std::filesystem::path app_icon_path();            // icon.png under client_root()
std::filesystem::path layout_profile_path();      // resources/ocr_layout.json
std::filesystem::path local_ocr_model_path();     // resources/paddleocr/rec/inference.onnx
std::filesystem::path default_ocr_config_path();  // resources/paddleocr/rec/inference.yml

}  // namespace lanzhou
