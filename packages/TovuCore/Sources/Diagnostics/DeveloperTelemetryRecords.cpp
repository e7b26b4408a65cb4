/*
 * Translates pipeline stages and counters to text and back. Each enum has one name table that
 * serves both directions, and a separate switch for the label shown to people, so a label can
 * change without touching the names used in JSON. Writing a stage to JSON goes through rawValue();
 * reading goes through the table lookup and throws when that finds nothing. A new enumerator needs
 * an entry in its table, in its title() switch and in the header's array of all values.
 */
#include "TovuCore/Diagnostics/DeveloperTelemetryRecords.h"

#include "TovuPlatform/base/EnumNames.h"

namespace tovu {

// These strings are the JSON form of a stage: after renaming one, JSON written with the old name
// no longer reads back.
constexpr auto developerPipelineStageNames = enumNames<DeveloperPipelineStage>({
    {DeveloperPipelineStage::record, "record"},
    {DeveloperPipelineStage::queue, "queue"},
    {DeveloperPipelineStage::echoCancel, "echoCancel"},
    {DeveloperPipelineStage::prepareEngine, "prepareEngine"},
    {DeveloperPipelineStage::transcribe, "transcribe"},
    {DeveloperPipelineStage::attribute, "attribute"},
    {DeveloperPipelineStage::veskLoad, "veskLoad"},
    {DeveloperPipelineStage::veskGenerate, "veskGenerate"},
    {DeveloperPipelineStage::paste, "paste"},
    {DeveloperPipelineStage::comparison, "comparison"},
});

std::string_view rawValue(DeveloperPipelineStage stage) { return developerPipelineStageNames.name(stage); }

// The switch has no default, so a compiler can warn when a new stage lacks a label.
std::string_view title(DeveloperPipelineStage stage) {
    switch (stage) {
        case DeveloperPipelineStage::record:
            return "Record";
        case DeveloperPipelineStage::queue:
            return "Queued";
        case DeveloperPipelineStage::echoCancel:
            return "Echo cancel";
        case DeveloperPipelineStage::prepareEngine:
            return "Engine prepare";
        case DeveloperPipelineStage::transcribe:
            return "Transcribe";
        case DeveloperPipelineStage::attribute:
            return "Attribute speakers";
        case DeveloperPipelineStage::veskLoad:
            return "Vesk load";
        case DeveloperPipelineStage::veskGenerate:
            return "Vesk generate";
        case DeveloperPipelineStage::paste:
            return "Paste";
        case DeveloperPipelineStage::comparison:
            return "Comparison (background)";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer; the
    // label is then empty.
    return {};
}

std::optional<DeveloperPipelineStage> developerPipelineStage(std::string_view raw) {
    return developerPipelineStageNames.value(raw);
}

void to_json(nlohmann::json& json, DeveloperPipelineStage stage) { json = rawValue(stage); }

// get_ptr gives null for a value that is not a string, so a number and an unknown name end in the
// same type_error. The target is assigned only after a successful lookup and keeps its old value
// when this throws.
void from_json(const nlohmann::json& json, DeveloperPipelineStage& stage) {
    const auto* text = json.get_ptr<const std::string*>();
    const auto parsed = text != nullptr ? developerPipelineStage(*text) : std::nullopt;
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "expected a pipeline stage", &json);
    }
    stage = *parsed;
}

// Names and labels cannot be derived from each other: externalChangeBatches, for example, is shown
// as "FS event batches".
constexpr auto developerCounterNames = enumNames<DeveloperCounter>({
    {DeveloperCounter::noteWrites, "noteWrites"},
    {DeveloperCounter::noteWriteFailures, "noteWriteFailures"},
    {DeveloperCounter::conflictCopies, "conflictCopies"},
    {DeveloperCounter::externalChangeBatches, "externalChangeBatches"},
    {DeveloperCounter::externalPathsSeen, "externalPathsSeen"},
    {DeveloperCounter::externalBodyReads, "externalBodyReads"},
    {DeveloperCounter::editorReloads, "editorReloads"},
});

std::string_view rawValue(DeveloperCounter counter) { return developerCounterNames.name(counter); }

std::string_view title(DeveloperCounter counter) {
    switch (counter) {
        case DeveloperCounter::noteWrites:
            return "Note writes";
        case DeveloperCounter::noteWriteFailures:
            return "Write failures";
        case DeveloperCounter::conflictCopies:
            return "Conflict copies";
        case DeveloperCounter::externalChangeBatches:
            return "FS event batches";
        case DeveloperCounter::externalPathsSeen:
            return "Paths in those batches";
        case DeveloperCounter::externalBodyReads:
            return "Body reads from them";
        case DeveloperCounter::editorReloads:
            return "Editor reloads";
    }
    return {};
}

std::optional<DeveloperCounter> developerCounter(std::string_view raw) { return developerCounterNames.value(raw); }

// Uses find() because operator[] would insert a missing counter and cannot be called on a const
// map. After two default counts of editorReloads alone, this gives 2 for it and 0 for
// conflictCopies.
std::int64_t DeveloperTelemetrySnapshot::count(DeveloperCounter counter) const {
    const auto found = counters.find(counter);
    return found != counters.end() ? found->second : 0;
}

}  // namespace tovu
