#pragma once

#include "TovuCore/AgentModel/AgentModelClient.h"
#include "TovuCore/Intelligence/AgentHistory.h"
#include "TovuCore/Intelligence/CloudLanguageModel.h"
#include "TovuCore/Intelligence/IntelligenceRouter.h"
#include "TovuCore/Intelligence/PrivateCloudComputeProvider.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// The tool calls of one turn and the characters of tool output the model may still read. Tools
// may be called from several threads at once; every budget decision and every record is made
// under the lock, which is never held while a tool runs.
class CloudToolCalls {
public:
    static constexpr std::string_view windowFull =
        "tool_error: the context window is full; answer with what you have already read";

    void setRemaining(std::int64_t remaining);
    std::int64_t remaining() const;
    std::vector<AgentExecutedToolCall> calls() const;

    // What the model reads of a tool's output: all of it while it fits, its start and the
    // truncation hint when it does not, and `windowFull` once 400 characters or fewer are left.
    std::string admit(const std::string& output);
    void record(AgentExecutedToolCall call);

private:
    mutable std::mutex lock_;
    std::vector<AgentExecutedToolCall> calls_;
    std::int64_t remaining_ = 0;
};

// One of the vault's tools as the cloud model calls it: every call runs in the workspace (so its
// effect on the vault happens even when the window is full), and the model reads what the
// budget admits.
class CloudTool final : public CloudModelTool {
public:
    CloudTool(std::string name, std::string description, GenerationSchema parameters,
              std::function<std::string(const AgentToolCall&)> runTool, std::shared_ptr<CloudToolCalls> calls);

    const std::string& name() const override { return name_; }
    const std::string& description() const override { return description_; }
    const GenerationSchema& parameters() const override { return parameters_; }
    std::string call(const nlohmann::json& arguments) override;

private:
    std::string name_;
    std::string description_;
    GenerationSchema parameters_;
    std::function<std::string(const AgentToolCall&)> runTool_;
    std::shared_ptr<CloudToolCalls> calls_;
};

// Answers agent turns on the cloud model. The model calls the vault's tools itself while it
// answers, through the request's runTool; earlier exchanges are replayed as a transcript cut to
// a quarter of the window, and tool output stops before it would take the eighth of the window
// kept for the answer. Nothing is kept between turns.
class PrivateCloudComputeAgentClient final : public AgentModelClient {
public:
    explicit PrivateCloudComputeAgentClient(std::string provider = std::string(PrivateCloudCompute::providerID),
                                            CloudModelFactory makeModel = PrivateCloudCompute::standardModelFactory());

    std::string provider() const override { return provider_; }
    bool searchesWeb() const override { return false; }
    AgentTurnResponse respond(const AgentTurnRequest& request,
                              const platform::CancellationToken& cancellation) override;
    AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken& cancellation) override;

    // The replay of a conversation: the instructions with the tools, then each exchange's
    // question, its tool calls whose arguments are JSON with their outputs, and its answer.
    static CloudTranscript transcript(const std::string& instructions,
                                      const std::vector<std::shared_ptr<CloudModelTool>>& tools,
                                      const std::vector<AgentHistory::Exchange>& history);

private:
    std::string provider_;
    CloudModelFactory makeModel_;
};

namespace AppleIntelligence {

// The cloud model's route, its text provider and agent client; none where it is not offered.
std::optional<IntelligenceRouteOption> privateCloudComputeRoute(
    const CloudModelFactory& makeModel = PrivateCloudCompute::standardModelFactory());

}  // namespace AppleIntelligence

}  // namespace tovu
