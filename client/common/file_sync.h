#pragma once
// Pushing a written file's bytes to the disk before it replaces another, so that a crash or a
// power cut leaves the old file or the new one, never an empty or partial one.

#include <cstdio>

namespace lanzhou {

// fflush, then the platform's flush to the device (fsync, _commit). False on failure, with
// errno set.
bool sync_file_to_disk(std::FILE* file);

}  // namespace lanzhou
