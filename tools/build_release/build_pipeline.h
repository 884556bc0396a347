#pragma once
// The release builder's pipeline, one named step per SQL stage (sql/01_… to sql/06_…): match
// archives, or the partial sums of several shards, to a release published under `out` when its
// quality check passes; or one shard's partial sums written to a folder. DuckDB does the
// counting in-process; its scratch (the exported files' shard, what does not fit in memory)
// lives under a folder of the output and goes when the build ends.
//
//     BuildOptions options;
//     options.catalogue = "releases/current";  options.out = "service";  options.inputs = {"data/raw"};
//     const BuildOutcome outcome = build_release(options);
//
// A report's pictures are drawn with Qt's painter: a QGuiApplication must exist (the
// "offscreen" platform will do). Throws BuildError (or another std::exception) when the build
// cannot be made; a release that fails its quality check is an outcome, not an error.

#include "build_release/quality_gate.h"
#include "published_release/catalogue.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lanzhou::builder {

struct BuildOptions {
    std::string catalogue;                      // a release folder or a data service's base URL (not for partials)
    std::filesystem::path out;                  // the served root the release is published under (not for partials)
    std::vector<std::filesystem::path> inputs;  // match folders and files, or partial-sum folders
    // Write this shard's partial sums into the folder instead of publishing.
    std::optional<std::filesystem::path> partials;
    bool from_partials = false;  // `inputs` are shards' partial sums, merged then published
    long long shard_index = 0;   // this run counts the games whose hash falls in shard K of N
    long long shard_count = 1;
    std::string patch;             // empty: the commonest patch of the inputs (or the shards')
    std::string artifact_version;  // empty: "build-{patch}"
    QualityThresholds thresholds;
    std::filesystem::path sql_dir;                     // the pipeline's SQL files
    std::function<void(const std::string&)> progress;  // one line per stage; may be empty
};

struct BuildOutcome {
    enum class Result { published, quality_failed, partials_written };
    Result result = Result::published;
    std::string patch;
    std::string artifact_version;  // not for partials
    long long matches = 0;         // games kept
    long long champions = 0;       // champions published
    std::vector<std::string> quality_failures;
    release::Json report;  // as written to reports/{artifact}.json (or the shard's report.json)
};

// Options that do not go together (a usage error for the program).
class OptionsError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Throws OptionsError before anything is read or written when the options do not go together.
BuildOutcome build_release(const BuildOptions& options);

}  // namespace lanzhou::builder
