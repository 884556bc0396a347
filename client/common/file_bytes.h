#pragma once
// Whole files as bytes, for the programs that read and write them in one piece (release files,
// reports, SQL). Names are paths (text_paths.h), so any user's folder works.

#include <filesystem>
#include <string>
#include <string_view>

namespace lanzhou {

// The file's bytes. Throws std::runtime_error "无法读取：{path}" when it cannot be opened or read.
std::string read_file_bytes(const std::filesystem::path& path);

// Creates the missing folders and writes `bytes`, replacing the file that is there. Throws
// std::runtime_error "无法写入：{path}".
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file at `path` with `bytes` as file_sync.h describes: a new temporary file beside
// it (never through a link left there), pushed to the disk, renamed over `path` (a link at `path`
// is replaced, not followed), the rename pushed to the disk. The folder must exist. Throws
// std::runtime_error "无法写入：{path}（{reason}）"; no temporary file is left behind.
void replace_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lanzhou
