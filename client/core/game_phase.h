#pragma once
// The League client's gameflow phase, parsed from its text in this one place. A phase the
// assistant does not know keeps its text, so that it can still be shown.
//
//     const GamePhase phase(snapshot.phase);
//     if (phase == GamePhase::InProgress) ...
//     phase.text();  // the client's text, its own for an unknown phase
//
// A plain value; any thread.

#include <array>
#include <string>
#include <string_view>

namespace lanzhou::core {

class GamePhase {
public:
    enum Kind {
        Unavailable,  // no League client answers (also an empty text)
        None,
        Lobby,
        Matchmaking,
        ReadyCheck,
        ChampSelect,
        GameStart,
        InProgress,
        Reconnect,
        WaitingForStats,
        PreEndOfGame,
        EndOfGame,
        Other,  // any other text; text() keeps it
    };

    GamePhase() : GamePhase(Unavailable) {}
    GamePhase(Kind kind);  // NOLINT(google-explicit-constructor): a kind is a phase
    explicit GamePhase(std::string_view text);

    Kind kind() const { return kind_; }
    // The client's text of the phase.
    const std::string& text() const { return text_; }

    // Champion select up to the end of the game: a session is under way.
    bool in_session() const;
    // The client is idle, in a lobby or queueing: no session.
    bool idle() const;

    bool operator==(Kind kind) const { return kind_ == kind; }
    bool operator==(const GamePhase& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    Kind kind_ = Unavailable;
    std::string text_;
};

// The client's texts of the phases the assistant knows, by kind.
inline constexpr std::array<std::string_view, GamePhase::Other> GAME_PHASE_TEXTS{
    "Unavailable", "None",       "Lobby",     "Matchmaking",     "ReadyCheck",   "ChampSelect",
    "GameStart",   "InProgress", "Reconnect", "WaitingForStats", "PreEndOfGame", "EndOfGame",
};

// The client's text of a known phase (what its gameflow endpoint answers).
inline std::string phase_text(GamePhase::Kind kind) {
    return kind == GamePhase::Other ? std::string() : std::string(GAME_PHASE_TEXTS[kind]);
}

}  // namespace lanzhou::core
