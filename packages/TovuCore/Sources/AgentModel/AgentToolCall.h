#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tovu {

// One tool call a model asked for; the arguments are JSON text.
struct AgentToolCall {
    std::string id;
    std::string name;
    std::string arguments;

    friend bool operator==(const AgentToolCall&, const AgentToolCall&) = default;
};

// JSON form: "id", "name", "arguments" in that order (an ordered_json keeps it), all text. Reading
// takes them in any order, requires all three as strings (throws nlohmann::json::exception
// otherwise) and ignores other keys.
void to_json(nlohmann::json& json, const AgentToolCall& call);
void to_json(nlohmann::ordered_json& json, const AgentToolCall& call);
void from_json(const nlohmann::json& json, AgentToolCall& call);
void from_json(const nlohmann::ordered_json& json, AgentToolCall& call);

// One tool offered to a model; the parameters are a JSON schema as text.
struct AgentToolDefinition {
    std::string name;
    std::string description;
    std::string parameters;

    friend bool operator==(const AgentToolDefinition&, const AgentToolDefinition&) = default;
};

}  // namespace tovu
