// Matching OCR titles to the augment catalogue.
#include "augment_recognition/name_matcher.h"

#include <gtest/gtest.h>

namespace {

using namespace lanzhou::recognition;
using lanzhou::release::AugmentInfo;
using lanzhou::release::Json;

AugmentInfo augment(long long id, Json data) {
    AugmentInfo info;
    info.id = id;
    data["id"] = id;
    info.data = std::move(data);
    if (info.data.contains("name") && info.data["name"].is_string()) info.name = info.data["name"];
    return info;
}

AugmentInfo named(long long id, const std::string& name, Json rarity = nullptr) {
    Json data = {{"name", name}, {"nameTRA", name}};
    if (!rarity.is_null()) data["rarity"] = rarity;
    return augment(id, data);
}

TEST(NameMatcher, NormalisationKeepsAsciiAlphanumericsAndCjkIdeographs) {
    const std::pair<std::string, std::string> cases[] = {
        {"Abc：Def 1", "abcdef1"},
        {"  升级：收集者！ ", "升级收集者"},
        {"かなカナ한글ＡＢ１", ""},      // kana, Hangul, full-width letters and digits
        {"㐀鿿\U00020000", "㐀鿿"},  // U+3400 and U+9FFF kept, Extension B dropped
        {"「…」——,.;!?", ""},
        {"\xff"
         "a\xe4\xb8"
         "b",
         "ab"},  // ill-formed bytes are dropped
    };
    for (const auto& [text, normalised] : cases) EXPECT_EQ(normalize_ocr_text(text), normalised) << text;
}

TEST(NameMatcher, EditDistanceCountsCodePoints) {
    struct Case {
        const char* left;
        const char* right;
        int distance;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "无尽怒火", 4},
        {"无尽怒火", "无尽怒火", 0},
        {"无尽怒火", "无尽恕火", 1},
        {"kitten", "sitting", 3},
        {"大力士", "力士", 1},
        {"abc", "cab", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edit_distance(std::string_view(c.left), std::string_view(c.right)), c.distance) << c.left;
        EXPECT_EQ(edit_distance(std::string_view(c.right), std::string_view(c.left)), c.distance) << c.left;
    }
}

TEST(NameMatcher, MatchCases) {
    const AugmentNameMatcher matcher({
        named(1, "abc", "kSilver"),
        named(2, "abcd", "kGold"),
        named(3, "永不言弃精神"),  // six characters
        named(4, "坚韧"),          // two characters
        named(5, "Frost Nova"),
    });
    struct Case {
        const char* text;
        std::optional<long long> id;
        double confidence;
        std::optional<int> distance;
    };
    const Case cases[] = {
        {"", std::nullopt, 0, std::nullopt},
        {" ，。!? ", std::nullopt, 0, std::nullopt},
        {"xabcdx", 2, 0.95, std::nullopt},  // the longest contained name wins
        {"ABC", 1, 0.95, std::nullopt},     // case folded on both sides
        {"FROSTNOVA!", 5, 0.95, std::nullopt},
        {"「永不言弃精神」", 3, 0.95, std::nullopt},
        {"永不言气精神", 3, 0.8, 1},  // one misread character
        {"永不言气精伸", 3, 0.8, 2},
        {"永下言气精伸", std::nullopt, 0, std::nullopt},  // three misread: allowed is 2
        {"坚韧", 4, 0.95, std::nullopt},
        {"坚忍", std::nullopt, 0, std::nullopt},  // two characters match only by containment
        {"一二三四五六永不言气精神", 3, 0.8, 1},  // six longer: windows of six are tried
        {"一二三四五六七八九十永不言气精神", std::nullopt, 0, std::nullopt},  // ten longer: not compared
        {"永不言", std::nullopt, 0, std::nullopt},                            // shorter text: whole distance 3 > 2
    };
    for (const auto& c : cases) {
        auto match = matcher.match(c.text);
        ASSERT_EQ(match.has_value(), c.id.has_value()) << c.text;
        if (!match) continue;
        EXPECT_EQ(match->id, *c.id) << c.text;
        EXPECT_DOUBLE_EQ(match->match_confidence, c.confidence) << c.text;
        EXPECT_EQ(match->edit_distance, c.distance) << c.text;
    }
    auto abcd = matcher.match("xabcdx");
    EXPECT_EQ(abcd->matched_text, "abcd");
    EXPECT_EQ(abcd->name, "abcd");
    EXPECT_EQ(abcd->rarity, Json("kGold"));
    EXPECT_EQ(matcher.match("永不言气精神")->rarity, std::nullopt);
}

TEST(NameMatcher, SmallestDistanceThenLongerNameWins) {
    const AugmentNameMatcher matcher({named(1, "一二三四五"), named(2, "一二三四五六"), named(3, "甲乙丙丁戊")});
    // Distance 1 to both names (the five-character one in a window): the longer name wins.
    EXPECT_EQ(matcher.match("一二三四吾六")->id, 2);
    // Distance 1 to the five-character name, 2 to the six-character one: the smaller distance wins.
    EXPECT_EQ(matcher.match("一二三四吾")->id, 1);
    EXPECT_EQ(matcher.match("一二三四吾")->edit_distance, 1);
    EXPECT_EQ(matcher.match("甲乙丙丁己")->id, 3);
}

TEST(NameMatcher, PreferredIdsWinAmongEqualNames) {
    const std::vector<AugmentInfo> catalog = {named(10, "暴风之眼"), named(20, "暴风之眼")};
    EXPECT_EQ(AugmentNameMatcher(catalog).match("暴风之眼")->id, 10);
    EXPECT_EQ(AugmentNameMatcher(catalog).match("暴风之睛")->id, 10);
    const AugmentNameMatcher preferred(catalog, {20});
    EXPECT_EQ(preferred.match("暴风之眼")->id, 20);
    EXPECT_EQ(preferred.match("暴风之睛")->id, 20);
}

TEST(NameMatcher, DisplayNameComesFromNameTraThenName) {
    const AugmentNameMatcher matcher({
        augment(1, {{"nameTRA", ""}, {"name", "烈焰风暴"}}), augment(2, {{"name", "冰霜新星"}}),
        augment(3, {{"nameTRA", "  钢铁意志 "}, {"name", "Iron Will"}}),
        augment(4, {{"nameTRA", nullptr}}),                     // neither: not indexed
        augment(5, {{"nameTRA", "——"}}),                        // normalises to nothing: not indexed
        augment(6, {{"nameTRA", "  "}, {"name", "寒冰之心"}}),  // blank but not empty: chosen, not indexed
    });
    EXPECT_EQ(matcher.size(), 3u);
    EXPECT_FALSE(matcher.match("寒冰之心"));
    EXPECT_EQ(matcher.match("烈焰风暴")->id, 1);
    EXPECT_EQ(matcher.match("冰霜新星")->id, 2);
    auto iron = matcher.match("钢铁意志");
    EXPECT_EQ(iron->id, 3);
    EXPECT_EQ(iron->name, "钢铁意志");
    EXPECT_FALSE(matcher.match("Iron Will"));
}

}  // namespace
