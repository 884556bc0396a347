-- Games and wins by key: the only statistics read from the matches. Sums merge exactly, so
-- shards of the archive (by patch, by a hash of game_id) can each run this and be added up.
-- The augment pairs follow in 04a_augment_pairs.sql, band by band; the item pairs and
-- augment-item sums in 04c_item_sums.sql, once 04b_listed_keys.sql has chosen what a champion's
-- file lists.
--
-- Keys are made inside each player's row, from its slots: no join, no lambda. Two ids travel
-- packed in one BIGINT (first * 2^32 + second; ids are below 2^31), which groups faster than two
-- columns, and are unpacked after the sums; an empty slot makes no key.
--
-- One game in ten (by a hash of game_id) is held out: the held_* columns count its games
-- apart as well, so that 05_posteriors.sql can fit the pair interactions again without them and
-- publish only those that predict them better. They add up across shards like the rest.
CREATE TEMP MACRO held_out(game) AS hash(game) % 10 = 0;
CREATE TEMP MACRO pack(first, second) AS
    CASE WHEN first > 0 AND second > 0 THEN first::BIGINT * 4294967296 + second END;

CREATE TEMP TABLE champion_counts AS
SELECT champion_id, count(*) AS games, count_if(win = 1) AS wins,
       count_if(held_out(game_id)) AS held_games, count_if(held_out(game_id) AND win = 1) AS held_wins
FROM players GROUP BY ALL;

CREATE TEMP TABLE augment_counts AS
SELECT champion_id, augment_id, count(*) AS games, count_if(win = 1) AS wins,
       count_if(held) AS held_games, count_if(held AND win = 1) AS held_wins
FROM (SELECT champion_id, win, held_out(game_id) AS held, unnest([a1, a2, a3, a4, a5, a6]) AS augment_id
      FROM players)
WHERE augment_id > 0
GROUP BY ALL;

CREATE TEMP TABLE item_counts AS
SELECT champion_id, item_id, count(*) AS games, count_if(win = 1) AS wins
FROM (SELECT champion_id, win, unnest([i0, i1, i2, i3, i4, i5]) AS item_id FROM players)
WHERE item_id > 0
GROUP BY ALL;

-- Augment pairs make by far the most keys (at a million matches about a hundred million, in
-- over ten million cells). Counted all at once their hash table outgrows the memory limit and
-- spills; counted for a band of champions at a time (about 1.5 million players each) it stays
-- small. Bands follow champion order, and the players table is in that order.
CREATE TEMP TABLE champion_bands AS
SELECT champion_id, (sum(games) OVER (ORDER BY champion_id) - 1) // 1500000 AS band
FROM champion_counts;

CREATE TEMP TABLE augment_pair_counts (
    champion_id INTEGER, prior_id BIGINT, augment_id BIGINT, games BIGINT, wins BIGINT, held_games BIGINT,
    held_wins BIGINT);
