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

// A thread kept off its work (here by a long call; on a busy machine by the scheduler) must not
// hold the rest of its share: the others take it.
TEST(ThreadPoolTest, AThreadHeldUpLeavesTheRestOfItsShareToTheOthers) {
    ThreadPool pool(4);
    const std::size_t count = 400;
    std::vector<int> workers(count, -1);
    const auto start = std::chrono::steady_clock::now();
    pool.run(count, [&](std::size_t index, int worker) {
        if (index == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        workers[index] = worker;
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Index 0 opens the calling thread's share, indices 1 to 99; others ran all of the rest of it.
    for (std::size_t index = 1; index < count / 4; ++index) {
        EXPECT_NE(workers[index], workers[0]) << "index " << index;
    }
    // The held thread's 99 other calls alone would take 100 ms after its 300; the three others'
    // 399 take about 130.
    EXPECT_LT(elapsed, std::chrono::milliseconds(300 + 80));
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
