#pragma once
// An in-process DuckDB database for the release builder: runs the pipeline's SQL files and reads
// their results. Only functions that both the pinned header (1.4) and the pinned library (1.5)
// have are used (scripts/setup.sh lists them): results are read chunk by chunk.
//
//     DuckdbSession db(2);
//     db.set_variable("patch", "'15.24'");          // a SQL literal, see sql_text()
//     db.run(read_text("sql/01_matches.sql"));
//     for (const auto& row : db.query("champion_counts", "SELECT champion_id, games FROM champion_counts"))
//         use(row.integer("champion_id"), row.integer("games"));
//
// Throws BuildError with DuckDB's message. One thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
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

// One row of a query's result, its cells read by column name and type. A missing column, a NULL
// where a value is read or a cell of another type is a BuildError naming the query and the
// column: what the SQL hands over must match what the C++ takes, not fail as a bare number parse.
class ResultRow {
public:
    using Cell = std::variant<std::monostate, std::int64_t, double, std::string, bool>;
    struct Columns {
        std::string query;  // the name the caller gave the query, for errors
        std::vector<std::string> names;
    };
    ResultRow(std::shared_ptr<const Columns> columns, std::vector<Cell> cells);

    std::int64_t integer(std::string_view column) const;                 // any integer type, hugeint sums included
    double real(std::string_view column) const;                          // DOUBLE or FLOAT
    std::optional<double> optional_real(std::string_view column) const;  // NULL reads as nothing
    std::string text(std::string_view column) const;                     // VARCHAR

private:
    const Cell& cell(std::string_view column) const;
    [[noreturn]] void wrong(std::string_view column, const char* wanted) const;

    std::shared_ptr<const Columns> columns_;
    std::vector<Cell> cells_;
};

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
    // The result of one query, row by row; `name` names it in errors about its cells.
    std::vector<ResultRow> query(const std::string& name, const std::string& sql);
    // One integer from a query of one row and column.
    std::int64_t integer(const std::string& sql);
    // "v1.5.6"
    static std::string library_version();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lanzhou::builder
