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

}  // namespace lanzhou::serving
