#include "TovuPlatform/queues/SerialQueue.h"

#include <gtest/gtest.h>

#include "TovuTestSupport/Slowdown.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tovu::platform::ManualClock;
using tovu::platform::SerialQueue;

namespace {

TEST(SerialQueueTest, RunsOneItemAtATimeInPostingOrderOffTheCallingThread) {
    SerialQueue queue("test.serial");
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    std::vector<int> order;
    for (int item = 0; item < 200; ++item) {
        queue.async([&, item] {
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            EXPECT_TRUE(queue.isCurrent());
            order.push_back(item);
            --running;
        });
    }
    queue.sync([] {});
    EXPECT_EQ(mostAtOnce, 1);
    ASSERT_EQ(order.size(), 200u);
    for (int item = 0; item < 200; ++item) {
        EXPECT_EQ(order[static_cast<std::size_t>(item)], item);
    }
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncReturnsTheResultOrRethrowsAndRunsInPlaceOnItsOwnThread) {
    SerialQueue queue("test.sync");
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }); }), 7);
}

TEST(SerialQueueTest, DelayedAndRepeatingWorkFollowTheManualClock) {
    auto clock = std::make_shared<ManualClock>();
    SerialQueue queue("test.timers", clock);
    std::vector<std::string> ran;  // touched on the queue only
    int ticks = 0;
    queue.asyncAfter(5s, [&] { ran.push_back("delayed"); });
    auto cancelled = queue.asyncAfter(5s, [&] { ran.push_back("cancelled"); });
    auto timer = queue.repeating(2s, [&] { ++ticks; });
    cancelled.cancel();

    clock->advance(2s);
    queue.sync([&] { EXPECT_EQ(ticks, 1); });
    clock->advance(2s);
    queue.sync([&] {
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(ticks, 2);
    });
    // Work posted after the clock passed a deadline runs after the work that was due.
    clock->advance(1s);
    queue.async([&] { ran.push_back("posted at 5s"); });
    queue.sync([&] {
        EXPECT_EQ(ran, (std::vector<std::string>{"delayed", "posted at 5s"}));
        EXPECT_EQ(ticks, 2);
    });

    timer.cancel();
    clock->advance(10s);
    queue.sync([&] { EXPECT_EQ(ticks, 2); });
}

TEST(SerialQueueTest, ATickThatPassesWhileTheTimerRunsIsNotSkipped) {
    auto clock = std::make_shared<ManualClock>();
    SerialQueue queue("test.late-tick", clock);
    std::promise<void> firstTickRunning;
    std::promise<void> clockMoved;
    std::promise<void> secondTick;
    int ticks = 0;  // touched on the queue only
    auto timer = queue.repeating(1s, [&] {
        if (++ticks == 1) {
            firstTickRunning.set_value();
            clockMoved.get_future().wait();
        } else if (ticks == 2) {
            secondTick.set_value();
        }
    });

    clock->advance(1s);
    firstTickRunning.get_future().wait();
    clock->advance(1s);  // the tick at 2 s falls due while the first one still runs
    clockMoved.set_value();
    EXPECT_EQ(secondTick.get_future().wait_for(tovu::testing::scaled(5s)), std::future_status::ready);

    // Afterwards the timer keeps its beat: nothing more until 3 s.
    queue.sync([&] { EXPECT_EQ(ticks, 2); });
    clock->advance(1s);
    queue.sync([&] { EXPECT_EQ(ticks, 3); });
    timer.cancel();
}

TEST(SerialQueueTest, DelayedWorkRunsOnTheSystemClock) {
    SerialQueue queue("test.realtime");
    std::promise<std::chrono::steady_clock::time_point> ran;
    const auto start = std::chrono::steady_clock::now();
    queue.asyncAfter(30ms, [&] { ran.set_value(std::chrono::steady_clock::now()); });
    EXPECT_GE(ran.get_future().get() - start, 30ms);
}

TEST(SerialQueueTest, DestructionRunsDueWorkAndDropsFutureWork) {
    auto clock = std::make_shared<ManualClock>();
    std::atomic<int> due = 0;
    std::atomic<int> future = 0;
    {
        SerialQueue queue("test.stop", clock);
        queue.asyncAfter(1h, [&] { ++future; });
        queue.repeating(1h, [&] { ++future; });
        for (int item = 0; item < 50; ++item) {
            queue.async([&] { ++due; });
        }
    }
    EXPECT_EQ(due, 50);
    EXPECT_EQ(future, 0);
}

// The last owner of a queue goes inside the queue's own work: in the work, with the work's
// captures, or in repeating work. Destruction cannot wait for the item it runs in; it returns, the
// due work posted after that item still runs, in order, and work not yet due is dropped.
TEST(SerialQueueTest, AQueueDestroyedByItsOwnWorkStillRunsItsDueWork) {
    enum class Where { inTheWork, withTheCaptures, inRepeatingWork };
    for (const Where where : {Where::inTheWork, Where::withTheCaptures, Where::inRepeatingWork}) {
        SCOPED_TRACE(static_cast<int>(where));
        auto clock = std::make_shared<ManualClock>();
        auto queue = std::make_shared<SerialQueue>("test.self", clock);
        SerialQueue* const raw = queue.get();
        // Shared with the work, which may outlive this scope by the moment it lets go of them.
        auto steps = std::make_shared<std::vector<std::string>>();
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();

        // Everything falls due at the same tick, in this order.
        // The queue's one owner, handed to its work.
        auto owner = std::make_shared<std::shared_ptr<SerialQueue>>(std::move(queue));
        const auto destroying = [owner, steps] {
            owner->reset();
            steps->push_back("destroyed");
        };
        switch (where) {
            case Where::inTheWork:
                raw->asyncAfter(1s, destroying);
                break;
            case Where::inRepeatingWork:
                raw->repeating(1s, destroying);
                break;
            // The queue goes when this item's captures do, once it ran.
            case Where::withTheCaptures:
                raw->asyncAfter(1s, [kept = std::move(*owner)] {});
                break;
        }
        raw->asyncAfter(1s, [steps] { steps->push_back("due 1"); });
        raw->asyncAfter(1s, [steps] { steps->push_back("due 2"); });
        raw->asyncAfter(1h, [steps] { steps->push_back("not yet due"); });
        raw->asyncAfter(1s, [steps, done] { done->set_value(); });
        clock->advance(1s);

        // Generous: without the hand-over the drain waits for itself forever.
        ASSERT_EQ(finished.wait_for(60s), std::future_status::ready);
        const std::vector<std::string> expected = where == Where::withTheCaptures
                                                      ? std::vector<std::string>{"due 1", "due 2"}
                                                      : std::vector<std::string>{"destroyed", "due 1", "due 2"};
        EXPECT_EQ(*steps, expected);
    }
}

}  // namespace
