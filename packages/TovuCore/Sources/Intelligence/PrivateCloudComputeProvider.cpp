/*
 * Runs a text request as one streamed session with the cloud model and translates what goes wrong
 * into the intelligence layer's errors. Calls that need a model get it from the factory, and an
 * empty factory counts the same as one that returns no model. Text generation checks availability
 * first, then streams the answer, then strips a Markdown fence and rejects an empty result.
 * Failures while the session is made or runs go through tovuError, which sorts out the cloud
 * model's own errors and leaves the rest to sessionError.
 */
#include "TovuCore/Intelligence/PrivateCloudComputeProvider.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Intelligence/NoteMetadata.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <algorithm>

namespace tovu {

using platform::publicValue;

namespace PrivateCloudCompute {

CloudModelFactory standardModelFactory() {
    return [] { return std::shared_ptr<CloudLanguageModel>(); };
}

bool isOffered(const CloudModelFactory& makeModel) {
    const auto model = makeModel ? makeModel() : nullptr;
    // The null test has to come first, since the availability is read through the pointer. A model
    // that is not ready, or unavailable for another reason, still counts as offered.
    return model && model->availability().availabilityCase != CloudLanguageModel::Availability::Case::deviceNotEligible;
}

std::optional<std::string> limitNotice(const CloudModelFactory& makeModel) {
    const auto model = makeModel ? makeModel() : nullptr;
    if (!model || model->availability().availabilityCase != CloudLanguageModel::Availability::Case::available) {
        return std::nullopt;
    }
    const auto usage = model->quotaUsage();
    std::string resets;
    if (usage.resetDate) {
        // The "jm" skeleton leaves the choice between a 12-hour and a 24-hour clock to the locale.
        // The sentence starts with a space so that it can follow either notice, and stays empty
        // when no reset time is known.
        const auto time = platform::DateFormatter::fromSkeleton("jm", platform::currentLocaleIdentifier(),
                                                                platform::TimeZone::current());
        resets = " Resets " + time.string(*usage.resetDate) + ".";
    }
    using Status = CloudLanguageModel::QuotaUsage::Status;
    // The approaching flag counts only below the limit; once the limit is reached, the notice
    // below is the one given.
    if (usage.status == Status::belowLimit && usage.isApproachingLimit) {
        return "Close to today's limit." + resets;
    }
    if (usage.status == Status::limitReached) {
        return "Today's limit is reached." + resets;
    }
    return std::nullopt;
}

}  // namespace PrivateCloudCompute

PrivateCloudComputeProvider::PrivateCloudComputeProvider(CloudModelFactory makeModel)
    : makeModel_(std::move(makeModel)) {}

IntelligenceAvailability PrivateCloudComputeProvider::availability(const CloudLanguageModel* model) {
    if (model == nullptr) {
        return IntelligenceAvailability::of(IntelligenceAvailability::Case::unsupportedDevice);
    }
    const auto state = model->availability();
    switch (state.availabilityCase) {
        case CloudLanguageModel::Availability::Case::available:
            return IntelligenceAvailability::available();
        case CloudLanguageModel::Availability::Case::deviceNotEligible:
            return IntelligenceAvailability::of(IntelligenceAvailability::Case::unsupportedDevice);
        case CloudLanguageModel::Availability::Case::systemNotReady:
            return IntelligenceAvailability::of(IntelligenceAvailability::Case::modelNotReady);
        case CloudLanguageModel::Availability::Case::other:
            break;
    }
    // Only the `other` case leaves the switch, and it is the one case whose reason text is passed
    // on.
    return IntelligenceAvailability::unknown(state.reason);
}

IntelligenceAvailability PrivateCloudComputeProvider::availability() const {
    const auto model = makeModel_ ? makeModel_() : nullptr;
    return availability(model.get());
}

ContextFit PrivateCloudComputeProvider::fit(const IntelligenceRequest& request) const {
    const auto model = makeModel_ ? makeModel_() : nullptr;
    std::int64_t size = 0;
    // A window that cannot be read must not make the check fail: an exception, a missing model and
    // a size below 1 all end in the fallback budget.
    try {
        size = model ? model->contextSize() : 0;
    } catch (const std::exception&) {
        size = 0;
    }
    const auto budget = size >= 1 ? ContextBudget::reservingRoomToAnswer(size) : contextBudget();
    return budget.fit(request);
}

std::string PrivateCloudComputeProvider::streamAccepted(CloudLanguageModelSession& session, const std::string& prompt,
                                                        const DeltaHandler& onDelta) {
    std::string accepted;
    session.streamResponse(prompt, [&](const std::string& snapshot) {
        // Snapshots hold the whole text so far, not just the new part. After "He", the snapshot
        // "Hello" hands on "llo"; a repeated "Hello" is not longer and a following "Help me" does
        // not start with "Hello", so both are skipped and text already handed on is never
        // contradicted.
        if (snapshot.size() > accepted.size() && snapshot.starts_with(accepted)) {
            if (onDelta) {
                // The tail is a view into the snapshot, so a handler that wants to keep it has to
                // copy it.
                onDelta(std::string_view(snapshot).substr(accepted.size()));
            }
            accepted = snapshot;
        }
    });
    return accepted;
}

std::string PrivateCloudComputeProvider::generateText(const IntelligenceRequest& request) const {
    // An empty handler sends this through the same path as the streaming overload, so both treat
    // the reply and its errors alike.
    return generateText(request, DeltaHandler());
}

std::string PrivateCloudComputeProvider::generateText(const IntelligenceRequest& request,
                                                      const DeltaHandler& onDelta) const {
    const auto model = makeModel_ ? makeModel_() : nullptr;
    // The session call below uses the model without a null test of its own and relies on this step
    // to throw for a missing one. Thrown outside the try block, the error reaches the caller as it
    // is.
    if (auto problem = availability(model.get()).error()) {
        throw *problem;
    }
    CloudTranscript transcript;
    // The instructions travel as the transcript's single entry, under a fresh identifier, while
    // the request's input is sent as the prompt.
    transcript.entries.emplace_back(
        CloudTranscript::Instructions{platform::Uuid::random().uuidString(), request.instructions, {}});
    std::string accepted;
    try {
        const auto session = model->session({}, std::move(transcript));
        accepted = streamAccepted(*session, request.input, onDelta);
    } catch (...) {
        throw tovuError(std::current_exception(), contextBudget());
    }
    // The deltas were handed on before this step, so a fenced answer streams with its fence and
    // the returned text can be shorter than the deltas joined together.
    auto reply = MarkdownFence::unwrapping(accepted);
    if (reply.empty()) {
        throw IntelligenceError(IntelligenceError::Case::emptyResponse);
    }
    return reply;
}

namespace {

// The pointer must hold an exception, since rethrowing a null one is undefined. Handlers are tried
// in order, so the specific types stand before std::exception.
IntelligenceError sessionError(const std::exception_ptr& error, const ContextBudget& budget) {
    using Case = IntelligenceError::Case;
    try {
        std::rethrow_exception(error);
    } catch (const CloudGenerationError& generation) {
        switch (generation.errorCase()) {
            case CloudGenerationError::Case::exceededContextWindowSize: {
                // The limit is what the window leaves for input: 32000 tokens in total with 8000
                // reserved give 24000. It never goes below zero, and the same number fills both
                // arguments because only the case is read from the error.
                const auto limit = std::max<std::int64_t>(0, budget.totalTokens - budget.reservedForOutput);
                return IntelligenceError::contextTooLarge(limit, limit);
            }
            case CloudGenerationError::Case::assetsUnavailable:
                return IntelligenceError(Case::modelNotReady);
            case CloudGenerationError::Case::guardrailViolation:
            case CloudGenerationError::Case::refusal:
                return IntelligenceError(Case::refused);
            case CloudGenerationError::Case::unsupportedGuide:
                return IntelligenceError::generationFailed("The model could not use the requested format.");
            case CloudGenerationError::Case::unsupportedLanguageOrLocale:
                return IntelligenceError(Case::unsupportedLanguage);
            case CloudGenerationError::Case::decodingFailure:
                return IntelligenceError::generationFailed("The model's answer could not be read.");
            case CloudGenerationError::Case::rateLimited:
            case CloudGenerationError::Case::concurrentRequests:
                return IntelligenceError(Case::rateLimited);
            case CloudGenerationError::Case::other:
                break;
        }
        return IntelligenceError::generationFailed("The request failed.");
    } catch (const platform::URLError& url) {
        // Only a missing connection becomes the network error; other loading failures, a timeout
        // among them, keep their own message.
        if (url.code() == platform::URLErrorCode::notConnectedToInternet) {
            return IntelligenceError(Case::networkUnavailable);
        }
        return IntelligenceError::generationFailed(url.what());
    } catch (const std::exception& other) {
        return IntelligenceError::generationFailed(other.what());
    } catch (...) {
        return IntelligenceError::generationFailed("");
    }
}

}  // namespace

IntelligenceError PrivateCloudComputeProvider::tovuError(const std::exception_ptr& error, const ContextBudget& budget) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudModelError& model) {
        switch (model.errorCase()) {
            case CloudModelError::Case::networkFailure:
                return IntelligenceError(IntelligenceError::Case::networkUnavailable);
            case CloudModelError::Case::quotaLimitReached:
                // The returned error is given no reset time, so here it goes only into the log, as
                // "unknown" when the model named none.
                TovuLog::llm().info("Private Cloud Compute quota reached; resets {}",
                                    publicValue(model.resetDate() ? platform::iso8601String(*model.resetDate())
                                                                  : std::string("unknown")));
                return IntelligenceError(IntelligenceError::Case::quotaExceeded);
            case CloudModelError::Case::serviceUnavailable:
                return IntelligenceError::unavailable("Apple's server model is unavailable. Try again later.");
            case CloudModelError::Case::other:
                break;
        }
        return IntelligenceError::generationFailed(model.what());
    } catch (...) {
        // Anything that is not a CloudModelError is rethrown there from the same pointer and
        // sorted by its type.
        return sessionError(error, budget);
    }
}

}  // namespace tovu
