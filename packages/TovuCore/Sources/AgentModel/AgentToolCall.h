#pragma once

#include <string>

namespace tovu {

// One tool call a model asked for; the arguments are JSON text.
struct AgentToolCall {
    std::string id;
    std::string name;
    std::string arguments;

    friend bool operator==(const AgentToolCall&, const AgentToolCall&) = default;
};

// One tool offered to a model; the parameters are a JSON schema as text.
struct AgentToolDefinition {
    std::string name;
    std::string description;
    std::string parameters;

    friend bool operator==(const AgentToolDefinition&, const AgentToolDefinition&) = default;
};

}  // namespace tovu
