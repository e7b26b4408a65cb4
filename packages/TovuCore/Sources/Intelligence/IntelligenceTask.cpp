#include "TovuCore/Intelligence/IntelligenceTask.h"

namespace tovu {

std::string_view IntelligenceTasks::rawValue(IntelligenceTask task) {
    switch (task) {
        case IntelligenceTask::cleanTranscript:
            return "cleanTranscript";
        case IntelligenceTask::generateTitle:
            return "generateTitle";
        case IntelligenceTask::summarize:
            return "summarize";
        case IntelligenceTask::extractMetadata:
            return "extractMetadata";
        case IntelligenceTask::structureNote:
            return "structureNote";
        case IntelligenceTask::titleChat:
            return "titleChat";
        case IntelligenceTask::sortSpokenRequest:
            return "sortSpokenRequest";
    }
    return "cleanTranscript";
}

std::optional<IntelligenceTask> IntelligenceTasks::fromRawValue(std::string_view text) {
    for (IntelligenceTask task : allCases) {
        if (rawValue(task) == text) {
            return task;
        }
    }
    return std::nullopt;
}

std::string_view IntelligenceTiers::rawValue(IntelligenceTier tier) {
    return tier == IntelligenceTier::primary ? "primary" : "fast";
}

std::optional<IntelligenceTier> IntelligenceTiers::fromRawValue(std::string_view text) {
    if (text == "primary") {
        return IntelligenceTier::primary;
    }
    if (text == "fast") {
        return IntelligenceTier::fast;
    }
    return std::nullopt;
}

std::string_view IntelligenceTiers::label(IntelligenceTier tier) {
    return tier == IntelligenceTier::primary ? "Primary" : "Fast";
}

namespace {

constexpr std::array<IntelligenceTask, 3> primaryTasks{IntelligenceTask::summarize, IntelligenceTask::structureNote,
                                                       IntelligenceTask::cleanTranscript};
constexpr std::array<IntelligenceTask, 4> fastTasks{IntelligenceTask::generateTitle, IntelligenceTask::extractMetadata,
                                                    IntelligenceTask::titleChat, IntelligenceTask::sortSpokenRequest};

}  // namespace

IntelligenceTier IntelligenceTiers::tier(IntelligenceTask task) {
    for (IntelligenceTask primary : primaryTasks) {
        if (primary == task) {
            return IntelligenceTier::primary;
        }
    }
    return IntelligenceTier::fast;
}

std::span<const IntelligenceTask> IntelligenceTiers::tasks(IntelligenceTier tier) {
    if (tier == IntelligenceTier::primary) {
        return primaryTasks;
    }
    return fastTasks;
}

}  // namespace tovu
