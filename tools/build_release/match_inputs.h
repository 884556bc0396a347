#pragma once
// The release builder's inputs made ready for DuckDB: folders of exported match files
// (`LCU_{gameId}.json`, one pretty-printed record each) and JSON Lines shards (`*.jsonl`, one
// record per line). DuckDB can pass over a bad line only in JSON Lines, so each exported file
// is checked here and copied as one line into a shard of the builder's own; a file that is not
// a JSON object is reported with its name and why, and never stops the build.
//
//     const PreparedInputs inputs = prepare_inputs({"data/raw", "archive/2026-12.jsonl"}, scratch);
//     db.set_variable("inputs", sql_text_list(inputs.shard_texts()));

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace lanzhou::builder {

// An input left out, with the reason in words.
struct SkippedInput {
    std::filesystem::path file;
    std::string reason;
};

struct PreparedInputs {
    std::vector<std::filesystem::path> shards;  // JSON Lines files for DuckDB, in name order
    std::size_t exported_files = 0;             // exported match files copied into the builder's shard
    std::vector<SkippedInput> skipped;
    // The shards' paths as UTF-8 text, for the SQL list.
    std::vector<std::string> shard_texts() const;
};

// A file larger than this is not one exported match (they are under 200 KB).
inline constexpr std::uintmax_t MAX_EXPORTED_MATCH_BYTES = 16u << 20;

// Takes each argument as a folder (its `LCU_*.json` and `*.jsonl` files, not descending) or a
// file of either kind; writes the checked exported files into `scratch`/exported.jsonl.
// Throws BuildError for an argument that does not exist or a scratch file that cannot be written.
PreparedInputs prepare_inputs(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& scratch);

}  // namespace lanzhou::builder
