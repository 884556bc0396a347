#pragma once
// An in-process DuckDB database for the release builder: runs the pipeline's SQL files and reads
// their results. Only functions that both the pinned header (1.4) and the pinned library (1.5)
// have are used (scripts/setup.sh lists them): results are read chunk by chunk.
//
//     DuckdbSession db(2);
//     db.set_variable("patch", "'15.24'");          // a SQL literal, see sql_text()
//     db.run(read_text("sql/01_matches.sql"));
//     const auto rows = db.rows("SELECT champion_id, games, wins FROM champion_counts");
//
// Throws BuildError with DuckDB's message. One thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lanzhou::builder {

class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `text` as a SQL string literal: quotes doubled, so that no file name or patch text can end
// the literal and add SQL of its own.
std::string sql_text(const std::string& text);
// A list of strings as a SQL list literal: ['a', 'b''s'].
std::string sql_text_list(const std::vector<std::string>& texts);

class DuckdbSession {
public:
    struct Options {
        int threads = 0;                       // worker threads (0: DuckDB's default, one per core)
        std::string memory_limit = "3GB";      // beyond it DuckDB spills to temp_directory
        std::filesystem::path temp_directory;  // empty: DuckDB's default beside the process
    };
    explicit DuckdbSession(const Options& options);
    ~DuckdbSession();
    DuckdbSession(const DuckdbSession&) = delete;
    DuckdbSession& operator=(const DuckdbSession&) = delete;

    // SET VARIABLE name = literal (a SQL literal the caller made, for example by sql_text).
    void set_variable(const std::string& name, const std::string& literal);
    // Runs every statement of `sql`.
    void run(const std::string& sql);
    // The result of one query as text cells (NULL as an empty optional is not needed: NULL
    // reads as ""), row by row.
    std::vector<std::vector<std::string>> rows(const std::string& sql);
    // One integer from a query of one row and column.
    std::int64_t integer(const std::string& sql);
    // "v1.5.6"
    static std::string library_version();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lanzhou::builder
