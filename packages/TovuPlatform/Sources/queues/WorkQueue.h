#pragma once

#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/WorkSchedule.h"

#include <memory>
#include <mutex>

namespace tovu::platform {

// What the main queue and serial queues share: work posted now, after a delay, or on a repeating
// timer, kept in one schedule on one clock. Subclasses decide who runs it.
class WorkQueue {
public:
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void async(Work work);
    CancellationToken asyncAfter(Clock::Duration delay, Work work);
    // Runs `work` every `interval`, the first time one interval from now. The interval must be positive.
    CancellationToken repeating(Clock::Duration interval, Work work);

    Clock& clock() const { return *clock_; }

protected:
    explicit WorkQueue(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    ~WorkQueue() = default;

    // Called after every post, with mutex_ released.
    virtual void didPost() = 0;

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    WorkSchedule schedule_;

private:
    void schedule(Clock::Duration delay, Clock::Duration interval, CancellationToken token, Work work);
};

}  // namespace tovu::platform
