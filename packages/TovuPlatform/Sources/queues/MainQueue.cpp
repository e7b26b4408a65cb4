#include "TovuPlatform/queues/MainQueue.h"

#include <unistd.h>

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
    std::lock_guard lock(mutex_);
    wakeHandler_ = std::move(handler);
}

void MainQueue::didPost() {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wakeHandler_;
    }
    if (wake) {
        wake();
    }
}

}  // namespace tovu::platform
