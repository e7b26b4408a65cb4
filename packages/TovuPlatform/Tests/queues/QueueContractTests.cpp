#include "TovuPlatform/log/LogStore.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/SerialQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tovu::Date;
using tovu::platform::LogEntry;
using tovu::platform::LogLevel;
using tovu::platform::LogStore;
using tovu::platform::MainQueue;
using tovu::platform::ManualClock;
using tovu::platform::QueueMisuseError;
using tovu::platform::SerialQueue;
using tovu::platform::ThreadPool;

namespace {

// The queue faults logged since `since`.
std::vector<std::string> faultsSince(Date since) {
    std::vector<std::string> messages;
    for (const LogEntry& entry : LogStore::shared().entries("app.tovu.mac", since)) {
        if (entry.category == "queues" && entry.level == LogLevel::fault) {
            messages.push_back(entry.message);
        }
    }
    return messages;
}

std::size_t threadsOfThisProcess() {
    std::size_t count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    while (const dirent* entry = ::readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(tasks);
    return count;
}

TEST(QueueContractTest, WorkThatThrowsIsLoggedAsAFaultAndTheNextItemRuns) {
    // From now exactly: the faults of an earlier run of this test in the same process (a repeat)
    // are not this run's.
    const Date since = Date::now();
    auto clock = std::make_shared<ManualClock>();

    SerialQueue serial("test.throwing", clock);
    std::vector<std::string> ran;  // touched on the queue only
    serial.async([] { throw std::runtime_error("private detail"); });
    serial.async([&] { ran.push_back("after a throw"); });
    serial.asyncAfter(1s, [] { throw 42; });
    serial.asyncAfter(1s, [&] { ran.push_back("after a delayed throw"); });
    auto timer = serial.repeating(1s, [] { throw std::logic_error("tick"); });
    clock->advance(1s);
    serial.sync([] {});
    clock->advance(1s);
    serial.sync([&] { EXPECT_EQ(ran, (std::vector<std::string>{"after a throw", "after a delayed throw"})); });
    timer.cancel();

    MainQueue main(clock);
    main.async([] { throw std::runtime_error("main"); });
    main.async([&] { ran.push_back("main after a throw"); });
    EXPECT_EQ(main.runDue(), 2u);
    EXPECT_EQ(ran.back(), "main after a throw");

    ThreadPool pool(1);
    std::promise<void> poolGoesOn;
    pool.async([] { throw std::runtime_error("pool"); });
    pool.async([&] { poolGoesOn.set_value(); });
    EXPECT_EQ(poolGoesOn.get_future().wait_for(10s), std::future_status::ready);

    const std::vector<std::string> faults = faultsSince(since);
    const auto count = [&](const std::string& message) { return std::count(faults.begin(), faults.end(), message); };
    // The thrown message may name a note, so the log keeps it private.
    EXPECT_EQ(count("Work on test.throwing threw and was dropped: <private>"), 3);  // two throws, one tick
    EXPECT_EQ(count("Work on test.throwing threw something that is not an exception and was dropped"), 1);
    EXPECT_EQ(count("Work on the main queue threw and was dropped: <private>"), 1);
    EXPECT_EQ(count("Work on the thread pool threw and was dropped: <private>"), 1);
}

TEST(QueueContractTest, SyncIsRefusedWherePooledWorkWouldWaitForQueuedWork) {
    SerialQueue queue("test.target");
    SerialQueue other("test.other");

    // From a pool thread: refused, and nothing of the body runs.
    std::atomic<bool> bodyRan = false;
    std::promise<std::string> fromPool;
    ThreadPool::shared().async([&] {
        try {
            queue.sync([&] { bodyRan = true; });
            fromPool.set_value("waited");
        } catch (const QueueMisuseError& error) {
            fromPool.set_value(error.what());
        }
    });
    const std::string poolAnswer = fromPool.get_future().get();
    EXPECT_NE(poolAnswer.find("from a thread pool worker"), std::string::npos) << poolAnswer;
    EXPECT_FALSE(bodyRan);

    // From another serial queue's work: refused and named.
    const std::string queueAnswer = other.sync([&] {
        try {
            queue.sync([] {});
            return std::string("waited");
        } catch (const QueueMisuseError& error) {
            return std::string(error.what());
        }
    });
    EXPECT_NE(queueAnswer.find("from work of \"test.other\""), std::string::npos) << queueAnswer;

    // From its own work it runs in place; from the test's main thread and from a thread of the
    // test's own it waits as before.
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 1; }); }), 1);
    EXPECT_EQ(queue.sync([] { return 2; }), 2);
    EXPECT_EQ(std::async(std::launch::async, [&] { return queue.sync([] { return 3; }); }).get(), 3);
    EXPECT_FALSE(bodyRan);
}

TEST(QueueContractTest, SerialQueuesShareThePoolInsteadOfAThreadEach) {
    ThreadPool::shared();  // its threads exist before counting
    const std::size_t before = threadsOfThisProcess();
    std::vector<std::unique_ptr<SerialQueue>> queues;
    std::atomic<int> ran = 0;
    for (int index = 0; index < 200; ++index) {
        queues.push_back(std::make_unique<SerialQueue>("test.many"));
        queues.back()->async([&] { ++ran; });
        queues.back()->asyncAfter(1ms, [&] { ++ran; });
    }
    for (const auto& queue : queues) {
        queue->sync([] {});
    }
    // At most the one alarm thread of every delayed item in the process joins the pool.
    EXPECT_LE(threadsOfThisProcess(), before + 1);
    queues.clear();
    EXPECT_GE(ran, 200);
}

TEST(QueueContractTest, OneQueueAtATimeOnASingleThreadAndDestructionNeedsNoFreeThread) {
    ThreadPool pool(1);
    SerialQueue first("test.first", tovu::platform::Clock::system(), &pool);
    auto second = std::make_unique<SerialQueue>("test.second", tovu::platform::Clock::system(), &pool);
    std::vector<std::string> order;  // both queues run on the pool's one thread, never at once
    for (int item = 0; item < 100; ++item) {
        first.async([&] { order.push_back("first"); });
        second->async([&] { order.push_back("second"); });
    }
    first.sync([] {});
    second->sync([] {});
    EXPECT_EQ(std::count(order.begin(), order.end(), "first"), 100);
    EXPECT_EQ(std::count(order.begin(), order.end(), "second"), 100);
    // A queue flooded with work lets the other one in before it is done. The pool's thread is held
    // while both post, so that all of it waits when the queues' turns begin.
    order.clear();
    std::promise<void> posted;
    pool.async([allPosted = posted.get_future().share()] { allPosted.wait(); });
    for (int item = 0; item < 300; ++item) {
        first.async([&] { order.push_back("first"); });
    }
    second->async([&] { order.push_back("second"); });
    posted.set_value();
    first.sync([] {});
    second->sync([] {});
    EXPECT_LT(std::find(order.begin(), order.end(), "second") - order.begin(), 300);

    // With the pool's only thread held, destroying a queue still runs its due work, in place.
    // The block shares its promise and future: the test may end before the block has left them.
    std::promise<void> release;
    auto held = std::make_shared<std::promise<void>>();
    std::future<void> holding = held->get_future();
    pool.async([held, released = release.get_future().share()] {
        held->set_value();
        released.wait();
    });
    holding.wait();
    int due = 0;
    second->async([&] { ++due; });
    second->async([&] { ++due; });
    second.reset();
    EXPECT_EQ(due, 2);
    release.set_value();
}

}  // namespace
