#pragma once
// Brings champion data files into the release reader's cache on a thread of its own, so that
// the interface thread ranks from the cache and never waits on the network.
//
//     ChampionFileFetcher fetcher(core);          // the engine ranks from its cache only
//     connect(&fetcher, &ChampionFileFetcher::fetched, ...);
//     fetcher.request({hero, candidate, ...});    // the first one is fetched first
//
// One file at a time, in the order of the latest request; a new request replaces the queue
// (the file under way finishes). Failures are reported, not retried: asking again retries, and
// asking for the file under way fetches it once more if that fetch fails (it may have begun
// before the service was mended).
//
// Threads: construct, request and destroy on one thread; `fetched` is queued to it.
// Destruction interrupts the download under way and waits for the thread.

#include "core/client_app.h"

#include <QString>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lanzhou::app {

// True when the calling thread is a QThread asked to stop (never for the interface thread):
// an interruption check for downloads that may run on a worker.
bool current_thread_interrupted();

class ChampionFileFetcher : public QThread {
    Q_OBJECT
public:
    explicit ChampionFileFetcher(std::shared_ptr<core::VelmoClientApp> core, QObject* parent = nullptr);
    ~ChampionFileFetcher() override;

    // Fetches these champions' files, in this order, skipping the one under way.
    void request(std::vector<long long> champion_ids);
    // Puts these champions' files first, in this order, and keeps the rest of the queue; the one
    // under way is left to finish. Asking again and again for a file on its way changes nothing.
    void request_first(const std::vector<long long>& champion_ids);

signals:
    // The file is in the cache (`error` empty) or could not be fetched (why).
    void fetched(long long champion_id, const QString& error);

protected:
    void run() override;

private:
    std::shared_ptr<core::VelmoClientApp> core_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<long long> queue_;
    std::optional<long long> under_way_;
    bool asked_during_fetch_ = false;  // the file under way was asked for again
    bool stopping_ = false;
};

}  // namespace lanzhou::app
