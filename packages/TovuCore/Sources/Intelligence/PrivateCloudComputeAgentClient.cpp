#include "TovuCore/Intelligence/PrivateCloudComputeAgentClient.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <fmt/format.h>

#include <chrono>

namespace tovu {

using platform::publicValue;

namespace {

std::int64_t characterCount(std::string_view text) { return static_cast<std::int64_t>(platform::graphemeCount(text)); }

std::string freshID() { return platform::Uuid::random().uuidString(); }

// The window assumed when the model cannot say.
constexpr std::int64_t fallbackContextSize = 32768;

}  // namespace

void CloudToolCalls::setRemaining(std::int64_t remaining) {
    std::lock_guard guard(lock_);
    remaining_ = remaining;
}

std::int64_t CloudToolCalls::remaining() const {
    std::lock_guard guard(lock_);
    return remaining_;
}

std::vector<AgentExecutedToolCall> CloudToolCalls::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::string CloudToolCalls::admit(const std::string& output) {
    std::lock_guard guard(lock_);
    if (remaining_ <= 400) {
        remaining_ = 0;
        return std::string(windowFull);
    }
    std::string answer = output;
    if (characterCount(output) > remaining_) {
        const auto kept = static_cast<std::size_t>(remaining_ - characterCount(AgentHistory::truncationMarker));
        answer = std::string(platform::graphemePrefix(output, kept)) + std::string(AgentHistory::truncationMarker);
    }
    remaining_ -= characterCount(answer);
    return answer;
}

void CloudToolCalls::record(AgentExecutedToolCall call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
}

CloudTool::CloudTool(std::string name, std::string description, GenerationSchema parameters,
                     std::function<std::string(const AgentToolCall&)> runTool, std::shared_ptr<CloudToolCalls> calls)
    : name_(std::move(name)),
      description_(std::move(description)),
      parameters_(std::move(parameters)),
      runTool_(std::move(runTool)),
      calls_(std::move(calls)) {}

std::string CloudTool::call(const nlohmann::json& arguments) {
    AgentToolCall call{freshID(), name_, arguments.dump()};
    std::string output = runTool_(call);
    std::string answer = calls_->admit(output);
    calls_->record({std::move(call), std::move(output)});
    return answer;
}

PrivateCloudComputeAgentClient::PrivateCloudComputeAgentClient(std::string provider, CloudModelFactory makeModel)
    : provider_(std::move(provider)), makeModel_(std::move(makeModel)) {}

AgentTurnResponse PrivateCloudComputeAgentClient::respond(const AgentTurnRequest& request,
                                                          const platform::CancellationToken& cancellation) {
    return respond(request, TextDeltaListener(), cancellation);
}

CloudTranscript PrivateCloudComputeAgentClient::transcript(const std::string& instructions,
                                                           const std::vector<std::shared_ptr<CloudModelTool>>& tools,
                                                           const std::vector<AgentHistory::Exchange>& history) {
    CloudTranscript transcript;
    CloudTranscript::Instructions opening{freshID(), instructions, {}};
    for (const auto& tool : tools) {
        opening.tools.push_back({tool->name(), tool->description(), tool->parameters()});
    }
    transcript.entries.emplace_back(std::move(opening));
    for (const auto& exchange : history) {
        transcript.entries.emplace_back(CloudTranscript::Prompt{freshID(), exchange.question});
        for (const auto& [call, output] : exchange.tools) {
            auto arguments = nlohmann::json::parse(call.arguments, nullptr, false);
            if (arguments.is_discarded()) {
                continue;
            }
            transcript.entries.emplace_back(
                CloudTranscript::ToolCalls{freshID(), {{call.id, call.name, std::move(arguments)}}});
            transcript.entries.emplace_back(CloudTranscript::ToolOutput{call.id, call.name, output});
        }
        transcript.entries.emplace_back(CloudTranscript::Response{freshID(), exchange.answer});
    }
    return transcript;
}

AgentTurnResponse PrivateCloudComputeAgentClient::respond(const AgentTurnRequest& request,
                                                          const TextDeltaListener& onTextDelta,
                                                          const platform::CancellationToken& cancellation) {
    const auto model = makeModel_ ? makeModel_() : nullptr;
    if (auto problem = PrivateCloudComputeProvider::availability(model.get()).error()) {
        throw *problem;
    }
    if (!request.runTool) {
        throw IntelligenceError::generationFailed("Private Cloud Compute was not given the vault's tools.");
    }
    const auto question = AgentHistory::lastQuestion(request.messages);
    if (!question) {
        throw IntelligenceError(IntelligenceError::Case::emptyResponse);
    }
    std::int64_t contextSize = fallbackContextSize;
    try {
        contextSize = model->contextSize();
    } catch (const std::exception&) {
        contextSize = fallbackContextSize;
    }

    auto calls = std::make_shared<CloudToolCalls>();
    std::vector<std::shared_ptr<CloudModelTool>> tools;
    std::vector<std::string> dropped;
    for (const auto& definition : request.tools) {
        try {
            const auto parameters = nlohmann::json::parse(definition.parameters);
            if (!parameters.is_object()) {
                throw std::invalid_argument("not an object");
            }
            auto schema = model->generationSchema(JSONSchemaConversion::schema(definition.name, parameters));
            tools.push_back(std::make_shared<CloudTool>(definition.name, definition.description, std::move(schema),
                                                        request.runTool, calls));
        } catch (const std::exception&) {
            // A tool the model cannot take is left out; the turn goes on with the others.
            dropped.push_back(definition.name);
        }
    }

    const auto history = AgentHistory::newest(AgentHistory::exchanges(request.messages), (contextSize / 4) * 3);
    auto replay = transcript(request.instructions, tools, history);

    std::int64_t used = characterCount(request.instructions) + characterCount(*question);
    for (const auto& definition : request.tools) {
        used += characterCount(definition.description) + characterCount(definition.parameters);
    }
    for (const auto& exchange : history) {
        used += characterCount(exchange.question) + characterCount(exchange.answer);
        for (const auto& tool : exchange.tools) {
            used += characterCount(tool.second);
        }
    }
    const auto toolBudget = std::max<std::int64_t>(0, (contextSize - contextSize / 8) * 3 - used);
    calls->setRemaining(toolBudget);

    const auto toolCount = static_cast<std::int64_t>(tools.size());
    const auto session = model->session(std::move(tools), std::move(replay));
    const auto started = std::chrono::steady_clock::now();
    TovuLog::llm().info(
        "PCC agent request: context={} messages={} history={} tools={} dropped={} openingChars={} toolChars={}",
        publicValue(contextSize), publicValue(static_cast<std::int64_t>(request.messages.size())),
        publicValue(static_cast<std::int64_t>(history.size())), publicValue(toolCount),
        publicValue(fmt::format("{}", fmt::join(dropped, ","))), publicValue(used), publicValue(toolBudget));

    std::string accepted;
    try {
        cancellation.throwIfCancelled();
        accepted = PrivateCloudComputeProvider::streamAccepted(*session, *question, [&](std::string_view piece) {
            cancellation.throwIfCancelled();
            if (onTextDelta) {
                onTextDelta(piece);
            }
        });
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        TovuLog::llm().error("PCC agent turn failed: {}", publicValue(std::string(error.what())));
        throw PrivateCloudComputeProvider::tovuError(std::current_exception(),
                                                     ContextBudget::reservingRoomToAnswer(contextSize));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    auto executed = calls->calls();
    TovuLog::llm().info("PCC agent turn: elapsed={} textChars={} toolCalls={}",
                        publicValue(fmt::format("{:.2f}s", elapsed.count())), publicValue(characterCount(accepted)),
                        publicValue(static_cast<std::int64_t>(executed.size())));
    auto text = platform::trimming(accepted, platform::CharacterClass::whitespaceAndNewlines);
    if (text.empty()) {
        throw IntelligenceError(IntelligenceError::Case::emptyResponse);
    }
    AgentTurnResponse response;
    response.text = std::string(text);
    response.executedToolCalls = std::move(executed);
    return response;
}

namespace AppleIntelligence {

std::optional<IntelligenceRouteOption> privateCloudComputeRoute(const CloudModelFactory& makeModel) {
    if (!PrivateCloudCompute::isOffered(makeModel)) {
        return std::nullopt;
    }
    return IntelligenceRouteOption{
        {std::make_shared<PrivateCloudComputeProvider>(makeModel)},
        std::make_shared<PrivateCloudComputeAgentClient>(std::string(PrivateCloudCompute::providerID), makeModel)};
}

}  // namespace AppleIntelligence

}  // namespace tovu
