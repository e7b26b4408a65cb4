#include "TovuCore/LLM/LLMClient.h"

#include "TovuPlatform/text/CaseMapping.h"

#include <cmath>
#include <limits>

namespace tovu {

namespace {

// Whole seconds, halves away from zero; values past the 64-bit range are clamped to its ends.
std::int64_t roundedSeconds(double seconds) {
    const double rounded = std::round(seconds);
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::optional<double> finiteOrAbsent(std::optional<double> value) {
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

LLMError::LLMError(Case errorCase, std::optional<double> retryAfter, std::int64_t status, std::string text)
    : Error(sentence(errorCase, retryAfter, status, text)),
      case_(errorCase),
      retryAfter_(retryAfter),
      status_(status),
      text_(std::move(text)) {}

LLMError LLMError::rateLimited(std::optional<double> retryAfter) {
    return LLMError(Case::rateLimited, finiteOrAbsent(retryAfter), 0, {});
}
LLMError LLMError::upstream(std::int64_t status, std::string message) {
    return LLMError(Case::upstream, std::nullopt, status, std::move(message));
}
LLMError LLMError::invalidResponse(std::string what) {
    return LLMError(Case::invalidResponse, std::nullopt, 0, std::move(what));
}
LLMError LLMError::allowanceExhausted(std::string sentence) {
    return LLMError(Case::allowanceExhausted, std::nullopt, 0, std::move(sentence));
}
LLMError LLMError::notSignedIn() { return LLMError(Case::notSignedIn, std::nullopt, 0, {}); }
LLMError LLMError::unauthorized() { return LLMError(Case::unauthorized, std::nullopt, 0, {}); }
LLMError LLMError::emptyResponse() { return LLMError(Case::emptyResponse, std::nullopt, 0, {}); }
LLMError LLMError::serviceRefused() { return LLMError(Case::serviceRefused, std::nullopt, 0, {}); }

std::string LLMError::sentence(Case errorCase, const std::optional<double>& retryAfter, std::int64_t status,
                               const std::string& text) {
    switch (errorCase) {
        case Case::rateLimited:
            if (!retryAfter) return "The model is rate limited. Try again shortly.";
            return "The model is rate limited. Try again in " + std::to_string(roundedSeconds(*retryAfter)) + "s.";
        case Case::upstream:
            if (text.empty()) return "The model request failed (HTTP " + std::to_string(status) + ").";
            return "The model request failed (HTTP " + std::to_string(status) + "): " + text;
        case Case::invalidResponse:
            return "The model returned an unreadable response: " + text;
        case Case::allowanceExhausted:
            return text;
        case Case::notSignedIn:
            return "Set up Tovu Intelligence in Settings to use this.";
        case Case::unauthorized:
            return "Your OpenAI key is no longer valid. Update it in Settings.";
        case Case::emptyResponse:
            return "The model returned no text.";
        case Case::serviceRefused:
            return "Tovu Intelligence couldn\u2019t confirm this device. Try again in a moment.";
    }
    return {};
}

bool LLMError::warrantsAPIKeyFallback() const {
    switch (case_) {
        case Case::rateLimited:
            return true;
        case Case::upstream: {
            if (status_ == 429) return true;
            const std::string lowered = platform::lowercased(text_);
            for (const char* word : {"insufficient_quota", "rate_limit", "quota"}) {
                if (lowered.find(word) != std::string::npos) return true;
            }
            return false;
        }
        default:
            return false;
    }
}

bool operator==(const LLMError& a, const LLMError& b) {
    if (a.case_ != b.case_) return false;
    switch (a.case_) {
        case LLMError::Case::rateLimited:
            return a.retryAfter_ == b.retryAfter_;
        case LLMError::Case::upstream:
            return a.status_ == b.status_ && a.text_ == b.text_;
        case LLMError::Case::invalidResponse:
        case LLMError::Case::allowanceExhausted:
            return a.text_ == b.text_;
        default:
            return true;
    }
}

std::string LLMClient::complete(const LLMRequest& request, const TextDeltaListener& onTextDelta,
                                const platform::CancellationToken& cancellation) {
    std::string text = complete(request, cancellation);
    if (onTextDelta) onTextDelta(text);
    return text;
}

}  // namespace tovu
