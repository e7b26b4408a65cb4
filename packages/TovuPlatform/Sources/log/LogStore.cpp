/*
 * Keeps recent log entries in a bounded ring and echoes serious ones to standard error. Each sink
 * has its own threshold, and the lower of the two is cached for the loggers' quick check, so it
 * must be recomputed whenever either changes. The thresholds are atomics read without the lock;
 * the mutex guards the ring and its write position.
 */
#include "TovuPlatform/log/LogStore.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tovu::platform {

namespace {

// A rank above every level: the sink takes nothing.
constexpr int off = static_cast<int>(LogLevel::fault) + 1;

// None means the variable is unset or holds an unknown word, and the constructor then keeps its
// default threshold.
std::optional<int> stderrLevelFromEnvironment() {
    const char* asked = std::getenv("TOVU_LOG_STDERR");
    if (asked == nullptr) {
        return std::nullopt;
    }
    if (auto level = levelNamed(asked)) {
        return static_cast<int>(*level);
    }
    return std::string_view(asked) == "off" ? std::optional<int>(off) : std::nullopt;
}

}  // namespace

LogStore& LogStore::shared() {
    // Never destroyed: threads may still log while static objects go away at exit.
    static LogStore* const store = new LogStore();
    return *store;
}

LogStore::LogStore(std::size_t capacity)
    : ringFrom_(static_cast<int>(LogLevel::info)),
      stderrFrom_(static_cast<int>(LogLevel::notice)),
      stderrAsked_(stderrLevelFromEnvironment()),
      capacity_(std::max<std::size_t>(capacity, 1)) {
    if (stderrAsked_) {
        stderrFrom_ = *stderrAsked_;
    }
    // Gives enabledFrom_ its first value: with the defaults, min(info 1, notice 2) is 1, so debug
    // messages are dropped early.
    updateEnabled();
    ring_.reserve(std::min(capacity_, std::size_t{1024}));
}

void LogStore::record(LogLevel level, std::string_view subsystem, std::string_view category, std::string message) {
    const int rank = static_cast<int>(level);
    LogEntry entry{Date::now(), level, std::string(subsystem), std::string(category), std::move(message)};
    // The echo comes before the ring check and outside the lock, since the entry is moved into the
    // ring later and a slow write should not hold up other threads.
    if (rank >= stderrFrom_.load(std::memory_order_relaxed)) {
        echoToStderr(entry);
    }
    if (rank < ringFrom_.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (ring_.size() < capacity_) {
        ring_.push_back(std::move(entry));
    } else {
        // Once full, the slot at next_ holds the oldest entry; overwriting it makes the following
        // slot the oldest.
        ring_[next_] = std::move(entry);
        next_ = (next_ + 1) % capacity_;
    }
}

std::vector<LogEntry> LogStore::entries(std::string_view subsystem, Date since) const {
    std::vector<LogEntry> result;
    std::lock_guard lock(mutex_);
    for (std::size_t offset = 0; offset < ring_.size(); ++offset) {
        // Until the ring is full next_ is 0, so this reads from the front. Full with 3 entries and
        // next_ at 1, it visits slots 1, 2, 0.
        const LogEntry& entry = ring_[(next_ + offset) % ring_.size()];
        if (entry.subsystem == subsystem && entry.date >= since) {
            result.push_back(entry);
        }
    }
    return result;
}

void LogStore::setRingLevel(LogLevel level) {
    ringFrom_ = static_cast<int>(level);
    updateEnabled();
}

void LogStore::setStderrLevel(std::optional<LogLevel> level) {
    stderrFrom_ = level ? static_cast<int>(*level) : off;
    updateEnabled();
}

void LogStore::quietStderrUnlessAsked() {
    if (!stderrAsked_) {
        setStderrLevel(std::nullopt);
    }
}

void LogStore::updateEnabled() { enabledFrom_ = std::min(ringFrom_.load(), stderrFrom_.load()); }

void LogStore::echoToStderr(const LogEntry& entry) const {
    const std::string line =
        fmt::format("{}[{}] {}: {}\n", entry.subsystem, entry.category, levelName(entry.level), entry.message);
    // One write per line, so that lines of different threads do not interleave.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace tovu::platform
