#pragma once

#include "TovuCore/LLM/OpenAICredential.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/base/Date.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tovu {

// Whether the ChatGPT plan's allowance is used up, and from when ChatGPT may be tried again.
struct OpenAIQuotaStatus {
    bool limitReached = false;
    std::optional<Date> retryChatGPTAfter;
    friend bool operator==(const OpenAIQuotaStatus&, const OpenAIQuotaStatus&) = default;
};

// Answers the credential provider's question about the ChatGPT allowance; never fails.
class OpenAIUsageChecking {
public:
    virtual ~OpenAIUsageChecking() = default;
    virtual OpenAIQuotaStatus quotaStatus(const ChatGPTTokens& tokens) = 0;
};

// The decoded answer of the usage endpoint.
struct OpenAIUsageSnapshot {
    struct RateLimitWindow {
        double usedPercent = 0;
        std::int64_t limitWindowSeconds = 0;
        std::int64_t resetAfterSeconds = 0;
        std::optional<Date> resetAt;
        // resetAt when later than now, else now + resetAfterSeconds when that is at least 1.
        std::optional<Date> retryAfter(Date now) const;
        friend bool operator==(const RateLimitWindow&, const RateLimitWindow&) = default;
    };
    struct RateLimit {
        bool limitReached = false;
        RateLimitWindow primaryWindow;
        std::optional<RateLimitWindow> secondaryWindow;
        // Only when the limit is reached, and only from the primary window.
        std::optional<Date> retryChatGPTAfter(Date now) const;
        friend bool operator==(const RateLimit&, const RateLimit&) = default;
    };

    std::string planType;
    std::optional<RateLimit> rateLimit;
    friend bool operator==(const OpenAIUsageSnapshot&, const OpenAIUsageSnapshot&) = default;
};

// Asks the ChatGPT backend how much of the allowance is left. Advisory: every failure is logged
// and reads as not limited. Successful answers are kept for five minutes per access token; copies
// share that cache.
class OpenAIUsageClient final : public OpenAIUsageChecking {
public:
    static constexpr double cacheTTL = 300;
    static constexpr double unknownQuotaRetryFallback = 300;

    using Now = std::function<Date()>;

    explicit OpenAIUsageClient(platform::URLSession& session,
                               const OpenAIEndpoints& endpoints = OpenAIEndpoints::standard(), Now now = Date::now);

    OpenAIQuotaStatus quotaStatus(const ChatGPTTokens& tokens) override;

    // One request; throws the session's URLError, LLMError.upstream for a refusal, or what
    // parseUsage throws.
    OpenAIUsageSnapshot fetchUsage(const ChatGPTTokens& tokens) const;

    static OpenAIQuotaStatus quotaStatus(const OpenAIUsageSnapshot& snapshot, Date now);
    // Throws platform::JsonError for text that is not JSON, LLMError.invalidResponse for JSON
    // that is not an object.
    static OpenAIUsageSnapshot parseUsage(std::string_view body);

    // ".../backend-api/wham/usage" on the ChatGPT backend's host.
    std::string usageURL() const;

private:
    struct Cache {
        std::mutex lock;
        std::optional<std::string> accessToken;
        Date fetchedAt;
        OpenAIQuotaStatus status;
    };

    platform::URLSession* session_;
    OpenAIEndpoints endpoints_;
    Now now_;
    std::shared_ptr<Cache> cache_;
};

}  // namespace tovu
