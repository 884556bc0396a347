-- The same tables as 04_partial_sums.sql, from the partial sums of shards built apart (each with
-- build_release --shard K/N --partials DIR): games and wins added up by key. A game lies in one
-- shard only (shards split by a hash of game_id), so its copies were counted once there, and the
-- sums equal those of one build over everything.
-- One count table from its shards' Parquet files (`files`, one per shard): every column of the
-- table is a key (its name ends in _id) or a count, so the keys group and the counts add up, in
-- the order of the table's columns. The builder makes each table of its list of count tables
-- with it: CREATE TEMP TABLE <table> AS FROM merged_counts(getvariable('partials_<table>')).
CREATE TEMP MACRO merged_counts(files) AS TABLE
SELECT COLUMNS(c -> suffix(c, '_id')), sum(COLUMNS(c -> NOT suffix(c, '_id')))::BIGINT
FROM read_parquet(files) GROUP BY ALL;
