#pragma once
// The League client monitor: a thread that polls the runtime state provider every 1.5 s and
// posts each snapshot (phase, champion, bench) to the interface thread.
//
//     auto* monitor = new LcuMonitor(core.champions(), {}, controller);
//     connect(monitor, &LcuMonitor::snapshot_ready, controller, &SessionController::on_runtime);
//     monitor->start();
//     ...
//     monitor->stop(); monitor->wait(8000);
//
// The provider is created and closed on the monitor's own thread, so its connections belong
// to it. The champion catalogue is only read and must outlive the thread. Nothing escapes
// run(): a snapshot never throws for an unreachable client; anything else posts an unavailable
// snapshot (its reason the error's kind) and starts the provider again after a back-off of 2 s,
// doubling up to 30 s.

#include "app/monitors/stop_event.h"
#include "core/runtime_state.h"
#include "published_release/decision_engine.h"

#include <QMetaType>
#include <QThread>

#include <chrono>

Q_DECLARE_METATYPE(lanzhou::core::RuntimeSnapshot)

namespace lanzhou::app {

class LcuMonitor : public QThread {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds POLL_INTERVAL{1500};
    static constexpr std::chrono::milliseconds FIRST_BACKOFF{2000};
    static constexpr std::chrono::milliseconds MAX_BACKOFF{30000};

    explicit LcuMonitor(const release::Catalogue<release::ChampionInfo>& champions,
                        core::RuntimeStateOptions options = {}, QObject* parent = nullptr);
    ~LcuMonitor() override;

    // Sets the stop event: the loop ends after the current poll.
    void stop() { stop_event.set(); }

    StopEvent stop_event;

signals:
    void snapshot_ready(const lanzhou::core::RuntimeSnapshot& snapshot);

protected:
    void run() override;

private:
    const release::Catalogue<release::ChampionInfo>& champions_;
    core::RuntimeStateOptions options_;
};

}  // namespace lanzhou::app
