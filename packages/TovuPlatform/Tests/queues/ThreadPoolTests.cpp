/*
 * Checks how a ThreadPool spreads its work over its own threads, that its destructor finishes what
 * was posted, and that the shared pool is sized by the processor count.
 */
#include "TovuPlatform/queues/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <set>
#include <thread>

using tovu::platform::ThreadPool;

namespace {

TEST(ThreadPoolTest, RunsWorkOnSeveralThreadsAtOnce) {
    // Each item waits for the other three, which only works when all four run at the same time.
    std::barrier meeting(4);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> done = 0;
    // Declared last, so it is destroyed first, while the barrier, mutex and set its work refers to
    // still exist.
    ThreadPool pool(4);
    EXPECT_EQ(pool.threadCount(), 4u);
    for (int item = 0; item < 4; ++item) {
        pool.async([&] {
            meeting.arrive_and_wait();
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            // Counted after the insert: once the loop below reads 4, the set is complete.
            ++done;
        });
    }
    while (done < 4) {
        std::this_thread::yield();
    }
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadPoolTest, DestructionFinishesEveryPostedItem) {
    std::atomic<int> done = 0;
    {
        ThreadPool pool(3);
        for (int item = 0; item < 1000; ++item) {
            pool.async([&] { ++done; });
        }
    }
    EXPECT_EQ(done, 1000);
}

TEST(ThreadPoolTest, SharedPoolHasAThreadPerProcessor) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    EXPECT_EQ(ThreadPool::shared().threadCount(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
