#pragma once

#include "TovuCore/Diagnostics/DeveloperTelemetryRecords.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>

namespace tovu::platform {
class UserDefaults;
}

namespace tovu {

// The developer cockpit: an in-memory recorder of pipeline stages, short log lines, counters of
// note writes and outside changes, the last write's outcome and the unsaved-buffer gauge. It
// starts off; while off every recording call does nothing, so callers report unconditionally.
// Nothing is written anywhere or kept past the process. Any thread may call.
class DeveloperTelemetry {
public:
    static constexpr std::string_view enabledKey = "macDeveloperCockpit";
    static constexpr std::size_t maxEvents = 600;
    static constexpr std::size_t maxLogLines = 500;

    static DeveloperTelemetry& shared();

    DeveloperTelemetry() = default;
    DeveloperTelemetry(const DeveloperTelemetry&) = delete;
    DeveloperTelemetry& operator=(const DeveloperTelemetry&) = delete;

    bool isEnabled() const;
    // Switching off forgets the evidence as clear() does; setting the current value changes nothing.
    void setEnabled(bool enabled);
    // Applies the Boolean stored under enabledKey (absent reads as false).
    void adoptStoredSetting(const platform::UserDefaults& defaults);

    void begin(DeveloperPipelineStage stage, const platform::Uuid& run, std::optional<std::string> detail = {},
               Date at = Date::now());
    void end(DeveloperPipelineStage stage, const platform::Uuid& run, std::optional<std::string> detail = {},
             std::optional<std::string> failure = {}, Date at = Date::now());
    void note(std::string_view category, std::string_view message, Date at = Date::now());
    void count(DeveloperCounter counter, std::int64_t amount = 1);
    // A write with a failure text counts as failed; without one as done.
    void recordNoteWrite(std::optional<std::string> failure = {}, Date at = Date::now());
    void setDirtyBuffers(std::int64_t count);

    DeveloperTelemetrySnapshot snapshot() const;
    // Forgets events, log lines, counters, dropped events and the failure text; keeps the last
    // write's time, the gauge, the log line numbering and the switch.
    void clear();

private:
    void record(DeveloperStageEvent event);
    void clearLocked();

    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::deque<DeveloperStageEvent> events_;
    std::deque<DeveloperLogLine> log_;
    std::map<DeveloperCounter, std::int64_t> counters_;
    std::optional<Date> lastWriteAt_;
    std::optional<std::string> lastWriteFailure_;
    std::int64_t dirtyBuffers_ = 0;
    std::int64_t droppedEvents_ = 0;
    std::uint64_t nextLogID_ = 0;
};

}  // namespace tovu
