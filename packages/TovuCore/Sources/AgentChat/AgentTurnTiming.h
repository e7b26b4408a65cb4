#pragma once

#include "TovuCore/AgentModel/AgentTokenUsage.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Where the time of one agent turn went: its model calls, its tool runs and the wait for the
// user's approval. Stored in chat files as the "timing" record, so its JSON form is fixed: every
// field required except a call's "servedModel", "usage" and "failure", which are left out when
// absent; dates are ISO 8601 in UTC with whole seconds.
struct AgentTurnTiming {
    struct ModelCall {
        Date startedAt;
        double seconds = 0;
        std::string model;
        std::optional<std::string> servedModel;
        std::optional<AgentTokenUsage> usage;
        std::int64_t toolCalls = 0;
        std::optional<std::string> failure;

        friend bool operator==(const ModelCall&, const ModelCall&) = default;
    };

    struct ToolRun {
        std::string name;
        Date startedAt;
        double seconds = 0;
        std::int64_t outputCharacters = 0;
        bool failed = false;

        friend bool operator==(const ToolRun&, const ToolRun&) = default;
    };

    platform::Uuid turnID;
    Date startedAt;
    double seconds = 0;
    std::vector<ModelCall> modelCalls;
    std::vector<ToolRun> tools;
    double approvalSeconds = 0;

    double modelSeconds() const;
    double toolSeconds() const;

    friend bool operator==(const AgentTurnTiming&, const AgentTurnTiming&) = default;
};

void to_json(nlohmann::json& json, const AgentTurnTiming::ModelCall& call);
void from_json(const nlohmann::json& json, AgentTurnTiming::ModelCall& call);
void to_json(nlohmann::json& json, const AgentTurnTiming::ToolRun& run);
void from_json(const nlohmann::json& json, AgentTurnTiming::ToolRun& run);
void to_json(nlohmann::json& json, const AgentTurnTiming& timing);
void from_json(const nlohmann::json& json, AgentTurnTiming& timing);

// The recorder of one turn, shared by its model-call loop and its tool runs on any thread.
class AgentTurnClock {
public:
    using Now = std::function<Date()>;

    explicit AgentTurnClock(platform::Uuid turnID, Now now = &Date::now);

    void record(AgentTurnTiming::ModelCall call);
    // A finished tool: `content` is the text handed back to the model; it failed when that
    // starts with "tool_error:".
    void toolRun(std::string name, Date startedAt, std::string_view content);
    // A snapshot; tools sorted by start, equal starts in recording order. May be called again.
    AgentTurnTiming finish(double approvalSeconds) const;

private:
    Now now_;
    mutable std::mutex lock_;
    platform::Uuid turnID_;
    Date started_;
    std::vector<AgentTurnTiming::ModelCall> modelCalls_;
    std::vector<AgentTurnTiming::ToolRun> tools_;
};

}  // namespace tovu
