#pragma once

#include "TovuCore/Intelligence/IntelligenceProvider.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu {

class OpenAICredentialProvider;
class OpenAIResponsesClient;

namespace platform {
class URLSession;
}

// The text tasks on an OpenAI model through the Responses client: the fast model for the short
// tasks, the user's chosen model for the rest. Credentials, retries and the hosted service are
// the client's; this adapter only chooses the model, unwraps the reply and turns every failure
// into an IntelligenceError the user can act on.
//
// The model closures are read afresh for every request, from the thread that runs it, so a
// change of model in the settings applies to the next request. Any number of threads may use one
// provider.
class OpenAIProvider final : public IntelligenceProvider {
public:
    using ModelChoice = std::function<std::string()>;

    static constexpr std::string_view setUpMessage = "Set up Tovu Intelligence in Settings to use this.";

    // `session` must outlive the provider. `retryDelays` are the client's pauses between attempts.
    OpenAIProvider(std::shared_ptr<OpenAICredentialProvider> credentials, platform::URLSession& session,
                   ModelChoice currentModel, ModelChoice fastModel,
                   OpenAIEndpoints endpoints = OpenAIEndpoints::standard(),
                   std::vector<double> retryDelays = defaultRetryDelays());

    static std::vector<double> defaultRetryDelays();

    std::string id() const override { return "openai"; }
    std::string displayName() const override { return "OpenAI"; }
    // Always names the chosen (primary) model, also for tasks that run on the fast one.
    IntelligenceProvenance provenance() const override { return {"openai", currentModel_()}; }
    std::string modelName(IntelligenceTask task) const override;
    IntelligenceCapabilities capabilities() const override { return {true, true, false}; }
    ContextBudget contextBudget() const override { return ContextBudget::make(128000, 32000, 3.0); }
    // Available with stored credentials or when the hosted service answers; nothing is sent.
    IntelligenceAvailability availability() const override;

    using IntelligenceProvider::generateText;
    std::string generateText(const IntelligenceRequest& request) const override;
    // Pieces reach `onDelta` as the client streams them, before the reply is unwrapped.
    std::string generateText(const IntelligenceRequest& request, const DeltaHandler& onDelta) const override;

    // What a failure of the connection means to the user.
    static IntelligenceError tovuError(const std::exception_ptr& error);

private:
    std::string run(const IntelligenceRequest& request, const DeltaHandler* onDelta) const;

    std::shared_ptr<OpenAICredentialProvider> credentials_;
    std::shared_ptr<OpenAIResponsesClient> client_;
    ModelChoice currentModel_;
    ModelChoice fastModel_;
};

}  // namespace tovu
