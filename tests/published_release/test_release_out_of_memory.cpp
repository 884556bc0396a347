// A release file download that runs out of memory ends with a data error, not with an exception
// thrown through libcurl. This program replaces the global operator new so that a test can make
// large allocations of its own thread fail (the sanitizer build, whose allocator cannot be
// replaced, leaves this program out).
#include "published_release/published_release.h"
#include "published_release/release_fixture.h"
#include "support/data_service_double.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
// Allocations of at least this many bytes made on this thread fail.
thread_local std::size_t refused_from = SIZE_MAX;
}  // namespace

// The replacements below pair malloc with free themselves; GCC, seeing an inlined `new` of the
// library meet this `free`, would call them mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    if (size >= refused_from) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace lanzhou::testing {
namespace {

TEST(ReleaseOutOfMemory, ADownloadThatCannotGrowEndsWithADataError) {
    ReleaseFixture fixture;
    fixture.extra["docs/large.json"] = R"({"pad":")" + std::string(2u << 20, 'x') + "\"}";
    DataServiceDouble service(fixture.served());
    release::PublishedRelease reader(service.base_url(), 5.0);

    refused_from = 1u << 20;  // the body outgrows this on the way to 2 MiB
    const std::string error = error_of([&] { reader.read_release_json("docs/large.json"); });
    refused_from = SIZE_MAX;
    EXPECT_EQ(error, "data: 内存不足，无法下载发布文件: releases/r1/docs/large.json");
    EXPECT_EQ(service.request_count("releases/r1/docs/large.json"), 1);  // not tried again

    // The reader is still whole: with memory to spare the same file reads.
    EXPECT_EQ((*reader.read_release_json("docs/large.json"))["pad"].get<std::string>().size(), 2u << 20);
}

}  // namespace
}  // namespace lanzhou::testing
