/*
 * Turns the controller's signals into lines of JSON handed to a writer the caller supplies. A
 * session change carries no arguments, so the whole session is read back from the controller and
 * compared with the last line written, while tags and pill statuses are written from the signal's
 * own arguments on each arrival. The controller is also the context of the connections, so what
 * their lambdas capture is released with it.
 */
#include "app/session/session_trace.h"

#include "app/session/session_controller.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace lanzhou::app {

namespace {

using Json = nlohmann::ordered_json;

// An absent id is written as null instead of dropping the key, so the session lines keep the same
// set of fields.
Json optional_id(const std::optional<long long>& id) { return id ? Json(*id) : Json(nullptr); }

// This text is also what trace_session compares to drop repeats, so a field added here makes its
// changes produce lines too.
Json session_line(const Session& session) {
    Json offer = Json::array();
    for (const auto& id : session.offer_ids) offer.push_back(optional_id(id));
    return Json{{"event", "session"},
                {"phase", session.phase.text()},
                {"active", session.session_active},
                {"hero", optional_id(session.hero_id)},
                {"hero_confirmed", session.hero_confirmed},
                {"unknown_champion", optional_id(session.unknown_champion_id)},
                {"augments", session.selected_augments},
                {"offer", offer},
                {"offer_visible", session.offer_visible},
                {"cards_on_screen", session.offer_cards_on_screen},
                {"unconfirmed_slot", session.unconfirmed_slot ? Json(*session.unconfirmed_slot) : Json(nullptr)}};
}

Json pill_line(const char* event, const PillStatus& status) {
    return Json{{"event", event},
                {"text", status.text.toStdString()},
                {"tooltip", status.tooltip.toStdString()},
                {"good", status.good}};
}

}  // namespace

bool session_trace_requested() { return qEnvironmentVariable("LANZHOU_TRACE") == QStringLiteral("session"); }

void trace_session(SessionController& controller, std::function<void(const std::string& line)> write) {
    // An indent of -1 keeps the object on one line. The replace handler substitutes invalid UTF-8,
    // where the default handler would throw out of the slot.
    const auto text_of = [](const Json& line) { return line.dump(-1, ' ', false, Json::error_handler_t::replace); };
    auto emit_line = [write, text_of](const Json& line) { write(text_of(line)); };
    // Shared because the lambda outlives this call. It starts empty, which no dumped object
    // equals, so the first session_changed is written.
    auto last = std::make_shared<std::string>();
    QObject::connect(&controller, &SessionController::session_changed, &controller,
                     [&controller, write, text_of, last] {
                         std::string text = text_of(session_line(controller.session()));
                         if (text == *last) return;
                         *last = text;
                         write(text);
                     });
    QObject::connect(&controller, &SessionController::offer_changed, &controller,
                     [emit_line](bool visible, const OfferSlotTags& tags) {
                         Json shown = Json::array();
                         for (const auto& tag : tags)
                             shown.push_back({{"text", tag.text.toStdString()}, {"best", tag.best}});
                         emit_line(Json{{"event", "tags"}, {"visible", visible}, {"tags", shown}});
                     });
    QObject::connect(&controller, &SessionController::recognition_status_changed, &controller,
                     [emit_line](const PillStatus& status) { emit_line(pill_line("recognition", status)); });
    QObject::connect(&controller, &SessionController::runtime_status_changed, &controller,
                     [emit_line](const PillStatus& status) { emit_line(pill_line("runtime", status)); });
}

}  // namespace lanzhou::app
