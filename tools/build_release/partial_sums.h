#pragma once
// Partial sums: the count tables of one shard of the archive written as Parquet files with the
// shard's input report, and those of several shards added up into the tables the posteriors
// are computed from. Shards split by patch and by a hash of game_id merge exactly.

#include "build_release/duckdb_session.h"
#include "published_release/catalogue.h"

#include <filesystem>
#include <vector>

namespace lanzhou::builder {

// The tables of sql/04_partial_sums.sql that the posteriors read.
inline constexpr const char* COUNT_TABLES[] = {"champion_counts", "augment_counts",   "augment_pair_counts",
                                               "item_counts",     "item_pair_counts", "augment_item_counts"};

// Writes each count table to `folder`/<table>.parquet and the report to `folder`/report.json.
void export_partials(DuckdbSession& db, const std::filesystem::path& folder, const release::Json& report);

// Makes each of COUNT_TABLES from the shards' Parquet files with the macro of
// sql/04_merged_partial_sums.sql (`merged_sql`, its text): their keys grouped, their counts added.
void merge_count_tables(DuckdbSession& db, const std::string& merged_sql);

// Sets the partials_<table> variables for merge_count_tables and returns the
// shards' reports added up (counts summed, lists joined). Each report names its shard
// ("shard": index, count, inputs_sha256); BuildError for a folder that is not a shard's partial
// sums, shards of different patches, counts or inputs, a shard given twice or one missing.
release::Json read_partials(DuckdbSession& db, const std::vector<std::filesystem::path>& folders);

}  // namespace lanzhou::builder
