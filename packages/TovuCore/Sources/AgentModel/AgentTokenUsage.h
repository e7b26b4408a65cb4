#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace tovu {

// Token counts of one model call as the provider reported them; nothing here adds them up.
struct AgentTokenUsage {
    std::int64_t input = 0;
    std::int64_t cachedInput = 0;
    std::int64_t output = 0;
    std::int64_t reasoning = 0;

    // The "usage" object of a Responses API answer: "input_tokens" and "output_tokens" must be
    // integers, else none; the cached and reasoning details are 0 when missing or malformed.
    static std::optional<AgentTokenUsage> fromResponsesUsage(const nlohmann::json* usage);

    friend bool operator==(const AgentTokenUsage&, const AgentTokenUsage&) = default;
};

// {"input", "cachedInput", "output", "reasoning"}, all required integers.
void to_json(nlohmann::json& json, const AgentTokenUsage& usage);
void from_json(const nlohmann::json& json, AgentTokenUsage& usage);

}  // namespace tovu
