/*
 * Formats a finished task run as one log line and keeps a bounded, newest-first list of runs.
 */
#include "TovuCore/Intelligence/IntelligenceRunLog.h"

#include <fmt/format.h>

#include <cmath>

namespace tovu {

std::string_view contextFitName(ContextFit fit) {
    switch (fit) {
        case ContextFit::fits:
            return "fits";
        case ContextFit::requiresChunking:
            return "requiresChunking";
        case ContextFit::requiresLargerModel:
            return "requiresLargerModel";
    }
    // Reached only by a value outside the enumerators, as the switch has no default.
    return "fits";
}

std::string IntelligenceRun::summary() const {
    // Seconds become rounded milliseconds: 1.2346 gives 1235ms.
    std::string line =
        fmt::format("{} · {}/{} · {}ms · in {} chars · out {} chars", IntelligenceTasks::logName(task), provider, model,
                    static_cast<std::int64_t>(std::round(duration * 1000)), inputCharacters, outputCharacters);
    if (fit == ContextFit::requiresChunking) {
        line += " · chunked";
    }
    if (usedFallback) {
        line += " · fallback";
    }
    return line + " · " + outcome.label();
}

void IntelligenceRunLog::record(IntelligenceRun run) {
    runs.insert(runs.begin(), std::move(run));
    // The oldest run sits at the end, so shrinking to the limit drops it: with limit 20, the 21st
    // goes.
    if (static_cast<std::int64_t>(runs.size()) > limit) {
        runs.resize(static_cast<std::size_t>(limit));
    }
}

}  // namespace tovu
