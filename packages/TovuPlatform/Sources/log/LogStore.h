#pragma once

#include "TovuPlatform/log/LogEntry.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// The process's own log: a ring of the most recent entries that the process can read back, and an
// echo of the more serious ones to standard error. Any thread may log and read.
//
// The ring keeps entries from `info` up by default; standard error gets them from `notice` up. The
// environment variable TOVU_LOG_STDERR ("off" or a level name) overrides the latter, also in tests.
class LogStore {
public:
    static constexpr std::size_t defaultCapacity = 10'000;

    // The process's log, which loggers write to unless given another.
    static LogStore& shared();

    explicit LogStore(std::size_t capacity = defaultCapacity);
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // Whether a message of this level would reach any sink; a logger checks this before it
    // composes the message, so disabled levels cost one atomic load.
    bool isEnabled(LogLevel level) const {
        return static_cast<int>(level) >= enabledFrom_.load(std::memory_order_relaxed);
    }

    void record(LogLevel level, std::string_view subsystem, std::string_view category, std::string message);

    // The entries of `subsystem` logged at or after `since` that the ring still holds, oldest first.
    std::vector<LogEntry> entries(std::string_view subsystem, Date since) const;

    void setRingLevel(LogLevel level);
    // Absent turns the standard error echo off.
    void setStderrLevel(std::optional<LogLevel> level);
    // Test programs call this at start: nothing reaches standard error unless TOVU_LOG_STDERR asks.
    void quietStderrUnlessAsked();

private:
    void updateEnabled();
    void echoToStderr(const LogEntry& entry) const;

    std::atomic<int> ringFrom_;
    std::atomic<int> stderrFrom_;
    std::atomic<int> enabledFrom_;
    std::optional<int> stderrAsked_;  // from the environment, set once at construction

    mutable std::mutex mutex_;
    std::vector<LogEntry> ring_;  // oldest at next_ once full
    std::size_t capacity_;
    std::size_t next_ = 0;
};

}  // namespace tovu::platform
