// The champion, augment and item set rankings on small releases whose numbers are known.
#include "published_release/detail.h"
#include "published_release/engine_harness.h"
#include "published_release/ranking_common.h"

#include <gtest/gtest.h>

namespace lanzhou::testing {
namespace {

using release::AugmentCandidate;
using release::AugmentRanking;

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

Json local_row(long long id, double p, double sd, const char* source = "local") {
    Json row = augment_row(id, p, sd);
    row["source"] = source;
    return row;
}

Json pair_row(long long prior, long long candidate, double delta, Json sd) {
    return Json{{"prior_augment_id", prior},
                {"candidate_augment_id", candidate},
                {"context_delta_log_odds", delta},
                {"posterior_sd", sd}};
}

const AugmentCandidate& candidate(const AugmentRanking& ranking, long long id) {
    for (const auto& entry : ranking.candidates) {
        if (entry.augment_id == id) return entry;
    }
    throw std::logic_error("no candidate " + std::to_string(id));
}

TEST(NumericHelpers, TransformsConfidenceAndRounding) {
    EXPECT_NEAR(release::logit(0.55), 0.2006706954621511, 1e-15);
    EXPECT_DOUBLE_EQ(release::logistic(release::logit(0.0)), 1e-09);
    EXPECT_DOUBLE_EQ(release::logistic(release::logit(1.0)), 0.999999999);
    EXPECT_DOUBLE_EQ(release::logistic(-800), 0.0);
    EXPECT_DOUBLE_EQ(release::logistic(800), 1.0);
    EXPECT_EQ(release::weakest_confidence({}), "none");
    EXPECT_EQ(release::weakest_confidence({"high", "medium", "low", "medium"}), "low");
    EXPECT_EQ(release::weakest_confidence({"high", "odd", "none"}), "odd");
    EXPECT_DOUBLE_EQ(release::round_places(0.123456785, 8), 0.12345678);  // the binary value lies below the half
    EXPECT_DOUBLE_EQ(release::round_places(0.5333953249, 8), 0.53339532);
    EXPECT_DOUBLE_EQ(release::round_places(2.5e-9, 8), 0.0);
}

TEST(PositiveIds, ChecksInOrder) {
    struct Case {
        std::vector<long long> ids;
        bool allow_empty;
        std::string message;
    };
    const Case cases[] = {
        {{}, false, "value: 候选英雄不能为空"},
        {{}, true, "no error"},
        {{3, 0, 3}, false, "value: 候选英雄必须是正整数 ID"},
        {{3, -1}, false, "value: 候选英雄必须是正整数 ID"},
        {{3, 4, 3}, false, "value: 候选英雄不能重复"},
        {{4, 3}, false, "no error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { release::detail::positive_ids(c.ids, "候选英雄", c.allow_empty); }), c.message);
    }
    EXPECT_EQ(release::detail::positive_ids(Json::array({"7", 3.9}), "x"), (std::vector<long long>{7, 3}));
    EXPECT_EQ(error_of([&] { release::detail::positive_ids(Json::array({"a"}), "x"); }).rfind("value: ", 0), 0u);
}

// The augment example: A adjusted by a capped pair row, B plain, C seen only globally.
ReleaseFixture augment_example(long long games = 1000) {
    ReleaseFixture fixture;
    Json& payload = fixture.add_champion(1, games);
    payload["augments_any"] = Json::array({local_row(1001, 0.60, 0.02), local_row(1002, 0.55, 0.04, "prior")});
    payload["pair_adjustments_any"] = Json::array({pair_row(1100, 1001, 0.20, 0.03)});
    fixture.add_global(1003, 0.70);
    for (long long id : {1001, 1002, 1003, 1100}) fixture.add_augment(id);
    return fixture;
}

TEST(AugmentRanking, WorkedExample) {
    ServedEngine served(augment_example());
    AugmentRanking ranking = served.engine.recommend_augments(1, {1100});
    ASSERT_EQ(ranking.candidates.size(), 3u);
    const auto &a = ranking.candidates[0], &b = ranking.candidates[1], &c = ranking.candidates[2];
    EXPECT_EQ(a.augment_id, 1001);
    EXPECT_EQ(a.status, "ranked");
    EXPECT_NEAR(*a.posterior_win_rate, 0.635403, 5e-7);
    EXPECT_NEAR(*a.ranking_score, 0.605403, 5e-7);
    EXPECT_DOUBLE_EQ(*a.posterior_sd, 0.03);
    EXPECT_DOUBLE_EQ(a.total_context_delta_log_odds, 0.15);
    EXPECT_EQ(a.matched_prior_augments, std::vector<long long>{1100});
    EXPECT_TRUE(a.close_to_best);
    EXPECT_EQ(b.augment_id, 1002);
    EXPECT_NEAR(*b.posterior_win_rate, 0.55, 1e-12);
    EXPECT_NEAR(*b.ranking_score, 0.51, 1e-12);
    EXPECT_EQ(b.total_context_delta_log_odds, 0.0);
    EXPECT_TRUE(b.close_to_best);  // 0.085403 <= 1.96 * sqrt(0.03^2 + 0.04^2) = 0.098
    EXPECT_EQ(c.augment_id, 1003);
    EXPECT_EQ(c.status, "not_observed_for_champion");
    EXPECT_EQ(c.ranking_score, std::nullopt);
    EXPECT_DOUBLE_EQ(*c.posterior_win_rate, 0.70);
    EXPECT_EQ(c.source, "global_fallback");
    EXPECT_FALSE(c.close_to_best);
    EXPECT_EQ(std::vector<long long>({a.rank, b.rank, c.rank}), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(a.evidence_source, "champion_local");
    EXPECT_EQ(b.evidence_source, "hierarchical_prior");
    EXPECT_EQ(c.evidence_source, "not_observed_for_champion");
    EXPECT_EQ(ranking.ranking_basis, "champion_local");
    EXPECT_EQ(ranking.prior_augments.at(0).name, "海克斯1100");

    Json json = ranking.to_json();
    EXPECT_EQ(keys_of(json), (std::vector<std::string>{"decision", "patch", "objective", "champion", "round_semantics",
                                                       "ranking_basis", "champion_games", "prior_augments",
                                                       "candidates", "limitation"}));
    EXPECT_EQ(
        keys_of(json["candidates"][0]),
        (std::vector<std::string>{"augment_id", "status", "posterior_win_rate", "ranking_score", "posterior_sd",
                                  "confidence", "source", "matched_prior_augments", "total_context_delta_log_odds",
                                  "close_to_best", "rank", "augment", "games", "raw_win_rate", "evidence_source"}));
}

TEST(AugmentRanking, PairAdjustmentsAreCappedWithTheirSignAndRaiseTheSd) {
    ReleaseFixture fixture = augment_example();
    fixture.payloads[1]["pair_adjustments_any"] = Json::array(
        {pair_row(1100, 1001, -0.3, 0.05), pair_row(1101, 1001, -0.1, 0.01), pair_row(1101, 1002, 0.05, nullptr)});
    ServedEngine served(fixture);
    auto ranking = served.engine.recommend_augments(1, {1101, 1100});
    const auto& a = candidate(ranking, 1001);
    EXPECT_DOUBLE_EQ(a.total_context_delta_log_odds, -0.15);
    EXPECT_EQ(a.matched_prior_augments, (std::vector<long long>{1101, 1100}));
    EXPECT_DOUBLE_EQ(*a.posterior_sd, 0.05);
    EXPECT_DOUBLE_EQ(*candidate(ranking, 1002).posterior_sd, 0.04);  // a null sd counts as 0

    auto plain = served.engine.recommend_augments(1);
    for (const auto& entry : plain.candidates) {
        EXPECT_TRUE(entry.matched_prior_augments.empty());
        EXPECT_EQ(entry.total_context_delta_log_odds, 0.0);
    }
    EXPECT_NEAR(*candidate(plain, 1001).posterior_win_rate, 0.60, 1e-12);
}

TEST(AugmentRanking, LowDataChampionsAreRankedOnGlobalStatistics) {
    ReleaseFixture fixture = augment_example(199);
    Json& payload = fixture.payloads[1];
    payload["augments_any"].push_back(local_row(1050, 0.9, 0.01));
    payload["augments_any"].push_back(local_row(1040, 0.9, 0.01));
    fixture.add_global(1001, 0.52, 0.02);
    ServedEngine served(fixture);
    auto ranking = served.engine.recommend_augments(1, {1100});
    EXPECT_EQ(ranking.ranking_basis, "global_fallback_low_data");
    EXPECT_EQ(ranking.champion_games, 199);
    std::vector<long long> order;
    for (const auto& entry : ranking.candidates) {
        order.push_back(entry.augment_id);
        EXPECT_NE(entry.status, "not_observed_for_champion");
        EXPECT_TRUE(entry.matched_prior_augments.empty());
    }
    // 1002 has only a champion row, so for a low-data champion it has no statistics at all.
    EXPECT_EQ(order, (std::vector<long long>{1003, 1001, 1002, 1040, 1050}));
    const auto& a = candidate(ranking, 1001);
    EXPECT_EQ(a.source, "global_fallback");
    EXPECT_DOUBLE_EQ(*a.posterior_win_rate, 0.52);
    EXPECT_EQ(a.evidence_source, "global_fallback_low_data");
    EXPECT_EQ(candidate(ranking, 1002).status, "insufficient_data");
    EXPECT_EQ(candidate(ranking, 1002).evidence_source, "hierarchical_prior");
    EXPECT_EQ(candidate(ranking, 1040).confidence, "none");
    EXPECT_EQ(candidate(ranking, 1040).posterior_sd, std::nullopt);

    ReleaseFixture boundary = augment_example(200);  // equal to the minimum: not low-data
    ServedEngine at_minimum(boundary);
    EXPECT_EQ(at_minimum.engine.recommend_augments(1).ranking_basis, "champion_local");
}

TEST(AugmentRanking, TiesAndTheScoreFloor) {
    ReleaseFixture fixture;
    Json& payload = fixture.add_champion(1);
    payload["augments_any"] = Json::array(
        {local_row(1004, 0.6, 0.0), local_row(1003, 0.6, 0.0), local_row(1002, 0.3, 0.5), local_row(1001, 0.4, 0.6)});
    fixture.add_global(1001, 0.5);
    ServedEngine served(fixture);
    auto ranking = served.engine.recommend_augments(1);
    std::vector<long long> order;
    for (const auto& entry : ranking.candidates) order.push_back(entry.augment_id);
    EXPECT_EQ(order, (std::vector<long long>{1003, 1004, 1001, 1002}));
    EXPECT_EQ(*candidate(ranking, 1001).ranking_score, 0.0);
    EXPECT_EQ(*candidate(ranking, 1002).ranking_score, 0.0);
}

TEST(AugmentRanking, ObservedOnlyAndErrors) {
    ReleaseFixture fixture = augment_example();
    fixture.add_champion(2)["augments_any"] = Json::array();
    fixture.add_champion(3).erase("augments_any");
    ServedEngine served(fixture);
    auto& engine = served.engine;
    EXPECT_EQ(engine.recommend_augments(1, {}, true).candidates.size(), 2u);
    auto global_only = engine.recommend_augments(2, {}, true);
    ASSERT_EQ(global_only.candidates.size(), 1u);
    EXPECT_EQ(global_only.candidates[0].augment_id, 1003);

    struct Case {
        long long champion;
        std::vector<long long> chosen;
        std::string message;
    };
    const Case cases[] = {
        {0, {}, "value: champion_id 必须为正整数"},   {1, {1001, 1001}, "value: 已选海克斯不能重复"},
        {1, {0}, "value: 已选海克斯必须是正整数 ID"}, {1, {1001, 1002, 1003}, "value: 当前没有可用海克斯候选"},
        {77, {}, "value: 服务器发布版本没有英雄 77"}, {3, {}, "data: 英雄 3 分片缺少跨轮字段 augments_any"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { engine.recommend_augments(c.champion, c.chosen); }), c.message) << c.champion;
    }
}

TEST(ChampionRanking, OrdersByPublishedScore) {
    ReleaseFixture fixture;
    auto set_baseline = [&](long long id, Json score, double win_rate, double sd) {
        fixture.add_champion(id);
        Json& baseline = fixture.champion_index["values"].back()["baseline"];
        baseline["ranking_score"] = score;
        baseline["posterior_win_rate"] = win_rate;
        baseline["posterior_sd"] = sd;
        baseline["extra"] = "kept";
    };
    set_baseline(4, 0.50, 0.52, 0.01);
    set_baseline(2, 0.50, 0.51, 0.01);
    set_baseline(3, 0.45, 0.60, 0.05);     // lower score, higher win rate: close to best
    set_baseline(1, nullptr, 0.99, 0.01);  // no score: after every scored champion, yet close to best
    set_baseline(5, 0.30, 0.40, 0.01);
    fixture.add_global(1001, 0.5);
    ServedEngine served(fixture);
    auto ranking = served.engine.recommend_champions({1, 2, 3, 4, 5, 90, 80});
    std::vector<long long> order;
    std::vector<bool> close;
    for (const auto& entry : ranking.candidates) {
        order.push_back(entry.champion_id);
        close.push_back(entry.close_to_best);
    }
    EXPECT_EQ(order, (std::vector<long long>{2, 4, 3, 5, 1, 80, 90}));
    EXPECT_EQ(close, (std::vector<bool>{true, true, true, false, true, false, false}));
    EXPECT_EQ(ranking.candidates.back().rank, 7);
    Json ranked = ranking.candidates[0].to_json();
    EXPECT_EQ(ranked["extra"], "kept");
    EXPECT_EQ(ranked["games"], 1000);
    EXPECT_EQ(keys_of(ranking.candidates[5].to_json()),
              (std::vector<std::string>{"champion_id", "champion", "status", "posterior_win_rate", "posterior_sd",
                                        "ranking_score", "confidence", "close_to_best", "rank"}));
    EXPECT_EQ(ranking.candidates[5].status, "insufficient_data");
    EXPECT_EQ(ranking.candidates[5].confidence, "none");
    EXPECT_EQ(error_of([&] { served.engine.recommend_champions({}); }), "value: 候选英雄不能为空");
    EXPECT_EQ(error_of([&] { served.engine.recommend_champions({2, 2}); }), "value: 候选英雄不能重复");
}

// Item rows and pairs for the item set tests.
Json item_row(long long id, double p, double sd, const char* confidence, long long games, double score = 0.5) {
    return Json{{"item_id", id},  {"posterior_win_rate", p},  {"posterior_sd", sd},     {"ranking_score", score},
                {"games", games}, {"confidence", confidence}, {"item", item_object(id)}};
}

Json item_pair(long long a, long long b, double p, double expected, double sd, const char* confidence,
               long long games) {
    return Json{{"item1_id", a},           {"item2_id", b},
                {"posterior_win_rate", p}, {"expected_win_rate", expected},
                {"posterior_sd", sd},      {"confidence", confidence},
                {"games", games},          {"items", Json::array({item_object(a), item_object(b)})}};
}

Json augment_item(long long item, long long augment, double delta, double sd = 0.02, const char* confidence = "high") {
    return Json{{"item_id", item},    {"augment_id", augment},    {"synergy_delta_log_odds", delta},
                {"posterior_sd", sd}, {"confidence", confidence}, {"item", item_object(item)}};
}

ReleaseFixture item_fixture(Json items, Json pairs, Json augment_items = Json::object()) {
    ReleaseFixture fixture;
    Json& payload = fixture.add_champion(1);
    payload["items"] = std::move(items);
    payload["item_pairs"] = std::move(pairs);
    payload["augment_items"] = std::move(augment_items);
    fixture.add_global(1001, 0.5);
    return fixture;
}

TEST(ItemSets, WorkedExample) {
    ServedEngine served(
        item_fixture(Json::array({item_row(3001, 0.5, 0.02, "high", 400), item_row(3002, 0.5, 0.02, "high", 500),
                                  item_row(3003, 0.5, 0.02, "high", 600)}),
                     Json::array({item_pair(3001, 3002, 0.55, 0.5, 0.03, "high", 150),
                                  item_pair(3003, 3001, 0.55, 0.5, 0.03, "high", 120)})));
    auto result = served.engine.recommend_item_sets(1);
    ASSERT_EQ(result.base_sets.size(), 1u);
    const auto& set = result.base_sets[0];
    EXPECT_EQ(set.item_ids, (std::vector<long long>{3001, 3002, 3003}));
    EXPECT_EQ(set.observed_pair_coverage, 2);
    EXPECT_DOUBLE_EQ(set.pair_synergy_log_odds, 0.13378046);
    EXPECT_DOUBLE_EQ(set.association_score, 0.53339532);
    EXPECT_DOUBLE_EQ(set.posterior_sd, 0.03);
    EXPECT_EQ(set.confidence, "low");
    EXPECT_DOUBLE_EQ(set.ranking_score, 0.48739532);
    EXPECT_EQ(set.evidence_games, 120);
    EXPECT_EQ(set.augment_synergy_status, "not_applied");
    EXPECT_FALSE(set.mechanic_bound);
    EXPECT_TRUE(set.close_to_best);
    EXPECT_EQ(set.order_note, "release_item_ranking_proxy_not_observed_purchase_timestamps");
    EXPECT_TRUE(result.augment_linked_sets.empty());
    EXPECT_TRUE(result.mechanic_bindings->empty());
    EXPECT_EQ(result.augment_link_status, "not_requested");

    Json json = result.to_json();
    EXPECT_EQ(keys_of(json),
              (std::vector<std::string>{"decision", "patch", "objective", "champion", "current_augments", "base_sets",
                                        "augment_linked_sets", "mechanic_bindings", "augment_link_status", "status",
                                        "ranking_basis", "score_note", "order_note", "limitations"}));
    EXPECT_EQ(keys_of(json["base_sets"][0]),
              (std::vector<std::string>{"item_ids", "items", "association_score", "ranking_score", "posterior_sd",
                                        "confidence", "evidence_games", "observed_pair_coverage",
                                        "pair_synergy_log_odds", "augment_synergy_log_odds", "augment_synergy_status",
                                        "mechanic_bound", "matched_augments", "evidence_note", "close_to_best", "rank",
                                        "build_order", "order_confidence", "order_note"}));
    EXPECT_EQ(
        keys_of(json["base_sets"][0]["build_order"][0]),
        (std::vector<std::string>{"position", "item_id", "item", "order_source", "order_confidence", "order_games"}));
}

TEST(ItemSets, TooFewItemsGiveTheShortRecord) {
    ServedEngine served(
        item_fixture(Json::array({item_row(3001, 0.5, 0.02, "high", 400), "x", item_row(3002, 0.5, 0.02, "high", 400)}),
                     Json::array()));
    auto result = served.engine.recommend_item_sets(1, {1996});
    EXPECT_EQ(result.status, "insufficient_data");
    EXPECT_EQ(keys_of(result.to_json()), (std::vector<std::string>{"decision", "patch", "champion", "current_augments",
                                                                   "base_sets", "augment_linked_sets", "status"}));
    EXPECT_EQ(result.current_augments.at(0).id, 1996);
}

TEST(ItemSets, CoverageConfidenceAndTies) {
    // Four equal items: without any pair every set has coverage 0 and loses 3 x 0.006.
    Json items = Json::array();
    for (long long id : {3004, 3003, 3002, 3001}) items.push_back(item_row(id, 0.5, 0.0, "high", 100));
    ServedEngine bare(item_fixture(items, Json::array()));
    auto result = bare.engine.recommend_item_sets(1, {}, 10);
    ASSERT_EQ(result.base_sets.size(), 4u);
    EXPECT_EQ(result.base_sets[0].observed_pair_coverage, 0);
    EXPECT_EQ(result.base_sets[0].confidence, "low");  // "high" is lowered while a pair is missing
    EXPECT_DOUBLE_EQ(result.base_sets[0].ranking_score, 0.5 - 0.018 - 0.01);
    std::vector<std::vector<long long>> order;
    for (const auto& set : result.base_sets) order.push_back(set.item_ids);
    EXPECT_EQ(order, (std::vector<std::vector<long long>>{
                         {3001, 3002, 3003}, {3001, 3002, 3004}, {3001, 3003, 3004}, {3002, 3003, 3004}}));

    // All three pairs observed keeps "medium"; with one pair missing it becomes "low".
    Json pairs = Json::array(
        {item_pair(3001, 3002, 0.5, 0.5, 0.0, "medium", 50), item_pair(3001, 3003, 0.5, 0.5, 0.0, "high", 50),
         item_pair(3002, 3003, 0.5, 0.5, 0.0, "high", 50), item_pair(3001, 3004, 0.5, 0.5, 0.0, "high", 50),
         item_pair(3002, 3004, 0.5, 0.5, 0.0, "medium", 50)});
    ServedEngine paired(item_fixture(items, pairs));
    auto sets = paired.engine.recommend_item_sets(1, {}, 10).base_sets;
    for (const auto& set : sets) {
        EXPECT_EQ(set.confidence, set.observed_pair_coverage == 3 ? "medium" : "low");
        EXPECT_GE(set.observed_pair_coverage, 2);  // coverage 2 was enough, so coverage 0 and 1 are left out
    }
    EXPECT_EQ(sets.size(), 4u);  // {1,2,3}, {1,2,4} have 3 pairs; {1,3,4}, {2,3,4} have 2
    EXPECT_EQ(error_of([&] { paired.engine.recommend_item_sets(1, {}, 0); }), "value: limit 必须在 1 到 10 之间");
    EXPECT_EQ(error_of([&] { paired.engine.recommend_item_sets(1, {}, 11); }), "value: limit 必须在 1 到 10 之间");
    EXPECT_EQ(error_of([&] { paired.engine.recommend_item_sets(-1); }), "value: champion_id 必须为正整数");
    EXPECT_EQ(error_of([&] { paired.engine.recommend_item_sets(1, {5, 5}); }), "value: 当前海克斯不能重复");
}

Json twelve_items_with(std::vector<long long> extra) {
    Json items = Json::array();
    for (long long id = 3201; id <= 3212; ++id) items.push_back(item_row(id, 0.55, 0.01, "high", 500, 0.6));
    for (long long id : extra) items.push_back(item_row(id, 0.45, 0.01, "high", 100, 0.1));
    return items;
}

TEST(ItemSets, MechanicAugmentBindsTheLinkedSets) {
    ServedEngine served(item_fixture(twelve_items_with({3078, 3100}), Json::array()));
    auto result = served.engine.recommend_item_sets(1, {1996, 1001});
    ASSERT_FALSE(result.augment_linked_sets.empty());
    EXPECT_EQ(result.augment_link_status, "mechanic_binding");
    for (const auto& set : result.augment_linked_sets) {
        EXPECT_TRUE(set.mechanic_bound);
        long long first = set.build_order[0].item_id;
        EXPECT_TRUE(first == 3078 || first == 3100);
        EXPECT_EQ(set.build_order[0].order_source, "augment_mechanic_requirement");
        EXPECT_EQ(set.build_order[0].order_confidence, "high");
        EXPECT_EQ(set.build_order[2].order_source, "release_item_ranking_proxy");
        EXPECT_EQ(set.order_note,
                  "mechanic_requirement_then_release_item_ranking_proxy_not_observed_purchase_timestamps");
    }
    ASSERT_EQ(result.mechanic_bindings->size(), 1u);
    const auto& binding = result.mechanic_bindings->at(0);
    EXPECT_EQ(binding.augment.id, 1996);
    ASSERT_EQ(binding.required_item_groups.size(), 1u);
    std::vector<long long> group;
    for (const auto& item : binding.required_item_groups[0]) group.push_back(item.id);
    EXPECT_EQ(group, (std::vector<long long>{3078, 6662, 3100, 3508}));
    for (const auto& set : result.base_sets) EXPECT_FALSE(set.mechanic_bound);  // the best base sets skip 3078 and 3100

    ServedEngine without(item_fixture(twelve_items_with({}), Json::array()));
    auto unbound = without.engine.recommend_item_sets(1, {1996});
    EXPECT_TRUE(unbound.augment_linked_sets.empty());
    EXPECT_EQ(unbound.mechanic_bindings->size(), 1u);
    EXPECT_EQ(unbound.augment_link_status, "fallback_to_base");
}

TEST(ItemSets, OrdinaryAugmentNeedsObservedPositiveSynergy) {
    Json items = Json::array();
    for (long long id : {3001, 3002, 3003, 3004}) items.push_back(item_row(id, 0.5, 0.01, "high", 300));
    Json pairs = Json::array();
    for (auto [a, b] :
         std::vector<std::pair<long long, long long>>{{3001, 3002}, {3001, 3003}, {3002, 3003}, {3001, 3004}})
        pairs.push_back(item_pair(a, b, 0.5, 0.5, 0.01, "high", 80));
    Json linked{{"1001", Json::array({augment_item(3001, 1001, 0.09), augment_item(3002, 1001, -0.03)})},
                {"1002", Json::array({augment_item(3003, 1002, 0.01)})}};
    ServedEngine served(item_fixture(items, pairs, linked));
    auto result = served.engine.recommend_item_sets(1, {1001, 1002});
    ASSERT_EQ(result.augment_linked_sets.size(), 1u);  // {3001, 3002, 3003}: the only set with three pairs
    const auto& set = result.augment_linked_sets[0];
    EXPECT_EQ(set.item_ids, (std::vector<long long>{3001, 3002, 3003}));
    EXPECT_DOUBLE_EQ(set.augment_synergy_log_odds, release::round_places(((0.09 - 0.03 + 0.01) / 3), 8));
    EXPECT_EQ(set.augment_synergy_status, "positive");
    ASSERT_EQ(set.matched_augments.size(), 2u);
    EXPECT_EQ(set.matched_augments[0].id, 1001);
    EXPECT_EQ(set.order_confidence, "low");
    EXPECT_EQ(result.augment_link_status, "positive_synergy_found");

    ServedEngine weak(item_fixture(items, pairs, Json{{"1001", Json::array({augment_item(3001, 1001, 0.02)})}}));
    auto fallback = weak.engine.recommend_item_sets(1, {1001});
    EXPECT_TRUE(fallback.augment_linked_sets.empty());  // 0.02 / 3 is below 0.01
    EXPECT_EQ(fallback.augment_link_status, "fallback_to_base");
    EXPECT_TRUE(fallback.mechanic_bindings->empty());
}

}  // namespace
}  // namespace lanzhou::testing
