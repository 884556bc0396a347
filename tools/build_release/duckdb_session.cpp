/*
 * Wraps DuckDB's C interface so that SQL runs in one in-memory database and its results come back
 * as typed rows. Each query goes through the Result guard, which turns a failure into a BuildError
 * and frees the result on leaving scope. query() fetches a result chunk by chunk, cell_value()
 * copies each non-NULL value into a variant, and the ResultRow made from them finds its cells by
 * column name. Rows own their cells and share one list of column names, so they stay usable after
 * the result is gone.
 */
#include "build_release/duckdb_session.h"

#include "common/text_paths.h"

#include <duckdb.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

namespace lanzhou::builder {

// Only the single quote needs care, as a backslash is an ordinary character in a plain SQL
// literal: it's becomes 'it''s', and an empty text becomes ''.
std::string sql_text(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// The separator goes before each item but the first, so no texts give [].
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
            // The message belongs to the result, so it is copied before the result goes. The
            // destroy is done by hand because a constructor that throws never reaches its
            // destructor.
            const std::string text = message ? message : "unknown error";
            duckdb_destroy_result(&result_);
            throw BuildError("DuckDB: " + text);
        }
    }
    ~Result() { duckdb_destroy_result(&result_); }
    // A copy would destroy the same duckdb_result a second time.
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
    // Settings go into the configuration before the database opens; a zero or empty option is not
    // set at all, which leaves DuckDB's own default in force.
    if (options.threads > 0) duckdb_set_config(config, "threads", std::to_string(options.threads).c_str());
    if (!options.memory_limit.empty()) duckdb_set_config(config, "memory_limit", options.memory_limit.c_str());
    if (!options.temp_directory.empty())
        duckdb_set_config(config, "temp_directory", utf8_from_path(options.temp_directory).c_str());
    // A null path opens an in-memory database. The configuration is needed only for this call and
    // is destroyed whether or not it succeeds.
    const duckdb_state opened = duckdb_open_ext(nullptr, &state_->database, config, &error);
    duckdb_destroy_config(&config);
    if (opened == DuckDBError) {
        // DuckDB allocates the error text and the caller must free it, hence the copy first.
        const std::string text = error ? error : "unknown error";
        duckdb_free(error);
        throw BuildError("DuckDB: " + text);
    }
    if (duckdb_connect(state_->database, &state_->connection) == DuckDBError) {
        // The session's destructor does not run when its constructor throws, and State has no
        // cleanup of its own, so the open database is closed here.
        duckdb_close(&state_->database);
        throw BuildError("DuckDB: cannot connect");
    }
}

DuckdbSession::~DuckdbSession() {
    // The connection goes before the database it belongs to.
    duckdb_disconnect(&state_->connection);
    duckdb_close(&state_->database);
}

// Both parts are pasted into the statement as they stand, so a text value must already have been
// through sql_text().
void DuckdbSession::set_variable(const std::string& name, const std::string& literal) {
    run("SET VARIABLE " + name + " = " + literal);
}

// The rows are dropped at once; what matters is that Result throws when the SQL fails.
void DuckdbSession::run(const std::string& sql) { Result result(state_->connection, sql); }

namespace {

using Cell = ResultRow::Cell;

// One cell of a result vector, typed: integers as 64 bits, reals as doubles. Reading whole chunks
// is what makes a result of hundreds of thousands of rows cheap; the per-cell duckdb_value_*
// calls are far slower.
Cell cell_value(duckdb_type type, void* data, idx_t row) {
    // Widens every integer type to the variant's one integer alternative, so a reader need not
    // know the column's exact width.
    auto whole = [](auto value) { return Cell(static_cast<std::int64_t>(value)); };
    switch (type) {
    case DUCKDB_TYPE_BOOLEAN: return static_cast<bool*>(data)[row];
    case DUCKDB_TYPE_TINYINT: return whole(static_cast<std::int8_t*>(data)[row]);
    case DUCKDB_TYPE_SMALLINT: return whole(static_cast<std::int16_t*>(data)[row]);
    case DUCKDB_TYPE_INTEGER: return whole(static_cast<std::int32_t*>(data)[row]);
    case DUCKDB_TYPE_BIGINT: return whole(static_cast<std::int64_t*>(data)[row]);
    case DUCKDB_TYPE_UTINYINT: return whole(static_cast<std::uint8_t*>(data)[row]);
    case DUCKDB_TYPE_USMALLINT: return whole(static_cast<std::uint16_t*>(data)[row]);
    case DUCKDB_TYPE_UINTEGER: return whole(static_cast<std::uint32_t*>(data)[row]);
    case DUCKDB_TYPE_UBIGINT: {
        const std::uint64_t value = static_cast<std::uint64_t*>(data)[row];
        // Above INT64_MAX the cast would turn the value negative.
        if (value > static_cast<std::uint64_t>(INT64_MAX)) throw BuildError("DuckDB: a count beyond 64 bits");
        return whole(value);
    }
    case DUCKDB_TYPE_FLOAT: return static_cast<double>(static_cast<float*>(data)[row]);
    case DUCKDB_TYPE_DOUBLE: return static_cast<double*>(data)[row];
    case DUCKDB_TYPE_HUGEINT: {
        // Sums of BIGINT columns; they fit in 64 bits here, and anything larger is refused.
        const duckdb_hugeint value = static_cast<duckdb_hugeint*>(data)[row];
        // A hugeint is upper * 2^64 + lower. Values from 0 to INT64_MAX have upper 0; negative
        // ones down to INT64_MIN have upper -1 and the top bit of lower set. For -1, lower is 2^64
        // - 1, which the cast below turns back into -1.
        const bool fits = (value.upper == 0 && value.lower <= static_cast<std::uint64_t>(INT64_MAX)) ||
                          (value.upper == -1 && value.lower > static_cast<std::uint64_t>(INT64_MAX));
        if (!fits) throw BuildError("DuckDB: a sum beyond 64 bits");
        return whole(value.lower);
    }
    case DUCKDB_TYPE_VARCHAR: {
        // Short strings are stored inside the duckdb_string_t itself, so the data is reached
        // through a pointer to the element in the vector. The returned copy survives the chunk.
        auto* text = &static_cast<duckdb_string_t*>(data)[row];
        return std::string(duckdb_string_t_data(text), duckdb_string_t_length(*text));
    }
    // DECIMAL and DATE columns, for example, end here; the SQL has to cast them to a type listed
    // above.
    default: throw BuildError("DuckDB: a result column of type " + std::to_string(type) + " cannot be read");
    }
}

const char* kind_of(const Cell& cell) {
    // Indexed by the variant's alternative, so the order must follow Cell's. The assertion checks
    // the number of names, not their order.
    constexpr const char* KINDS[] = {"NULL", "an integer", "a real number", "text", "a truth value"};
    static_assert(std::size(KINDS) == std::variant_size_v<Cell>);
    return KINDS[cell.index()];
}

}  // namespace

ResultRow::ResultRow(std::shared_ptr<const Columns> columns, std::vector<Cell> cells)
    : columns_(std::move(columns)), cells_(std::move(cells)) {}

// A linear search by exact name; if two columns share a name, the first is found.
const Cell& ResultRow::cell(std::string_view column) const {
    const auto& names = columns_->names;
    const auto found = std::find(names.begin(), names.end(), column);
    if (found == names.end())
        throw BuildError("DuckDB: query " + columns_->query + " has no column " + std::string(column));
    return cells_[static_cast<std::size_t>(found - names.begin())];
}

// The message reads like "query champion_counts, column games: NULL where an integer is read".
void ResultRow::wrong(std::string_view column, const char* wanted) const {
    throw BuildError("DuckDB: query " + columns_->query + ", column " + std::string(column) + ": " +
                     kind_of(cell(column)) + " where " + wanted + " is read");
}

std::int64_t ResultRow::integer(std::string_view column) const {
    const auto* value = std::get_if<std::int64_t>(&cell(column));
    if (!value) wrong(column, "an integer");
    return *value;
}

// No conversion from integers: a BIGINT cell is refused here, so the SQL must hand over a DOUBLE
// or FLOAT.
double ResultRow::real(std::string_view column) const {
    const auto* value = std::get_if<double>(&cell(column));
    if (!value) wrong(column, "a real number");
    return *value;
}

// Only NULL gives nothing; a cell of another type still throws through real().
std::optional<double> ResultRow::optional_real(std::string_view column) const {
    if (std::holds_alternative<std::monostate>(cell(column))) return std::nullopt;
    return real(column);
}

std::string ResultRow::text(std::string_view column) const {
    const auto* value = std::get_if<std::string>(&cell(column));
    if (!value) wrong(column, "text");
    return *value;
}

std::vector<ResultRow> DuckdbSession::query(const std::string& name, const std::string& sql) {
    Result result(state_->connection, sql);
    const idx_t column_count = duckdb_column_count(result.get());
    // One shared object for all the rows, instead of a copy of the names in each.
    auto columns = std::make_shared<ResultRow::Columns>();
    columns->query = name;
    std::vector<duckdb_type> types(column_count);
    for (idx_t c = 0; c < column_count; ++c) {
        types[c] = duckdb_column_type(result.get(), c);
        columns->names.emplace_back(duckdb_column_name(result.get(), c));
    }
    std::vector<ResultRow> rows;
    rows.reserve(duckdb_row_count(result.get()));
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(*result.get())) {
        const idx_t size = duckdb_data_chunk_get_size(chunk);
        // DuckDB stores a chunk by column, so the cells are first laid out as rows here and filled
        // column by column. Each starts as monostate, the NULL alternative.
        std::vector<std::vector<Cell>> cells(size, std::vector<Cell>(column_count));
        try {
            for (idx_t c = 0; c < column_count; ++c) {
                duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
                void* data = duckdb_vector_get_data(vector);
                std::uint64_t* validity = duckdb_vector_get_validity(vector);
                // A null validity mask means that the column has no NULL in this chunk.
                for (idx_t r = 0; r < size; ++r)
                    if (!validity || duckdb_validity_row_is_valid(validity, r))  // NULL stays monostate
                        cells[r][c] = cell_value(types[c], data, r);
            }
        } catch (...) {
            // cell_value() can throw on a type or a value it refuses, and no guard owns the chunk.
            duckdb_destroy_data_chunk(&chunk);
            throw;
        }
        duckdb_destroy_data_chunk(&chunk);
        for (auto& row : cells) rows.emplace_back(columns, std::move(row));
    }
    return rows;
}

// Any shape other than one row and one column is an error, an empty result included.
std::int64_t DuckdbSession::integer(const std::string& sql) {
    Result result(state_->connection, sql);
    if (duckdb_row_count(result.get()) != 1 || duckdb_column_count(result.get()) != 1)
        throw BuildError("DuckDB: expected one value from: " + sql);
    return duckdb_value_int64(result.get(), 0, 0);
}

std::string DuckdbSession::library_version() { return duckdb_library_version(); }

}  // namespace lanzhou::builder
