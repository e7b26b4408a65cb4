#include <gtest/gtest.h>

#include <algorithm>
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

// A call of a redoable run that holds up its thread, as the scheduler does on a busy machine. The
// first call made on a worker holds until released; it then asks for its claim, which must fail,
// since the calling thread made the call again. Every other call takes a few microseconds, so
// that the workers get calls of their own.
struct HeldCall {
    static constexpr std::size_t count = 64;

    std::atomic<int> holds{0};
    std::atomic<bool> release{false};
    std::atomic<bool> heldClaimWon{true};
    std::atomic<bool> heldCallReturned{false};
    std::vector<std::atomic<int>> writes = std::vector<std::atomic<int>>(count);

    void operator()(std::size_t index, int worker, ThreadPool::Claim& claim) {
        if (worker != 0 && holds.fetch_add(1) == 0) {
            // Not for ever: a pool that waits for the held call fails the test in ten seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!release.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            heldClaimWon = claim();
            heldCallReturned = true;
            return;
        }
        const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
        while (std::chrono::steady_clock::now() < busyUntil) {
        }
        if (claim()) {
            writes[index].fetch_add(1);
        }
    }

    void runOnce(ThreadPool& pool) {
        pool.runRedoable(
            count, [this](std::size_t index, int worker, ThreadPool::Claim& claim) { (*this)(index, worker, claim); });
    }

    // Redoable runs until one has a held call; the number of runs made.
    int runUntilHeld(ThreadPool& pool) {
        for (int runs = 1; runs <= 2000; ++runs) {
            runOnce(pool);
            if (holds.load() != 0) {
                return runs;
            }
        }
        return 0;
    }

    bool eachWritten(int times) const {
        return std::all_of(writes.begin(), writes.end(), [&](const auto& count) { return count.load() == times; });
    }
};

TEST(ThreadPoolTest, ARedoableRunEndsWhileACallIsHeldAndTheHeldCallWritesNothing) {
    ThreadPool pool(4);
    HeldCall held;
    int runs = held.runUntilHeld(pool);
    ASSERT_GT(runs, 0) << "no call ran on a worker";
    EXPECT_FALSE(held.heldCallReturned.load());
    EXPECT_TRUE(held.eachWritten(runs));
    EXPECT_GE(pool.redone(), 1u);

    // Later runs, plain and redoable, go on beside the held worker.
    std::vector<std::atomic<int>> plain(HeldCall::count);
    for (int round = 0; round < 30; ++round) {
        pool.run(HeldCall::count, [&](std::size_t index, int) { plain[index].fetch_add(1); });
        held.runOnce(pool);
        ++runs;
    }
    EXPECT_FALSE(held.heldCallReturned.load());
    EXPECT_TRUE(held.eachWritten(runs));
    for (const auto& count : plain) {
        ASSERT_EQ(count.load(), 30);
    }

    // Far more runs than the pool keeps descriptions of: one of them waits for the held worker to
    // leave, released meanwhile.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held.release = true;
    });
    for (int round = 0; round < 200; ++round) {
        held.runOnce(pool);
        ++runs;
    }
    releaser.join();
    pool.settle();
    EXPECT_TRUE(held.heldCallReturned.load());
    EXPECT_FALSE(held.heldClaimWon.load());
    EXPECT_TRUE(held.eachWritten(runs));
}

TEST(ThreadPoolTest, SettleWaitsForAHeldCallOfAnEarlierRun) {
    ThreadPool pool(3);
    HeldCall held;
    ASSERT_GT(held.runUntilHeld(pool), 0);
    std::atomic<bool> settled{false};
    std::thread settling([&] {
        pool.settle();
        settled = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(settled.load());
    held.release = true;
    settling.join();
    EXPECT_TRUE(held.heldCallReturned.load());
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
