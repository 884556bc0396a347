-- What a champion's file lists, from the summed counts (so every shard and the merge choose
-- the same): its items_per_champion most bought finished items (finished_items: what the
-- catalogue marks as finished, filled by the builder), and the linked_augments_per_champion
-- augments its players take most, for which its augment-item rows are published.
CREATE TEMP TABLE listed_items AS
SELECT champion_id, item_id
FROM item_counts
WHERE item_id IN (SELECT item_id FROM finished_items)
QUALIFY row_number() OVER (PARTITION BY champion_id ORDER BY games DESC, item_id)
        <= getvariable('items_per_champion');

CREATE TEMP TABLE linked_augments AS
SELECT champion_id, augment_id
FROM augment_counts
QUALIFY row_number() OVER (PARTITION BY champion_id ORDER BY games DESC, augment_id)
        <= getvariable('linked_augments_per_champion');
