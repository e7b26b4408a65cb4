#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tovu::platform {

// The time source of the queues. Programs use the system's monotonic clock; tests use a
// ManualClock so that delayed and repeating work runs exactly when the test moves time.
class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // Whether time passes on this clock by itself, at the pace of the system's monotonic clock, so
    // that a deadline can be waited for in real time. A clock that does not (a test's manual clock)
    // moves only in jumps that it reports to its advance listeners.
    virtual bool passesByItself() const = 0;

    // Waits on `wake` (with `lock` held on entry and on return) until `deadline` has passed on this
    // clock or someone notifies `wake`. May return early; callers check again.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           TimePoint deadline) const = 0;

    // Calls `listener` after every jump of this clock, so that a thread waiting in waitUntil can
    // look again. The system clock never jumps. Returns an id for removeAdvanceListener.
    virtual std::uint64_t addAdvanceListener(std::function<void()> listener) = 0;
    // After this returns the listener is not running and is never called again.
    virtual void removeAdvanceListener(std::uint64_t id) = 0;

    // The process-wide monotonic clock.
    static std::shared_ptr<Clock> system();
};

// A clock that stands still until the test advances it.
class ManualClock final : public Clock {
public:
    TimePoint now() const override;
    bool passesByItself() const override { return false; }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimePoint deadline) const override;
    std::uint64_t addAdvanceListener(std::function<void()> listener) override;
    void removeAdvanceListener(std::uint64_t id) override;

    // Moves time forward (a negative amount is ignored) and tells every listener.
    void advance(Duration amount);

private:
    std::atomic<Duration::rep> elapsed_{0};
    // Held while listeners run, so that removal waits for a call in progress.
    std::mutex listenersMutex_;
    std::map<std::uint64_t, std::function<void()>> listeners_;
    std::uint64_t nextListenerId_ = 1;
};

}  // namespace tovu::platform
