#pragma once

#include "TovuCore/Intelligence/IntelligenceTask.h"
#include "TovuPlatform/base/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The error of the whole intelligence layer; what() is the sentence the user sees.
class IntelligenceError : public Error {
public:
    enum class Case {
        unavailable,
        requiresSetup,
        contextTooLarge,
        generationFailed,
        unsupportedDevice,
        modelNotReady,
        unsupportedOS,
        unsupportedLanguage,
        refused,
        rateLimited,
        quotaExceeded,
        networkUnavailable,
        emptyResponse,
    };

    static IntelligenceError unavailable(std::string detail) { return {Case::unavailable, std::move(detail)}; }
    static IntelligenceError requiresSetup(std::string detail) { return {Case::requiresSetup, std::move(detail)}; }
    static IntelligenceError contextTooLarge(std::int64_t approximateTokens, std::int64_t limit);
    static IntelligenceError generationFailed(std::string detail) {
        return {Case::generationFailed, std::move(detail)};
    }
    // Any case without values.
    explicit IntelligenceError(Case errorCase) : IntelligenceError(errorCase, {}) {}

    Case errorCase() const noexcept { return case_; }
    const std::string& detail() const noexcept { return detail_; }
    std::int64_t approximateTokens() const noexcept { return approximateTokens_; }
    std::int64_t limit() const noexcept { return limit_; }
    std::string_view logName() const;
    // Trying the same work again later may succeed.
    bool isTransient() const;

    friend bool operator==(const IntelligenceError& a, const IntelligenceError& b) {
        return a.case_ == b.case_ && a.detail_ == b.detail_ && a.approximateTokens_ == b.approximateTokens_ &&
               a.limit_ == b.limit_;
    }

private:
    IntelligenceError(Case errorCase, std::string detail, std::int64_t approximateTokens = 0, std::int64_t limit = 0);

    Case case_;
    std::string detail_;
    std::int64_t approximateTokens_ = 0;
    std::int64_t limit_ = 0;
};

// Whether a provider can run now, with the sentence that explains it.
struct IntelligenceAvailability {
    enum class Case {
        available,
        requiresSetup,
        unknown,
        unsupportedDevice,
        modelNotReady,
        unsupportedOS,
        unsupportedLanguage,
    };

    Case availabilityCase = Case::available;
    // requiresSetup and unknown only.
    std::string detail;

    static IntelligenceAvailability available() { return {}; }
    static IntelligenceAvailability requiresSetup(std::string detail) {
        return {Case::requiresSetup, std::move(detail)};
    }
    static IntelligenceAvailability unknown(std::string detail) { return {Case::unknown, std::move(detail)}; }
    static IntelligenceAvailability of(Case availabilityCase) { return {availabilityCase, {}}; }

    bool isAvailable() const { return availabilityCase == Case::available; }
    std::string explanation() const;
    // The error this availability stands for; none when available.
    std::optional<IntelligenceError> error() const;

    friend bool operator==(const IntelligenceAvailability&, const IntelligenceAvailability&) = default;
};

// Where an answer came from.
struct IntelligenceProvenance {
    std::string provider;
    std::string model;

    static IntelligenceProvenance privateCloudCompute() { return {"apple", "private-cloud-compute"}; }
    friend bool operator==(const IntelligenceProvenance&, const IntelligenceProvenance&) = default;
};

// What a provider can do.
struct IntelligenceCapabilities {
    bool textGeneration = false;
    bool summarization = false;
    bool transcriptCleanup = false;

    static IntelligenceCapabilities none() { return {}; }
    bool hasAny() const { return textGeneration || summarization || transcriptCleanup; }
    // Summaries need `summarization`; cleaning a transcript either text generation or cleanup;
    // every other task text generation.
    bool supports(IntelligenceTask task) const;
    IntelligenceCapabilities merging(const IntelligenceCapabilities& other) const {
        return {textGeneration || other.textGeneration, summarization || other.summarization,
                transcriptCleanup || other.transcriptCleanup};
    }
    friend bool operator==(const IntelligenceCapabilities&, const IntelligenceCapabilities&) = default;
};

}  // namespace tovu
