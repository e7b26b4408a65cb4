#pragma once

#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The failure of every remote model and hosted-service client. Its cases, payloads and sentences
// are shared by the model clients, the service account, the intelligence service, chat and
// sharing, so they are fixed here alone. what() is the user-facing sentence.
class LLMError : public Error {
public:
    // In declaration order; equality compares the case first.
    enum class Case {
        rateLimited,
        upstream,
        invalidResponse,
        allowanceExhausted,
        notSignedIn,
        unauthorized,
        emptyResponse,
        serviceRefused,
    };

    // HTTP 429 without an exhausted allowance; the seconds of Retry-After when it held a number.
    // A value that is not finite reads as absent.
    static LLMError rateLimited(std::optional<double> retryAfter);
    // Any other unsuccessful status, with the message of the service's error body (may be empty).
    static LLMError upstream(std::int64_t status, std::string message);
    // What could not be read of an answer, for example "the response was not JSON".
    static LLMError invalidResponse(std::string what);
    // The hosted service's own sentence that the free allowance is used up.
    static LLMError allowanceExhausted(std::string sentence);
    static LLMError notSignedIn();
    static LLMError unauthorized();
    static LLMError emptyResponse();
    static LLMError serviceRefused();

    Case errorCase() const noexcept { return case_; }
    // rateLimited only.
    const std::optional<double>& retryAfter() const noexcept { return retryAfter_; }
    // upstream only.
    std::int64_t status() const noexcept { return status_; }
    // upstream's message, invalidResponse's and allowanceExhausted's text; empty elsewhere.
    const std::string& text() const noexcept { return text_; }

    // The user-facing sentence; never empty except for an empty allowance sentence.
    std::string errorDescription() const { return what(); }

    // Whether a request that failed with this error on a ChatGPT sign-in may be sent again with
    // the user's own API key: rate limits and anything that names a quota.
    bool warrantsAPIKeyFallback() const;

    friend bool operator==(const LLMError& a, const LLMError& b);

private:
    LLMError(Case errorCase, std::optional<double> retryAfter, std::int64_t status, std::string text);
    static std::string sentence(Case errorCase, const std::optional<double>& retryAfter, std::int64_t status,
                                const std::string& text);

    Case case_;
    std::optional<double> retryAfter_;
    std::int64_t status_ = 0;
    std::string text_;
};

// The plain text request of one completion; no field is checked or trimmed.
struct LLMRequest {
    LLMRequest(std::string instructions, std::string input, std::string model)
        : instructions(std::move(instructions)), input(std::move(input)), model(std::move(model)) {}

    std::string instructions;  // the system part of the prompt
    std::string input;         // the text to work on
    std::string model;         // the id of the model that is to answer

    friend bool operator==(const LLMRequest&, const LLMRequest&) = default;
};

// A client that completes an LLMRequest. Calls block the calling thread until the answer is whole;
// a cancelled token ends them with CancellationError. Failures are LLMError as a rule.
class LLMClient {
public:
    // Receives answer text piece by piece, in order; may be called on any thread, and the answer
    // is not read further until it returns.
    using TextDeltaListener = std::function<void(std::string_view)>;

    virtual ~LLMClient() = default;

    // A short lower-case name of the service behind the client.
    virtual std::string provider() const = 0;

    // The whole answer text.
    virtual std::string complete(const LLMRequest& request, const platform::CancellationToken& cancellation) = 0;
    std::string complete(const LLMRequest& request) { return complete(request, platform::CancellationToken()); }

    // The same, handing the text to onTextDelta as it arrives; returns the whole text. A client
    // that does not stream calls complete() and then the listener once with the whole text (not
    // at all when complete() fails).
    virtual std::string complete(const LLMRequest& request, const TextDeltaListener& onTextDelta,
                                 const platform::CancellationToken& cancellation);
    std::string complete(const LLMRequest& request, const TextDeltaListener& onTextDelta) {
        return complete(request, onTextDelta, platform::CancellationToken());
    }
};

}  // namespace tovu
