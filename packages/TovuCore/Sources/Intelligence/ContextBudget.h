#pragma once

#include "TovuCore/Intelligence/IntelligenceTask.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

enum class ContextFit { fits, requiresChunking, requiresLargerModel };

// How much text a model takes: its window, the room kept for the answer, and how many characters
// (user-perceived) count as one token. Token counts are estimates from character counts.
struct ContextBudget {
    std::int64_t totalTokens = 0;
    std::int64_t reservedForOutput = 0;
    double charactersPerToken = 1.0;

    // A negative reserve becomes 0; fewer than 1 character per token (or NaN) becomes 1.
    static ContextBudget make(std::int64_t totalTokens, std::int64_t reservedForOutput, double charactersPerToken);
    // A quarter of the window for the answer (256 tokens under 1024), 3 characters per token.
    static ContextBudget reservingRoomToAnswer(std::int64_t windowTokens);
    static ContextBudget privateCloudComputeFallback() { return make(32768, 8192, 3.0); }

    std::int64_t inputTokenLimit() const;
    std::int64_t estimatedTokens(std::string_view text) const;
    // Only summaries are ever cut into chunks.
    ContextFit fit(const IntelligenceRequest& request) const;
    // The input cut into chunks that each fit with the instructions: between paragraphs where
    // possible, then between lines, and only inside an over-long line at a fixed character
    // count. Chunks are trimmed and never empty; none when nothing fits.
    std::vector<std::string> chunks(std::string_view text, std::string_view instructions) const;

    friend bool operator==(const ContextBudget&, const ContextBudget&) = default;
};

}  // namespace tovu
