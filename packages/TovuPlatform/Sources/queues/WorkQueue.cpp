/*
 * Reduces each kind of post to one schedule entry, added under the mutex, then lets the subclass
 * react through didPost.
 */
#include "TovuPlatform/queues/WorkQueue.h"

#include <algorithm>
#include <stdexcept>

namespace tovu::platform {

void WorkQueue::async(Work work) { schedule(Clock::Duration::zero(), Clock::Duration::zero(), {}, std::move(work)); }

CancellationToken WorkQueue::asyncAfter(Clock::Duration delay, Work work) {
    CancellationToken token;
    schedule(delay, Clock::Duration::zero(), token, std::move(work));
    return token;
}

CancellationToken WorkQueue::repeating(Clock::Duration interval, Work work) {
    // The schedule treats a zero or negative interval as work that runs once.
    if (interval <= Clock::Duration::zero()) {
        throw std::invalid_argument("A repeating interval must be positive");
    }
    CancellationToken token;
    schedule(interval, interval, token, std::move(work));
    return token;
}

void WorkQueue::schedule(Clock::Duration delay, Clock::Duration interval, CancellationToken token, Work work) {
    {
        std::lock_guard lock(mutex_);
        // A negative delay counts as zero: -5 s is due now, not ahead of work that fell due 3 s
        // ago.
        schedule_.add(clock_->now() + std::max(delay, Clock::Duration::zero()), interval, std::move(token),
                      std::move(work));
    }
    // Called outside the lock, since an override that takes the non-recursive mutex_ would
    // deadlock.
    didPost();
}

}  // namespace tovu::platform
