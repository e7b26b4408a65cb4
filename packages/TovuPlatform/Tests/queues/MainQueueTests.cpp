#include "TovuPlatform/queues/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tovu::platform::MainQueue;
using tovu::platform::ManualClock;

namespace {

class MainQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MainQueue queue{clock};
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
    EXPECT_EQ(queue.runDue(), 1u);
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

TEST_F(MainQueueTest, RepeatingWorkTicksEveryIntervalMergesMissedTicksAndStopsWhenCancelled) {
    int ticks = 0;
    auto token = queue.repeating(10s, [&] { ++ticks; });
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
    EXPECT_EQ(queue.nextDue(), ManualClock::TimePoint(50s));

    token.cancel();
    clock->advance(100s);
    queue.runDue();
    EXPECT_EQ(ticks, 2);
}

TEST_F(MainQueueTest, RepeatingNeedsAPositiveInterval) {
    EXPECT_THROW(queue.repeating(0s, [] {}), std::invalid_argument);
}

TEST_F(MainQueueTest, PostsFromOtherThreadsWakeTheDriverAndRunOnTheMainThread) {
    std::atomic<int> wakes = 0;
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
    EXPECT_EQ(wakes, 800);
    EXPECT_EQ(queue.runDue(), 800u);
    EXPECT_EQ(onMain, 800);
}

}  // namespace
