#include "shared/served_path.h"

#include "common/text_paths.h"

#include <string>
#include <system_error>

namespace lanzhou::serving {

namespace {

// Walks `request_path` below `root` one named segment at a time (empty and "." segments are
// skipped); `at_segment` sees each path and the segments so far and stops the walk by returning
// true. False when a segment is "..", which is never served.
template <typename AtSegment>
bool walk(const std::filesystem::path& root, std::string_view request_path, AtSegment&& at_segment) {
    std::filesystem::path at = root;
    std::string walked;
    std::size_t start = 0;
    while (start < request_path.size()) {
        std::size_t slash = request_path.find('/', start);
        if (slash == std::string_view::npos) slash = request_path.size();
        const std::string part(request_path.substr(start, slash - start));
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        at /= path_from_utf8(part);
        walked += (walked.empty() ? "" : "/") + part;
        if (at_segment(at, walked)) break;
    }
    return true;
}

bool is_link(const std::filesystem::path& path) {
    std::error_code missing;  // a missing file is not served either way
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, missing));
}

}  // namespace

std::optional<std::filesystem::path> served_path(const std::filesystem::path& root, std::string_view request_path) {
    if (request_path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return std::nullopt;
    std::filesystem::path served;
    bool linked = false;
    if (!walk(root, request_path, [&](const std::filesystem::path& at, const std::string&) {
            served = at;
            return linked = is_link(at);
        }))
        return std::nullopt;
    if (linked) return std::nullopt;
    return served.empty() ? root : served;
}

std::optional<std::string> first_link(const std::filesystem::path& root, std::string_view request_path) {
    std::optional<std::string> link;
    walk(root, request_path, [&](const std::filesystem::path& at, const std::string& walked) {
        if (is_link(at)) link = walked;
        return link.has_value();
    });
    return link;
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
