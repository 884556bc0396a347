-- The matches as read: one row per line of the JSON Lines inputs (the builder first writes the
-- exported files, each one pretty-printed record, checked one by one, into a shard of its own:
-- DuckDB can skip a bad line only in this format). Only the fields the statistics use are
-- read, by an explicit schema: inferring it reads every record twice and costs far more.
-- getvariable('inputs'): the list of files. A line that is not a JSON object of this shape is
-- skipped; the caller counts those per file from the lines it holds and the rows read here.
CREATE TEMP TABLE raw_matches AS
SELECT
    -- Ids and results are read as JSON and taken only when they are what they claim: a whole
    -- number, a true or false (a string "103" or "yes" is no id and no result). 02_kept.sql
    -- checks the players' fields.
    CASE WHEN json_type(gameId) IN ('UBIGINT', 'BIGINT') THEN gameId::BIGINT END AS game_id,
    coalesce(platformId, '') AS platform,
    queueId AS queue_id,
    gameVersion AS game_version,
    regexp_extract(gameVersion, '^([0-9]+\.[0-9]+)', 1) AS patch,
    participants,
    filename AS source_file
FROM read_json(getvariable('inputs'),
    format = 'newline_delimited',
    filename = true,
    ignore_errors = true,
    maximum_object_size = 67108864,
    columns = {
        gameId: 'JSON',
        platformId: 'VARCHAR',
        queueId: 'INTEGER',
        gameVersion: 'VARCHAR',
        participants: 'STRUCT(teamId JSON, championId JSON, stats STRUCT(win JSON,
            item0 INTEGER, item1 INTEGER, item2 INTEGER, item3 INTEGER, item4 INTEGER, item5 INTEGER,
            playerAugment1 INTEGER, playerAugment2 INTEGER, playerAugment3 INTEGER,
            playerAugment4 INTEGER, playerAugment5 INTEGER, playerAugment6 INTEGER))[]'
    })
-- --shard K/N keeps the games whose hashed gameId falls in shard K (unreadable records in shard 0),
-- so that every copy of a game lands in the same shard.
WHERE getvariable('shard_count') = 1
   OR CASE WHEN gameId IS NULL THEN getvariable('shard_index') = 0
           ELSE hash(gameId) % getvariable('shard_count') = getvariable('shard_index') END;
