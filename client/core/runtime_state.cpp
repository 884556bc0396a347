/*
 * Reports what the League client is doing by polling it and, during a game, the game's own API.
 * snapshot() serves the cached record while it is young enough and otherwise runs
 * refresh_snapshot(), which asks for the phase first because the phase decides what else is
 * requested. Champion select draws on up to three further answers; a game in progress needs the
 * alias map. A runtime, argument or JSON error that escapes the refresh closes both connections
 * and becomes a cached unavailable record. The provider takes no lock, so calls to snapshot() and
 * close() from several threads must not overlap.
 */
#include "core/runtime_state.h"

#include "common/clock.h"
#include "common/error_kind.h"
#include "core/detail.h"
#include "core/game_phase.h"
#include "league_client/lcu_client.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <system_error>

namespace lanzhou::core {

namespace {

const char* const PHASE_ENDPOINT = "/lol-gameflow/v1/gameflow-phase";
const char* const SESSION_ENDPOINT = "/lol-champ-select/v1/session";
const char* const CURRENT_CHAMPION_ENDPOINT = "/lol-champ-select/v1/current-champion";
const char* const PICKABLE_ENDPOINT = "/lol-champ-select/v1/pickable-champion-ids";

// Returns a reference into the record or to one shared empty array, so the record must outlive its
// use. A missing or mistyped field simply gives a loop with no passes.
const Json& array_member(const Json& record, const char* name) {
    static const Json empty = Json::array();
    if (!record.is_object()) return empty;
    auto found = record.find(name);
    return found != record.end() && found->is_array() ? *found : empty;
}

// Skips absent ids and repeats, keeping the order of first appearance.
void append_unique(std::vector<long long>& list, std::optional<long long> id) {
    if (id && std::find(list.begin(), list.end(), *id) == list.end()) list.push_back(*id);
}

// An id of 0 counts as no champion, because positive_int drops it.
std::optional<long long> champion_of(const Json& record) {
    auto found = record.find("championId");
    return found == record.end() ? std::nullopt : detail::positive_int(*found);
}

// The client's phases are single words of under 20 characters; a longer text is no phase.
constexpr std::size_t MAX_PHASE_TEXT_BYTES = 64;

// The phase's text, or none (read as Unavailable) for an answer that is not a phase: only
// quotes, not a string, or too long to be one.
std::string phase_text(const Json& answer) {
    // Null and empty text mean that the client answered but has no phase, which differs from the
    // empty result for an unusable answer.
    if (answer.is_null()) return "None";
    if (!answer.is_string()) return {};
    const std::string& text = answer.get_ref<const std::string&>();
    if (text.empty()) return "None";
    const auto first = text.find_first_not_of('"');
    if (first == std::string::npos) return {};
    // Cuts the quotes around the text: for "Lobby" with a quote on each side, first is 1 and the
    // last kept index is 5, so the length is 5.
    const std::size_t length = text.find_last_not_of('"') - first + 1;
    if (length > MAX_PHASE_TEXT_BYTES) return {};
    return text.substr(first, length);
}

}  // namespace

Json RuntimeSnapshot::to_json() const {
    Json out = Json::object();
    out["connected"] = connected;
    out["phase"] = phase;
    // Absent champion fields are written as null, so their keys are present in every record,
    // unlike `reason`.
    out["champion_id"] = champion_id ? Json(*champion_id) : Json();
    out["champion_source"] = champion_source ? Json(*champion_source) : Json();
    out["bench_champion_ids"] = bench_champion_ids;
    out["teammate_champion_ids"] = teammate_champion_ids;
    out["pickable_champion_ids"] = pickable_champion_ids;
    out["updated_at"] = updated_at;
    if (!connected && reason) out["reason"] = *reason;
    return out;
}

// The names, most specific first:
//   LcuUnavailableError  the League client cannot be found or reached
//   JSONDecodeError      an answer that is not JSON
//   InvalidValue         JSON values of the wrong type (nlohmann::json::exception)
//   then the standard kinds of common/error_kind.h (RuntimeError for an HTTP error status, ...)
std::string runtime_error_kind(const std::exception& error) {
    if (dynamic_cast<const lcu::LcuUnavailableError*>(&error)) return "LcuUnavailableError";
    if (dynamic_cast<const lcu::JsonDecodeError*>(&error)) return "JSONDecodeError";
    if (dynamic_cast<const nlohmann::json::exception*>(&error)) return "InvalidValue";
    return standard_error_kind(error);
}

detail::ChampSelectState detail::extract_champ_select_state(const Json& session) {
    detail::ChampSelectState state;
    if (!session.is_object()) return state;
    const auto local_found = session.find("localPlayerCellId");
    const bool has_local = local_found != session.end();
    // Compares the raw JSON values, so a cell id of 0 can match, which positive_int would have
    // dropped. The has_local test comes first because local_found may be the end iterator.
    const auto is_local = [&](const Json& record, const char* field) {
        auto found = record.find(field);
        return has_local && found != record.end() && *found == *local_found;
    };

    for (const auto& member : array_member(session, "myTeam")) {
        if (!member.is_object()) continue;
        const auto id = champion_of(member);
        // The local player's own champion goes into this list too.
        append_unique(state.teammate_champion_ids, id);
        if (id && is_local(member, "cellId")) state.champion_id = id;
    }
    // The team entry takes precedence; if it has no id above 0, the actions are searched instead.
    if (state.champion_id) {
        state.champion_source = "myTeam";
    } else {
        // The player's last action that names a champion wins.
        for (const auto& group : array_member(session, "actions")) {
            if (!group.is_array()) continue;
            for (const auto& action : group) {
                if (!action.is_object() || !is_local(action, "actorCellId")) continue;
                if (const auto id = champion_of(action)) {
                    state.champion_id = id;
                    state.champion_source = "actions";
                }
            }
        }
    }
    for (const auto& entry : array_member(session, "benchChampions"))
        if (entry.is_object()) append_unique(state.bench_champion_ids, champion_of(entry));
    return state;
}

RuntimeStateProvider::RuntimeStateProvider(RuntimeStateOptions options) : options_(std::move(options)) {
    // Fills in whatever the caller left empty, since calling an empty std::function throws
    // std::bad_function_call.
    if (!options_.monotonic_seconds) options_.monotonic_seconds = lanzhou::monotonic_seconds;
    if (!options_.wall_clock_ms) options_.wall_clock_ms = lanzhou::wall_clock_ms;
    if (!options_.discover) options_.discover = [] { return lcu::discover_credentials(); };
}

RuntimeStateProvider::~RuntimeStateProvider() = default;

void RuntimeStateProvider::close() {
    // With client_ gone, the next refresh discovers credentials again, which matters because a
    // restarted League client has new ones.
    if (client_) client_->close();
    client_.reset();
    if (live_client_) live_client_->close();
    live_client_.reset();
}

RuntimeSnapshot RuntimeStateProvider::snapshot() {
    const double now = options_.monotonic_seconds();
    if (cached_) {
        // An unavailable record lives longer, so frequent polling does not repeat a failing
        // discovery each time: a failure at 10.0 s is served from the cache until 15.0 s.
        const double lifetime = cached_->connected ? CONNECTED_LIFETIME : UNAVAILABLE_LIFETIME;
        if (now - cached_at_ < lifetime) return *cached_;
    }
    try {
        cached_ = refresh_snapshot();
    } catch (const std::exception& error) {
        // nlohmann's exceptions do not derive from std::runtime_error, hence their own test. Other
        // errors, such as std::bad_alloc, are passed on and leave the cached record as it was.
        if (!dynamic_cast<const std::runtime_error*>(&error) && !dynamic_cast<const std::invalid_argument*>(&error) &&
            !dynamic_cast<const nlohmann::json::exception*>(&error))
            throw;
        close();
        // The defaults already say not connected and "Unavailable"; only the reason and the time
        // are added.
        RuntimeSnapshot unavailable;
        unavailable.reason = runtime_error_kind(error);
        unavailable.updated_at = options_.wall_clock_ms();
        cached_ = std::move(unavailable);
    }
    // The age counts from before the refresh: one that took 1 s leaves a connected record 0.25 s
    // of its 1.25 s.
    cached_at_ = now;
    return *cached_;
}

RuntimeSnapshot RuntimeStateProvider::refresh_snapshot() {
    // If discovery throws, client_ stays null and the next refresh tries it again.
    if (!client_) client_ = std::make_unique<lcu::LcuClient>(options_.discover());

    RuntimeSnapshot record;
    record.connected = true;
    record.phase = phase_text(client_->get(PHASE_ENDPOINT));
    // Stamped when the phase is known, after discovery and the request that may both take a while.
    record.updated_at = options_.wall_clock_ms();

    const GamePhase phase(record.phase);
    if (phase == GamePhase::ChampSelect) {
        detail::ChampSelectState state = detail::extract_champ_select_state(client_->get(SESSION_ENDPOINT));
        record.champion_id = state.champion_id;
        record.champion_source = std::move(state.champion_source);
        record.bench_champion_ids = std::move(state.bench_champion_ids);
        record.teammate_champion_ids = std::move(state.teammate_champion_ids);
        // Asked only when the session named no champion. An exception here fails the whole
        // refresh, unlike one from the pickable list below.
        if (!record.champion_id) {
            if (const auto id = detail::positive_int(client_->get(CURRENT_CHAMPION_ENDPOINT))) {
                record.champion_id = id;
                record.champion_source = "current-champion";
            }
        }
        Json pickable;
        try {
            pickable = client_->get(PICKABLE_ENDPOINT);
        } catch (const std::exception&) {
            pickable = nullptr;  // the list is optional; the rest of the record stands
        }
        if (pickable.is_array())
            for (const auto& value : pickable) append_unique(record.pickable_champion_ids, detail::positive_int(value));
    } else if (phase == GamePhase::InProgress && !champion_aliases_.empty()) {
        // Reached only with a non-empty alias map, as no name could be turned into an id without
        // one. The client is kept across refreshes so that its connection can be reused.
        if (!live_client_)
            live_client_ = std::make_unique<LiveClientDataClient>(LiveClientDataClient::DEFAULT_TIMEOUT,
                                                                  options_.live_client_port);
        std::optional<long long> id;
        try {
            id = live_client_->active_champion_id(champion_aliases_);
        } catch (const std::exception& error) {
            // A failure of the game's API costs only the champion: the record stays connected, the
            // League client's connection is untouched, and the next refresh in a game builds a new
            // live client.
            if (!dynamic_cast<const std::runtime_error*>(&error) &&
                !dynamic_cast<const std::invalid_argument*>(&error) &&
                !dynamic_cast<const nlohmann::json::exception*>(&error))
                throw;
            live_client_->close();
            live_client_.reset();
        }
        if (id) {
            record.champion_id = id;
            record.champion_source = "live-client-data";
        }
    }
    return record;
}

}  // namespace lanzhou::core
