-- One row per player of a kept game: the champion, the result, the augments of rounds 1 to 6
-- in pick order and the items of the six inventory slots, flat (0 for an empty slot), so that
-- every later count is plain arithmetic on columns. The seventh slot (item6) holds the trinket,
-- never a bought item, and is left out; which items count as finished is the catalogue's to
-- say (04b_listed_keys.sql). An item slot repeating an item of an earlier slot is 0: a
-- player's items count once each. Rows are in champion order: a band of champions is then a
-- run of the table (04a_augment_pairs.sql).
CREATE TEMP MACRO slot(id) AS CASE WHEN id > 0 THEN id ELSE 0 END;

CREATE TEMP TABLE players AS
SELECT platform, game_id, champion_id, win,
       a1, a2, a3, a4, a5, a6,
       i0,
       CASE WHEN i1 NOT IN (i0) THEN i1 ELSE 0 END AS i1,
       CASE WHEN i2 NOT IN (i0, i1) THEN i2 ELSE 0 END AS i2,
       CASE WHEN i3 NOT IN (i0, i1, i2) THEN i3 ELSE 0 END AS i3,
       CASE WHEN i4 NOT IN (i0, i1, i2, i3) THEN i4 ELSE 0 END AS i4,
       CASE WHEN i5 NOT IN (i0, i1, i2, i3, i4) THEN i5 ELSE 0 END AS i5
FROM (
    SELECT platform, game_id, p.championId::INTEGER AS champion_id, CASE WHEN p.stats.win::BOOLEAN THEN 1 ELSE 0 END AS win,
           slot(p.stats.playerAugment1) AS a1, slot(p.stats.playerAugment2) AS a2,
           slot(p.stats.playerAugment3) AS a3, slot(p.stats.playerAugment4) AS a4,
           slot(p.stats.playerAugment5) AS a5, slot(p.stats.playerAugment6) AS a6,
           slot(p.stats.item0) AS i0, slot(p.stats.item1) AS i1, slot(p.stats.item2) AS i2,
           slot(p.stats.item3) AS i3, slot(p.stats.item4) AS i4, slot(p.stats.item5) AS i5
    -- unnest in the select list, not as a lateral join: the records are not joined back.
    FROM (SELECT platform, game_id, unnest(participants) AS p
          FROM raw_matches
          WHERE rowid IN (SELECT copy FROM kept_copies))
)
ORDER BY champion_id;
