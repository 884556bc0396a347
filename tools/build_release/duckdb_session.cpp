#include "build_release/duckdb_session.h"

#include "common/text_paths.h"

#include <duckdb.h>

namespace lanzhou::builder {

std::string sql_text(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

std::string sql_text_list(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) list += (i ? ", " : "") + sql_text(texts[i]);
    return list + "]";
}

struct DuckdbSession::State {
    duckdb_database database = nullptr;
    duckdb_connection connection = nullptr;
};

namespace {

// A result that is destroyed however the caller leaves.
class Result {
public:
    Result(duckdb_connection connection, const std::string& sql) {
        if (duckdb_query(connection, sql.c_str(), &result_) == DuckDBError) {
            const char* message = duckdb_result_error(&result_);
            const std::string text = message ? message : "unknown error";
            duckdb_destroy_result(&result_);
            throw BuildError("DuckDB: " + text);
        }
    }
    ~Result() { duckdb_destroy_result(&result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    duckdb_result* get() { return &result_; }

private:
    duckdb_result result_{};
};

}  // namespace

DuckdbSession::DuckdbSession(const Options& options) : state_(std::make_unique<State>()) {
    char* error = nullptr;
    duckdb_config config = nullptr;
    if (duckdb_create_config(&config) == DuckDBError) throw BuildError("DuckDB: no memory for a configuration");
    if (options.threads > 0) duckdb_set_config(config, "threads", std::to_string(options.threads).c_str());
    if (!options.memory_limit.empty()) duckdb_set_config(config, "memory_limit", options.memory_limit.c_str());
    if (!options.temp_directory.empty())
        duckdb_set_config(config, "temp_directory", utf8_from_path(options.temp_directory).c_str());
    const duckdb_state opened = duckdb_open_ext(nullptr, &state_->database, config, &error);
    duckdb_destroy_config(&config);
    if (opened == DuckDBError) {
        const std::string text = error ? error : "unknown error";
        duckdb_free(error);
        throw BuildError("DuckDB: " + text);
    }
    if (duckdb_connect(state_->database, &state_->connection) == DuckDBError) {
        duckdb_close(&state_->database);
        throw BuildError("DuckDB: cannot connect");
    }
}

DuckdbSession::~DuckdbSession() {
    duckdb_disconnect(&state_->connection);
    duckdb_close(&state_->database);
}

void DuckdbSession::set_variable(const std::string& name, const std::string& literal) {
    run("SET VARIABLE " + name + " = " + literal);
}

void DuckdbSession::run(const std::string& sql) { Result result(state_->connection, sql); }

std::vector<std::vector<std::string>> DuckdbSession::rows(const std::string& sql) {
    Result result(state_->connection, sql);
    const idx_t row_count = duckdb_row_count(result.get());
    const idx_t column_count = duckdb_column_count(result.get());
    std::vector<std::vector<std::string>> rows(row_count, std::vector<std::string>(column_count));
    for (idx_t r = 0; r < row_count; ++r)
        for (idx_t c = 0; c < column_count; ++c) {
            char* value = duckdb_value_varchar(result.get(), c, r);
            if (value) rows[r][c] = value;
            duckdb_free(value);
        }
    return rows;
}

std::int64_t DuckdbSession::integer(const std::string& sql) {
    Result result(state_->connection, sql);
    if (duckdb_row_count(result.get()) != 1 || duckdb_column_count(result.get()) != 1)
        throw BuildError("DuckDB: expected one value from: " + sql);
    return duckdb_value_int64(result.get(), 0, 0);
}

std::string DuckdbSession::library_version() { return duckdb_library_version(); }

}  // namespace lanzhou::builder
