#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovu {

// The fixed set of text work handed to a language model.
enum class IntelligenceTask {
    cleanTranscript,
    generateTitle,
    summarize,
    extractMetadata,
    structureNote,
    titleChat,
    sortSpokenRequest,
};

namespace IntelligenceTasks {

inline constexpr std::array<IntelligenceTask, 7> allCases{
    IntelligenceTask::cleanTranscript,   IntelligenceTask::generateTitle, IntelligenceTask::summarize,
    IntelligenceTask::extractMetadata,   IntelligenceTask::structureNote, IntelligenceTask::titleChat,
    IntelligenceTask::sortSpokenRequest,
};

std::string_view rawValue(IntelligenceTask task);
// Log lines and the run log name a task by its raw value.
inline std::string_view logName(IntelligenceTask task) { return rawValue(task); }
// Exactly one of the seven raw values; no folding of case or spaces.
std::optional<IntelligenceTask> fromRawValue(std::string_view text);

}  // namespace IntelligenceTasks

// One unit of work for a provider.
struct IntelligenceRequest {
    IntelligenceTask task = IntelligenceTask::cleanTranscript;
    std::string instructions;
    std::string input;

    friend bool operator==(const IntelligenceRequest&, const IntelligenceRequest&) = default;
};

// Tasks that need the larger model, and short ones a fast model does well enough.
enum class IntelligenceTier { primary, fast };

namespace IntelligenceTiers {

inline constexpr std::array<IntelligenceTier, 2> allCases{IntelligenceTier::primary, IntelligenceTier::fast};

std::string_view rawValue(IntelligenceTier tier);
std::optional<IntelligenceTier> fromRawValue(std::string_view text);
// "Primary" or "Fast".
std::string_view label(IntelligenceTier tier);
IntelligenceTier tier(IntelligenceTask task);
// The tier's tasks: summarize, structureNote, cleanTranscript; generateTitle, extractMetadata,
// titleChat, sortSpokenRequest.
std::span<const IntelligenceTask> tasks(IntelligenceTier tier);

}  // namespace IntelligenceTiers

}  // namespace tovu
