#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovu::testing {

// A meeting point for server handlers, to show that requests are in flight at the same time:
// each arriving handler waits until `expected` handlers have arrived, or until `limit` has passed.
// Requests that a client makes one after another never meet, whatever the machine's speed, so a
// test needs no timing of its own. Any thread.
class Rendezvous {
public:
    explicit Rendezvous(int expected, std::chrono::milliseconds limit = std::chrono::seconds(5))
        : expected_(expected), limit_(limit) {}

    // True when all the expected handlers arrived within the limit.
    bool arriveAndWait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        met_.notify_all();
        return met_.wait_for(lock, limit_, [this] { return arrived_ >= expected_; });
    }

private:
    const int expected_;
    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable met_;
    int arrived_ = 0;
};

}  // namespace tovu::testing
