#pragma once
// A one-way flag a worker thread waits on between iterations: set once to end the thread.
// Any thread may set it; waiting returns early when it is set.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lanzhou::app {

class StopEvent {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    bool is_set() const {
        std::lock_guard lock(mutex_);
        return set_;
    }
    // Waits up to `timeout`; true when the event is set.
    template <typename Rep, typename Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return set_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace lanzhou::app
