-- How far to trust the rates: one game in ten (by a hash of game_id) is held out, the champion
-- and augment rates are estimated from the other nine as in 05_posteriors.sql (an augment shrunk
-- toward its champion's rate here), and each held-out player's chance is predicted as
--   logistic(logit(champion) + sum over the player's augments of (logit(augment) - logit(champion))).
-- Players are binned by that prediction, 2 % wide; a well-calibrated release puts each bin's
-- observed rate on its predicted one. Only a build from the matches themselves has the players.
CREATE TEMP TABLE calibration_bins AS
WITH train AS (SELECT * FROM players WHERE hash(game_id) % 10 <> 0),
held_out AS (SELECT * FROM players WHERE hash(game_id) % 10 = 0),
base AS (SELECT sum(win)::DOUBLE / count(*) AS p0 FROM train),
champion_rates AS (
    SELECT t.champion_id, beta_mean(sum(t.win), count(*), any_value(b.p0), getvariable('k_champion')) AS rate
    FROM train AS t, base AS b GROUP BY t.champion_id),
train_augments AS (
    SELECT * FROM (SELECT champion_id, unnest([a1, a2, a3, a4, a5, a6]) AS augment_id, win FROM train)
    WHERE augment_id > 0),
augment_rates AS (
    SELECT a.champion_id, a.augment_id,
           beta_mean(sum(a.win), count(*), any_value(c.rate), getvariable('k_augment')) AS rate
    FROM train_augments AS a JOIN champion_rates AS c USING (champion_id) GROUP BY ALL),
held_out_augments AS (
    SELECT * FROM (SELECT game_id, champion_id, unnest([a1, a2, a3, a4, a5, a6]) AS augment_id FROM held_out)
    WHERE augment_id > 0),
effects AS (
    SELECT x.game_id, x.champion_id, sum(logit(a.rate) - logit(c.rate)) AS effect
    FROM held_out_augments AS x
    JOIN augment_rates AS a USING (champion_id, augment_id)
    JOIN champion_rates AS c USING (champion_id)
    GROUP BY ALL),
predicted AS (
    SELECT h.win, logistic(logit(c.rate) + coalesce(e.effect, 0)) AS p
    FROM held_out AS h
    JOIN champion_rates AS c USING (champion_id)
    LEFT JOIN effects AS e USING (game_id, champion_id))
SELECT floor(p * 50)::INTEGER AS bin, avg(p) AS predicted, avg(win) AS observed, count(*) AS players
FROM predicted GROUP BY bin ORDER BY bin;
