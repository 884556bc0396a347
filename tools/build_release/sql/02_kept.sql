-- One copy of each game of the queue and patch: the same game exported by several players
-- counts once. A game is its platform and its id (ids repeat across platforms). Copies that
-- disagree (other participants, other results) leave the game out altogether, whichever copy
-- would have been read first, and are listed.
-- A copy is kept only if it is a plausible game: a positive id; two teams of five, each with a
-- team id, every player with a positive champion id and a result; exactly one team winning.
-- What is left out is counted by reason (`implausible`).
-- Only ids and a fingerprint of each copy's participants are handled here, never the records
-- themselves: the players are taken from the kept copies in 03_players.sql.
CREATE TEMP TABLE copies AS
SELECT rowid AS copy, platform, game_id, source_file, hash(participants) AS fingerprint,
       participants IS NOT NULL AS participants_present,
       CASE
           WHEN game_id IS NULL OR game_id <= 0 THEN 'bad_game_id'
           WHEN participants IS NULL OR len(participants) <> 10 THEN 'not_ten_players'
           WHEN list_count(list_filter(participants, p -> coalesce(json_type(p.championId) <> 'UBIGINT'
                                                                    OR p.championId::BIGINT <= 0, true))) > 0
               THEN 'bad_champion_id'
           WHEN list_count(list_filter(participants, p -> coalesce(json_type(p.stats.win) <> 'BOOLEAN'
                                                                    OR json_type(p.teamId) <> 'UBIGINT', true))) > 0
               THEN 'missing_team_or_result'
           WHEN len(list_distinct(list_transform(participants, p -> p.teamId))) <> 2
                OR list_count(list_filter(participants, p -> p.teamId = participants[1].teamId)) <> 5
               THEN 'not_two_teams_of_five'
           WHEN len(list_distinct(list_transform(participants, p -> p.teamId::VARCHAR || ':' || p.stats.win::VARCHAR))) <> 2
                OR len(list_distinct(list_transform(participants, p -> p.stats.win))) <> 2
               THEN 'not_one_winning_team'
       END AS implausible
FROM raw_matches
WHERE queue_id = getvariable('queue') AND patch = getvariable('patch');

CREATE TEMP TABLE conflicting_games AS
SELECT platform, game_id, count(*) AS copies, count(DISTINCT fingerprint) AS versions
FROM copies
WHERE participants_present AND game_id IS NOT NULL
GROUP BY platform, game_id
HAVING count(DISTINCT fingerprint) > 1;

CREATE TEMP TABLE kept_copies AS
SELECT platform, game_id, min(copy) AS copy
FROM copies AS c
WHERE implausible IS NULL
  AND NOT EXISTS (SELECT 1 FROM conflicting_games AS x WHERE x.platform = c.platform AND x.game_id = c.game_id)
GROUP BY platform, game_id;
