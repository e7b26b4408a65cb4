/*
 * Converts a tool call to and from JSON through one pair of templates, so the sorted and the
 * ordered JSON type share the same keys and checks.
 */
#include "TovuCore/AgentModel/AgentToolCall.h"

#include <nlohmann/json.hpp>

namespace tovu {

namespace {

template <typename Json>
void write(Json& json, const AgentToolCall& call) {
    json = Json::object();
    json["id"] = call.id;
    json["name"] = call.name;
    json["arguments"] = call.arguments;
}

template <typename Json>
std::string text(const Json& json, const char* key) {
    // at() throws when the key is missing.
    const auto& value = json.at(key);
    if (!value.is_string()) throw Json::type_error::create(302, std::string(key) + " must be text", &json);
    return value.template get<std::string>();
}

template <typename Json>
void read(const Json& json, AgentToolCall& call) {
    // The three texts are read before the assignment, so a failed read leaves the call as it was.
    call = AgentToolCall{text(json, "id"), text(json, "name"), text(json, "arguments")};
}

}  // namespace

void to_json(nlohmann::json& json, const AgentToolCall& call) { write(json, call); }
void to_json(nlohmann::ordered_json& json, const AgentToolCall& call) { write(json, call); }
void from_json(const nlohmann::json& json, AgentToolCall& call) { read(json, call); }
void from_json(const nlohmann::ordered_json& json, AgentToolCall& call) { read(json, call); }

}  // namespace tovu
