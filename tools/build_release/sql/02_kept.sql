-- One copy of each game of the queue and patch: the same game exported by several players
-- counts once. Copies that disagree (other participants, other results) are reported; the
-- one from the first file in name order is kept.
CREATE TEMP TABLE kept_matches AS
SELECT * EXCLUDE (copy_rank)
FROM (
    SELECT *, row_number() OVER (PARTITION BY game_id ORDER BY source_file) AS copy_rank
    FROM raw_matches
    WHERE queue_id = getvariable('queue') AND patch = getvariable('patch') AND game_id > 0 AND len(participants) = 10
)
WHERE copy_rank = 1;

CREATE TEMP TABLE conflicting_games AS
SELECT game_id, count(*) AS copies, count(DISTINCT md5(participants::VARCHAR)) AS versions
FROM raw_matches
WHERE queue_id = getvariable('queue') AND patch = getvariable('patch')
GROUP BY game_id
HAVING count(DISTINCT md5(participants::VARCHAR)) > 1;
