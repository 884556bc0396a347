/*
 * Turns the League client's phase text into a kind by searching GAME_PHASE_TEXTS, and sorts kinds
 * into session and idle ones; Unavailable and Other count as neither.
 */
#include "core/game_phase.h"

namespace lanzhou::core {

GamePhase::GamePhase(Kind kind) : kind_(kind), text_(phase_text(kind)) {}

GamePhase::GamePhase(std::string_view text) {
    if (text.empty()) {  // no answer: Unavailable
        text_ = phase_text(Unavailable);
        return;
    }
    // Other stands unless the table holds the text, so an unlisted phase keeps both this kind and
    // its own wording.
    kind_ = Other;
    text_ = text;
    for (std::size_t kind = 0; kind < GAME_PHASE_TEXTS.size(); ++kind)
        if (GAME_PHASE_TEXTS[kind] == text) kind_ = static_cast<Kind>(kind);
}

bool GamePhase::in_session() const {
    switch (kind_) {
    case ChampSelect:
    case GameStart:
    case InProgress:
    case Reconnect:
    case WaitingForStats:
    case PreEndOfGame:
    case EndOfGame: return true;
    default: return false;
    }
}

bool GamePhase::idle() const {
    switch (kind_) {
    case None:
    case Lobby:
    case Matchmaking:
    case ReadyCheck: return true;
    default: return false;
    }
}

}  // namespace lanzhou::core
