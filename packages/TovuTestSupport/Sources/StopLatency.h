#pragma once

#include "TovuPlatform/queues/CancellationToken.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace tovu::testing {

// How long work takes to give up once its token is cancelled: `work(token)` runs on the calling
// thread while another thread cancels the token `after` it started. The time from the cancel to
// the work's platform::CancellationError; none when the work ended before the stop came, which
// proves nothing either way. Other exceptions pass through, once the other thread has ended.
template <typename Work>
std::optional<std::chrono::steady_clock::duration> stopLatency(Work&& work, std::chrono::steady_clock::duration after) {
    using Clock = std::chrono::steady_clock;
    platform::CancellationToken token;
    std::atomic<Clock::time_point> cancelledAt{};
    std::thread stopper([&] {
        std::this_thread::sleep_for(after);
        cancelledAt = Clock::now();
        token.cancel();
    });
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{stopper};
    try {
        work(token);
    } catch (const platform::CancellationError&) {
        const auto ended = Clock::now();
        stopper.join();
        return ended - cancelledAt.load();
    }
    return std::nullopt;
}

}  // namespace tovu::testing
