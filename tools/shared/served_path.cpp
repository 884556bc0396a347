#include "shared/served_path.h"

#include "common/text_paths.h"

#include <string>
#include <system_error>

namespace lanzhou::serving {

std::optional<std::filesystem::path> served_path(const std::filesystem::path& root, std::string_view request_path) {
    if (request_path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return std::nullopt;
    std::filesystem::path at = root;
    std::size_t start = 0;
    while (start < request_path.size()) {
        std::size_t slash = request_path.find('/', start);
        if (slash == std::string_view::npos) slash = request_path.size();
        const std::string part(request_path.substr(start, slash - start));
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        at /= path_from_utf8(part);
        std::error_code missing;  // a missing file is not served either way
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, missing))) return std::nullopt;
    }
    return at;
}

std::optional<std::string> first_link(const std::filesystem::path& root, std::string_view request_path) {
    std::filesystem::path at = root;
    std::string walked;
    std::size_t start = 0;
    while (start < request_path.size()) {
        std::size_t slash = request_path.find('/', start);
        if (slash == std::string_view::npos) slash = request_path.size();
        const std::string part(request_path.substr(start, slash - start));
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;  // never served (served_path())
        at /= path_from_utf8(part);
        walked += (walked.empty() ? "" : "/") + part;
        std::error_code missing;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, missing))) return walked;
    }
    return std::nullopt;
}

bool inside_top_folder(std::string_view request_path, std::string_view folder) {
    std::size_t start = 0;
    while (start < request_path.size()) {
        std::size_t slash = request_path.find('/', start);
        if (slash == std::string_view::npos) slash = request_path.size();
        const std::string_view part = request_path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        return part == folder;
    }
    return false;
}

}  // namespace lanzhou::serving
