// The client data service facade against the sample release served over real HTTP: the
// start-up record, memoised rankings with catalogue records, the current patch's augments and
// the shared catalogues.
#include "common/url_text.h"
#include "core/client_app.h"
#include "core/detail.h"
#include "league_client/credentials.h"
#include "published_release/release_fixture.h"
#include "support/data_service_double.h"
#include "support/sample_release_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lanzhou::testing {
namespace {

using core::VelmoClientApp;
using release::sample::ReleaseFiles;

// Never reaches a League client on the test machine.
core::RuntimeStateOptions no_league_client() {
    core::RuntimeStateOptions options;
    options.discover = []() -> lcu::LcuCredentials { throw lcu::LcuUnavailableError("no client in tests"); };
    return options;
}

TEST(PublicPatch, RenumbersOnlyTwoDigitRuns) {
    const std::pair<const char*, const char*> cases[] = {
        {"15.24", "25.24"}, {"16.1", "26.1"},       {"14.23", "14.23"},
        {"15.04", "25.4"},  {"15.24.1", "15.24.1"}, {"abc", "abc"},
        {"015.3", "25.3"},  {"99.1", "109.1"},      {"9.5", "9.5"},
        {"00.00", "0.0"},   {"15.", "15."},         {".24", ".24"},
        {"", ""},           {"15.2a", "15.2a"},     {" 15.24", " 15.24"},
        {"+15.2", "+15.2"}, {"990.1", "1000.1"},    {"123456789012345678901234.5", "123456789012345678901244.5"},
    };
    for (const auto& [patch, expected] : cases)
        EXPECT_EQ(core::detail::public_patch(patch), expected) << '"' << patch << '"';
}

class ClientApp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new DataServiceDouble(sample_release()); }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override { app_ = std::make_unique<VelmoClientApp>(service_->base_url(), 5.0, no_league_client()); }

    static std::string champion_file(long long id) {
        return "releases/sample-20251215/champions/" + std::to_string(id) + ".json.gz";
    }
    // The best champion of the release, which has data of every kind.
    long long best_champion() { return app_->bootstrap()->champions.front().champion_id; }

    static inline DataServiceDouble* service_ = nullptr;
    std::unique_ptr<VelmoClientApp> app_;
};

TEST_F(ClientApp, BootstrapIsTheReleaseAndEveryChampionOnce) {
    auto record = app_->bootstrap();
    EXPECT_EQ(app_->bootstrap(), record);  // memoised: the very same record

    EXPECT_EQ(record->patch, "15.24");
    EXPECT_EQ(record->game_patch, "25.24");
    EXPECT_EQ(record->model_version, app_->engine().model_version());
    EXPECT_EQ(record->contract_version, 4);
    EXPECT_EQ(record->artifact_version, "sample-20251215");
    EXPECT_EQ(record->data_url, service_->base_url());
    EXPECT_EQ(record->max_rounds, 6);
    ASSERT_EQ(record->champions.size(), app_->champions().size());
    EXPECT_EQ(record->champions.front().rank, 1);
    EXPECT_TRUE(std::is_sorted(record->champions.begin(), record->champions.end(), [](const auto& x, const auto& y) {
        return x.ranking_score.value_or(-1.0) > y.ranking_score.value_or(-1.0);
    }));
    for (const auto& candidate : record->champions) {
        ASSERT_NE(app_->champions().find(candidate.champion_id), nullptr);
        EXPECT_EQ(candidate.champion.data, app_->champions().find(candidate.champion_id)->data);
    }

    release::Json json = record->to_json();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"patch", "game_patch", "model_version", "contract_version", "artifact_version",
                                        "data_url", "max_rounds", "champions", "limitations"}));
    EXPECT_EQ(json["limitations"],
              (release::Json{"candidate_hero_sets_are_user_input", "offered_augment_sets_are_user_input",
                             "item_results_are_final_inventory_associations"}));
}

TEST_F(ClientApp, AugmentRankingsAreMemoisedPerOrderedArguments) {
    const long long champion = best_champion();
    auto first = app_->recommend_augments(champion);
    ASSERT_GE(first->candidates.size(), 2u);
    const long long a = first->candidates[0].augment_id, b = first->candidates[1].augment_id;

    auto ab = app_->recommend_augments(champion, {a, b});
    auto ba = app_->recommend_augments(champion, {b, a});
    auto ab_observed = app_->recommend_augments(champion, {a, b}, true);
    EXPECT_NE(ab, ba);
    EXPECT_NE(ab, ab_observed);
    EXPECT_EQ(app_->recommend_augments(champion, {a, b}), ab);
    EXPECT_EQ(app_->recommend_augments(champion, {b, a}), ba);
    EXPECT_EQ(app_->recommend_augments(champion), first);

    auto ids = [](const std::vector<release::AugmentInfo>& records) {
        std::vector<long long> out;
        for (const auto& record : records) out.push_back(record.id);
        return out;
    };
    EXPECT_EQ(ids(ab->prior_augments), (std::vector<long long>{a, b}));
    EXPECT_EQ(ids(ba->prior_augments), (std::vector<long long>{b, a}));

    // A caller's change to a memoised result is seen by the next caller with the same arguments.
    ab->candidates.front().confidence = "annotated";
    EXPECT_EQ(app_->recommend_augments(champion, {a, b})->candidates.front().confidence, "annotated");
}

TEST_F(ClientApp, RankingsCarryTheCatalogueRecords) {
    const long long champion = best_champion();
    const long long unknown = 999999;  // in no catalogue
    auto ranking = app_->recommend_augments(champion, {1996, unknown});
    EXPECT_EQ(ranking->champion.data, app_->champions().find(champion)->data);
    ASSERT_EQ(ranking->prior_augments.size(), 2u);
    EXPECT_EQ(ranking->prior_augments[0].data, app_->augments().find(1996)->data);
    EXPECT_EQ(ranking->prior_augments[1].data, (release::Json{{"id", unknown}, {"name", "999999"}}));
    for (const auto& candidate : ranking->candidates) {
        ASSERT_NE(candidate.augment, nullptr);
        EXPECT_EQ(candidate.augment->id, candidate.augment_id);
        // Shared with the catalogue, not copied.
        EXPECT_EQ(candidate.augment.get(), app_->augments().find(candidate.augment_id));
    }

    auto sets = app_->recommend_item_sets(champion, {1996});
    EXPECT_EQ(sets->status, "ranked");
    EXPECT_EQ(sets->champion.data, app_->champions().find(champion)->data);
    ASSERT_EQ(sets->current_augments.size(), 1u);
    EXPECT_EQ(sets->current_augments[0].id, 1996);
    ASSERT_FALSE(sets->base_sets.empty());
    ASSERT_FALSE(sets->augment_linked_sets.empty());
    for (const auto* list : {&sets->base_sets, &sets->augment_linked_sets}) {
        EXPECT_LE(list->size(), 3u);
        for (const auto& set : *list) {
            ASSERT_EQ(set.items.size(), set.item_ids.size());
            for (std::size_t k = 0; k < set.items.size(); ++k)
                EXPECT_EQ(set.items[k].data, app_->items().find(set.item_ids[k])->data);
            for (const auto& entry : set.build_order)
                EXPECT_EQ(entry.item.data, app_->items().find(entry.item_id)->data);
            for (const auto& augment : set.matched_augments)
                EXPECT_EQ(augment.data, app_->augments().find(augment.id)->data);
        }
    }
    ASSERT_TRUE(sets->mechanic_bindings.has_value());
    ASSERT_FALSE(sets->mechanic_bindings->empty());
    for (const auto& binding : *sets->mechanic_bindings) {
        EXPECT_EQ(binding.augment.data, app_->augments().find(binding.augment.id)->data);
        for (const auto& group : binding.required_item_groups)
            for (const auto& item : group) EXPECT_EQ(item.name, app_->item_info(item.id).name);
    }
    EXPECT_EQ(app_->recommend_item_sets(champion, {1996}), sets);
}

TEST_F(ClientApp, FailedCallsAreNotMemoised) {
    const long long champion = best_champion();
    const std::string file = champion_file(champion);
    service_->fail_next(file, 2);  // both attempts of the first download
    EXPECT_THROW(app_->recommend_item_sets(champion, {1996}), release::PublishedDataError);
    const int requests = service_->request_count(file);
    auto sets = app_->recommend_item_sets(champion, {1996});
    EXPECT_GT(service_->request_count(file), requests);
    EXPECT_EQ(sets->status, "ranked");
    EXPECT_EQ(app_->recommend_item_sets(champion, {1996}), sets);

    // A champion the release lacks fails on every call.
    EXPECT_THROW(app_->recommend_item_sets(1, {}), std::invalid_argument);
    EXPECT_THROW(app_->recommend_item_sets(1, {}), std::invalid_argument);
    EXPECT_THROW(app_->recommend_augments(1, {}), std::invalid_argument);
}

TEST(UrlText, UserInfoIsNeverShown) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@127.0.0.1:8080/data/", "http://127.0.0.1:8080/data/"},
        {"https://secret@example.org", "https://example.org"},
        // A password typed with "#", "/", "?" or "@" unencoded ends at the last "@".
        {"http://alice:pa#ss@127.0.0.1:41013/", "http://127.0.0.1:41013/"},
        {"http://alice:pa/ss@127.0.0.1:41013/data/", "http://127.0.0.1:41013/data/"},
        {"http://alice:pa?ss@host/x", "http://host/x"},
        {"https://alice:p@ss/w#rd@host:1/x?y#z", "https://host:1/x?y#z"},
        {"http://a@b:c@host/x", "http://host/x"},
        // An "@" further on could end a password as well: what comes before it is not shown.
        {"http://a@b:c@host/x?q=@y", "http://y"},
        {"http://host/path@not-userinfo", "http://not-userinfo"},
        {"http://host/path?q=1#f", "http://host/path?q=1#f"},
        {"http://127.0.0.1:38471/", "http://127.0.0.1:38471/"},
        {"not a url", "not a url"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(lanzhou::url_without_userinfo(url), shown) << url;
}

TEST_F(ClientApp, CredentialsInTheDataUrlAppearInNoRecordOrMessage) {
    std::string with_secret = service_->base_url();
    with_secret.replace(0, std::string("http://").size(), "http://user:s3cret@");
    core::VelmoClientApp app(with_secret, 5.0);
    EXPECT_EQ(app.data_url(), service_->base_url());
    EXPECT_EQ(app.bootstrap()->data_url, service_->base_url());
    // Characters a password should have had percent-encoded are still part of it.
    for (const std::string password : {"s3cr3t", "s3#cr3t", "s3/cr3t", "s3?cr3t", "s3@cr3t"}) {
        try {
            core::VelmoClientApp unreachable("http://user:" + password + "@127.0.0.1:1/", 2.0);
            ADD_FAILURE() << "a service that is not there answered";
        } catch (const std::exception& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("http://127.0.0.1:1/current.json"), std::string::npos) << message;
            EXPECT_EQ(message.find("cr3t"), std::string::npos) << message;
        }
    }
}

TEST_F(ClientApp, SharesTheEngineCataloguesAndKeepsThemAfterClose) {
    EXPECT_EQ(&app_->champions(), &app_->engine().champions());
    EXPECT_EQ(&app_->augments(), &app_->engine().augments());
    EXPECT_EQ(&app_->items(), &app_->engine().items());
    EXPECT_EQ(app_->data_url(), service_->base_url());

    // Current-patch augments: the observed ones, ascending, sharing the catalogue's records.
    const auto& current = app_->current_patch_augments();
    ASSERT_FALSE(current.empty());
    EXPECT_LT(current.size(), app_->augments().size());  // some augments were seen nowhere
    for (const auto& [id, record] : current) {
        EXPECT_TRUE(app_->engine().observed_augment_ids().count(id));
        EXPECT_EQ(record.get(), app_->augments().find(id));
    }

    // The runtime provider knows the catalogue's champions by alias.
    const auto& first = *app_->champions().begin();
    const auto& aliases = app_->runtime().champion_aliases();
    ASSERT_TRUE(aliases.count(core::detail::normalize_champion_alias(first.data["alias"])));
    EXPECT_EQ(aliases.at(core::detail::normalize_champion_alias(first.data["alias"])), first.id);
    const core::RuntimeSnapshot snapshot = app_->runtime_snapshot();
    EXPECT_FALSE(snapshot.connected);
    EXPECT_EQ(snapshot.reason, "LcuUnavailableError");

    const std::size_t champions = app_->champions().size(), augments = app_->augments().size();
    app_->close();
    EXPECT_EQ(app_->champions().size(), champions);
    EXPECT_EQ(app_->augments().size(), augments);
    EXPECT_EQ(app_->champion_info(first.id).name, first.name);
    EXPECT_EQ(app_->current_patch_augments().size(), current.size());
}

TEST(ClientAppCurrentPatch, KeepsObservedAugmentsTheCatalogueKnowsInAscendingOrder) {
    ReleaseFixture fixture;
    fixture.add_champion(1);
    for (long long id : {1030, 1010, 1020, 1040}) fixture.add_augment(id);
    for (long long id : {1040, 1777, 1010, 1030}) fixture.add_global(id, 0.5);  // 1777 is in no catalogue
    DataServiceDouble service(fixture.served());
    VelmoClientApp app(service.base_url(), 2.0, no_league_client());
    std::vector<long long> ids;
    for (const auto& [id, record] : app.current_patch_augments()) {
        ids.push_back(id);
        EXPECT_EQ(record->name, "海克斯" + std::to_string(id));
    }
    EXPECT_EQ(ids, (std::vector<long long>{1010, 1030, 1040}));
}

TEST(ClientAppConstruction, PassesTheEngineErrorsOn) {
    EXPECT_THROW(VelmoClientApp("ftp://127.0.0.1/", 2.0, no_league_client()), std::invalid_argument);
    EXPECT_THROW(VelmoClientApp("http://127.0.0.1:1/", 2.0, no_league_client()), release::PublishedDataError);
}

}  // namespace
}  // namespace lanzhou::testing
