// The session's trace: what the player is shown, one JSON object a line, written only when
// asked for, each session line only when something in it changed.
#include "app/session/session_trace.h"
#include "session_fixture.h"

#include <nlohmann/json.hpp>


#include <algorithm>
#include <string>
#include <vector>

namespace lanzhou::testing {
namespace {

using core::GamePhase;
using Json = nlohmann::json;

class SessionTraceTest : public ReleaseTest {
protected:
    // Hides the base class's static function of the same name, so the base set-up runs only
    // because it is called here.
    static void SetUpTestSuite() {
        ReleaseTest::SetUpTestSuite();
        ensure_core_application();
    }
    // Parses each kept line on its own, so a line that is not complete JSON, or has no "event",
    // throws and fails the test. Trace order is kept, which makes back() the latest line of that
    // kind.
    std::vector<Json> lines_of(const char* event) const {
        std::vector<Json> found;
        for (const auto& line : lines_) {
            const Json parsed = Json::parse(line);
            if (parsed.at("event") == event) found.push_back(parsed);
        }
        return found;
    }
    std::vector<std::string> lines_;
};

TEST_F(SessionTraceTest, AnOfferAndItsAutomaticChoiceAreTracedAsShown) {
    PromptLog log;
    app::SessionController controller(core_, log.prompts());
    app::trace_session(controller, [this](const std::string& line) { lines_.push_back(line); });
    controller.on_runtime(snapshot(GamePhase::InProgress, champion()));
    ASSERT_TRUE(settled(controller));
    const auto ids = current_augments(3);
    controller.on_offer(offer_cards(ids));
    controller.on_choice(2, ids);

    const auto sessions = lines_of("session");
    // Two lines are the least that give the neighbour comparison below something to compare, and
    // back() needs at least one.
    ASSERT_GE(sessions.size(), 2u);
    EXPECT_EQ(sessions.back().at("phase"), "InProgress");
    EXPECT_EQ(sessions.back().at("hero"), champion());
    EXPECT_EQ(sessions.back().at("augments"), Json::array({ids[2]}));
    bool offered = false;
    for (const auto& line : sessions) offered = offered || line.at("offer") == Json::array({ids[0], ids[1], ids[2]});
    EXPECT_TRUE(offered) << "the offer was never traced";
    // Only neighbours must differ; a state may come back later, after another one.
    for (std::size_t i = 1; i < sessions.size(); ++i) EXPECT_NE(sessions[i], sessions[i - 1]) << "line " << i;

    const auto tags = lines_of("tags");
    const auto shown = std::find_if(tags.begin(), tags.end(), [](const Json& line) { return line.at("visible"); });
    ASSERT_NE(shown, tags.end()) << "the tags over the cards were never traced";
    int best = 0;
    // Each flag adds 0 or 1, so the sum is the number of tags marked best.
    for (const auto& tag : shown->at("tags")) best += tag.at("best").get<bool>();
    EXPECT_EQ(best, 1);
    // After the choice the last tags line must report them hidden.
    EXPECT_FALSE(tags.back().at("visible"));
    const auto recognition = lines_of("recognition");
    ASSERT_FALSE(recognition.empty());
    EXPECT_EQ(recognition.back().at("text"), "OCR 已自动确认");
    EXPECT_TRUE(recognition.back().at("good"));
}

TEST_F(SessionTraceTest, OnlyLanzhouTraceSessionAsksForIt) {
    // A null value stands for an unset variable, a separate case from an empty one. The match is
    // exact, so upper case does not count.
    for (const auto& [value, asked] : std::vector<std::pair<const char*, bool>>{
             {nullptr, false}, {"", false}, {"1", false}, {"SESSION", false}, {"session", true}}) {
        if (value)
            qputenv("LANZHOU_TRACE", value);
        else
            qunsetenv("LANZHOU_TRACE");
        EXPECT_EQ(app::session_trace_requested(), asked) << (value ? value : "(unset)");
    }
    // The environment belongs to the whole process, and the last row leaves tracing requested for
    // tests that run later.
    qunsetenv("LANZHOU_TRACE");
}

}  // namespace
}  // namespace lanzhou::testing
