/*
 * A single worker thread takes champion ids off a queue, has the engine fetch each file and emits
 * the result. The request methods and the worker share the queue, the id under way and the flags
 * under one mutex, which is released during the fetch so that requests don't wait on a download.
 */
#include "app/session/champion_file_fetcher.h"

#include "common/thread_cancel.h"

#include <algorithm>
#include <exception>

namespace lanzhou::app {

bool current_thread_interrupted() {
    const QThread* thread = QThread::currentThread();
    return thread != nullptr && thread->isInterruptionRequested();
}

ChampionFileFetcher::ChampionFileFetcher(std::shared_ptr<core::VelmoClientApp> core, QObject* parent)
    : QThread(parent), core_(std::move(core)) {
    core_->engine().set_champion_files(release::PublishedDecisionEngine::ChampionFiles::Prefetched);
}

ChampionFileFetcher::~ChampionFileFetcher() {
    {
        // Set under the mutex, so the worker cannot miss the wake-up between testing the predicate
        // and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    requestInterruption();  // ends a download under way within about a second
    wake_.notify_all();
    // The worker uses the members, so it must have ended before they are destroyed.
    wait();
}

void ChampionFileFetcher::request(std::vector<long long> champion_ids) {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        asked_during_fetch_ = false;
        for (long long id : champion_ids) {
            if (id == under_way_) asked_during_fetch_ = true;
            else if (std::find(queue_.begin(), queue_.end(), id) == queue_.end()) queue_.push_back(id);
        }
    }
    if (!isRunning()) start();
    wake_.notify_all();
}

void ChampionFileFetcher::request_first(const std::vector<long long>& champion_ids) {
    {
        std::lock_guard lock(mutex_);
        // Walked backwards because each id goes to the front: with 5, 7 queued, asking for 7, 9
        // gives 9, 5, 7 and then 7, 9, 5.
        for (auto id = champion_ids.rbegin(); id != champion_ids.rend(); ++id) {
            if (*id == under_way_) continue;
            std::erase(queue_, *id);
            queue_.push_front(*id);
        }
    }
    if (!isRunning()) start();
    wake_.notify_all();
}

void ChampionFileFetcher::run() {
    while (true) {
        long long id = 0;
        {
            std::unique_lock lock(mutex_);
            under_way_.reset();
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            id = queue_.front();
            queue_.pop_front();
            under_way_ = id;
            asked_during_fetch_ = false;
        }
        QString error;
        try {
            core_->engine().fetch_champion_file(id, current_thread_interrupted);
        } catch (const release::DownloadInterrupted&) {
            return;
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        } catch (...) {
            rethrow_thread_cancellation();
            error = QStringLiteral("未知错误");
        }
        // A stop requested during the fetch ends the thread without a signal, even if the fetch
        // succeeded.
        if (isInterruptionRequested()) return;
        if (!error.isEmpty()) {
            // Only a failed file that was asked for again meanwhile is queued once more; the
            // failure is still emitted.
            std::lock_guard lock(mutex_);
            if (asked_during_fetch_ && std::find(queue_.begin(), queue_.end(), id) == queue_.end())
                queue_.push_front(id);
        }
        emit fetched(id, error);
    }
}

}  // namespace lanzhou::app
