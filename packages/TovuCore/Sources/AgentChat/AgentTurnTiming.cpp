#include "TovuCore/AgentChat/AgentTurnTiming.h"

#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/text/Graphemes.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {

namespace {

using Json = nlohmann::json;

[[noreturn]] void wrongType(const Json& json, const char* key) {
    throw Json::type_error::create(302, std::string(key) + " is missing or of the wrong type", &json);
}

const Json& member(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        wrongType(json, key);
    }
    return *found;
}

double number(const Json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_number()) wrongType(json, key);
    return value.get<double>();
}

std::int64_t integer(const Json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_number_integer()) wrongType(json, key);
    return value.get<std::int64_t>();
}

std::string text(const Json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_string()) wrongType(json, key);
    return value.get<std::string>();
}

Date date(const Json& json, const char* key) {
    auto parsed = platform::parseIso8601(text(json, key));
    if (!parsed) wrongType(json, key);
    return *parsed;
}

std::optional<std::string> optionalText(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) wrongType(json, key);
    return found->get<std::string>();
}

template <typename T>
std::vector<T> list(const Json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_array()) wrongType(json, key);
    return value.get<std::vector<T>>();
}

}  // namespace

double AgentTurnTiming::modelSeconds() const {
    double total = 0;
    for (const auto& call : modelCalls) total += call.seconds;
    return total;
}

double AgentTurnTiming::toolSeconds() const {
    double total = 0;
    for (const auto& tool : tools) total += tool.seconds;
    return total;
}

void to_json(Json& json, const AgentTurnTiming::ModelCall& call) {
    json = Json{{"startedAt", platform::iso8601String(call.startedAt)},
                {"seconds", call.seconds},
                {"model", call.model},
                {"toolCalls", call.toolCalls}};
    if (call.servedModel) json["servedModel"] = *call.servedModel;
    if (call.usage) json["usage"] = *call.usage;
    if (call.failure) json["failure"] = *call.failure;
}

void from_json(const Json& json, AgentTurnTiming::ModelCall& call) {
    call.startedAt = date(json, "startedAt");
    call.seconds = number(json, "seconds");
    call.model = text(json, "model");
    call.servedModel = optionalText(json, "servedModel");
    auto usage = json.find("usage");
    call.usage = usage == json.end() || usage->is_null()
                     ? std::nullopt
                     : std::optional<AgentTokenUsage>(usage->get<AgentTokenUsage>());
    call.toolCalls = integer(json, "toolCalls");
    call.failure = optionalText(json, "failure");
}

void to_json(Json& json, const AgentTurnTiming::ToolRun& run) {
    json = Json{{"name", run.name},
                {"startedAt", platform::iso8601String(run.startedAt)},
                {"seconds", run.seconds},
                {"outputCharacters", run.outputCharacters},
                {"failed", run.failed}};
}

void from_json(const Json& json, AgentTurnTiming::ToolRun& run) {
    run.name = text(json, "name");
    run.startedAt = date(json, "startedAt");
    run.seconds = number(json, "seconds");
    run.outputCharacters = integer(json, "outputCharacters");
    const auto& failed = member(json, "failed");
    if (!failed.is_boolean()) wrongType(json, "failed");
    run.failed = failed.get<bool>();
}

void to_json(Json& json, const AgentTurnTiming& timing) {
    json = Json{{"turnID", timing.turnID.uuidString()},
                {"startedAt", platform::iso8601String(timing.startedAt)},
                {"seconds", timing.seconds},
                {"modelCalls", timing.modelCalls},
                {"tools", timing.tools},
                {"approvalSeconds", timing.approvalSeconds}};
}

void from_json(const Json& json, AgentTurnTiming& timing) {
    auto id = platform::Uuid::parse(text(json, "turnID"));
    if (!id) wrongType(json, "turnID");
    timing.turnID = *id;
    timing.startedAt = date(json, "startedAt");
    timing.seconds = number(json, "seconds");
    timing.modelCalls = list<AgentTurnTiming::ModelCall>(json, "modelCalls");
    timing.tools = list<AgentTurnTiming::ToolRun>(json, "tools");
    timing.approvalSeconds = number(json, "approvalSeconds");
}

AgentTurnClock::AgentTurnClock(platform::Uuid turnID, Now now)
    : now_(std::move(now)), turnID_(turnID), started_(now_()) {}

void AgentTurnClock::record(AgentTurnTiming::ModelCall call) {
    std::lock_guard guard(lock_);
    modelCalls_.push_back(std::move(call));
}

void AgentTurnClock::toolRun(std::string name, Date startedAt, std::string_view content) {
    AgentTurnTiming::ToolRun run{std::move(name), startedAt, now_().unixSeconds() - startedAt.unixSeconds(),
                                 static_cast<std::int64_t>(platform::graphemeCount(content)),
                                 content.starts_with("tool_error:")};
    std::lock_guard guard(lock_);
    tools_.push_back(std::move(run));
}

AgentTurnTiming AgentTurnClock::finish(double approvalSeconds) const {
    std::lock_guard guard(lock_);
    AgentTurnTiming timing{turnID_,     started_, now_().unixSeconds() - started_.unixSeconds(),
                           modelCalls_, tools_,   approvalSeconds};
    std::stable_sort(timing.tools.begin(), timing.tools.end(), [](const auto& a, const auto& b) {
        return a.startedAt.unixSeconds() < b.startedAt.unixSeconds();
    });
    return timing;
}

}  // namespace tovu
