/*
 * Words the intelligence layer's errors for the user and for logs, tells which of them may pass
 * with time, and turns a provider's availability into an explanation or an error. The sentence is
 * composed once, during construction, and goes to the base class, while the case, detail and token
 * figures stay readable beside it. Availabilities without a detail borrow their sentence from the
 * error they convert to, so that wording is kept in one place.
 */
#include "TovuCore/Intelligence/IntelligenceError.h"

#include <fmt/format.h>

namespace tovu {

namespace {

// Works from the constructor's arguments because it runs before the error's own fields exist. The
// figures matter only to contextTooLarge, the detail only to unavailable, requiresSetup and
// generationFailed.
std::string message(IntelligenceError::Case errorCase, const std::string& detail, std::int64_t tokens,
                    std::int64_t limit) {
    using Case = IntelligenceError::Case;
    switch (errorCase) {
        // A detail replaces the general sentence here, whereas generationFailed puts it after a
        // prefix: "timeout" reads "The request failed: timeout".
        case Case::unavailable:
            return detail.empty() ? "Intelligence is unavailable." : detail;
        // The detail is the whole sentence, so an empty one gives an empty message.
        case Case::requiresSetup:
            return detail;
        case Case::contextTooLarge:
            return fmt::format("This is too long for the model (about {} tokens, limit {}).", tokens, limit);
        case Case::generationFailed:
            return detail.empty() ? "The request failed." : "The request failed: " + detail;
        case Case::unsupportedDevice:
            return "This device can't use Apple's intelligence.";
        case Case::modelNotReady:
            return "Apple Intelligence is still getting ready. Try again shortly.";
        case Case::unsupportedOS:
            return "This needs a newer version of macOS.";
        case Case::unsupportedLanguage:
            return "Intelligence doesn't support this language yet.";
        case Case::refused:
            return "The model declined to work on this text.";
        case Case::rateLimited:
            return "Too many requests at once. Try again shortly.";
        case Case::quotaExceeded:
            return "Today's intelligence limit is reached. Try again tomorrow.";
        case Case::networkUnavailable:
            return "This needs a network connection.";
        case Case::emptyResponse:
            return "The model returned nothing usable.";
    }
    return "";
}

}  // namespace

// The base class is initialized before the members, so message reads the detail before it is moved
// into detail_.
IntelligenceError::IntelligenceError(Case errorCase, std::string detail, std::int64_t approximateTokens,
                                     std::int64_t limit)
    : Error(message(errorCase, detail, approximateTokens, limit)),
      case_(errorCase),
      detail_(std::move(detail)),
      approximateTokens_(approximateTokens),
      limit_(limit) {}

// The figures end up both in the fields and in the sentence: 30000 and 24576 read "about 30000
// tokens, limit 24576".
IntelligenceError IntelligenceError::contextTooLarge(std::int64_t approximateTokens, std::int64_t limit) {
    return IntelligenceError(Case::contextTooLarge, {}, approximateTokens, limit);
}

// Leaves out the detail and the figures, so the name is the same for every error of a case.
std::string_view IntelligenceError::logName() const {
    switch (case_) {
        case Case::unavailable:
            return "unavailable";
        case Case::requiresSetup:
            return "requiresSetup";
        case Case::contextTooLarge:
            return "contextTooLarge";
        case Case::generationFailed:
            return "generationFailed";
        case Case::unsupportedDevice:
            return "unsupportedDevice";
        case Case::modelNotReady:
            return "modelNotReady";
        case Case::unsupportedOS:
            return "unsupportedOS";
        case Case::unsupportedLanguage:
            return "unsupportedLanguage";
        case Case::refused:
            return "refused";
        case Case::rateLimited:
            return "rateLimited";
        case Case::quotaExceeded:
            return "quotaExceeded";
        case Case::networkUnavailable:
            return "networkUnavailable";
        case Case::emptyResponse:
            return "emptyResponse";
    }
    return "";
}

// quotaExceeded does not count as transient, although its sentence points to tomorrow.
bool IntelligenceError::isTransient() const {
    return case_ == Case::generationFailed || case_ == Case::modelNotReady || case_ == Case::rateLimited ||
           case_ == Case::networkUnavailable;
}

std::string IntelligenceAvailability::explanation() const {
    switch (availabilityCase) {
        case Case::available:
            return "Intelligence is ready.";
        case Case::requiresSetup:
            return detail;
        // The explanation keeps a prefix that the matching error lacks: with the detail "offline"
        // this reads "Intelligence is unavailable: offline", while error() yields an unavailable
        // error whose text is just "offline".
        case Case::unknown:
            return detail.empty() ? "Intelligence is unavailable." : "Intelligence is unavailable: " + detail;
        // Each case that lands here must get a value from error(), since the result is
        // dereferenced unchecked. The temporary error lives until the returned string has been
        // built.
        default:
            return error()->what();
    }
}

std::optional<IntelligenceError> IntelligenceAvailability::error() const {
    using E = IntelligenceError;
    switch (availabilityCase) {
        case Case::available:
            return std::nullopt;
        case Case::requiresSetup:
            return E::requiresSetup(detail);
        case Case::unknown:
            return E::unavailable(detail);
        case Case::unsupportedDevice:
            return E(E::Case::unsupportedDevice);
        case Case::modelNotReady:
            return E(E::Case::modelNotReady);
        case Case::unsupportedOS:
            return E(E::Case::unsupportedOS);
        case Case::unsupportedLanguage:
            return E(E::Case::unsupportedLanguage);
    }
    return std::nullopt;
}

bool IntelligenceCapabilities::supports(IntelligenceTask task) const {
    switch (task) {
        case IntelligenceTask::cleanTranscript:
            return textGeneration || transcriptCleanup;
        // General text generation does not stand in for this flag: a provider with textGeneration
        // alone does not support summaries.
        case IntelligenceTask::summarize:
            return summarization;
        // A task added to the enum later lands here until it gets a case of its own.
        default:
            return textGeneration;
    }
}

}  // namespace tovu
