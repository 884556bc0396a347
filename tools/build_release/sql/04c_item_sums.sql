-- Item pairs and augment-item sums. Every item pair is counted, and 05_posteriors.sql keeps those
-- among a champion's listed items. Augment-item sums are counted, when the whole archive is
-- built at once, only for the linked augments (getvariable('listed_only')), which are all a
-- release publishes: every augment against every item would be some 250 million keys at a
-- million matches. A shard counts them for every augment, because what is linked depends on
-- the sums of every shard, and the merge then leaves out the same rows.

-- Each unordered pair of a player's items once, as (smaller, larger). One branch per pair of
-- slots: only filled slots make rows, where a list of all 15 would make ten times as many.
CREATE TEMP MACRO item_pair(x, y) AS least(x, y)::BIGINT * 4294967296 + greatest(x, y);

CREATE TEMP TABLE item_pair_counts AS
SELECT champion_id, key // 4294967296 AS item1_id, key % 4294967296 AS item2_id, count(*) AS games,
       count_if(win = 1) AS wins
FROM (SELECT champion_id, win, item_pair(i0, i1) AS key FROM players WHERE i0 > 0 AND i1 > 0
      UNION ALL SELECT champion_id, win, item_pair(i0, i2) AS key FROM players WHERE i0 > 0 AND i2 > 0
      UNION ALL SELECT champion_id, win, item_pair(i0, i3) AS key FROM players WHERE i0 > 0 AND i3 > 0
      UNION ALL SELECT champion_id, win, item_pair(i0, i4) AS key FROM players WHERE i0 > 0 AND i4 > 0
      UNION ALL SELECT champion_id, win, item_pair(i0, i5) AS key FROM players WHERE i0 > 0 AND i5 > 0
      UNION ALL SELECT champion_id, win, item_pair(i1, i2) AS key FROM players WHERE i1 > 0 AND i2 > 0
      UNION ALL SELECT champion_id, win, item_pair(i1, i3) AS key FROM players WHERE i1 > 0 AND i3 > 0
      UNION ALL SELECT champion_id, win, item_pair(i1, i4) AS key FROM players WHERE i1 > 0 AND i4 > 0
      UNION ALL SELECT champion_id, win, item_pair(i1, i5) AS key FROM players WHERE i1 > 0 AND i5 > 0
      UNION ALL SELECT champion_id, win, item_pair(i2, i3) AS key FROM players WHERE i2 > 0 AND i3 > 0
      UNION ALL SELECT champion_id, win, item_pair(i2, i4) AS key FROM players WHERE i2 > 0 AND i4 > 0
      UNION ALL SELECT champion_id, win, item_pair(i2, i5) AS key FROM players WHERE i2 > 0 AND i5 > 0
      UNION ALL SELECT champion_id, win, item_pair(i3, i4) AS key FROM players WHERE i3 > 0 AND i4 > 0
      UNION ALL SELECT champion_id, win, item_pair(i3, i5) AS key FROM players WHERE i3 > 0 AND i5 > 0
      UNION ALL SELECT champion_id, win, item_pair(i4, i5) AS key FROM players WHERE i4 > 0 AND i5 > 0)
GROUP BY champion_id, key;

CREATE TEMP TABLE counted_augments AS
SELECT champion_id, augment_id FROM linked_augments WHERE getvariable('listed_only')
UNION ALL
SELECT champion_id, augment_id FROM augment_counts WHERE NOT getvariable('listed_only');

-- Every counted augment a player took against every item of theirs: the augments first, then
-- their items.
CREATE TEMP TABLE augment_item_counts AS
SELECT champion_id, key // 4294967296 AS augment_id, key % 4294967296 AS item_id, count(*) AS games,
       count_if(win = 1) AS wins
FROM (SELECT champion_id, win,
             unnest([pack(augment_id, i0), pack(augment_id, i1), pack(augment_id, i2), pack(augment_id, i3),
                     pack(augment_id, i4), pack(augment_id, i5)]) AS key
      FROM (SELECT champion_id, win, i0, i1, i2, i3, i4, i5,
                   unnest([a1, a2, a3, a4, a5, a6]) AS augment_id
            FROM players) AS p
      SEMI JOIN counted_augments AS c ON c.champion_id = p.champion_id AND c.augment_id = p.augment_id)
WHERE key IS NOT NULL
GROUP BY champion_id, key;
