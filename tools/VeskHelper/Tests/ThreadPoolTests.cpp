#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Runtime/ThreadPool.h"

namespace tovu::vesk {

namespace {

TEST(ThreadPoolTest, RunsEveryIndexOnceOnAThreadOfThePool) {
    for (const int threads : {1, 2, 3, 8}) {
        ThreadPool pool(threads);
        ASSERT_EQ(pool.size(), threads);
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, std::size_t{1001}}) {
            std::vector<std::atomic<int>> calls(count);
            std::vector<int> workers(count, -1);
            // Many runs one after another, as a decoding step makes them.
            for (int round = 0; round < 200; ++round) {
                pool.run(count, [&](std::size_t index, int worker) {
                    calls[index].fetch_add(1, std::memory_order_relaxed);
                    workers[index] = worker;
                });
            }
            for (std::size_t index = 0; index < count; ++index) {
                ASSERT_EQ(calls[index].load(), 200) << threads << " threads, " << count << " indices, index " << index;
                ASSERT_GE(workers[index], 0);
                ASSERT_LT(workers[index], threads);
            }
        }
    }
}

// A thread kept off its work (here by a call that waits; on a busy machine by the scheduler) must
// not hold the rest of its share: the others take it. The held call waits for every other index
// to be done, so a pool that leaves a share to its owner never gets there.
TEST(ThreadPoolTest, AThreadHeldUpLeavesTheRestOfItsShareToTheOthers) {
    ThreadPool pool(4);
    const std::size_t count = 400;
    std::vector<int> workers(count, -1);
    std::atomic<std::size_t> done{0};
    bool heldUntilTheEnd = false;
    pool.run(count, [&](std::size_t index, int worker) {
        workers[index] = worker;
        if (index != 0) {
            done.fetch_add(1, std::memory_order_release);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (done.load(std::memory_order_acquire) != count - 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        heldUntilTheEnd = done.load(std::memory_order_acquire) == count - 1;
    });
    EXPECT_TRUE(heldUntilTheEnd);
    // Index 0 opens the calling thread's share, indices 1 to 99; others ran all of the rest of it.
    for (std::size_t index = 1; index < count / 4; ++index) {
        EXPECT_NE(workers[index], workers[0]) << "index " << index;
    }
}

TEST(ThreadPoolTest, ManyPoolsComeAndGoWhileIdleOrBusy) {
    for (int round = 0; round < 50; ++round) {
        ThreadPool pool(1 + round % 6);
        std::atomic<long> sum{0};
        if (round % 2 == 0) {
            pool.run(100, [&](std::size_t index, int) { sum += long(index); });
            EXPECT_EQ(sum.load(), 4950);
        }
        if (round % 5 == 0) {
            // Workers asleep after their spin, woken by the next run or by the pool's end.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

}  // namespace

}  // namespace tovu::vesk
