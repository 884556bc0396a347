#pragma once
// The sample release (and its artwork) built once per test run instead of once per test process:
// building them costs seconds under the sanitizers, and every test is its own process. CTest's
// set-up step writes them into the folder named by LANZHOU_SAMPLE_CACHE_DIR and removes them
// afterwards; without it (a test program run by hand), they are built in the process as before.

#include "shared/sample_release.h"

#include <filesystem>
#include <optional>

namespace lanzhou::testing {

// build_sample_release() with the default options.
release::sample::ReleaseFiles sample_release();
// build_sample_artwork(sample_release()); needs a QGuiApplication when not cached.
release::sample::ReleaseFiles sample_artwork();

// Files as one blob (path and content, each preceded by its length), written atomically.
void write_files_blob(const release::sample::ReleaseFiles& files, const std::filesystem::path& target);
release::sample::ReleaseFiles read_files_blob(const std::filesystem::path& source);
// The blob `name` of the LANZHOU_SAMPLE_CACHE_DIR folder, when there is one.
std::optional<release::sample::ReleaseFiles> cached_files(const char* name);
inline constexpr const char* SAMPLE_RELEASE_BLOB = "sample-release.blob";
inline constexpr const char* SAMPLE_ARTWORK_BLOB = "sample-artwork.blob";

}  // namespace lanzhou::testing
