/*
 * Picks the path of the recognition model by probing the file system in order of preference: the
 * local model, a fixed file name in a RapidOCR models folder, then another .onnx file there with
 * "rec" in its name. The RapidOCR folder comes from RAPIDOCR_HOME or, failing that, from
 * site-packages folders, both reached through the injected environment lookup. Probes report
 * errors through error_code, so an unreadable folder counts as not found and the search goes on.
 */
#include "augment_recognition/ocr_model_path.h"

#include "common/app_paths.h"
#include "common/process_io.h"
#include "common/text_paths.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <system_error>
#include <vector>

namespace lanzhou::recognition {

namespace fs = std::filesystem;

fs::path default_ocr_model() {
    // The answer is kept for the life of the process, so a model installed later is picked up only
    // after a restart.
    static const fs::path model = discover_default_ocr_model();
    return model;
}

std::optional<std::string> process_env(const std::string& name) { return environment_utf8(name.c_str()); }

namespace {

std::string lower_ascii(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // UTF-8 bytes above 0x7F can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The prefix is compared without regard to ASCII case. A missing parent sets ec at once and gives
// an empty list.
std::vector<fs::path> list_dirs_matching(const fs::path& parent, const std::string& prefix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = lower_ascii(utf8_from_path(it->path().filename()));
        if (name.rfind(lower_ascii(prefix), 0) == 0 && it->is_directory(ec)) found.push_back(it->path());
    }
    // Directory order is unspecified, so sorting makes the search repeatable. Paths compare as
    // text, which puts python3.10 before python3.9.
    std::sort(found.begin(), found.end());
    return found;
}

// site-packages folders of the Python installations a user is likely to have.
std::vector<fs::path> site_packages_folders(const EnvLookup& env) {
    // The order is the search order: PATH entries from left to right, then the user's own folders.
    // The paths are only proposed here; locate_rapidocr_models tests whether a models folder
    // exists below them.
    std::vector<fs::path> folders;
    std::error_code ec;
#ifdef _WIN32
    const char separator = ';';
    const char* python_names[] = {"python.exe"};
#else
    const char separator = ':';
    const char* python_names[] = {"python3", "python"};
#endif
    if (auto path = env("PATH")) {
        std::size_t start = 0;
        // For "/a:/b" start takes the values 0 and 3, then 6, which is past the size of 5 and ends
        // the loop.
        while (start <= path->size()) {
            auto end = path->find(separator, start);
            if (end == std::string::npos) end = path->size();
            fs::path dir = path->substr(start, end - start);
            start = end + 1;
            // An empty entry would make the interpreter test below look in the working directory.
            if (dir.empty()) continue;
            bool has_python = std::any_of(std::begin(python_names), std::end(python_names),
                                          [&](const char* name) { return fs::exists(dir / name, ec); });
            if (!has_python) continue;
            folders.push_back(dir / "Lib" / "site-packages");  // Windows layout
            // For an interpreter in /opt/py/bin this searches /opt/py/lib and adds, for example,
            // /opt/py/lib/python3.11/site-packages.
            for (const auto& lib : list_dirs_matching(dir.parent_path() / "lib", "python3"))
                folders.push_back(lib / "site-packages");
        }
    }
#ifdef _WIN32
    if (auto appdata = env("APPDATA"))
        for (const auto& version : list_dirs_matching(fs::path(*appdata) / "Python", "Python3"))
            folders.push_back(version / "site-packages");
#else
    if (auto home = env("HOME"))
        for (const auto& lib : list_dirs_matching(fs::path(*home) / ".local" / "lib", "python3"))
            folders.push_back(lib / "site-packages");
#endif
    return folders;
}

}  // namespace

std::optional<fs::path> locate_rapidocr_models(const EnvLookup& env) {
    std::error_code ec;
    // A RAPIDOCR_HOME that is empty or has no models folder is not an error; the search moves on
    // to the Python installations.
    if (auto home = env("RAPIDOCR_HOME"); home && !home->empty()) {
        fs::path models = fs::path(*home) / "models";
        if (fs::is_directory(models, ec)) return models;
    }
    for (const auto& site : site_packages_folders(env)) {
        // The folder order outranks the package order: either package in an earlier site-packages
        // folder wins over both in a later one.
        for (const char* package : {"rapidocr", "rapidocr_onnxruntime"}) {
            fs::path models = site / package / "models";
            if (fs::is_directory(models, ec)) return models;
        }
    }
    return std::nullopt;
}

fs::path discover_default_ocr_model(const fs::path& local_model, const std::optional<fs::path>& rapidocr_models) {
    std::error_code ec;
    if (fs::is_regular_file(local_model, ec)) return local_model;
    if (rapidocr_models) {
        fs::path preferred = *rapidocr_models / "PP-OCRv6_rec_small.onnx";
        if (fs::is_regular_file(preferred, ec)) return preferred;
        std::vector<fs::path> candidates;
        for (fs::directory_iterator it(*rapidocr_models, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = lower_ascii(utf8_from_path(it->path().filename()));
            const std::string suffix = ".onnx";
            // The size is tested first because the subtraction would wrap for names shorter than
            // the suffix.
            if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            // Any name containing "rec" before the suffix passes, for example ch_rec_infer.onnx,
            // while a detection model named ch_det_infer.onnx is left out.
            if (name.substr(0, name.size() - suffix.size()).find("rec") == std::string::npos) continue;
            if (it->is_regular_file(ec)) candidates.push_back(it->path());
        }
        // Makes the choice independent of directory order: the first path wins, ignoring ASCII
        // case.
        std::stable_sort(candidates.begin(), candidates.end(), [](const fs::path& a, const fs::path& b) {
            return lower_ascii(utf8_from_path(a)) < lower_ascii(utf8_from_path(b));
        });
        if (!candidates.empty()) return candidates.front();
    }
    return local_model;
}

fs::path discover_default_ocr_model() {
    return discover_default_ocr_model(lanzhou::local_ocr_model_path(), locate_rapidocr_models());
}

}  // namespace lanzhou::recognition
