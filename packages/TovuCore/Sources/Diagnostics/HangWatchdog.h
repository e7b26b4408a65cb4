#pragma once

#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/SerialQueue.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tovu {

// Watches the main queue from a queue of its own: it keeps one heartbeat posted to the main
// queue, and when a heartbeat waits `threshold` or longer it writes a hang payload into the
// pending folder. The payload is written as soon as the stall passes the threshold, so that it
// survives a process that never recovers, and rewritten with the whole duration once the main
// queue runs again.
class HangWatchdog {
public:
    struct Configuration {
        std::filesystem::path pendingDirectory;
        std::string appVersion;
        platform::Clock::Duration threshold = std::chrono::seconds(2);
        platform::Clock::Duration checkInterval = std::chrono::milliseconds(250);
        // The clock of the main queue that is watched.
        std::shared_ptr<platform::Clock> clock = platform::Clock::system();
    };

    HangWatchdog(platform::MainQueue& mainQueue, Configuration configuration);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    // Returns once every check due by the clock's present time has run, so that a test on a
    // manual clock knows what the watchdog made of a step of time without waiting for it.
    void waitForChecks() {
        queue_.sync([] {});
    }

private:
    struct State;
    void check();

    platform::MainQueue& mainQueue_;
    Configuration configuration_;
    std::shared_ptr<State> state_;
    platform::SerialQueue queue_;
    platform::CancellationToken timer_;
};

}  // namespace tovu
