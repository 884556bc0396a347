-- One row per player of a kept game: the champion, the result, the augments in pick order
-- (round 1 first, empty rounds left out) and the distinct finished items.
CREATE TEMP TABLE players AS
SELECT
    m.game_id,
    p.championId AS champion_id,
    CASE WHEN p.stats.win THEN 1 ELSE 0 END AS win,
    list_filter([p.stats.playerAugment1, p.stats.playerAugment2, p.stats.playerAugment3,
                 p.stats.playerAugment4, p.stats.playerAugment5, p.stats.playerAugment6], a -> a > 0) AS augments,
    list_distinct(list_filter([p.stats.item0, p.stats.item1, p.stats.item2, p.stats.item3,
                               p.stats.item4, p.stats.item5, p.stats.item6], i -> i > 0)) AS items
FROM kept_matches AS m, unnest(m.participants) AS u(p)
WHERE p.championId > 0;
