#pragma once
// A complete release made by a seeded generator and written by the release writer: realistic catalogues (Chinese
// names, icons) and per-champion statistics from a beta-binomial model of simulated games.
// The same options give the same bytes.

#include "published_release/release_writer.h"

#include <cstdint>
#include <string>

namespace lanzhou::release::sample {

struct SampleOptions {
    std::uint64_t seed = 20251215;
    std::string game_patch = "15.24";
    std::string artifact_version;  // empty: "sample-{seed}"
    int champions = 168;           // at least 8: that many fall below min_champion_games
};

// The served folder's files, by path relative to the base URL: current.json, then the
// manifest and the release files under releases/{artifact_version}/ (release_writer.h).
using ReleaseFiles = ServedFiles;

ReleaseFiles build_sample_release(const SampleOptions& options = {});

// The manifest's path for these options, relative to the base URL.
std::string manifest_path(const SampleOptions& options);

}  // namespace lanzhou::release::sample
