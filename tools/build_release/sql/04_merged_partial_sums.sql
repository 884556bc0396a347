-- The same tables as 04_partial_sums.sql, from the partial sums of shards built apart (each with
-- build_release --shard K/N --partials DIR): games and wins added up by key. A game lies in one
-- shard only (shards split by a hash of game_id), so its copies were counted once there, and the
-- sums equal those of one build over everything.
-- getvariable('partials_<table>'): the list of that table's Parquet files, one per shard.
CREATE TEMP TABLE champion_counts AS
SELECT champion_id, sum(games)::BIGINT AS games, sum(wins)::BIGINT AS wins,
       sum(held_games)::BIGINT AS held_games, sum(held_wins)::BIGINT AS held_wins
FROM read_parquet(getvariable('partials_champion_counts')) GROUP BY ALL;

CREATE TEMP TABLE augment_counts AS
SELECT champion_id, augment_id, sum(games)::BIGINT AS games, sum(wins)::BIGINT AS wins,
       sum(held_games)::BIGINT AS held_games, sum(held_wins)::BIGINT AS held_wins
FROM read_parquet(getvariable('partials_augment_counts')) GROUP BY ALL;

CREATE TEMP TABLE augment_pair_counts AS
SELECT champion_id, prior_id, augment_id, sum(games)::BIGINT AS games, sum(wins)::BIGINT AS wins,
       sum(held_games)::BIGINT AS held_games, sum(held_wins)::BIGINT AS held_wins
FROM read_parquet(getvariable('partials_augment_pair_counts')) GROUP BY ALL;

CREATE TEMP TABLE item_counts AS
SELECT champion_id, item_id, sum(games)::BIGINT AS games, sum(wins)::BIGINT AS wins
FROM read_parquet(getvariable('partials_item_counts')) GROUP BY ALL;

CREATE TEMP TABLE item_pair_counts AS
SELECT champion_id, item1_id, item2_id, sum(games)::BIGINT AS games, sum(wins)::BIGINT AS wins
FROM read_parquet(getvariable('partials_item_pair_counts')) GROUP BY ALL;

CREATE TEMP TABLE augment_item_counts AS
SELECT champion_id, augment_id, item_id, sum(games)::BIGINT AS games, sum(wins)::BIGINT AS wins
FROM read_parquet(getvariable('partials_augment_item_counts')) GROUP BY ALL;
