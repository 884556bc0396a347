-- Posterior win rates from the summed counts (beta-binomial shrinkage), in the meanings the
-- assistant's rankings give them. K_* are the priors' strengths in games:
--   a rate with w wins in n games, shrunk toward m with strength K, has the posterior
--   Beta(w + K m, n - w + K (1 - m)): mean (w + K m) / (n + K), sd sqrt(mean (1 - mean) / (n + K + 1)).
-- getvariable('k_champion'), ('k_global'), ('k_augment'), ('pair_prior_sd') set by the caller.
CREATE TEMP MACRO logit(p) AS ln(p / (1 - p));
CREATE TEMP MACRO logistic(x) AS 1 / (1 + exp(-x));
CREATE TEMP MACRO beta_mean(w, n, m, k) AS (w + k * m) / (n + k);
CREATE TEMP MACRO beta_sd(w, n, m, k) AS sqrt(beta_mean(w, n, m, k) * (1 - beta_mean(w, n, m, k)) / (n + k + 1));
-- An observed log-odds difference of variance v, shrunk toward 0 under a normal prior of variance
-- t: its posterior mean and sd.
CREATE TEMP MACRO shrunk_delta(raw, v, t) AS {'delta': raw * t / (t + v), 'sd': sqrt(t * v / (t + v))};
-- Two effects on a baseline rate p, added on the log-odds scale: the rate their games would win
-- at if neither changed the other.
CREATE TEMP MACRO joint_rate(p_a, p_b, p) AS logistic(logit(p_a) + logit(p_b) - logit(p));
-- How two things change each other: the log-odds of w wins in n games against the rate e they
-- would win at apart (joint_rate), shrunk toward 0 under a normal prior of variance t; the
-- observed difference has variance about 1 / (n e (1 - e)).
CREATE TEMP MACRO interaction(w, n, e, t) AS
    shrunk_delta(logit((w + 0.5) / (n + 1)) - logit(e), 1 / (n * e * (1 - e)), t);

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
       joint_rate(c.posterior_win_rate, g.posterior_win_rate, o.p0) AS prior_win_rate,
       beta_mean(a.wins, a.games, prior_win_rate, getvariable('k_augment')) AS posterior_win_rate,
       beta_sd(a.wins, a.games, prior_win_rate, getvariable('k_augment')) AS posterior_sd
FROM augment_counts AS a
JOIN champion_posteriors AS c USING (champion_id)
JOIN global_augment_posteriors AS g USING (augment_id), overall AS o;

-- A prior augment's interaction with a later one. Without one, the pair's games would win at
--   expected = joint_rate(p_candidate, p_prior, baseline),
-- both augments' own effects added; the interaction is the pair's observed log-odds against
-- that, shrunk toward 0 under a normal prior of sd pair_prior_sd. The engine adds it to the candidate's log-odds, so a pair
-- row must not carry the prior augment's own effect: every candidate shares that.
-- posterior_sd is on the win-rate scale, as the engine reads every posterior_sd, and says how
-- uncertain the adjusted rate is against the candidates without a pair row. Every candidate's
-- interaction with the chosen augments is unknown to the prior's extent (sd pair_prior_sd); the
-- engine counts that for none of them, so a pair row takes from the candidate's own variance
-- what its games have narrowed the interaction by (prior variance - posterior variance, through
-- the logistic at the adjusted rate: the delta method). It is never above the candidate's own
-- sd: the engine takes the larger of the two, and a row that knows more must not rank lower.
CREATE TEMP MACRO pair_interaction(pair_wins, pair_games, candidate, prior, baseline) AS
    interaction(pair_wins, pair_games, joint_rate(candidate, prior, baseline), pow(getvariable('pair_prior_sd'), 2));

-- Before publishing, each pair is checked on the games held out (04_partial_sums.sql): every
-- rate is fitted again from the other games, and the pair's interaction must predict its
-- held-out games better (lower log-loss) than the two augments' own effects alone. A pair with
-- no held-out game has shown nothing and is not published.
CREATE TEMP TABLE train_overall AS
SELECT sum(wins - held_wins)::DOUBLE / sum(games - held_games) AS p0 FROM champion_counts;

CREATE TEMP TABLE train_champions AS
SELECT c.champion_id,
       beta_mean(c.wins - c.held_wins, c.games - c.held_games, o.p0, getvariable('k_champion')) AS rate
FROM champion_counts AS c, train_overall AS o;

CREATE TEMP TABLE train_augments AS
WITH global AS (
    SELECT a.augment_id,
           beta_mean(sum(a.wins - a.held_wins), sum(a.games - a.held_games), any_value(o.p0),
                     getvariable('k_global')) AS rate
    FROM augment_counts AS a, train_overall AS o GROUP BY a.augment_id)
SELECT a.champion_id, a.augment_id,
       beta_mean(a.wins - a.held_wins, a.games - a.held_games,
                 joint_rate(c.rate, g.rate, o.p0), getvariable('k_augment')) AS rate
FROM augment_counts AS a
JOIN train_champions AS c USING (champion_id)
JOIN global AS g USING (augment_id), train_overall AS o;

CREATE TEMP TABLE pair_checks AS
SELECT p.champion_id, p.prior_id, p.augment_id, p.held_games,
       joint_rate(a.rate, b.rate, c.rate) AS expected,
       struct_extract(pair_interaction(p.wins - p.held_wins, p.games - p.held_games, a.rate, b.rate, c.rate),
                      'delta') AS delta,
       logistic(logit(expected) + delta) AS adjusted,
       -(p.held_wins * ln(expected) + (p.held_games - p.held_wins) * ln(1 - expected)) AS loss_without,
       -(p.held_wins * ln(adjusted) + (p.held_games - p.held_wins) * ln(1 - adjusted)) AS loss_with
FROM augment_pair_counts AS p
JOIN train_augments AS a ON a.champion_id = p.champion_id AND a.augment_id = p.augment_id
JOIN train_augments AS b ON b.champion_id = p.champion_id AND b.augment_id = p.prior_id
JOIN train_champions AS c ON c.champion_id = p.champion_id
WHERE p.games >= getvariable('min_pair_games') AND p.held_games > 0 AND p.games > p.held_games;

CREATE TEMP TABLE pair_posteriors AS
SELECT p.champion_id, p.prior_id, p.augment_id, p.games,
       pair_interaction(p.wins, p.games, a.posterior_win_rate, b.posterior_win_rate, c.posterior_win_rate)
           AS interaction,
       struct_extract(interaction, 'delta') AS context_delta_log_odds,
       struct_extract(interaction, 'sd') AS delta_sd_log_odds,
       pow(getvariable('pair_prior_sd'), 2) AS prior_variance,
       logistic(logit(a.posterior_win_rate) + context_delta_log_odds) AS adjusted_win_rate,
       sqrt(greatest(0, pow(a.posterior_sd, 2)
                        - (prior_variance - pow(delta_sd_log_odds, 2))
                          * pow(adjusted_win_rate * (1 - adjusted_win_rate), 2))) AS posterior_sd
FROM augment_pair_counts AS p
JOIN augment_posteriors AS a ON a.champion_id = p.champion_id AND a.augment_id = p.augment_id
JOIN augment_posteriors AS b ON b.champion_id = p.champion_id AND b.augment_id = p.prior_id
JOIN champion_posteriors AS c ON c.champion_id = p.champion_id
JOIN pair_checks AS k ON k.champion_id = p.champion_id AND k.prior_id = p.prior_id AND k.augment_id = p.augment_id
WHERE k.loss_with < k.loss_without
-- Most pairs have no interaction at all; the release keeps a champion's pairs_per_champion
-- pairs with the strongest evidence (|delta| / sd), and the engine reads a missing pair as none.
QUALIFY row_number() OVER (PARTITION BY p.champion_id
                           ORDER BY abs(context_delta_log_odds) / delta_sd_log_odds DESC, p.prior_id, p.augment_id)
        <= getvariable('pairs_per_champion');

-- What the check found, for the report: the held-out games' log-loss with every checked pair's
-- interaction and without any, and with only the pairs published.
CREATE TEMP TABLE pair_check_summary AS
SELECT count(*) AS pairs_checked,
       (SELECT count(*) FROM pair_posteriors) AS pairs_published,
       coalesce(sum(k.held_games), 0) AS held_out_games,
       sum(k.loss_without) / nullif(sum(k.held_games), 0) AS log_loss_without_pairs,
       sum(k.loss_with) / nullif(sum(k.held_games), 0) AS log_loss_with_checked_pairs,
       sum(CASE WHEN pub.champion_id IS NULL THEN k.loss_without ELSE k.loss_with END)
           / nullif(sum(k.held_games), 0) AS log_loss_with_published_pairs
FROM pair_checks AS k
LEFT JOIN pair_posteriors AS pub
    ON pub.champion_id = k.champion_id AND pub.prior_id = k.prior_id AND pub.augment_id = k.augment_id;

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
--   expected = joint_rate(p_a, p_b, baseline);
-- the pair's synergy is its interaction, under a normal prior of sd item_pair_prior_sd.
-- posterior_sd adds the synergy's and the items' uncertainty.
CREATE TEMP TABLE item_pair_posteriors AS
SELECT p.champion_id, p.item1_id, p.item2_id, p.games,
       joint_rate(a.posterior_win_rate, b.posterior_win_rate, c.posterior_win_rate) AS expected_win_rate,
       interaction(p.wins, p.games, expected_win_rate, pow(getvariable('item_pair_prior_sd'), 2)) AS shrunk,
       struct_extract(shrunk, 'delta') AS synergy,
       struct_extract(shrunk, 'sd') AS synergy_sd,
       logistic(logit(expected_win_rate) + synergy) AS posterior_win_rate,
       sqrt(pow(synergy_sd * expected_win_rate * (1 - expected_win_rate), 2)
            + pow(greatest(a.posterior_sd, b.posterior_sd), 2)) AS posterior_sd
FROM item_pair_counts AS p
JOIN item_posteriors AS a ON a.champion_id = p.champion_id AND a.item_id = p.item1_id
JOIN item_posteriors AS b ON b.champion_id = p.champion_id AND b.item_id = p.item2_id
JOIN champion_posteriors AS c ON c.champion_id = p.champion_id
WHERE p.games >= getvariable('min_item_pair_games');

-- An item's games with an augment taken, against what the item and the augment predict
-- together, joint_rate(p_item, p_augment, baseline): their interaction is how much the augment
-- changes the item's worth (prior sd augment_item_prior_sd). The engine adds it to the item's
-- log-odds.
CREATE TEMP TABLE augment_item_posteriors AS
SELECT x.champion_id, x.augment_id, x.item_id, x.games,
       joint_rate(i.posterior_win_rate, a.posterior_win_rate, c.posterior_win_rate) AS expected_win_rate,
       pow(getvariable('augment_item_prior_sd'), 2) AS prior_variance,
       interaction(x.wins, x.games, expected_win_rate, prior_variance) AS shrunk,
       struct_extract(shrunk, 'delta') AS synergy_delta_log_odds,
       struct_extract(shrunk, 'sd') AS delta_sd_log_odds,
       logistic(logit(i.posterior_win_rate) + synergy_delta_log_odds) AS adjusted_win_rate,
       -- On the win-rate scale, against the items without a row, as for pairs (pair_posteriors).
       sqrt(greatest(0, pow(i.posterior_sd, 2)
                        - (prior_variance - pow(delta_sd_log_odds, 2))
                          * pow(adjusted_win_rate * (1 - adjusted_win_rate), 2))) AS posterior_sd
FROM augment_item_counts AS x
JOIN item_posteriors AS i ON i.champion_id = x.champion_id AND i.item_id = x.item_id
JOIN augment_posteriors AS a ON a.champion_id = x.champion_id AND a.augment_id = x.augment_id
JOIN champion_posteriors AS c ON c.champion_id = x.champion_id
SEMI JOIN linked_augments AS l ON l.champion_id = x.champion_id AND l.augment_id = x.augment_id
WHERE x.games >= getvariable('min_augment_item_games');
