/*
 * Threads, the caller's included, draw indices from one shared atomic counter until it reaches
 * count, so slow pieces do not hold up the rest.
 */
#include "common/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace lanzhou {

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
                // Later draws then get count or more and end their loops; pieces already running
                // still finish.
                next = count;
            }
        }
    };
    // hardware_concurrency() may return 0 when unknown; the clamp makes that 1.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::future<void>> others;
    for (unsigned t = 1; t < threads && t < count; ++t) others.push_back(std::async(std::launch::async, run));
    run();
    // The helpers use this function's locals by reference, so they must end before it returns.
    for (auto& other : others) other.get();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace lanzhou
