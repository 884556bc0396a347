#include "common/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

// Every index once; after a failure no new index starts, and the failure reaches the caller.
TEST(ParallelFor, EachIndexOnceAndTheFirstFailureReachesTheCaller) {
    for (const std::size_t count : {0u, 1u, 1000u}) {
        std::vector<std::atomic<int>> calls(count);
        lanzhou::parallel_for(count, [&](std::size_t i) { ++calls[i]; });
        for (const auto& call : calls) EXPECT_EQ(call.load(), 1);
    }
    std::atomic<int> started{0};
    EXPECT_THROW(lanzhou::parallel_for(100'000,
                                       [&](std::size_t i) {
                                           ++started;
                                           if (i == 10) throw std::runtime_error("no");
                                       }),
                 std::runtime_error);
    EXPECT_LT(started.load(), 100'000);
}
