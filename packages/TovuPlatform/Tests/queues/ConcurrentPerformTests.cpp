#include "TovuPlatform/queues/ConcurrentPerform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace tovu::platform {
namespace {

TEST(ConcurrentPerform, RunsEveryIndexOnceAndWaitsForAll) {
    std::vector<std::atomic<int>> runs(1000);
    concurrentPerform(runs.size(), [&](std::size_t index) { ++runs[index]; });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    concurrentPerform(0, [](std::size_t) { FAIL(); });
}

TEST(ConcurrentPerform, PassesOnAFailureOnceEveryIndexHasRun) {
    std::atomic<int> ran = 0;
    EXPECT_THROW(concurrentPerform(64,
                                   [&](std::size_t index) {
                                       ++ran;
                                       if (index == 7) throw std::runtime_error("seven");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 64);
}

}  // namespace
}  // namespace tovu::platform
