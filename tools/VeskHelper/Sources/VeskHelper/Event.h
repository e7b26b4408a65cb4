#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovu::vesk {

// One event line for the host. Each event sets exactly one group of keys; unset keys are left out.
struct Event {
    std::optional<std::string> delta;
    std::optional<std::string> text;
    std::optional<std::string> error;
    std::optional<bool> loaded;
    std::optional<bool> stats;
    std::optional<std::int64_t> activeMemory;
    std::optional<std::int64_t> cacheMemory;
    std::optional<std::int64_t> peakMemory;

    static Event makeDelta(std::string piece);
    static Event makeText(std::string whole);
    static Event makeError(std::string sentence);
    static Event makeLoaded();
    static Event makeStats(std::int64_t active, std::int64_t cache, std::int64_t peak);

    // The compact JSON object, keys in declaration order, without a line feed.
    std::string encode() const;
};

}  // namespace tovu::vesk
