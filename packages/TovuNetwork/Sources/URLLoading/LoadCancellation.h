#pragma once

#include <functional>
#include <mutex>

namespace tovu::platform {

// Cancellation of one load, asked from any thread. The load registers how to wake itself while it
// waits (a poll, a condition), so that a cancel takes effect at once rather than at its next check.
class LoadCancellation {
public:
    void cancel();
    bool isCancelled() const;

    // Calls wake on cancel for as long as it lives; wakes at once when already cancelled.
    class Waker {
    public:
        Waker(LoadCancellation& cancellation, std::function<void()> wake);
        ~Waker();
        Waker(const Waker&) = delete;
        Waker& operator=(const Waker&) = delete;

    private:
        LoadCancellation& cancellation_;
    };

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> wake_;
};

}  // namespace tovu::platform
