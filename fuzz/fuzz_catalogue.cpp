// A catalogue document (champion index, augment catalogue, item index, or a champion's data
// file) through the record builders that the engine applies to each published object: ids,
// names and the Data Dragon / CommunityDragon image URLs. The document's own `patch` goes into
// the URLs, as the manifest's `game_patch` does in the engine.

#include "fuzz_support.h"
#include "published_release/decision_engine.h"
#include "published_release/detail.h"

using namespace lanzhou::release;
using detail::json_object;

namespace {

template <typename Build>
void build(Build&& metadata, const Json& object, std::string_view patch) {
    try {
        const auto record = metadata(object, patch);
        (void)to_json(record).dump();
    } catch (const PublishedDataError&) {
    } catch (const std::invalid_argument&) {}
}

void build_all(const Json& object, std::string_view patch) {
    build(champion_metadata, object, patch);
    build(augment_metadata, object, patch);
    build(item_metadata, object, patch);
    // An index row holds its champion in `champion`, a data file too.
    if (object.is_object())
        if (auto champion = object.find("champion"); champion != object.end())
            build(champion_metadata, *champion, patch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json document;
    try {
        document = json_object(lanzhou::fuzz::as_text(data, size), "fuzz");
    } catch (const PublishedDataError&) {
        return 0;
    }
    std::string patch = "15.24";
    if (auto found = document.find("patch"); found != document.end() && found->is_string())
        patch = found->get<std::string>();
    build_all(document, patch);
    for (const char* list : {"values", "values_any", "items"})
        if (auto rows = document.find(list); rows != document.end() && rows->is_array())
            for (const Json& row : *rows) build_all(row, patch);
    return 0;
}
