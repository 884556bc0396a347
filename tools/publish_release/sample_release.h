#pragma once
// A complete contract-4 release made by a seeded generator: realistic catalogues (Chinese
// names, icons) and per-champion statistics from a beta-binomial model of simulated games.
// The same options give the same bytes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace lanzhou::release::sample {

struct SampleOptions {
    std::uint64_t seed = 20251215;
    std::string game_patch = "15.24";
    std::string artifact_version;  // empty: "sample-{seed}"
    int champions = 168;           // at least 8: that many fall below min_champion_games
};

// The served folder's files, by path relative to the base URL: current.json, then the
// manifest and the release files under releases/{artifact_version}/.
using ReleaseFiles = std::map<std::string, std::string>;

ReleaseFiles build_sample_release(const SampleOptions& options = {});

// Writes the files under `root`, creating folders.
void write_release(const ReleaseFiles& files, const std::filesystem::path& root);

// The manifest's path for these options, relative to the base URL.
std::string manifest_path(const SampleOptions& options);

}  // namespace lanzhou::release::sample
