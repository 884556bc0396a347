-- The augment pairs of one band of champions (04_partial_sums.sql): run once per band, with
-- getvariable('first_champion') and ('last_champion') its first and last champion id.
-- A pair is a prior augment picked before the candidate: an earlier round's slot first.
INSERT INTO augment_pair_counts
SELECT champion_id, key // 4294967296 AS prior_id, key % 4294967296 AS augment_id, count(*) AS games,
       count_if(win = 1) AS wins, count_if(held) AS held_games, count_if(held AND win = 1) AS held_wins
FROM (SELECT champion_id, win, held_out(game_id) AS held,
             unnest([pack(a1, a2), pack(a1, a3), pack(a1, a4), pack(a1, a5), pack(a1, a6),
                     pack(a2, a3), pack(a2, a4), pack(a2, a5), pack(a2, a6),
                     pack(a3, a4), pack(a3, a5), pack(a3, a6),
                     pack(a4, a5), pack(a4, a6),
                     pack(a5, a6)]) AS key
      FROM players
      WHERE champion_id BETWEEN getvariable('first_champion') AND getvariable('last_champion'))
WHERE key IS NOT NULL
GROUP BY champion_id, key;
