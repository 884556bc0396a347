#pragma once
// The release builder's inputs made ready for DuckDB: folders of exported match files
// (`LCU_{gameId}.json`, one pretty-printed record each) and JSON Lines shards (`*.jsonl`, one
// record per line).
//
// Nothing from outside reaches DuckDB unchecked:
//  - DuckDB can pass over a bad line only in JSON Lines, so each exported file is checked here
//    and copied as one line into a shard of the builder's own;
//  - each line of a shard is looked at once before DuckDB parses it, and a line over
//    MAX_MATCH_LINE_BYTES or with more than MAX_MATCH_PARTICIPANTS participants is dropped and
//    counted (DuckDB's own object size limit does not bound a line, and one line of millions of
//    participants takes gigabytes once read);
//  - DuckDB is handed names of the builder's own making in the scratch folder (links to the
//    files, or their checked copies), never the users': it would expand `[ ] * ?` in them as
//    patterns and refuses names that are not UTF-8;
//  - a symbolic link inside an input folder is read only when it stays inside that folder.
// An entry that cannot be read is reported with its name and why, and never stops the build.
//
//     const PreparedInputs inputs = prepare_inputs({"data/raw", "archive/2026-12.jsonl"}, scratch);
//     db.set_variable("inputs", sql_text_list(inputs.shard_texts()));

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::builder {

// An input left out, with the reason in words.
struct SkippedInput {
    std::filesystem::path file;
    std::string reason;
};

// Lines of one file left out for one reason.
struct DroppedLines {
    std::filesystem::path file;
    std::string reason;
    long long lines = 0;
};

struct PreparedInputs {
    std::vector<std::filesystem::path> shards;  // JSON Lines files for DuckDB, in the scratch folder
    std::size_t exported_files = 0;             // exported match files copied into the builder's shard
    std::vector<SkippedInput> skipped;
    std::vector<DroppedLines> dropped;
    // SHA-256 of the lines handed to DuckDB, file by file, independent of the files' names and
    // order (empty unless asked for): shards of one archive share it.
    std::string digest;
    // The shards' paths as UTF-8 text, for the SQL list.
    std::vector<std::string> shard_texts() const;
};

// A file larger than this is not one exported match (they are under 200 KB).
inline constexpr std::uintmax_t MAX_EXPORTED_MATCH_BYTES = 16u << 20;
// One match record as one line: a real one is under 30 KB, a simulated one 4.4 KB.
inline constexpr std::size_t MAX_MATCH_LINE_BYTES = 1u << 20;
// A match has ten players; records of more are never kept, and many cost memory to read.
inline constexpr std::size_t MAX_MATCH_PARTICIPANTS = 100;

// Why a line cannot be handed to DuckDB (for the report), or empty when it can: longer than
// MAX_MATCH_LINE_BYTES, or a top-level "participants" array (a member name with escapes counts
// as one) of more than MAX_MATCH_PARTICIPANTS values. Looks at the bytes once, without parsing.
std::string line_fault(std::string_view line);

// Takes each argument as a folder (its `LCU_*.json` and `*.jsonl` files, not descending) or a
// file of either kind; writes the checked exported files and the links or checked copies of the
// shards into `scratch`. With `digest`, fills PreparedInputs::digest. Throws BuildError for an
// argument that does not exist or a scratch file that cannot be written.
PreparedInputs prepare_inputs(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& scratch,
                              bool digest = false);

}  // namespace lanzhou::builder
