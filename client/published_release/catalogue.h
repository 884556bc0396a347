#pragma once
// Catalogue records of the published release. Each keeps the published object whole
// (`data`, with `id`, `name` and the image URLs set) beside its typed fields, because
// other modules read further members such as `title`, `alias`, `rarity` or `nameTRA`.

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace lanzhou::release {

using Json = nlohmann::ordered_json;

// Published data that is unavailable, damaged or of an unsupported contract.
class PublishedDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ChampionInfo {
    long long id = 0;
    std::string name;
    std::optional<std::string> image_url;
    Json data = Json::object();
};

struct AugmentInfo {
    long long id = 0;
    std::string name;
    std::optional<std::string> image_url;
    std::optional<std::string> fallback_image_url;
    Json data = Json::object();
};

struct ItemInfo {
    long long id = 0;
    std::string name;
    std::optional<std::string> image_url;
    Json data = Json::object();
};

// The record used for an id that the catalogue does not hold: only `id` and `name`.
ChampionInfo minimal_champion(long long id);
AugmentInfo minimal_augment(long long id);
ItemInfo minimal_item(long long id);

}  // namespace lanzhou::release
