#pragma once
// Replacing a file safely: a new temporary file of a name no one else uses, created where
// nothing is (never through a symbolic link someone left there), its bytes pushed to the disk,
// then renamed over the old file and the rename itself pushed to the disk. A crash or a power
// cut leaves the old file or the new one, never an empty or partial one, and two writers at
// once each replace the whole file.

#include <cstdio>
#include <filesystem>

namespace lanzhou {

// Creates `path` and opens it for writing ("wb"), only if nothing is there: a file, a folder or
// a symbolic link (dangling or not) already at `path` makes it fail with EEXIST, and nothing is
// ever followed (O_EXCL | O_NOFOLLOW; CREATE_NEW on Windows). Null on failure, with errno set.
std::FILE* create_new_file(const std::filesystem::path& path);

// A name beside `target` for its temporary file, unique to this process and this call:
// "{target}.{process id}.{count}.tmp".
std::filesystem::path temporary_path_beside(const std::filesystem::path& target);

// fflush, then the platform's flush to the device (fsync, _commit). False on failure, with
// errno set.
bool sync_file_to_disk(std::FILE* file);

// Pushes `folder`'s entries (a rename into it) to the disk: fsync of the folder. Windows has no
// such call and keeps a rename with the file system's own journal: true there. False on
// failure, with errno set.
bool sync_folder_to_disk(const std::filesystem::path& folder);

}  // namespace lanzhou
