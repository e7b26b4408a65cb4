/*
 * Runs a text request through the shared Responses client and reports the outcome in terms of
 * IntelligenceError. Both generateText() overloads end in run(), which checks availability, picks
 * the model, calls the client, strips a Markdown fence and refuses an empty result. Failures of
 * the client call pass through tovuError(), which sorts them into setup problems, rate limits,
 * network trouble and general failures. The provider and its client share one credential provider,
 * so both look at the same sign-in state.
 */
#include "TovuCore/OpenAI/OpenAIProvider.h"

#include "TovuCore/LLM/OpenAICredentialProvider.h"
#include "TovuCore/LLM/OpenAIOAuth.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuNetwork/URLLoading/URLError.h"

namespace tovu {

// The client is built from the member credentials_, not from the parameter, which has already been
// moved from. This relies on credentials_ being declared before client_ in the class.
OpenAIProvider::OpenAIProvider(std::shared_ptr<OpenAICredentialProvider> credentials, platform::URLSession& session,
                               ModelChoice currentModel, ModelChoice fastModel, OpenAIEndpoints endpoints,
                               std::vector<double> retryDelays)
    : credentials_(std::move(credentials)),
      client_(
          std::make_shared<OpenAIResponsesClient>(credentials_, session, std::move(retryDelays), std::move(endpoints))),
      currentModel_(std::move(currentModel)),
      fastModel_(std::move(fastModel)) {}

std::vector<double> OpenAIProvider::defaultRetryDelays() { return OpenAIResponsesClient::transientRetryDelays(); }

// The closure is called on each use, so two calls for the same task can return different names if
// the setting changed in between.
std::string OpenAIProvider::modelName(IntelligenceTask task) const {
    return IntelligenceTiers::tier(task) == IntelligenceTier::fast ? fastModel_() : currentModel_();
}

// Tells only whether some credential exists. An expired sign-in or a revoked key still counts as
// available and shows up later, as an error from run().
IntelligenceAvailability OpenAIProvider::availability() const {
    bool stored = false;
    try {
        stored = credentials_->current().has_value();
    } catch (const std::exception&) {
        // An unreadable store is no reason to fail here: the hosted service may still answer.
        stored = false;
    }
    const bool hosted = credentials_->usesHosted();
    if (stored || hosted) {
        return IntelligenceAvailability::available();
    }
    return IntelligenceAvailability::requiresSetup(std::string(setUpMessage));
}

std::string OpenAIProvider::generateText(const IntelligenceRequest& request) const { return run(request, nullptr); }

std::string OpenAIProvider::generateText(const IntelligenceRequest& request, const DeltaHandler& onDelta) const {
    // An empty handler is passed on as null, so run() makes a plain request instead of calling an
    // empty std::function.
    return run(request, onDelta ? &onDelta : nullptr);
}

std::string OpenAIProvider::run(const IntelligenceRequest& request, const DeltaHandler* onDelta) const {
    // Checked first, so that without credentials the user gets the setup message and no request is
    // sent.
    if (auto problem = availability().error()) {
        throw *problem;
    }
    const LLMRequest call(request.instructions, request.input, modelName(request.task));
    std::string reply;
    try {
        reply = onDelta != nullptr ? client_->complete(call, *onDelta) : client_->complete(call);
    } catch (...) {
        // current_exception() has to be taken inside the handler, while the original exception is
        // still active.
        throw tovuError(std::current_exception());
    }
    auto unwrapped = MarkdownFence::unwrapping(reply);
    // The client already throws on an empty text, so this catches a reply that became empty when
    // its fence was removed.
    if (unwrapped.empty()) {
        throw IntelligenceError(IntelligenceError::Case::emptyResponse);
    }
    return unwrapped;
}

// Rethrows the stored exception to sort it by type. The specific handlers must stay ahead of the
// one for std::exception, which would otherwise take every error derived from it and lose the
// distinction.
IntelligenceError OpenAIProvider::tovuError(const std::exception_ptr& error) {
    using Case = IntelligenceError::Case;
    try {
        std::rethrow_exception(error);
    } catch (const OpenAIOAuth::OAuthError& oauth) {
        // Only a rejected refresh asks the user to sign in again; other sign-in errors are
        // reported as a failed generation.
        if (oauth.code() == OpenAIOAuth::OAuthErrorCode::refreshRejected) {
            return IntelligenceError::requiresSetup(
                "The ChatGPT sign-in has expired. Sign in to OpenAI again in Settings.");
        }
        return IntelligenceError::generationFailed(oauth.what());
    } catch (const LLMError& llm) {
        switch (llm.errorCase()) {
            case LLMError::Case::rateLimited:
                return IntelligenceError(Case::rateLimited);
            case LLMError::Case::upstream:
                // An upstream error that carries 429 is reported as a rate limit too. A status of
                // 503 gives "The model request failed (HTTP 503)."; the server's own message is
                // not included.
                if (llm.status() == 429) {
                    return IntelligenceError(Case::rateLimited);
                }
                return IntelligenceError::generationFailed("The model request failed (HTTP " +
                                                           std::to_string(llm.status()) + ").");
            case LLMError::Case::invalidResponse:
                return IntelligenceError::generationFailed("The model returned an unreadable response.");
            case LLMError::Case::allowanceExhausted:
                // Here the error's own text is shown, because it can carry the service's
                // explanation of the limit.
                return IntelligenceError::requiresSetup(llm.text());
            case LLMError::Case::notSignedIn:
                return IntelligenceError::requiresSetup(std::string(setUpMessage));
            case LLMError::Case::unauthorized:
                return IntelligenceError::requiresSetup(
                    "Your OpenAI key is no longer valid. Add it again in Settings.");
            case LLMError::Case::emptyResponse:
                return IntelligenceError(Case::emptyResponse);
            case LLMError::Case::serviceRefused:
                return IntelligenceError::generationFailed(
                    "Tovu Intelligence couldn\u2019t confirm this device. Try again in a moment.");
        }
        // Catches an error case that the switch does not list.
        return IntelligenceError::generationFailed(llm.what());
    } catch (const platform::URLError& url) {
        switch (url.code()) {
            case platform::URLErrorCode::notConnectedToInternet:
            case platform::URLErrorCode::networkConnectionLost:
            case platform::URLErrorCode::cannotConnectToHost:
                return IntelligenceError(Case::networkUnavailable);
            default:
                return IntelligenceError::generationFailed(url.what());
        }
    } catch (const std::exception& other) {
        return IntelligenceError::generationFailed(other.what());
    } catch (...) {
        return IntelligenceError::generationFailed("");
    }
}

}  // namespace tovu
