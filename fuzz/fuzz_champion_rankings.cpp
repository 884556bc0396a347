// One champion's data file (the text the publisher gzips into champions/{id}.json.gz) through the
// three rankings as the client asks for them: the champion ranking of start-up, the augment
// ranking with no, and with the chosen augments (all, and observed only), and the item sets with
// no, and with the current augments. The augments chosen are those the file itself names (prior
// augments of its pair rows, keys of its augment_items), so that the pair and synergy paths run.
//
// The engine takes documents only from its release reader, and the manifest pins every file's
// digest when the engine is built, so each input is a release of its own, served over HTTP by the
// tests' data service double beside fixed contract, catalogue, global and item documents. Each
// input has a double of its own: a shared one keeps a log of every request, which libFuzzer takes
// for a possible leak and searches the heap for after every input, at twice the cost. The
// champion index row carries the file's own `champion` and `baseline` objects, as the publisher
// writes them, when both are objects (the champion ranking reads the row); otherwise the row is a
// valid one of champion 17, whose identity the file must then match.
//
// Building and ranking succeed or fail with PublishedDataError or std::invalid_argument. Every
// probability a ranking computes is finite and within [0, 1], and every result prints as JSON.
// A text that is not a JSON object never reaches a ranking (fuzz_release_file covers its refusal).

#include "fuzz_support.h"
#include "published_release/decision_engine.h"
#include "published_release/detail.h"
#include "published_release/json_values.h"
#include "published_release/release_fixture.h"
#include "support/data_service_double.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace lanzhou;
using namespace lanzhou::release;

namespace {

constexpr std::size_t MAX_CHOSEN = 4;

// The release without the champion's file. Its fixed documents are compressed once, into `extra`,
// which served() takes as they are.
const testing::ReleaseFixture& base_release() {
    static const testing::ReleaseFixture release = [] {
        testing::ReleaseFixture fixture;
        fixture.add_champion(17);
        for (long long id : {1001, 1002, 1003, 1152, 1320}) {
            fixture.add_augment(id);
            fixture.add_global(id, 0.45 + 0.02 * double(id % 7));
        }
        for (long long id : {3031, 3084, 3157, 6676})
            fixture.item_index["values"].push_back(Json{{"item", testing::item_object(id)}});
        for (const char* path :
             {"schemas/contract.json", "augments/catalog.json.gz", "augments/index.json.gz", "items/index.json.gz"})
            fixture.extra[path] = fixture.served().at(fixture.prefix + path);
        fixture.payloads.clear();
        return fixture;
    }();
    return release;
}

// The chosen augments the file names: positive, distinct, in the order met.
std::vector<long long> chosen_augments(const Json& file) {
    std::vector<long long> chosen;
    auto add = [&](const Json& value) {
        try {
            const long long id = whole_number(value, "augment");
            if (id > 0 && chosen.size() < MAX_CHOSEN && std::find(chosen.begin(), chosen.end(), id) == chosen.end())
                chosen.push_back(id);
        } catch (const std::invalid_argument&) {}
    };
    if (const Json* pairs = member(file, "pair_adjustments_any"); pairs != nullptr && pairs->is_array())
        for (const Json& row : *pairs)
            if (const Json* prior = member(row, "prior_augment_id")) add(*prior);
    if (const Json* by_augment = member(file, "augment_items"); by_augment != nullptr && by_augment->is_object())
        for (const auto& [key, rows] : by_augment->items()) add(Json(key));
    return chosen;
}

// The release around the file, its index row as described above.
testing::Files release_for(std::string_view text, const Json& file) {
    testing::ReleaseFixture release = base_release();
    long long id = 17;
    const Json* champion = member(file, "champion");
    const Json* baseline = member(file, "baseline");
    if (champion != nullptr && baseline != nullptr && champion->is_object() && baseline->is_object()) {
        try {
            id = whole_field_or(*champion, "id", 0);
        } catch (const std::invalid_argument&) {
            id = 0;
        }
        release.champion_index["values"][0] = Json{
            {"champion", *champion}, {"baseline", *baseline}, {"file", "champions/" + std::to_string(id) + ".json.gz"}};
    }
    release.extra["champions/" + std::to_string(id) + ".json.gz"] = gzip(text, 1);
    return release.served();
}

bool probability(const std::optional<double>& value) {
    return !value || (std::isfinite(*value) && *value >= 0.0 && *value <= 1.0);
}

void check(const AugmentRanking& ranking) {
    for (const AugmentCandidate& candidate : ranking.candidates)
        if (!probability(candidate.posterior_win_rate) || !probability(candidate.ranking_score)) __builtin_trap();
    (void)ranking.to_json().dump();
}

void check(const ItemSetRecommendation& recommendation) {
    for (const auto* sets : {&recommendation.base_sets, &recommendation.augment_linked_sets})
        for (const ItemSetCandidate& set : *sets)
            if (!probability(set.association_score) || !probability(set.ranking_score)) __builtin_trap();
    (void)recommendation.to_json().dump();
}

template <typename Call>
void tolerated(Call&& call) {
    try {
        call();
    } catch (const PublishedDataError&) {
    } catch (const std::invalid_argument&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    Json file;
    try {
        file = detail::json_object(text, "fuzz");
    } catch (const PublishedDataError&) {
        return 0;
    }
    testing::DataServiceDouble service(release_for(text, file));
    tolerated([&] {
        PublishedDecisionEngine engine(service.base_url(), 5.0, [](std::chrono::milliseconds) {});
        const std::vector<long long> ids = engine.available_champion_ids();
        tolerated([&] { (void)engine.recommend_champions(ids).to_json().dump(); });
        const std::vector<long long> chosen = chosen_augments(file);
        for (long long id : ids) {
            tolerated([&] { check(engine.recommend_augments(id)); });
            tolerated([&] { check(engine.recommend_augments(id, chosen)); });
            tolerated([&] { check(engine.recommend_augments(id, chosen, true)); });
            tolerated([&] { check(engine.recommend_item_sets(id)); });
            tolerated([&] { check(engine.recommend_item_sets(id, chosen, 3)); });
        }
    });
    return 0;
}
