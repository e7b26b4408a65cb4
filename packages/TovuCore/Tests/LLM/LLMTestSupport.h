#pragma once

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuCore/LLM/OpenAIUsageClient.h"
#include "TovuCore/LLM/TovuServiceTokenSource.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/log/LogStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tovu::llmtest {

// Endpoints on one loopback server: the ChatGPT backend under /backend-api/codex, the public
// API under /v1 and the sign-in service at its root.
inline OpenAIEndpoints endpointsOn(int port) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    return OpenAIEndpoints{*platform::URL::parse(base + "/backend-api/codex"), *platform::URL::parse(base + "/v1"),
                           *platform::URL::parse(base), "app_TESTCLIENTabcdefghijklmnop",
                           *platform::URL::parse(base + "/hosted/v1")};
}

inline std::unique_ptr<platform::URLSession> loopbackSession() {
    platform::URLSessionConfiguration configuration;
    return TovuNetwork::session(configuration);
}

// An unsigned JWT whose payload is the given JSON.
inline std::string jwt(const nlohmann::json& payload) {
    return platform::base64urlEncode(std::string(R"({"alg":"none"})")) + "." +
           platform::base64urlEncode(payload.dump()) + ".sig";
}

// Every message the process logged under the core's subsystem so far.
inline std::vector<std::string> loggedMessages() {
    std::vector<std::string> messages;
    for (const auto& entry : platform::LogStore::shared().entries(TovuLog::subsystem, Date::fromUnix(0))) {
        messages.push_back(entry.message);
    }
    return messages;
}

// A credential store in memory that can be made to fail as a locked keychain does: its reads, or
// its writes and clears. It counts its reads.
class FaultyStore : public CredentialStore {
public:
    std::optional<OpenAICredentialBundle> load() override {
        ++loads;
        if (failReads) throw platform::KeychainError(-25308);
        return memory.load();
    }
    void save(const OpenAICredentialBundle& bundle) override {
        if (failWrites) throw platform::KeychainError(-25308);
        memory.save(bundle);
    }
    void clear() override {
        if (failWrites) throw platform::KeychainError(-25308);
        memory.clear();
    }
    InMemoryCredentialStore memory;
    std::atomic<int> loads = 0;
    std::atomic<bool> failReads = false;
    std::atomic<bool> failWrites = false;
};

// A usage check that never finds the limit reached.
class NoUsageLimit : public OpenAIUsageChecking {
public:
    OpenAIQuotaStatus quotaStatus(const ChatGPTTokens&) override { return {}; }
};

// A hosted-service token source that always has a token.
class HostedTokens : public TovuServiceTokenSource {
public:
    bool isSupported() const override { return true; }
    std::string accessToken(bool forceRefresh) override { return forceRefresh ? "hosted-2" : "hosted-1"; }
};

// The LLMError that `call` throws; a test failure when it throws none.
template <typename Call>
LLMError llmErrorOf(Call&& call) {
    try {
        call();
    } catch (const LLMError& error) {
        return error;
    }
    ADD_FAILURE() << "no LLMError";
    return LLMError::emptyResponse();
}

}  // namespace tovu::llmtest
