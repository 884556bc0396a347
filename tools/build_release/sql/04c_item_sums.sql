-- Item pairs and augment-item sums: by far the most rows (a player makes about ten pairs of
-- items and twenty-five of augment and item). A build of the whole archive counts only those
-- among the listed items and linked augments, which are all a release publishes
-- (getvariable('listed_only')); a shard counts everything, because what is listed depends on
-- the sums of every shard, and the merge then leaves out the same rows.
CREATE TEMP TABLE counted AS
SELECT p.champion_id, p.win,
       CASE WHEN getvariable('listed_only') THEN list_filter(p.items, i -> list_contains(l.items, i))
            ELSE p.items END AS items,
       CASE WHEN getvariable('listed_only') THEN list_filter(p.augments, a -> list_contains(k.augments, a))
            ELSE p.augments END AS augments
FROM players AS p
LEFT JOIN (SELECT champion_id, list(item_id) AS items FROM listed_items GROUP BY ALL) AS l USING (champion_id)
LEFT JOIN (SELECT champion_id, list(augment_id) AS augments FROM linked_augments GROUP BY ALL) AS k USING (champion_id);

-- Items in ascending order, so that each unordered pair is counted once as (smaller, larger).
CREATE TEMP TABLE item_pair_counts AS
SELECT champion_id, key // 4294967296 AS item1_id, key % 4294967296 AS item2_id, count(*) AS games,
       sum(win)::BIGINT AS wins
FROM (SELECT champion_id, win,
             unnest(flatten(list_transform(range(1, len(sorted)),
                 i -> list_transform(sorted[i + 1:], other -> pack(sorted[i], other))))) AS key
      FROM (SELECT champion_id, win, list_sort(items) AS sorted FROM counted))
GROUP BY champion_id, key;

CREATE TEMP TABLE augment_item_counts AS
SELECT champion_id, key // 4294967296 AS augment_id, key % 4294967296 AS item_id, count(*) AS games,
       sum(win)::BIGINT AS wins
FROM (SELECT champion_id, win,
             unnest(flatten(list_transform(augments, a -> list_transform(items, i -> pack(a, i))))) AS key
      FROM counted)
GROUP BY champion_id, key;
