#pragma once

#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/LLM/OpenAICredentialProvider.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"

#include "../LLM/FakeResponsesServer.h"
#include "../LLM/LLMTestSupport.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tovu::agenttest {

// The real OpenAI agent client with an API key ("sk-test"), talking to a loopback fake of the
// Responses API on `port`, without retry pauses or usage checks.
inline std::shared_ptr<OpenAIResponsesClient> apiKeyClient(platform::URLSession& session, int port) {
    const auto endpoints = llmtest::endpointsOn(port);
    auto provider = std::make_shared<OpenAICredentialProvider>(
        std::make_shared<InMemoryCredentialStore>(OpenAICredentialBundle{std::nullopt, "sk-test", std::nullopt}),
        session, std::make_shared<llmtest::NoUsageLimit>(), true, nullptr, false, endpoints);
    return std::make_shared<OpenAIResponsesClient>(provider, session, std::vector<double>{0, 0, 0}, endpoints);
}

// One streamed answer of the Responses API: text pieces, then the calls, with usage.
inline llmtest::Reply streamed(const std::vector<std::string>& pieces, const std::vector<nlohmann::json>& calls) {
    std::vector<std::string> chunks;
    std::string text;
    for (const auto& piece : pieces) {
        chunks.push_back(llmtest::deltaEvent(piece));
        text += piece;
    }
    nlohmann::json output = nlohmann::json::array();
    for (const auto& call : calls) {
        chunks.push_back(llmtest::sse({{"type", "response.output_item.done"}, {"item", call}}));
        output.push_back(call);
    }
    nlohmann::json response{
        {"output", output}, {"model", "gpt-6-luna-0501"}, {"usage", {{"input_tokens", 100}, {"output_tokens", 7}}}};
    if (!text.empty()) response["output_text"] = text;
    chunks.push_back(llmtest::sse({{"type", "response.completed"}, {"response", response}}));
    return llmtest::streamReply(std::move(chunks));
}

inline nlohmann::json functionCall(const std::string& id, const std::string& name, const nlohmann::json& arguments) {
    return {{"type", "function_call"}, {"call_id", id}, {"name", name}, {"arguments", arguments.dump()}};
}

}  // namespace tovu::agenttest
