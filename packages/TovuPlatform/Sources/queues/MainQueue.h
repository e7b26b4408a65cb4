#pragma once

#include "TovuPlatform/queues/WorkQueue.h"

#include <cstddef>
#include <functional>
#include <memory>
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
    std::size_t runDue();

    // When the earliest pending item falls due, for a driver that arms a timer.
    std::optional<Clock::TimePoint> nextDue() const;

    // Called on the posting thread after every post, so that a driver can wake the main thread and
    // call runDue there. The handler must not post to this queue.
    void setWakeHandler(std::function<void()> handler);

private:
    void didPost() override;

    std::function<void()> wakeHandler_;  // guarded by mutex_
};

}  // namespace tovu::platform
