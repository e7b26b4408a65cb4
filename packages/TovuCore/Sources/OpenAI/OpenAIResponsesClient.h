#pragma once

#include "TovuCore/AgentModel/AgentModelClient.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/OpenAICredential.h"
#include "TovuCore/LLM/OpenAICredentialProvider.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuNetwork/URLLoading/URLSession.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// Whether any answer text of one attempt has been handed on; once it has, the attempt is never
// repeated. Written by the reader of the stream, read by the retry loop.
class StreamProgress {
public:
    void markDelivered() {
        std::lock_guard lock(lock_);
        delivered_ = true;
    }
    bool delivered() const {
        std::lock_guard lock(lock_);
        return delivered_;
    }

private:
    mutable std::mutex lock_;
    bool delivered_ = false;
};

// Text tasks over the Responses API: the ChatGPT backend with the user's sign-in, the public API
// with their key, their own host, or the hosted model service. Transient failures are retried
// after fixed pauses (never once text was handed on), a refused credential is renewed once, and a
// ChatGPT request refused for quota or rate reasons is sent again with the user's API key or host.
// Copies share the provider and the session; any number of threads may use one.
class OpenAIResponsesClient : public LLMClient, public AgentModelClient {
public:
    // Waits `seconds` or until the token is cancelled (then throws CancellationError).
    using Pause = std::function<void(double seconds, const platform::CancellationToken&)>;

    static const std::vector<double>& transientRetryDelays();  // 1, 3, 8 seconds
    // "codex_cli_rs/0.144.1 (<system> <version>; <machine>) Tovu", from uname.
    static const std::string& codexUserAgent();

    OpenAIResponsesClient(std::shared_ptr<OpenAICredentialProvider> credentials, platform::URLSession& session,
                          std::vector<double> retryDelays = transientRetryDelays(),
                          OpenAIEndpoints endpoints = OpenAIEndpoints::standard(), Pause pause = bootClockPause);

    using TextDeltaListener = LLMClient::TextDeltaListener;

    std::string provider() const override { return "openai"; }
    using LLMClient::complete;
    std::string complete(const LLMRequest& request, const platform::CancellationToken& cancellation) override;
    std::string complete(const LLMRequest& request, const TextDeltaListener& onTextDelta,
                         const platform::CancellationToken& cancellation) override;

    // Agent turns: web search is offered unless requests go to the user's own host.
    bool searchesWeb() const override { return !credentials_->answersOnOwnHost(); }
    AgentTurnResponse respond(const AgentTurnRequest& request,
                              const platform::CancellationToken& cancellation) override;
    AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken& cancellation) override;
    // A call of the transcript that no later tool result answers (a turn ended at its tool-call
    // limit) is sent with this output.
    static constexpr std::string_view unrunToolOutput =
        "tool_error: not run; the previous turn reached its tool-call limit";
    // The body of one model call of an agent turn; `hostedSearch` offers the web-search tool.
    static nlohmann::json turnBody(const AgentTurnRequest& request, bool streaming, bool hostedSearch);
    // A tool's output: the content text, or text and attachments as input parts.
    static nlohmann::json toolOutputPayload(const std::string& content,
                                            const std::vector<AgentAttachment>& attachments);

    // The request to the credential's Responses endpoint with its timeout and headers; no method,
    // content type or body.
    static platform::URLRequest baseRequest(const OpenAICredential& credential, const OpenAIEndpoints& endpoints);
    static nlohmann::json requestBody(const LLMRequest& request, bool streaming);
    // The error of an unsuccessful answer.
    static LLMError httpError(int status, std::string_view body, const platform::HTTPURLResponse* response);
    static std::string errorMessage(std::string_view body);
    // Whether a failed attempt may be repeated.
    static bool isTransient(const std::exception_ptr& error);
    // A short description for logs that never carries an error's message.
    static std::string describeForLog(const std::exception_ptr& error);

    // Runs body under the retry rule; body gets a fresh StreamProgress for every attempt.
    template <typename Body>
    auto retryingTransientFailures(const platform::CancellationToken& cancellation, Body&& body) const
        -> decltype(body(std::declval<StreamProgress&>()));

    // The real pause: a wait on the boot-time clock, which keeps running while the machine sleeps.
    static void bootClockPause(double seconds, const platform::CancellationToken& cancellation);

protected:
    const std::shared_ptr<OpenAICredentialProvider>& credentials() const { return credentials_; }
    platform::URLSession& session() const { return *session_; }
    const OpenAIEndpoints& endpoints() const { return endpoints_; }

    // A POST of the body to the credential's endpoint.
    platform::URLRequest jsonRequest(const OpenAICredential& credential, const nlohmann::json& body) const;

    // Runs `attempt` with the credential, renewing it once after a refusal and falling back from
    // ChatGPT to the user's API key once after a quota or rate failure.
    // An agent turn logs its own line when the API-key fallback runs.
    template <typename Result>
    Result withCredentialRules(const platform::CancellationToken& cancellation,
                               const std::function<Result(const OpenAICredential&, StreamProgress&)>& attempt,
                               bool agentTurn = false) const;

    static void logFallback(bool agentTurn);

private:
    void waitBeforeRetry(std::size_t retry, const std::exception_ptr& error,
                         const platform::CancellationToken& cancellation) const;
    std::string send(const LLMRequest& request, const OpenAICredential& credential,
                     const platform::CancellationToken& cancellation) const;
    AgentTurnResponse sendTurn(const AgentTurnRequest& request, const OpenAICredential& credential,
                               const TextDeltaListener& onTextDelta, StreamProgress& progress,
                               const platform::CancellationToken& cancellation) const;
    std::string stream(const LLMRequest& request, const OpenAICredential& credential,
                       const TextDeltaListener& onTextDelta, StreamProgress& progress,
                       const platform::CancellationToken& cancellation) const;

    std::shared_ptr<OpenAICredentialProvider> credentials_;
    platform::URLSession* session_;
    std::vector<double> retryDelays_;
    OpenAIEndpoints endpoints_;
    Pause pause_;
};

template <typename Body>
auto OpenAIResponsesClient::retryingTransientFailures(const platform::CancellationToken& cancellation,
                                                      Body&& body) const
    -> decltype(body(std::declval<StreamProgress&>())) {
    for (std::size_t retry = 0;; ++retry) {
        StreamProgress progress;
        try {
            return body(progress);
        } catch (...) {
            const auto error = std::current_exception();
            if (retry >= retryDelays_.size() || progress.delivered() || !isTransient(error) ||
                cancellation.isCancelled()) {
                throw;
            }
            waitBeforeRetry(retry, error, cancellation);
        }
    }
}

template <typename Result>
Result OpenAIResponsesClient::withCredentialRules(
    const platform::CancellationToken& cancellation,
    const std::function<Result(const OpenAICredential&, StreamProgress&)>& attempt, bool agentTurn) const {
    const auto run = [&](const OpenAICredential& credential) {
        return retryingTransientFailures(cancellation,
                                         [&](StreamProgress& progress) { return attempt(credential, progress); });
    };
    std::optional<OpenAICredential> refused;
    for (bool retriedUnauthorized = false;; retriedUnauthorized = true) {
        const OpenAICredential credential = credentials_->resolved(refused.has_value(), refused ? &*refused : nullptr);
        try {
            return run(credential);
        } catch (const LLMError& error) {
            if (error.errorCase() == LLMError::Case::unauthorized) {
                if (!retriedUnauthorized) {
                    refused = credential;
                    continue;
                }
                if (credential.isTovuService()) throw LLMError::serviceRefused();
                throw;
            }
            if (!error.warrantsAPIKeyFallback() || !credential.isChatGPT()) throw;
            const auto bundle = credentials_->current();
            const auto fallback = bundle ? bundle->apiCredential() : std::nullopt;
            if (!fallback) throw;
            std::optional<Date> retryAfter;
            if (error.errorCase() == LLMError::Case::rateLimited && error.retryAfter() && *error.retryAfter() > 0) {
                // A cooldown never reaches further than a day, whatever the service says.
                retryAfter = Date::now().addingSeconds(std::min(*error.retryAfter(), 24.0 * 3600));
            }
            credentials_->markChatGPTQuotaExhausted(retryAfter);
            logFallback(agentTurn);
            return run(*fallback);
        }
    }
}

}  // namespace tovu
