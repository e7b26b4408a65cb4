#pragma once

#include "TovuCore/Diagnostics/DeveloperTelemetryRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// One execution of a stage: a begin paired with its end, or a begin still waiting for one.
struct PipelineSpan {
    DeveloperPipelineStage stage = DeveloperPipelineStage::record;
    Date startedAt;
    std::optional<Date> endedAt;
    std::optional<std::string> detail;   // the end's, else the begin's
    std::optional<std::string> failure;  // the end's

    // The stage's raw value, "-", and the start as seconds since 2001-01-01 in the shortest
    // decimal that reads back the same ("transcribe-1.5").
    std::string id() const;
    bool isOpen() const { return !endedAt.has_value(); }
    // Seconds from the start to the end, or to `now` while open.
    double duration(Date now) const;

    friend bool operator==(const PipelineSpan&, const PipelineSpan&) = default;
};

// The spans of one pipeline run, earliest start first.
struct PipelineRun {
    platform::Uuid id;
    Date startedAt;  // the earliest span start
    std::vector<PipelineSpan> spans;

    // True when no span is open, also for a run without spans.
    bool isFinished() const;
    // The first failure in span order.
    std::optional<std::string> failure() const;
    // The stage of the first open span in span order.
    std::optional<DeveloperPipelineStage> openStage() const;
    // Seconds from the start to the latest span end, an open span ending at `now`; 0 without spans.
    double total(Date now) const;
    // The longest span; the earliest among equals; none without spans.
    std::optional<PipelineSpan> slowest(Date now) const;

    friend bool operator==(const PipelineRun&, const PipelineRun&) = default;
};

// Turns the cockpit's flat stage events into runs. Pure; any thread may call.
namespace PipelineRunLog {

// The runs of the events (given in recording order), newest start first. Ends pair with the
// latest open begin of their stage in their run; an end without one is ignored, and a run of such
// ends alone is left out.
std::vector<PipelineRun> runs(const std::vector<DeveloperStageEvent>& events);

}  // namespace PipelineRunLog

}  // namespace tovu
