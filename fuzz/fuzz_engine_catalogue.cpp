// The decision engine built from a release whose augment catalogue is the input (the text the
// publisher gzips into augments/catalog.json.gz), served over HTTP by the tests' data service
// double with a manifest that matches it, beside one valid champion and item. Construction
// either succeeds or fails with the engine's documented errors; a built engine ranks augments.

#include "fuzz_support.h"
#include "published_release/decision_engine.h"
#include "published_release/release_fixture.h"
#include "support/data_service_double.h"

using namespace lanzhou;
using namespace lanzhou::release;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::DataServiceDouble service;
    static const testing::ReleaseFixture fixture = [] {
        testing::ReleaseFixture release;
        release.add_champion(17);
        release.add_augment(1152);
        release.add_global(1152, 0.55);
        release.item_index["values"].push_back(testing::item_object(3084));
        return release;
    }();
    testing::ReleaseFixture release = fixture;
    release.extra["augments/catalog.json.gz"] = gzip(fuzz::as_text(data, size), 1);
    service.set_files(release.served());
    try {
        PublishedDecisionEngine engine(service.base_url(), 5.0, [](std::chrono::milliseconds) {});
        (void)engine.recommend_augments(17).to_json().dump();
    } catch (const PublishedDataError&) {
    } catch (const std::invalid_argument&) {}
    return 0;
}
