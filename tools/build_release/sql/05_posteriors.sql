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
JOIN augment_posteriors AS a ON a.champion_id = p.champion_id AND a.augment_id = p.augment_id;
