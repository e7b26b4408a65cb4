#pragma once

#include "TovuPlatform/queues/MainQueue.h"

#include <chrono>
#include <thread>

// Driving a main queue by hand in tests whose work runs in the background and delivers on it.
namespace tovu::testing {

// Runs the queue's due work until `done` holds or `limit` has passed; whether it held. The limit
// only tells a slow machine from work that never delivers: a decode or a loopback fetch on the
// shared pool took more than three seconds while thirty test processes ran beside it.
template <typename Condition>
bool runMainQueueUntil(platform::MainQueue& queue, Condition done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        queue.runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Runs the queue's due work for about 100 ms, so that work already under way elsewhere can
// finish and deliver (or show that it delivers nothing).
inline void settleMainQueue(platform::MainQueue& queue) {
    for (int round = 0; round < 20; ++round) {
        queue.runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace tovu::testing
