// The gameflow phase read from the League client's text.
#include "core/game_phase.h"

#include <gtest/gtest.h>

namespace lanzhou::core {
namespace {

TEST(GamePhase, EveryKnownTextParsesToItsKindAndBack) {
    for (int k = GamePhase::Unavailable; k < GamePhase::Other; ++k) {
        const auto kind = static_cast<GamePhase::Kind>(k);
        const GamePhase phase(phase_text(kind));
        EXPECT_EQ(phase.kind(), kind) << phase_text(kind);
        EXPECT_EQ(phase, GamePhase(kind));
        EXPECT_EQ(phase.text(), phase_text(kind));
    }
}

TEST(GamePhase, AnUnknownTextKeepsItAndNoAnswerIsUnavailable) {
    const GamePhase unknown("TerminatedInError");
    EXPECT_EQ(unknown.kind(), GamePhase::Other);
    EXPECT_EQ(unknown.text(), "TerminatedInError");
    EXPECT_FALSE(unknown.in_session() || unknown.idle());
    EXPECT_NE(unknown, GamePhase("Other"));  // two unknown phases differ by their text

    EXPECT_EQ(GamePhase(""), GamePhase::Unavailable);
    EXPECT_EQ(GamePhase("").text(), GamePhase().text());
    EXPECT_EQ(GamePhase("inprogress").kind(), GamePhase::Other);  // the client's texts are exact
}

TEST(GamePhase, SessionAndIdlePhases) {
    for (auto kind : {GamePhase::ChampSelect, GamePhase::GameStart, GamePhase::InProgress, GamePhase::Reconnect,
                      GamePhase::WaitingForStats, GamePhase::PreEndOfGame, GamePhase::EndOfGame}) {
        EXPECT_TRUE(GamePhase(kind).in_session()) << phase_text(kind);
        EXPECT_FALSE(GamePhase(kind).idle());
    }
    for (auto kind : {GamePhase::None, GamePhase::Lobby, GamePhase::Matchmaking, GamePhase::ReadyCheck}) {
        EXPECT_TRUE(GamePhase(kind).idle()) << phase_text(kind);
        EXPECT_FALSE(GamePhase(kind).in_session());
    }
    EXPECT_FALSE(GamePhase().in_session() || GamePhase().idle());
}

}  // namespace
}  // namespace lanzhou::core
