#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovu::platform {

// Marks moments for the system's performance tools. Each event becomes one line in the kernel's
// trace buffer (the tracefs file "trace_marker"), where perf, trace-cmd and similar tools show it
// beside the rest of the system's activity. Where tracefs is not mounted or not writable the
// signposter is off and an event costs one check.
class Signposter {
public:
    static constexpr std::string_view defaultMarker = "/sys/kernel/tracing/trace_marker";

    // The marker file is opened once, here; `marker` is for tests.
    Signposter(std::string subsystem, std::string category,
               const std::filesystem::path& marker = std::filesystem::path(defaultMarker));
    ~Signposter();
    Signposter(const Signposter&) = delete;
    Signposter& operator=(const Signposter&) = delete;

    bool isEnabled() const { return marker_ >= 0; }

    // Writes "<subsystem> <category> <name>: <message>" as one event.
    void emitEvent(std::string_view name, std::string_view message) const;

    // Intervals: "<subsystem> <category> <name> begin <id>: <message>" and the same with "end";
    // a tool pairs them by name and id. Ids are unique within the process.
    static std::uint64_t makeSignpostID();
    void beginInterval(std::string_view name, std::uint64_t id, std::string_view message) const;
    void endInterval(std::string_view name, std::uint64_t id, std::string_view message) const;

private:
    void write(std::string line) const;
    std::string prefix_;
    int marker_ = -1;
};

}  // namespace tovu::platform
