#pragma once
// The folder one build writes into (the served root, or a shard's partial-sums folder), held
// for the whole build: an exclusive lock on a file in it, so that a second build into the same
// folder stops at once instead of mixing its scratch files and its release with the first's;
// what a killed build left there is removed under the lock; and a scratch folder of this build's
// own, removed when the build ends, however it ends.
//
//     OutputFolder output(options.out);        // BuildError when another build holds it
//     DuckdbSession::Options engine;
//     engine.temp_directory = output.scratch() / "spill";

#include <filesystem>
#include <string>
#include <vector>

namespace lanzhou::builder {

// The lock file inside the folder; it stays there (removing a lock file races with the next
// build that opens it).
inline constexpr const char* BUILD_LOCK_FILE = ".build.lock";
// Scratch folders are ".build-" and a unique suffix.
inline constexpr const char* SCRATCH_PREFIX = ".build-";

// A name that `--artifact-version` may take: [A-Za-z0-9._-]+, neither "." nor "..", so that it
// names one folder inside releases/ and nothing else.
bool is_artifact_version(const std::string& text);

// `path` as text for messages and the report: bytes of a name that are not UTF-8 become U+FFFD.
std::string shown_path(const std::filesystem::path& path);

class OutputFolder {
public:
    // Creates `root` if needed and takes its lock; then removes the scratch folders, staging
    // folders and temporary files that killed builds left. BuildError when the folder cannot be
    // made or locked ("另一个构建正在使用输出目录：…").
    explicit OutputFolder(const std::filesystem::path& root);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& scratch() const { return scratch_; }
    // What was removed at the start, for the progress lines.
    const std::vector<std::filesystem::path>& leftovers() const { return leftovers_; }
    // Removes the scratch folder now (it goes at the end anyway).
    void remove_scratch() noexcept;

private:
    std::filesystem::path root_;
    std::filesystem::path scratch_;
    std::vector<std::filesystem::path> leftovers_;
    int lock_ = -1;
};

}  // namespace lanzhou::builder
