#include "app/monitors/lcu_monitor.h"

#include "common/thread_cancel.h"

#include <QDebug>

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
    std::unique_ptr<core::RuntimeStateProvider> provider;
    try {
        provider = std::make_unique<core::RuntimeStateProvider>(champions_, options_);
        while (!stop_event.is_set()) {
            emit snapshot_ready(provider->snapshot());
            stop_event.wait_for(POLL_INTERVAL);
        }
    } catch (const std::exception& error) {
        qWarning("LcuMonitor stopped: %s", error.what());
    } catch (...) {
        rethrow_thread_cancellation();
        qWarning("LcuMonitor stopped by an unknown error");
    }
    if (provider) {
        try {
            provider->close();
        } catch (...) {
            rethrow_thread_cancellation();
            // Closing only drops connections; the thread ends regardless.
        }
    }
}

}  // namespace lanzhou::app
