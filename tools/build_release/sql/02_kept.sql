-- One copy of each game of the queue and patch: the same game exported by several players
-- counts once. Copies that disagree (other participants, other results) are reported; the
-- one from the first file in name order (then the first read) is kept.
-- Only ids and a fingerprint of each copy's participants are handled here, never the records
-- themselves: the players are taken from the kept copies in 03_players.sql.
CREATE TEMP TABLE copies AS
SELECT rowid AS copy, game_id, source_file, hash(participants) AS fingerprint,
       participants IS NOT NULL AS participants_present,
       coalesce(game_id > 0 AND len(participants) = 10, false) AS complete
FROM raw_matches
WHERE queue_id = getvariable('queue') AND patch = getvariable('patch');

CREATE TEMP TABLE kept_copies AS
SELECT game_id, first(copy ORDER BY source_file, copy) AS copy
FROM copies
WHERE complete
GROUP BY game_id;

CREATE TEMP TABLE conflicting_games AS
SELECT game_id, count(*) AS copies, count(DISTINCT fingerprint) AS versions
FROM copies
WHERE participants_present
GROUP BY game_id
HAVING count(DISTINCT fingerprint) > 1;
