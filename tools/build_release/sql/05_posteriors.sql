-- Posterior win rates from the summed counts (beta-binomial shrinkage), in the meanings the
-- assistant's rankings give them. K_* are the priors' strengths in games:
--   a rate with w wins in n games, shrunk toward m with strength K, has the posterior
--   Beta(w + K m, n - w + K (1 - m)): mean (w + K m) / (n + K), sd sqrt(mean (1 - mean) / (n + K + 1)).
-- getvariable('k_champion'), ('k_global'), ('k_augment'), ('pair_prior_sd') set by the caller.
CREATE TEMP MACRO logit(p) AS ln(p / (1 - p));
CREATE TEMP MACRO logistic(x) AS 1 / (1 + exp(-x));
CREATE TEMP MACRO beta_mean(w, n, m, k) AS (w + k * m) / (n + k);
CREATE TEMP MACRO beta_sd(w, n, m, k) AS sqrt(beta_mean(w, n, m, k) * (1 - beta_mean(w, n, m, k)) / (n + k + 1));

-- Everything is shrunk toward the rate over all players of the patch.
CREATE TEMP TABLE overall AS
SELECT sum(wins)::DOUBLE / sum(games) AS p0, sum(games) AS games FROM champion_counts;

-- A champion's baseline: its stable win estimate over all its games.
CREATE TEMP TABLE champion_posteriors AS
SELECT c.champion_id, c.games, c.wins,
       beta_mean(c.wins, c.games, o.p0, getvariable('k_champion')) AS posterior_win_rate,
       beta_sd(c.wins, c.games, o.p0, getvariable('k_champion')) AS posterior_sd
FROM champion_counts AS c, overall AS o;

-- An augment over every champion.
CREATE TEMP TABLE global_augment_posteriors AS
SELECT a.augment_id, sum(a.games) AS games, sum(a.wins) AS wins,
       beta_mean(sum(a.wins), sum(a.games), any_value(o.p0), getvariable('k_global')) AS posterior_win_rate,
       beta_sd(sum(a.wins), sum(a.games), any_value(o.p0), getvariable('k_global')) AS posterior_sd
FROM augment_counts AS a, overall AS o
GROUP BY a.augment_id;

-- An augment for one champion, shrunk toward what the champion's baseline and the augment's
-- global effect predict together: logistic(logit(baseline) + logit(global) - logit(p0)).
CREATE TEMP TABLE augment_posteriors AS
SELECT a.champion_id, a.augment_id, a.games, a.wins,
       logistic(logit(c.posterior_win_rate) + logit(g.posterior_win_rate) - logit(o.p0)) AS prior_win_rate,
       beta_mean(a.wins, a.games, prior_win_rate, getvariable('k_augment')) AS posterior_win_rate,
       beta_sd(a.wins, a.games, prior_win_rate, getvariable('k_augment')) AS posterior_sd
FROM augment_counts AS a
JOIN champion_posteriors AS c USING (champion_id)
JOIN global_augment_posteriors AS g USING (augment_id), overall AS o;

-- A prior augment's effect on a later one: the log-odds of the pair's games against the
-- candidate's own posterior, shrunk toward 0 under a normal prior of sd pair_prior_sd
-- (the observed difference has variance about 1 / (n m (1 - m))).
CREATE TEMP TABLE pair_posteriors AS
SELECT p.champion_id, p.prior_id, p.augment_id, p.games,
       logit((p.wins + 0.5) / (p.games + 1)) - logit(a.posterior_win_rate) AS raw_delta,
       1 / (p.games * a.posterior_win_rate * (1 - a.posterior_win_rate)) AS raw_variance,
       pow(getvariable('pair_prior_sd'), 2) AS prior_variance,
       raw_delta * prior_variance / (prior_variance + raw_variance) AS context_delta_log_odds,
       sqrt(prior_variance * raw_variance / (prior_variance + raw_variance)) AS posterior_sd
FROM augment_pair_counts AS p
JOIN augment_posteriors AS a ON a.champion_id = p.champion_id AND a.augment_id = p.augment_id
WHERE p.games >= getvariable('min_pair_games')
-- Most pairs have no effect at all; the release keeps a champion's pairs_per_champion pairs
-- with the strongest evidence (|delta| / sd), and the engine reads a missing pair as none.
QUALIFY row_number() OVER (PARTITION BY p.champion_id
                           ORDER BY abs(context_delta_log_odds) / posterior_sd DESC, p.prior_id, p.augment_id)
        <= getvariable('pairs_per_champion');

-- An item for one champion, shrunk toward the champion's baseline; its listed items only
-- (04b_listed_keys.sql): the builds players make, not every item someone once finished.
CREATE TEMP TABLE item_posteriors AS
SELECT i.champion_id, i.item_id, i.games, i.wins,
       beta_mean(i.wins, i.games, c.posterior_win_rate, getvariable('k_item')) AS posterior_win_rate,
       beta_sd(i.wins, i.games, c.posterior_win_rate, getvariable('k_item')) AS posterior_sd
FROM item_counts AS i
JOIN champion_posteriors AS c USING (champion_id)
SEMI JOIN listed_items AS l ON l.champion_id = i.champion_id AND l.item_id = i.item_id;

-- Two items bought together. Without synergy their games would win at
--   expected = logistic(logit(p_a) + logit(p_b) - logit(baseline));
-- the pair's synergy is its observed log-odds against that, shrunk toward 0 under a normal
-- prior of sd item_pair_prior_sd. posterior_sd adds the synergy's and the items' uncertainty.
CREATE TEMP TABLE item_pair_posteriors AS
SELECT p.champion_id, p.item1_id, p.item2_id, p.games,
       logistic(logit(a.posterior_win_rate) + logit(b.posterior_win_rate) - logit(c.posterior_win_rate))
           AS expected_win_rate,
       logit((p.wins + 0.5) / (p.games + 1)) - logit(expected_win_rate) AS raw_delta,
       1 / (p.games * expected_win_rate * (1 - expected_win_rate)) AS raw_variance,
       pow(getvariable('item_pair_prior_sd'), 2) AS prior_variance,
       raw_delta * prior_variance / (prior_variance + raw_variance) AS synergy,
       sqrt(prior_variance * raw_variance / (prior_variance + raw_variance)) AS synergy_sd,
       logistic(logit(expected_win_rate) + synergy) AS posterior_win_rate,
       sqrt(pow(synergy_sd * expected_win_rate * (1 - expected_win_rate), 2)
            + pow(greatest(a.posterior_sd, b.posterior_sd), 2)) AS posterior_sd
FROM item_pair_counts AS p
JOIN item_posteriors AS a ON a.champion_id = p.champion_id AND a.item_id = p.item1_id
JOIN item_posteriors AS b ON b.champion_id = p.champion_id AND b.item_id = p.item2_id
JOIN champion_posteriors AS c ON c.champion_id = p.champion_id
WHERE p.games >= getvariable('min_item_pair_games');

-- An item's games with an augment taken, against what the item and the augment predict
-- together, logistic(logit(p_item) + logit(p_augment) - logit(baseline)): the remainder is how
-- much the augment changes the item's worth, shrunk toward 0 (prior sd augment_item_prior_sd).
CREATE TEMP TABLE augment_item_posteriors AS
SELECT x.champion_id, x.augment_id, x.item_id, x.games,
       logistic(logit(i.posterior_win_rate) + logit(a.posterior_win_rate) - logit(c.posterior_win_rate))
           AS expected_win_rate,
       logit((x.wins + 0.5) / (x.games + 1)) - logit(expected_win_rate) AS raw_delta,
       1 / (x.games * expected_win_rate * (1 - expected_win_rate)) AS raw_variance,
       pow(getvariable('augment_item_prior_sd'), 2) AS prior_variance,
       raw_delta * prior_variance / (prior_variance + raw_variance) AS synergy_delta_log_odds,
       sqrt(prior_variance * raw_variance / (prior_variance + raw_variance)) AS posterior_sd
FROM augment_item_counts AS x
JOIN item_posteriors AS i ON i.champion_id = x.champion_id AND i.item_id = x.item_id
JOIN augment_posteriors AS a ON a.champion_id = x.champion_id AND a.augment_id = x.augment_id
JOIN champion_posteriors AS c ON c.champion_id = x.champion_id
SEMI JOIN linked_augments AS l ON l.champion_id = x.champion_id AND l.augment_id = x.augment_id
WHERE x.games >= getvariable('min_augment_item_games');
