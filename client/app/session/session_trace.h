#pragma once
// What the session shows the player, as one JSON object a line, for runs that check the whole
// program from outside (the live loop under Wine) and for a player's report of a fault. Off
// unless LANZHOU_TRACE=session is set; written to standard error, never to a file.
//
//     {"event":"session","phase":"InProgress","hero":86,"augments":[123],"offer":[1,2,3],...}
//     {"event":"tags","visible":true,"tags":[{"text":"#1 54.2%","best":true},...]}
//     {"event":"recognition","text":"OCR 已自动确认","tooltip":"...","good":true}
//     {"event":"runtime","text":"游戏中","tooltip":"","good":true}
//
// A "session" line is written only when one of its fields changed. Nothing secret is in any
// line: the League client's credentials never reach the controller.
//
// Threads: interface thread (the controller's).

#include <QString>

#include <functional>
#include <string>

namespace lanzhou::app {

class SessionController;

// True when the environment asks for the session's trace.
bool session_trace_requested();
// Writes the controller's changes through `write` (one line each, without the newline) for as
// long as the controller lives.
void trace_session(SessionController& controller, std::function<void(const std::string& line)> write);

}  // namespace lanzhou::app
