#include "TovuCore/Diagnostics/DeveloperTelemetryRecords.h"

namespace tovu {

std::string_view rawValue(DeveloperPipelineStage stage) {
    switch (stage) {
        case DeveloperPipelineStage::record: return "record";
        case DeveloperPipelineStage::queue: return "queue";
        case DeveloperPipelineStage::echoCancel: return "echoCancel";
        case DeveloperPipelineStage::prepareEngine: return "prepareEngine";
        case DeveloperPipelineStage::transcribe: return "transcribe";
        case DeveloperPipelineStage::attribute: return "attribute";
        case DeveloperPipelineStage::veskLoad: return "veskLoad";
        case DeveloperPipelineStage::veskGenerate: return "veskGenerate";
        case DeveloperPipelineStage::paste: return "paste";
        case DeveloperPipelineStage::comparison: return "comparison";
    }
    return {};
}

std::string_view title(DeveloperPipelineStage stage) {
    switch (stage) {
        case DeveloperPipelineStage::record: return "Record";
        case DeveloperPipelineStage::queue: return "Queued";
        case DeveloperPipelineStage::echoCancel: return "Echo cancel";
        case DeveloperPipelineStage::prepareEngine: return "Engine prepare";
        case DeveloperPipelineStage::transcribe: return "Transcribe";
        case DeveloperPipelineStage::attribute: return "Attribute speakers";
        case DeveloperPipelineStage::veskLoad: return "Vesk load";
        case DeveloperPipelineStage::veskGenerate: return "Vesk generate";
        case DeveloperPipelineStage::paste: return "Paste";
        case DeveloperPipelineStage::comparison: return "Comparison (background)";
    }
    return {};
}

std::optional<DeveloperPipelineStage> developerPipelineStage(std::string_view raw) {
    for (const DeveloperPipelineStage stage : allDeveloperPipelineStages) {
        if (rawValue(stage) == raw) {
            return stage;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, DeveloperPipelineStage stage) { json = rawValue(stage); }

void from_json(const nlohmann::json& json, DeveloperPipelineStage& stage) {
    const auto* text = json.get_ptr<const std::string*>();
    const auto parsed = text != nullptr ? developerPipelineStage(*text) : std::nullopt;
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "expected a pipeline stage", &json);
    }
    stage = *parsed;
}

std::string_view rawValue(DeveloperCounter counter) {
    switch (counter) {
        case DeveloperCounter::noteWrites: return "noteWrites";
        case DeveloperCounter::noteWriteFailures: return "noteWriteFailures";
        case DeveloperCounter::conflictCopies: return "conflictCopies";
        case DeveloperCounter::externalChangeBatches: return "externalChangeBatches";
        case DeveloperCounter::externalPathsSeen: return "externalPathsSeen";
        case DeveloperCounter::externalBodyReads: return "externalBodyReads";
        case DeveloperCounter::editorReloads: return "editorReloads";
    }
    return {};
}

std::string_view title(DeveloperCounter counter) {
    switch (counter) {
        case DeveloperCounter::noteWrites: return "Note writes";
        case DeveloperCounter::noteWriteFailures: return "Write failures";
        case DeveloperCounter::conflictCopies: return "Conflict copies";
        case DeveloperCounter::externalChangeBatches: return "FS event batches";
        case DeveloperCounter::externalPathsSeen: return "Paths in those batches";
        case DeveloperCounter::externalBodyReads: return "Body reads from them";
        case DeveloperCounter::editorReloads: return "Editor reloads";
    }
    return {};
}

std::optional<DeveloperCounter> developerCounter(std::string_view raw) {
    for (const DeveloperCounter counter : allDeveloperCounters) {
        if (rawValue(counter) == raw) {
            return counter;
        }
    }
    return std::nullopt;
}

std::int64_t DeveloperTelemetrySnapshot::count(DeveloperCounter counter) const {
    const auto found = counters.find(counter);
    return found != counters.end() ? found->second : 0;
}

}  // namespace tovu
