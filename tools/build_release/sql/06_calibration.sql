-- How far to trust the published rates. The games held out in 04_partial_sums.sql (one in ten,
-- by a hash of game_id) were left out of the train_* rates of 05_posteriors.sql, which are fitted
-- exactly as the published ones. Each augment a held-out player took is predicted as the engine
-- reads a champion's file: that champion's posterior win rate with that augment. The predictions
-- are binned 2 % wide; a well-calibrated release puts each bin's observed rate on its predicted
-- one. The line through the pairs (prediction, result) is summed up by its slope and intercept:
-- slope 1 and intercept 0 are perfect, a slope below 1 means predictions spread too far from
-- the mean (too little shrinkage). Only a build from the matches themselves has the players.
CREATE TEMP TABLE calibration_rows AS
SELECT t.rate AS p, x.win
FROM (SELECT champion_id, win, unnest([a1, a2, a3, a4, a5, a6]) AS augment_id
      FROM players WHERE held_out(game_id)) AS x
JOIN train_augments AS t USING (champion_id, augment_id)
WHERE x.augment_id > 0;

CREATE TEMP TABLE calibration_bins AS
SELECT floor(p * 50)::INTEGER AS bin, avg(p) AS predicted, avg(win) AS observed, count(*) AS players
FROM calibration_rows GROUP BY bin ORDER BY bin;

CREATE TEMP TABLE calibration_line AS
SELECT regr_slope(win, p) AS slope, regr_intercept(win, p) AS intercept, count(*) AS predictions
FROM calibration_rows;
