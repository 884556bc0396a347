-- Games and wins by key: the only statistics read from the matches. Sums merge exactly, so
-- shards of the archive (by patch, by a hash of game_id) can each run this and be added up.
-- A player is (game_id, champion_id): the ten champions of a game are distinct.

-- Each pick with its round, and each finished item, one row apiece. Pairs come from joining
-- these on the player: a cross join of list positions per player costs several times more.
CREATE TEMP TABLE player_augments AS
SELECT game_id, champion_id, win, unnest(augments) AS augment_id, generate_subscripts(augments, 1) AS round
FROM players;

CREATE TEMP TABLE player_items AS
SELECT game_id, champion_id, win, unnest(items) AS item_id
FROM players;

CREATE TEMP TABLE champion_counts AS
SELECT champion_id, count(*) AS games, sum(win)::BIGINT AS wins
FROM players GROUP BY ALL;

CREATE TEMP TABLE augment_counts AS
SELECT champion_id, augment_id, count(*) AS games, sum(win)::BIGINT AS wins
FROM player_augments GROUP BY ALL;

-- A pair is a prior augment picked before the candidate, in pick order.
CREATE TEMP TABLE augment_pair_counts AS
SELECT p.champion_id, p.augment_id AS prior_id, c.augment_id, count(*) AS games, sum(c.win)::BIGINT AS wins
FROM player_augments AS p
JOIN player_augments AS c ON c.game_id = p.game_id AND c.champion_id = p.champion_id AND p.round < c.round
GROUP BY ALL;

CREATE TEMP TABLE item_counts AS
SELECT champion_id, item_id, count(*) AS games, sum(win)::BIGINT AS wins
FROM player_items GROUP BY ALL;

CREATE TEMP TABLE item_pair_counts AS
SELECT a.champion_id, a.item_id AS item1_id, b.item_id AS item2_id, count(*) AS games, sum(a.win)::BIGINT AS wins
FROM player_items AS a
JOIN player_items AS b ON b.game_id = a.game_id AND b.champion_id = a.champion_id AND a.item_id < b.item_id
GROUP BY ALL;

CREATE TEMP TABLE augment_item_counts AS
SELECT a.champion_id, a.augment_id, i.item_id, count(*) AS games, sum(a.win)::BIGINT AS wins
FROM player_augments AS a
JOIN player_items AS i ON i.game_id = a.game_id AND i.champion_id = a.champion_id
GROUP BY ALL;
