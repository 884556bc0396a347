#pragma once
// An engine built from a fixture served by the data service double.

#include "published_release/decision_engine.h"
#include "published_release/release_fixture.h"
#include "support/data_service_double.h"

#include <functional>
#include <string>

namespace lanzhou::testing {

struct ServedEngine {
    explicit ServedEngine(const ReleaseFixture& fixture) : service(fixture.served()), engine(service.base_url(), 2.0) {}
    DataServiceDouble service;
    release::PublishedDecisionEngine engine;
};

}  // namespace lanzhou::testing
