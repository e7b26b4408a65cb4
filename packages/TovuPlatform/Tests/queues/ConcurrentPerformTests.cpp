/*
 * Checks that concurrentPerform() runs its body once for each index, returns after the last has
 * finished and then passes on a failure. Given a list of single-thread pools, it must run index 0
 * on the caller and index n on pool n - 1, with the caller taking over an index whose thread is
 * busy. The tests prove placement by comparing thread ids, and use waits with deadlines so that a
 * wrong schedule fails instead of hanging.
 */
#include "TovuPlatform/queues/ConcurrentPerform.h"

#include "TovuPlatform/queues/ThreadPool.h"

#include <gtest/gtest.h>

#include "TovuTestSupport/Slowdown.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tovu::platform {
namespace {

TEST(ConcurrentPerform, RunsEveryIndexOnceAndWaitsForAll) {
    std::vector<std::atomic<int>> runs(1000);
    concurrentPerform(runs.size(), [&](std::size_t index) { ++runs[index]; });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    // With a count of zero the body must not be called at all.
    concurrentPerform(0, [](std::size_t) { FAIL(); });
}

TEST(ConcurrentPerform, PassesOnAFailureOnceEveryIndexHasRun) {
    std::atomic<int> ran = 0;
    EXPECT_THROW(concurrentPerform(64,
                                   [&](std::size_t index) {
                                       // Counted before the throw, so the failing index is among
                                       // the 64.
                                       ++ran;
                                       if (index == 7) throw std::runtime_error("seven");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 64);
}

// Threads of their own, each told apart by the id its thread reports.
std::vector<std::shared_ptr<ThreadPool>> ownThreads(std::size_t count, std::vector<std::thread::id>& ids) {
    std::vector<std::shared_ptr<ThreadPool>> threads;
    for (std::size_t index = 0; index < count; ++index) {
        // With one thread in the pool, all its work reports the same id, so ids[index] identifies
        // threads[index] for the whole test.
        threads.push_back(std::make_shared<ThreadPool>(1));
        std::promise<std::thread::id> id;
        threads.back()->async([&] { id.set_value(std::this_thread::get_id()); });
        ids.push_back(id.get_future().get());
    }
    return threads;
}

TEST(ConcurrentPerform, PlacesEachIndexOnItsOwnThreadAndTheCallerTakesWhatABusyThreadHasNotBegun) {
    std::vector<std::thread::id> ids;
    const auto threads = ownThreads(3, ids);
    for (int round = 0; round < 3; ++round) {
        // One slot an index, so the bodies write at the same time without sharing an element.
        std::vector<std::thread::id> ranOn(4);
        std::atomic<int> begun = 0;
        concurrentPerform(
            4,
            [&](std::size_t index) {
                ranOn[index] = std::this_thread::get_id();
                ++begun;
                // Every index waits for the others to begin: run one after another, none would.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (begun < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            },
            threads);
        EXPECT_EQ(begun.load(), 4);
        EXPECT_EQ(ranOn, (std::vector{std::this_thread::get_id(), ids[0], ids[1], ids[2]}));
    }

    // With the second index's thread held by other work, the caller runs that index itself.
    std::promise<void> release;
    // threads[0] is the place of index 1. It stays blocked until release is set below.
    threads[0]->async([future = release.get_future().share()] { future.wait(); });
    std::vector<std::thread::id> ranOn(3);
    std::atomic<bool> thirdBegun = false;
    // The call gets a thread of its own so that the test can stop waiting for it and still release
    // the blocked pool.
    auto call = std::async(std::launch::async, [&] {
        concurrentPerform(
            3,
            [&](std::size_t index) {
                ranOn[index] = std::this_thread::get_id();
                if (index == 2) thirdBegun = true;
                // The caller's own index lasts until the free thread has begun the third.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                // Without this wait the caller could finish index 0 early and take index 2 as
                // well, and the expected ids[1] would be missing.
                while (index == 0 && !thirdBegun && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
            },
            threads);
        return std::this_thread::get_id();
    });
    const bool finished = call.wait_for(tovu::testing::scaled(std::chrono::seconds(5))) == std::future_status::ready;
    // Released before the assertion: leaving the test destroys call, whose destructor waits for
    // the async work, and that could wait forever while the pool thread is held.
    release.set_value();
    ASSERT_TRUE(finished);
    const auto caller = call.get();
    // The caller ran index 0 and the index of the blocked thread, while index 2 ran in its own
    // place, threads[1].
    EXPECT_EQ(ranOn, (std::vector{caller, caller, ids[1]}));

    std::atomic<int> ran = 0;
    EXPECT_THROW(concurrentPerform(
                     3,
                     [&](std::size_t index) {
                         ++ran;
                         if (index == 2) throw std::runtime_error("two");
                     },
                     threads),
                 std::runtime_error);
    // The throw happened on a pool thread, yet it reaches the caller, and the other indexes still
    // ran.
    EXPECT_EQ(ran.load(), 3);
}

}  // namespace
}  // namespace tovu::platform
