// The decision engine's load of a release: contract, indexes, catalogues, image URLs and the
// champion data files.
#include "published_release/engine_harness.h"

#include <gtest/gtest.h>

namespace lanzhou::testing {
namespace {

using release::PublishedDecisionEngine;

ReleaseFixture two_champions() {
    ReleaseFixture fixture;
    fixture.add_champion(1);
    fixture.add_champion(2);
    fixture.add_augment(1001);
    fixture.add_augment(1002);
    fixture.add_global(1001, 0.5);
    fixture.item_index["values"].push_back(Json{{"item_id", 3001}, {"item", item_object(3001)}});
    return fixture;
}

std::string construction_error(const ReleaseFixture& fixture) {
    DataServiceDouble service(fixture.served());
    return error_of([&] { PublishedDecisionEngine(service.base_url(), 2.0); });
}

TEST(EngineLoad, StopsAtTheFirstFailedTest) {
    struct Case {
        std::string name;
        std::function<void(ReleaseFixture&)> edit;
        std::string message;
    };
    auto ranking = [](ReleaseFixture& f) -> Json& { return f.contract["candidate_ranking"]; };
    auto first_row = [](ReleaseFixture& f) -> Json& { return f.champion_index["values"][0]; };
    const Case cases[] = {
        {"contract version", [](auto& f) { f.contract["contract_version"] = 3; },
         "data: contract.json 与 manifest 的契约版本不一致"},
        {"no ranking", [](auto& f) { f.contract.erase("candidate_ranking"); },
         "data: contract.json 缺少 candidate_ranking"},
        {"penalty null", [&](auto& f) { ranking(f)["uncertainty_penalty_sd"] = nullptr; },
         "data: candidate_ranking 参数无效"},
        {"cap text", [&](auto& f) { ranking(f)["interaction_cap_abs"] = "x"; }, "data: candidate_ranking 参数无效"},
        {"cap negative", [&](auto& f) { ranking(f)["interaction_cap_abs"] = -0.5; },
         "data: candidate_ranking.interaction_cap_abs 无效"},
        {"penalty negative", [&](auto& f) { ranking(f)["uncertainty_penalty_sd"] = -1; },
         "data: candidate_ranking.uncertainty_penalty_sd 无效"},
        {"games null", [&](auto& f) { ranking(f)["min_champion_games"] = nullptr; },
         "data: candidate_ranking 参数无效"},
        {"games negative", [&](auto& f) { ranking(f)["min_champion_games"] = -1; },
         "data: candidate_ranking.min_champion_games 无效"},
        {"index contract", [](auto& f) { f.global_index["contract_version"] = 3; },
         "data: 全局海克斯索引的契约版本不一致"},
        {"index patch", [](auto& f) { f.item_index["patch"] = "15.23"; }, "data: 全局装备索引的补丁版本不一致"},
        {"patch before later contract",
         [](auto& f) {
             f.augment_catalog["patch"] = "x";
             f.item_index["contract_version"] = 1;
         },
         "data: 海克斯目录的补丁版本不一致"},
        {"values not list", [](auto& f) { f.global_index["values_any"] = Json::object(); },
         "data: 发布索引 values 结构异常"},
        {"one champion more",
         [](auto& f) {
             f.manifest["catalogs"] = {{"champions", 3}, {"champion_index_baselines", 3}};
         },
         "data: 英雄索引数量与 manifest 不一致"},
        {"baselines differ",
         [](auto& f) {
             f.manifest["catalogs"] = {{"champions", 2}, {"champion_index_baselines", 1}};
         },
         "data: 英雄索引数量与 manifest 不一致"},
        {"row not object", [&](auto& f) { first_row(f) = 5; }, "data: 英雄索引包含非对象条目"},
        {"no baseline", [&](auto& f) { first_row(f).erase("baseline"); },
         "data: 契约 v3 英雄索引缺少 champion 或 baseline"},
        {"baseline id", [&](auto& f) { first_row(f)["baseline"]["champion_id"] = 2; },
         "data: 英雄索引 champion 与 baseline ID 不一致"},
        {"champion id 0",
         [&](auto& f) {
             first_row(f)["champion"]["id"] = 0;
             first_row(f)["baseline"]["champion_id"] = 0;
         },
         "data: 英雄索引 champion 与 baseline ID 不一致"},
        {"file of another", [&](auto& f) { first_row(f)["file"] = "champions/2.json.gz"; },
         "data: 英雄索引分片路径与英雄 ID 不一致"},
        {"file unsafe", [&](auto& f) { first_row(f)["file"] = "../1.json.gz"; },
         "data: 英雄分片 不是安全的发布相对路径: '../1.json.gz'"},
        {"no wins", [&](auto& f) { first_row(f)["baseline"].erase("wins"); }, "data: 英雄 baseline 缺少字段: wins"},
        {"duplicate champion", [&](auto& f) { f.champion_index["values"].push_back(first_row(f)); },
         "data: 英雄索引包含重复 ID: 1"},
        {"augment not object", [](auto& f) { f.augment_catalog["values"].push_back("x"); },
         "data: 海克斯目录包含非对象条目"},
        {"duplicate augment", [](auto& f) { f.add_augment(1001); }, "data: 海克斯目录包含重复 ID: 1001"},
        {"no positive global id",
         [](auto& f) {
             f.global_index["values_any"] = Json::array({7, augment_row(0, 0.5, 0.1)});
         },
         "data: 全局海克斯索引没有当前补丁的有效 ID"},
        {"null score accepted", [&](auto& f) { first_row(f)["baseline"]["ranking_score"] = nullptr; }, "no error"},
        {"other rows skipped",
         [](auto& f) {
             f.global_index["values_any"].push_back(3);
             f.item_index["values"].push_back(3);
         },
         "no error"},
    };
    for (const auto& c : cases) {
        ReleaseFixture fixture = two_champions();
        c.edit(fixture);
        EXPECT_EQ(construction_error(fixture), c.message) << c.name;
    }
}

TEST(EngineLoad, TakesReleaseFieldsAndContractParameters) {
    ReleaseFixture fixture = two_champions();
    fixture.manifest.erase("model_version");
    fixture.contract["candidate_ranking"].erase("min_champion_games");
    fixture.add_champion(9);
    fixture.add_champion(5);
    ServedEngine served(fixture);
    auto& engine = served.engine;
    EXPECT_EQ(engine.patch(), "15.24");
    EXPECT_EQ(engine.model_version(), "unknown");
    EXPECT_EQ(engine.contract_version(), 4);
    EXPECT_EQ(engine.min_champion_games(), 200);
    EXPECT_DOUBLE_EQ(engine.interaction_cap_abs(), 0.15);
    EXPECT_EQ(engine.available_champion_ids(), (std::vector<long long>{1, 2, 5, 9}));
    std::vector<long long> index_order;
    for (const auto& champion : engine.champions()) index_order.push_back(champion.id);
    EXPECT_EQ(index_order, (std::vector<long long>{1, 2, 9, 5}));
    EXPECT_EQ(engine.observed_augment_ids(), (std::set<long long>{1001}));
    EXPECT_TRUE(engine.items().contains(3001));
    EXPECT_EQ(engine.champions().find(1)->data["title"], "称号");  // published fields are kept
}

TEST(EngineCatalogue, BuildsImageUrls) {
    const std::string ddragon = release::DATA_DRAGON_BASE, cdragon = release::COMMUNITY_DRAGON_BASE;
    EXPECT_EQ(release::champion_image_url("15.24", "Kai Sa.png"), ddragon + "/cdn/15.24.1/img/champion/Kai%20Sa.png");
    EXPECT_EQ(release::item_image_url("15.24", "岚.png"), ddragon + "/cdn/15.24.1/img/item/%E5%B2%9A.png");
    EXPECT_EQ(release::champion_image_url("15.24", ""), std::nullopt);

    struct Case {
        std::string icon;
        std::optional<std::string> image, fallback;
    };
    const Case cases[] = {
        {"/lol-game-data/assets/UX/Cherry/Augments/Icons/Foo_small.png",
         cdragon + "/15.24/game/ux/cherry/augments/icons/foo_large.png",
         cdragon + "/15.24/game/ux/cherry/augments/icons/foo_small.png"},
        {"/LOL-Game-Data/Assets/ux/kiwi/augments/icons/bar_small.PNG",
         cdragon + "/15.24/game/ux/kiwi/augments/icons/bar_large.png",
         cdragon + "/15.24/game/ux/kiwi/augments/icons/bar_small.png"},
        {"/lol-game-data/assets/ux/cherry/augments/icons/foo_large.png",
         cdragon + "/15.24/game/ux/cherry/augments/icons/foo_large.png", std::nullopt},
        {"/lol-game-data/assets/ux/other/icons/foo_small.png", cdragon + "/15.24/game/ux/other/icons/foo_small.png",
         std::nullopt},
        {"/lol-game-data/assets/ux/cherry/augments/icons/_small.png",
         cdragon + "/15.24/game/ux/cherry/augments/icons/_small.png", std::nullopt},
        {"/elsewhere/ux/cherry/augments/icons/foo_small.png", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        // The name may not hold a line break; a folder after one still counts.
        {"/lol-game-data/assets/ux/cherry/augments/icons/a\nb_small.png",
         cdragon + "/15.24/game/ux/cherry/augments/icons/a%0Ab_small.png", std::nullopt},
        {"/lol-game-data/assets/x\n/ux/kiwi/augments/icons/b_small.png",
         cdragon + "/15.24/game/x%0A/ux/kiwi/augments/icons/b_large.png",
         cdragon + "/15.24/game/x%0A/ux/kiwi/augments/icons/b_small.png"},
    };
    for (const auto& c : cases) {
        auto urls = release::augment_image_urls("15.24", c.icon);
        EXPECT_EQ(urls.image_url, c.image) << c.icon;
        EXPECT_EQ(urls.fallback_image_url, c.fallback) << c.icon;
    }

    // A published icon of any length is scanned, not matched by a recursive pattern.
    const std::string name(300'000, 'n');
    auto urls =
        release::augment_image_urls("15.24", "/lol-game-data/assets/ux/kiwi/augments/icons/" + name + "_small.png");
    EXPECT_EQ(urls.image_url, cdragon + "/15.24/game/ux/kiwi/augments/icons/" + name + "_large.png");
}

TEST(EngineCatalogue, RecordsCopyThePublishedObject) {
    Json augment = augment_object(1001);
    augment["nameTRA"] = "译名";
    augment["name"] = "";
    auto record = release::augment_metadata(augment, "15.24");
    EXPECT_EQ(record.name, "1001");
    EXPECT_EQ(record.data["nameTRA"], "译名");
    EXPECT_EQ(record.data["image_url"], *record.image_url);
    EXPECT_EQ(record.data["fallback_image_url"], *record.fallback_image_url);
    auto no_icon = release::champion_metadata(Json{{"id", "7"}, {"name", "七"}}, "15.24");
    EXPECT_EQ(no_icon.id, 7);
    EXPECT_TRUE(no_icon.data["image_url"].is_null());
}

TEST(EngineCatalogue, IdTextsLongerThan18DigitsAreRefused) {
    EXPECT_EQ(release::item_metadata(Json{{"id", " 999999999999999999 "}}, "15.24").id, 999999999999999999);
    // Refused before the digits are summed: the sanitizer pass caught the sum overflowing.
    for (const char* id : {"7184467440737095516167", "-99999999999999999999", "1234567890123456789"})
        EXPECT_THROW(release::item_metadata(Json{{"id", id}}, "15.24"), std::invalid_argument) << id;
}

TEST(EngineCatalogue, MissingIdsGetTheMinimalRecord) {
    ServedEngine served(two_champions());
    auto augment = served.engine.augment_info(4242);
    EXPECT_EQ(augment.id, 4242);
    EXPECT_EQ(augment.name, "4242");
    EXPECT_EQ(augment.data, (Json{{"id", 4242}, {"name", "4242"}}));
    EXPECT_EQ(served.engine.champion_info(77).data, (Json{{"id", 77}, {"name", "77"}}));
    EXPECT_EQ(served.engine.item_info(5).name, "5");
}

TEST(EngineCatalogue, ItemsOfAChampionFileJoinTheCatalogueWhenItIsRead) {
    ReleaseFixture fixture = two_champions();
    Json& payload = fixture.payloads[1];
    payload["item_pairs"].push_back(
        Json{{"item1_id", 3001}, {"item2_id", 3500}, {"items", {item_object(3001), item_object(3500)}}});
    payload["augment_items"]["1001"] = Json::array({Json{{"item_id", 3600}, {"item", item_object(3600)}}, "skipped"});
    ServedEngine served(fixture);
    EXPECT_FALSE(served.engine.items().contains(3500));
    served.engine.champion_payload(1);
    EXPECT_EQ(served.engine.item_info(3500).name, "装备3500");
    EXPECT_TRUE(served.engine.items().contains(3600));
    served.engine.close();
    EXPECT_TRUE(served.engine.items().contains(3600));  // the catalogues outlive the cache
    served.engine.champion_payload(1);                  // read and verified again after close
    EXPECT_EQ(served.service.request_count("releases/r1/champions/1.json.gz"), 2);
}

TEST(EngineCatalogue, ChecksTheChampionFile) {
    struct Case {
        std::string name;
        std::function<void(Json&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"contract", [](Json& p) { p["contract_version"] = 3; }, "data: 英雄 1 分片契约版本不一致"},
        {"patch", [](Json& p) { p["patch"] = "15.23"; }, "data: 英雄 1 分片补丁版本不一致"},
        {"champion id", [](Json& p) { p["champion"]["id"] = 2; }, "data: 英雄 1 分片身份字段异常"},
        {"baseline missing", [](Json& p) { p.erase("baseline"); }, "data: 英雄 1 分片身份字段异常"},
    };
    for (const auto& c : cases) {
        ReleaseFixture fixture = two_champions();
        c.edit(fixture.payloads[1]);
        ServedEngine served(fixture);
        EXPECT_EQ(error_of([&] { served.engine.champion_payload(1); }), c.message) << c.name;
    }
    ServedEngine served(two_champions());
    EXPECT_EQ(error_of([&] { served.engine.champion_payload(99); }), "value: 服务器发布版本没有英雄 99");
}

}  // namespace
}  // namespace lanzhou::testing
