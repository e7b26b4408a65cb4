/*
 * Drives MainQueue by hand: work is posted, a ManualClock is moved on, and runDue() runs what has
 * fallen due on the calling thread and returns how many items ran. The later tests add the wake
 * handler, through which a post tells a sleeping driver to drain. They check that wakes are merged
 * but not lost, with posts from several threads, and that a handler can be replaced while it runs.
 */
#include "TovuPlatform/queues/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tovu::platform::MainQueue;
using tovu::platform::ManualClock;

namespace {

class MainQueueTest : public ::testing::Test {
protected:
    // Declared before queue, which is built from it; members are initialised in the order of
    // declaration.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MainQueue queue{clock};
    // Filled by work items during runDue(), so on the test's own thread and without a lock.
    std::vector<std::string> ran;

    auto record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(MainQueueTest, RunsOnlyWhenDrainedInOrderOfDueTimeThenPosting) {
    queue.asyncAfter(2s, record("after 2s"));
    queue.async(record("first"));
    queue.asyncAfter(1s, record("after 1s"));
    queue.async(record("second"));
    EXPECT_TRUE(ran.empty());

    EXPECT_EQ(queue.runDue(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));

    clock->advance(1s);
    queue.async(record("posted at 1s"));
    clock->advance(1s);
    // The clock now stands at 2 s. "after 1s" and "posted at 1s" are both due at 1 s, so the order
    // of posting decides between them; "after 2s" was posted before both but is due last.
    EXPECT_EQ(queue.runDue(), 3u);
    // Delayed work that fell due before later posts runs before them.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "after 1s", "posted at 1s", "after 2s"}));
    EXPECT_EQ(queue.nextDue(), std::nullopt);
}

TEST_F(MainQueueTest, WorkPostedWhileDrainingWaitsForTheNextDrain) {
    queue.async([this] {
        ran.push_back("outer");
        queue.async(record("inner"));
    });
    // A drain takes the work that was there when it began, so an item that keeps posting itself
    // again cannot hold one drain forever.
    EXPECT_EQ(queue.runDue(), 1u);
    EXPECT_EQ(ran, std::vector<std::string>{"outer"});
    EXPECT_EQ(queue.runDue(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(MainQueueTest, CancelledDelayedWorkNeverRuns) {
    auto token = queue.asyncAfter(5s, record("cancelled"));
    queue.asyncAfter(5s, record("kept"));
    token.cancel();
    clock->advance(10s);
    // Both items were due at 5 s and the clock is at 10 s; the cancelled one is not counted
    // either.
    EXPECT_EQ(queue.runDue(), 1u);
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

TEST_F(MainQueueTest, RepeatingWorkTicksEveryIntervalMergesMissedTicksAndStopsWhenCancelled) {
    int ticks = 0;
    auto token = queue.repeating(10s, [&] { ++ticks; });
    // The first tick comes one full interval after the call, not at once.
    EXPECT_EQ(queue.nextDue(), clock->now() + 10s);
    clock->advance(9s);
    queue.runDue();
    EXPECT_EQ(ticks, 0);
    clock->advance(1s);
    queue.runDue();
    EXPECT_EQ(ticks, 1);

    // A jump over three ticks gives one, and the timer keeps its phase.
    clock->advance(35s);
    queue.runDue();
    EXPECT_EQ(ticks, 2);
    // The clock is at 10 + 35 = 45 s, past the ticks due at 20, 30 and 40 s. The next is due at 50
    // s, on the original grid, and not at 45 + 10 = 55 s.
    EXPECT_EQ(queue.nextDue(), ManualClock::TimePoint(50s));

    token.cancel();
    clock->advance(100s);
    queue.runDue();
    EXPECT_EQ(ticks, 2);
}

TEST_F(MainQueueTest, RepeatingNeedsAPositiveInterval) {
    // An interval of zero would be due again at once without end, so it is refused when the timer
    // is made.
    EXPECT_THROW(queue.repeating(0s, [] {}), std::invalid_argument);
}

TEST_F(MainQueueTest, PostsFromOtherThreadsWakeTheDriverOnceUntilItDrainsAndRunOnTheMainThread) {
    std::atomic<int> wakes = 0;
    // Set before the posting threads start, so the very first post already finds it.
    queue.setWakeHandler([&] { ++wakes; });
    std::atomic<int> onMain = 0;
    std::vector<std::thread> posters;
    for (int thread = 0; thread < 8; ++thread) {
        posters.emplace_back([&] {
            EXPECT_FALSE(queue.isCurrent());
            for (int item = 0; item < 100; ++item) {
                queue.async([&] { onMain += queue.isCurrent() ? 1 : 0; });
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    // The driver was woken once and has not drained yet: 799 more posts need no further wake.
    EXPECT_EQ(wakes, 1);
    // 8 threads with 100 posts each. The items run on the thread that drains, which is why
    // isCurrent() is true in them and false in the posters.
    EXPECT_EQ(queue.runDue(), 800u);
    EXPECT_EQ(onMain, 800);

    // After a drain began, the next post wakes again, delayed work too (the driver re-arms its timer).
    queue.asyncAfter(5s, [] {});
    // The drain above ended the pending wake, so this post raises the count to 2. The next finds
    // that wake still pending and adds none.
    EXPECT_EQ(wakes, 2);
    queue.async([] {});
    EXPECT_EQ(wakes, 2);

    // Work posted by an item while draining waits for the next drain, so it must wake the driver.
    queue.async([&] { queue.async([] {}); });
    // The two are the empty item and the outer one; the clock has not moved, so the 5 s item
    // stays. The outer post found a wake pending, and it is the inner one, made during the drain,
    // that brings the count to 3.
    EXPECT_EQ(queue.runDue(), 2u);
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(queue.runDue(), 1u);

    // A new handler hears of the next post even though a wake was pending for the old one.
    queue.async([] {});
    std::atomic<int> newWakes = 0;
    queue.setWakeHandler([&] { ++newWakes; });
    queue.async([] {});
    EXPECT_EQ(newWakes, 1);
    // The post before the handler was replaced gave the old handler its fourth wake. The one after
    // it went to the new handler alone.
    EXPECT_EQ(wakes, 4);
}

// A driver that sleeps until it is woken, as a host's event loop does: a lost wake leaves posted
// work unrun, and shows here as a sleep that times out.
TEST_F(MainQueueTest, ADriverThatOnlySleepsUntilWokenRunsEveryPostExactlyOnceInEachPostersOrder) {
    constexpr int posterCount = 4;
    constexpr int itemsEach = 20'000;
    std::mutex lock;
    std::condition_variable woken;
    bool wakePending = false;
    queue.setWakeHandler([&] {
        // The flag changes under the lock the driver checks it with, so a wake cannot slip in
        // between that check and the sleep.
        std::lock_guard guard(lock);
        wakePending = true;
        woken.notify_one();
    });
    std::vector<std::vector<int>> seen(posterCount);
    std::atomic<int> postersDone = 0;
    std::vector<std::thread> posters;
    for (int poster = 0; poster < posterCount; ++poster) {
        posters.emplace_back([&, poster] {
            for (int item = 0; item < itemsEach; ++item) {
                // The lists are written by the draining thread alone, so they need no lock.
                queue.async([&seen, poster, item] { seen[poster].push_back(item); });
                if (item % 1000 == 0) std::this_thread::yield();
            }
            // Posted last by each thread, and work due at the same time runs in posting order, so
            // once this has run, that poster's items have all run too.
            queue.async([&] { ++postersDone; });
        });
    }
    bool lostWake = false;
    for (;;) {
        queue.runDue();
        if (postersDone == posterCount) break;
        std::unique_lock guard(lock);
        if (!woken.wait_for(guard, 10s, [&] { return wakePending; })) {
            lostWake = true;
            break;
        }
        // Cleared before the next drain. Clearing it after a drain would wipe out a wake for work
        // posted while the drain ran, and the driver would sleep on it.
        wakePending = false;
    }
    // Joined before the assertion, which returns from the test when it fails: destroying a
    // std::thread that is still joinable ends the program.
    for (std::thread& poster : posters) {
        poster.join();
    }
    ASSERT_FALSE(lostWake) << "posted work was left without a wake";
    // The loop ended on the posters' final items, so nothing may be left over.
    EXPECT_EQ(queue.runDue(), 0u);
    std::vector<int> expected(itemsEach);
    std::iota(expected.begin(), expected.end(), 0);
    for (int poster = 0; poster < posterCount; ++poster) {
        EXPECT_EQ(seen[poster], expected) << "poster " << poster;
    }
}

TEST_F(MainQueueTest, ReplacingTheWakeHandlerWaitsForARunningOneSoItsOwnerMayGoAway) {
    std::mutex lock;
    std::condition_variable changed;
    bool handlerEntered = false, releaseHandler = false;
    std::atomic<bool> replaced = false;
    queue.setWakeHandler([&] {
        std::unique_lock guard(lock);
        handlerEntered = true;
        changed.notify_all();
        // The wait gives up the lock while the handler stays inside its call, so the test can
        // check and change the flags in the meantime.
        changed.wait(guard, [&] { return releaseHandler; });
    });
    // The post needs a thread of its own, as the handler runs inside async() and blocks it.
    std::thread poster([&] { queue.async([] {}); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return handlerEntered; }));
    }
    std::thread owner([&] {
        queue.setWakeHandler(nullptr);
        replaced = true;
    });
    // Gives the owner thread time to reach setWakeHandler(), which must not return while the
    // handler is still running.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(replaced) << "the handler was replaced while it still ran";
    {
        std::lock_guard guard(lock);
        releaseHandler = true;
    }
    changed.notify_all();
    owner.join();
    poster.join();
    EXPECT_TRUE(replaced);
    // The post whose wake was held up is still in the queue and runs once.
    EXPECT_EQ(queue.runDue(), 1u);
}

}  // namespace
