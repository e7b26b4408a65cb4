/*
 * Records developer diagnostics in memory under one mutex and hands them out as a copied snapshot.
 * begin() and end() each build a stage event and pass it to record(), which, like the other
 * recording calls, takes the lock and does nothing while the switch is off. The event and log
 * queues are bounded and lose their oldest entry first. Switching off and clear() share
 * clearLocked(), which relies on its caller holding the mutex.
 */
#include "TovuCore/Diagnostics/DeveloperTelemetry.h"

#include "TovuPlatform/defaults/UserDefaults.h"

namespace tovu {

DeveloperTelemetry& DeveloperTelemetry::shared() {
    // Never destroyed: threads may still report while static objects go away at exit.
    static DeveloperTelemetry* const cockpit = new DeveloperTelemetry();
    return *cockpit;
}

bool DeveloperTelemetry::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void DeveloperTelemetry::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    if (!enabled) {
        // Calling clear() here would lock the same non-recursive mutex a second time.
        clearLocked();
    }
}

void DeveloperTelemetry::adoptStoredSetting(const platform::UserDefaults& defaults) {
    setEnabled(defaults.boolValue(enabledKey));
}

void DeveloperTelemetry::begin(DeveloperPipelineStage stage, const platform::Uuid& run,
                               std::optional<std::string> detail, Date at) {
    record({run, stage, DeveloperStageEvent::Mark::begin, at, std::move(detail), std::nullopt});
}

void DeveloperTelemetry::end(DeveloperPipelineStage stage, const platform::Uuid& run, std::optional<std::string> detail,
                             std::optional<std::string> failure, Date at) {
    record({run, stage, DeveloperStageEvent::Mark::end, at, std::move(detail), std::move(failure)});
}

void DeveloperTelemetry::record(DeveloperStageEvent event) {
    std::lock_guard lock(mutex_);
    if (!enabled_) {
        return;
    }
    // The 601st event pushes out the first: 600 stay and droppedEvents_ becomes 1.
    if (events_.size() >= maxEvents) {
        events_.pop_front();
        ++droppedEvents_;
    }
    events_.push_back(std::move(event));
}

void DeveloperTelemetry::note(std::string_view category, std::string_view message, Date at) {
    std::lock_guard lock(mutex_);
    if (!enabled_) {
        return;
    }
    // Lost lines are not counted, but the ids show them: after 501 lines the oldest one kept has
    // id 1.
    if (log_.size() >= maxLogLines) {
        log_.pop_front();
    }
    log_.push_back({nextLogID_++, at, std::string(category), std::string(message)});
}

void DeveloperTelemetry::count(DeveloperCounter counter, std::int64_t amount) {
    std::lock_guard lock(mutex_);
    if (enabled_) {
        // A counter not yet in the map starts at 0 here.
        counters_[counter] += amount;
    }
}

void DeveloperTelemetry::recordNoteWrite(std::optional<std::string> failure, Date at) {
    std::lock_guard lock(mutex_);
    if (!enabled_) {
        return;
    }
    // A failure leaves lastWriteAt_ alone, so that field holds the time of the last successful
    // write; a success removes the earlier failure text.
    if (failure) {
        ++counters_[DeveloperCounter::noteWriteFailures];
        lastWriteFailure_ = std::move(failure);
    } else {
        ++counters_[DeveloperCounter::noteWrites];
        lastWriteAt_ = at;
        lastWriteFailure_.reset();
    }
}

void DeveloperTelemetry::setDirtyBuffers(std::int64_t count) {
    std::lock_guard lock(mutex_);
    if (enabled_) {
        dirtyBuffers_ = count;
    }
}

// Copies everything under one lock, so the counters, queues and gauge belong to the same moment.
DeveloperTelemetrySnapshot DeveloperTelemetry::snapshot() const {
    std::lock_guard lock(mutex_);
    return {
        {events_.begin(), events_.end()},
        {log_.begin(), log_.end()},
        counters_,
        lastWriteAt_,
        lastWriteFailure_,
        dirtyBuffers_,
        droppedEvents_,
    };
}

void DeveloperTelemetry::clear() {
    std::lock_guard lock(mutex_);
    clearLocked();
}

void DeveloperTelemetry::clearLocked() {
    events_.clear();
    log_.clear();
    counters_.clear();
    droppedEvents_ = 0;
    lastWriteFailure_.reset();
}

}  // namespace tovu
