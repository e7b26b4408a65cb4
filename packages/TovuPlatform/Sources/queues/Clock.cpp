#include "TovuPlatform/queues/Clock.h"

namespace tovu::platform {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool passesByItself() const override { return true; }

    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimePoint deadline) const override {
        wake.wait_until(lock, deadline);
    }

    std::uint64_t addAdvanceListener(std::function<void()>) override { return 0; }
    void removeAdvanceListener(std::uint64_t) override {}
};

}  // namespace

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock>& clock = *new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return clock;
}

Clock::TimePoint ManualClock::now() const { return TimePoint(Duration(elapsed_.load())); }

void ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            TimePoint deadline) const {
    // Time only moves in advance(), whose listeners notify `wake`; a deadline never passes by itself.
    if (now() < deadline) {
        wake.wait(lock);
    }
}

std::uint64_t ManualClock::addAdvanceListener(std::function<void()> listener) {
    std::lock_guard lock(listenersMutex_);
    const std::uint64_t id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void ManualClock::removeAdvanceListener(std::uint64_t id) {
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(id);
}

void ManualClock::advance(Duration amount) {
    if (amount > Duration::zero()) {
        elapsed_.fetch_add(amount.count());
    }
    std::lock_guard lock(listenersMutex_);
    for (const auto& [id, listener] : listeners_) {
        listener();
    }
}

}  // namespace tovu::platform
