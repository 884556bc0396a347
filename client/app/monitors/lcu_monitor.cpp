#include "app/monitors/lcu_monitor.h"

#include "common/clock.h"
#include "common/error_kind.h"
#include "common/thread_cancel.h"
#include "core/game_phase.h"
#include "league_client/hidden_process.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <memory>

namespace lanzhou::app {

LcuMonitor::LcuMonitor(const release::Catalogue<release::ChampionInfo>& champions, core::RuntimeStateOptions options,
                       QObject* parent)
    : QThread(parent), champions_(champions), options_(std::move(options)) {
    // The snapshot crosses to the interface thread by a queued connection, which copies it
    // through the meta-type system.
    qRegisterMetaType<lanzhou::core::RuntimeSnapshot>("lanzhou::core::RuntimeSnapshot");
}

LcuMonitor::~LcuMonitor() {
    if (isRunning()) {
        stop();
        wait();
    }
}

void LcuMonitor::run() {
    // The client discovery's PowerShell queries end when the monitor is stopped.
    lcu::ChildProcessInterruption interruption([this] { return stop_event.is_set(); });
    std::chrono::milliseconds backoff = FIRST_BACKOFF;
    while (!stop_event.is_set()) {
        std::unique_ptr<core::RuntimeStateProvider> provider;
        try {
            provider = std::make_unique<core::RuntimeStateProvider>(champions_, options_);
            while (!stop_event.is_set()) {
                emit snapshot_ready(provider->snapshot());
                backoff = FIRST_BACKOFF;
                stop_event.wait_for(POLL_INTERVAL);
            }
        } catch (...) {
            rethrow_thread_cancellation();
            // A snapshot never throws for an unreachable client, so this is a fault of ours or
            // of the answers. The window and recognition must not go on believing the last
            // phase: they are told the client is unavailable, and the loop starts over later.
            const std::string kind = held_error_kind(std::current_exception());
            qWarning("LcuMonitor: %s; trying again in %lld ms", kind.c_str(), static_cast<long long>(backoff.count()));
            core::RuntimeSnapshot unavailable;
            unavailable.connected = false;
            unavailable.phase = core::phase_text(core::GamePhase::Unavailable);
            unavailable.reason = kind;
            unavailable.updated_at = wall_clock_ms();
            emit snapshot_ready(unavailable);
        }
        if (provider) {
            try {
                provider->close();
            } catch (...) {
                rethrow_thread_cancellation();
                // Closing only drops connections; the loop goes on regardless.
            }
        }
        if (stop_event.is_set()) break;
        stop_event.wait_for(backoff);
        backoff = std::min(backoff * 2, MAX_BACKOFF);
    }
}

}  // namespace lanzhou::app
