#include "TovuPlatform/queues/MainQueue.h"

#include <unistd.h>

#include <utility>

namespace tovu::platform {

bool isMainThread() {
    // On Linux the main thread's id is the process id.
    return ::gettid() == ::getpid();
}

MainQueue& MainQueue::shared() {
    // Never destroyed: work may still be posted while static objects go away at exit.
    static MainQueue* const queue = new MainQueue();
    return *queue;
}

std::size_t MainQueue::runDue() {
    std::unique_lock lock(mutex_);
    // Every post from here on lands after postedBefore, so it has to wake the driver again.
    wakePending_.store(false, std::memory_order_release);
    const std::uint64_t postedBefore = schedule_.nextSequence();
    std::size_t count = 0;
    while (auto item = schedule_.takeDue(clock_->now(), postedBefore)) {
        count += schedule_.runItem(std::move(*item), lock, *clock_, "the main queue") ? 1 : 0;
    }
    return count;
}

std::optional<Clock::TimePoint> MainQueue::nextDue() const {
    std::lock_guard lock(mutex_);
    return schedule_.nextDue();
}

void MainQueue::setWakeHandler(std::function<void()> handler) {
    std::function<void()> old;
    {
        std::lock_guard lock(wakeMutex_);
        old = std::exchange(wakeHandler_, std::move(handler));
        // Posts made before the new handler was there woke nobody; the next one wakes it.
        wakePending_.store(false, std::memory_order_release);
    }
    // Whatever the old handler holds goes away outside the lock.
}

void MainQueue::didPost() {
    // Most posts find a wake already pending and cost one atomic load.
    if (wakePending_.load(std::memory_order_acquire) || wakePending_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    std::lock_guard lock(wakeMutex_);
    if (wakeHandler_) {
        wakeHandler_();
    }
}

}  // namespace tovu::platform
