-- Games and wins by key: the only statistics read from the matches. Sums merge exactly, so
-- shards of the archive (by patch, by a hash of game_id) can each run this and be added up.
-- The item pairs and augment-item sums follow in 04c_item_sums.sql, once 04b_listed_keys.sql
-- has chosen what a champion's file lists.
--
-- Pairs are made inside each player's row, from the player's own lists: no join. Two ids travel
-- packed in one BIGINT (first * 2^32 + second; ids are below 2^31), which groups faster than two
-- columns, and are unpacked after the sums.
CREATE TEMP MACRO pack(first, second) AS first::BIGINT * 4294967296 + second;

CREATE TEMP TABLE champion_counts AS
SELECT champion_id, count(*) AS games, sum(win)::BIGINT AS wins
FROM players GROUP BY ALL;

CREATE TEMP TABLE augment_counts AS
SELECT champion_id, augment_id, count(*) AS games, sum(win)::BIGINT AS wins
FROM (SELECT champion_id, win, unnest(augments) AS augment_id FROM players)
GROUP BY ALL;

-- A pair is a prior augment picked before the candidate, in pick order.
CREATE TEMP TABLE augment_pair_counts AS
SELECT champion_id, key // 4294967296 AS prior_id, key % 4294967296 AS augment_id, count(*) AS games,
       sum(win)::BIGINT AS wins
FROM (SELECT champion_id, win,
             unnest(flatten(list_transform(range(1, len(augments)),
                 i -> list_transform(augments[i + 1:], later -> pack(augments[i], later))))) AS key
      FROM players)
GROUP BY champion_id, key;

CREATE TEMP TABLE item_counts AS
SELECT champion_id, item_id, count(*) AS games, sum(win)::BIGINT AS wins
FROM (SELECT champion_id, win, unnest(items) AS item_id FROM players)
GROUP BY ALL;
