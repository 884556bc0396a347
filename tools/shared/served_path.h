#pragma once
// Which file of a release folder an HTTP request names, for the programs that serve one.

#include <filesystem>
#include <optional>
#include <string_view>

namespace lanzhou::serving {

// The file `request_path` (decoded, relative to the folder) names inside `root`, or nothing when
// it would reach outside: a ".." part, a symbolic link anywhere on the way (a link placed in the
// folder could otherwise serve any file the user can read; nothing a release publishes is a
// link), a backslash (a separator on Windows only) or a NUL byte (where a system call would end
// the name). The file itself may not exist.
std::optional<std::filesystem::path> served_path(const std::filesystem::path& root, std::string_view request_path);

// The first part of `request_path` below `root` that is a symbolic link, as the path up to it
// ("releases" or "releases/r1"), or nothing: where a service would answer 404 for a link.
std::optional<std::string> first_link(const std::filesystem::path& root, std::string_view request_path);

// The top-level folder of builds' reports. They may quote input data, so the programs serve it
// only when asked.
inline constexpr std::string_view REPORTS_FOLDER = "reports";

// Whether `request_path` (decoded) lies inside the top-level folder `folder` of the root ("." and
// empty parts skipped, as served_path() reads them).
bool inside_top_folder(std::string_view request_path, std::string_view folder);

}  // namespace lanzhou::serving
