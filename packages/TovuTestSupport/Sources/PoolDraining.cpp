/*
 * Blocks the caller until one item per pool thread is running at the same moment, and reports
 * whether that happened before the deadline.
 */
#include "TovuTestSupport/PoolDraining.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace tovu::testing {

bool drainThreadPool(std::chrono::milliseconds limit, platform::ThreadPool& pool) {
    // Shared with the items, which may still be queued when a drain that gave up returns.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t arrived = 0;
        bool givenUp = false;
    };
    const auto meeting = std::make_shared<Meeting>();
    const std::size_t threads = pool.threadCount();
    // One absolute deadline serves the caller and the items, so an item that starts late does not
    // wait a full limit of its own.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (std::size_t i = 0; i < threads; ++i) {
        pool.async([meeting, threads, deadline] {
            std::unique_lock lock(meeting->mutex);
            ++meeting->arrived;
            meeting->changed.notify_all();
            // Waiting here keeps the thread occupied; otherwise one thread could run several items
            // and the count would prove nothing.
            meeting->changed.wait_until(lock, deadline,
                                        [&] { return meeting->givenUp || meeting->arrived >= threads; });
        });
    }
    std::unique_lock lock(meeting->mutex);
    const bool met = meeting->changed.wait_until(lock, deadline, [&] { return meeting->arrived >= threads; });
    meeting->givenUp = true;
    meeting->changed.notify_all();
    return met;
}

}  // namespace tovu::testing
