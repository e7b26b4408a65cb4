#pragma once

#include "TovuCore/Intelligence/ContextBudget.h"
#include "TovuCore/Intelligence/IntelligenceTask.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// One text task run as the service recorded it.
struct IntelligenceRun {
    // None when it succeeded, else the failure's short name.
    struct Outcome {
        std::optional<std::string> failure;

        static Outcome succeeded() { return {}; }
        static Outcome failed(std::string what) { return {std::move(what)}; }
        // "ok", or the failure's text.
        std::string label() const { return failure ? *failure : "ok"; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    platform::Uuid id;
    IntelligenceTask task = IntelligenceTask::cleanTranscript;
    std::string provider;
    std::string model;
    Date startedAt;
    double duration = 0;
    std::int64_t inputCharacters = 0;
    std::int64_t outputCharacters = 0;
    ContextFit fit = ContextFit::fits;
    bool usedFallback = false;
    std::string systemVersion;
    Outcome outcome;

    // "task · provider/model · 1235ms · in N chars · out N chars[ · chunked][ · fallback] · ok".
    std::string summary() const;

    friend bool operator==(const IntelligenceRun&, const IntelligenceRun&) = default;
};

// The latest runs, newest first, in memory only.
struct IntelligenceRunLog {
    std::vector<IntelligenceRun> runs;
    std::int64_t limit = 20;

    // A limit below 1 keeps one run.
    static IntelligenceRunLog withLimit(std::int64_t limit) { return {{}, std::max<std::int64_t>(limit, 1)}; }
    void record(IntelligenceRun run);
    void clear() { runs.clear(); }

    friend bool operator==(const IntelligenceRunLog&, const IntelligenceRunLog&) = default;
};

std::string_view contextFitName(ContextFit fit);

}  // namespace tovu
