/*
 * Wires a credential store, provider and Responses client into one object whose service addresses
 * all derive from a single base URL. The provider and the client get the same session and the same
 * endpoints.
 */
#pragma once

#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/LLM/OpenAICredentialProvider.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuNetwork/Session/TovuNetwork.h"

#include <memory>
#include <string>
#include <vector>

namespace tovu::bench {

class NoUsageLimit : public OpenAIUsageChecking {
public:
    // Ignores the tokens and returns a default status at once, so the check sends no request of
    // its own.
    OpenAIQuotaStatus quotaStatus(const ChatGPTTokens&) override { return {}; }
};

// Our Responses client with an API key against a loopback fake at `baseURL`, no retries.
struct OpenAIBenchClient {
    static OpenAIEndpoints endpointsOn(const std::string& baseURL) {
        // `baseURL` must parse, as the results are dereferenced unchecked, and must not end in a
        // slash: a base ending in ":8080" gives ":8080/v1".
        const auto base = *platform::URL::parse(baseURL);
        return {*platform::URL::parse(baseURL + "/backend-api/codex"), *platform::URL::parse(baseURL + "/v1"), base, "",
                base};
    }
    static std::unique_ptr<platform::URLSession> newSession() {
        platform::URLSessionConfiguration configuration;
        return TovuNetwork::session(configuration);
    }
    explicit OpenAIBenchClient(const std::string& baseURL) : session(newSession()), endpoints(endpointsOn(baseURL)) {
        auto store =
            std::make_shared<InMemoryCredentialStore>(OpenAICredentialBundle{std::nullopt, "sk-bench", std::nullopt});
        provider = std::make_shared<OpenAICredentialProvider>(store, *session, std::make_shared<NoUsageLimit>(), true,
                                                              nullptr, false, endpoints);
        client = std::make_shared<OpenAIResponsesClient>(provider, *session, std::vector<double>{}, endpoints);
    }
    // Declared first, so it is built before the provider and client that are handed it, and
    // destroyed after these members.
    std::unique_ptr<platform::URLSession> session;
    OpenAIEndpoints endpoints;
    std::shared_ptr<OpenAICredentialProvider> provider;
    std::shared_ptr<OpenAIResponsesClient> client;
};

}  // namespace tovu::bench
