/*
 * Picks the folder that holds the delivered files: the source client folder when the executable
 * lies in the build's bin folder, otherwise the executable's own. The file paths below are joined
 * to that root without checking that the files exist.
 */
#include "common/app_paths.h"

#include <system_error>

namespace lanzhou {

namespace fs = std::filesystem;

namespace {
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // equivalent() compares the folders themselves, links followed, but fails when one is missing;
    // the normalised paths are then compared instead.
    if (fs::equivalent(a, b, ec)) return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}
}  // namespace

fs::path client_root_for(const fs::path& exe_dir, const fs::path& build_bin_dir, const fs::path& source_client_dir) {
    if (!build_bin_dir.empty() && same_folder(exe_dir, build_bin_dir)) return source_client_dir;
    return exe_dir;
}

bool running_from_build_tree() {
#ifdef LANZHOU_BUILD_BIN_DIR
    static const bool from_build_tree = same_folder(executable_dir(), LANZHOU_BUILD_BIN_DIR);
    return from_build_tree;
#else
    return false;
#endif
}

fs::path client_root() {
#ifdef LANZHOU_CLIENT_SOURCE_DIR
    // Worked out once; if executable_dir() throws, the static stays unset and the next call tries
    // again.
    static const fs::path root = client_root_for(executable_dir(), LANZHOU_BUILD_BIN_DIR, LANZHOU_CLIENT_SOURCE_DIR);
#else
    static const fs::path root = executable_dir();
#endif
    return root;
}

fs::path app_icon_path() { return client_root() / "icon.png"; }
fs::path layout_profile_path() { return client_root() / "resources" / "ocr_layout.json"; }
fs::path local_ocr_model_path() { return client_root() / "resources" / "paddleocr" / "rec" / "inference.onnx"; }
fs::path default_ocr_config_path() { return client_root() / "resources" / "paddleocr" / "rec" / "inference.yml"; }

}  // namespace lanzhou
