/*
 * Builds placeholder records through one shared template, which sets `name` to the id in decimal
 * and `data` to the matching two-member object, leaving the image URLs unset.
 */
#include "published_release/catalogue.h"

namespace lanzhou::release {

namespace {
template <typename Record>
Record minimal(long long id) {
    Record record;
    record.id = id;
    record.name = std::to_string(id);
    record.data = Json{{"id", id}, {"name", record.name}};
    return record;
}
}  // namespace

ChampionInfo minimal_champion(long long id) { return minimal<ChampionInfo>(id); }
AugmentInfo minimal_augment(long long id) { return minimal<AugmentInfo>(id); }
ItemInfo minimal_item(long long id) { return minimal<ItemInfo>(id); }

}  // namespace lanzhou::release
