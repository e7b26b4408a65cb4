#pragma once

#include "TovuPlatform/queues/WorkQueue.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tovu::platform {

// True on the process's main thread (the one that entered main()).
bool isMainThread();

// The queue of the main thread. Any thread may post to it; only the main thread runs it. Nothing
// here owns a loop: in programs the Qt event loop drives it through the wake handler, in tests the
// test calls runDue() by hand, usually on a ManualClock.
class MainQueue final : public WorkQueue {
public:
    // The process's main queue, on the system clock.
    static MainQueue& shared();

    explicit MainQueue(std::shared_ptr<Clock> clock = Clock::system()) : WorkQueue(std::move(clock)) {}

    // Whether the caller is on the thread that runs this queue.
    bool isCurrent() const { return isMainThread(); }

    // Runs, in order, every item that is due now and was posted before this call; work those items
    // post waits for the next call, so a driver always gets control back. Returns how many ran.
    // A post made after this call began wakes the driver again (see setWakeHandler).
    std::size_t runDue();

    // When the earliest pending item falls due, for a driver that arms a timer.
    std::optional<Clock::TimePoint> nextDue() const;

    // Called on the posting thread after a post, so that a driver can wake the main thread and call
    // runDue there. Posts between two drains need one wake: the handler is called by the first post
    // after runDue began (or after the handler was set), and not again until the next runDue begins,
    // so a driver must call runDue after each wake or it hears of no further posts. Calls never
    // overlap, and once setWakeHandler returns the old handler is not running and is never called
    // again, so a driver may go away right after replacing it. The handler must not post to this
    // queue nor set the handler.
    void setWakeHandler(std::function<void()> handler);

private:
    void didPost() override;

    // Set by the post that calls the handler, cleared when a drain begins (under mutex_, before the
    // drain decides which posts it runs), so no post is left without a wake or a drain to run it.
    std::atomic<bool> wakePending_{false};
    // Held while the handler runs, apart from mutex_ so that a post never waits for a drain.
    std::mutex wakeMutex_;
    std::function<void()> wakeHandler_;  // guarded by wakeMutex_
};

}  // namespace tovu::platform
