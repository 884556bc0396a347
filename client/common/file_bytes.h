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

// Like write_file_bytes, but `path` only ever holds the old file or the whole new one: `bytes` go
// into a temporary file of a name of its own beside `path` (created where nothing is, never
// through a link: file_sync.h), pushed to the disk, then renamed over `path`. A link at `path`
// is replaced itself; its target is never written. A write cut short leaves at most that
// temporary file ("{path}.{process id}.{count}.tmp"), never a partial `path`. Throws
// std::runtime_error "无法写入：{path}（{reason}）".
void replace_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lanzhou
