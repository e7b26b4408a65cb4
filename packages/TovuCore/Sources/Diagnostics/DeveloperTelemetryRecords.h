#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the developer cockpit records and hands out.
namespace tovu {

// A stage of the recording and transcription pipeline.
enum class DeveloperPipelineStage {
    record,
    queue,
    echoCancel,
    prepareEngine,
    transcribe,
    attribute,
    veskLoad,
    veskGenerate,
    paste,
    comparison,
};

inline constexpr std::array allDeveloperPipelineStages{
    DeveloperPipelineStage::record,        DeveloperPipelineStage::queue,        DeveloperPipelineStage::echoCancel,
    DeveloperPipelineStage::prepareEngine, DeveloperPipelineStage::transcribe,   DeveloperPipelineStage::attribute,
    DeveloperPipelineStage::veskLoad,      DeveloperPipelineStage::veskGenerate, DeveloperPipelineStage::paste,
    DeveloperPipelineStage::comparison,
};

// The case name, "echoCancel"; JSON writes and reads it.
std::string_view rawValue(DeveloperPipelineStage stage);
// The cockpit's label, "Echo cancel".
std::string_view title(DeveloperPipelineStage stage);
std::optional<DeveloperPipelineStage> developerPipelineStage(std::string_view rawValue);

void to_json(nlohmann::json& json, DeveloperPipelineStage stage);
void from_json(const nlohmann::json& json, DeveloperPipelineStage& stage);

// A stage beginning or ending within one pipeline run.
struct DeveloperStageEvent {
    enum class Mark { begin, end };

    platform::Uuid run;
    DeveloperPipelineStage stage = DeveloperPipelineStage::record;
    Mark mark = Mark::begin;
    Date at;
    std::optional<std::string> detail;
    std::optional<std::string> failure;  // why an ending stage failed; absent on success and on begin

    friend bool operator==(const DeveloperStageEvent&, const DeveloperStageEvent&) = default;
};

struct DeveloperLogLine {
    std::uint64_t id = 0;  // serial number given by the cockpit
    Date at;
    std::string category;
    std::string message;

    friend bool operator==(const DeveloperLogLine&, const DeveloperLogLine&) = default;
};

enum class DeveloperCounter {
    noteWrites,
    noteWriteFailures,
    conflictCopies,
    externalChangeBatches,
    externalPathsSeen,
    externalBodyReads,
    editorReloads,
};

inline constexpr std::array allDeveloperCounters{
    DeveloperCounter::noteWrites,        DeveloperCounter::noteWriteFailures,
    DeveloperCounter::conflictCopies,    DeveloperCounter::externalChangeBatches,
    DeveloperCounter::externalPathsSeen, DeveloperCounter::externalBodyReads,
    DeveloperCounter::editorReloads,
};

std::string_view rawValue(DeveloperCounter counter);
std::string_view title(DeveloperCounter counter);
std::optional<DeveloperCounter> developerCounter(std::string_view rawValue);

// The cockpit's state, copied out at one moment.
struct DeveloperTelemetrySnapshot {
    std::vector<DeveloperStageEvent> events;            // oldest first
    std::vector<DeveloperLogLine> log;                  // oldest first
    std::map<DeveloperCounter, std::int64_t> counters;  // the ones touched since the last clearing
    std::optional<Date> lastWriteAt;
    std::optional<std::string> lastWriteFailure;
    std::int64_t dirtyBuffers = 0;
    std::int64_t droppedEvents = 0;

    // The counter's value; 0 when it was not touched.
    std::int64_t count(DeveloperCounter counter) const;
};

}  // namespace tovu
