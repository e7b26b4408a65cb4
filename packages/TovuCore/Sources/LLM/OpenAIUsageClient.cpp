/*
 * Fetches the ChatGPT usage figures and reduces them to whether the allowance is used up and when
 * to try again. The member quotaStatus looks in the shared cache first; on a miss fetchUsage sends
 * the request, parseUsage decodes the answer and the static quotaStatus condenses it. Failures
 * travel as exceptions up to the member quotaStatus, which turns them into "not limited"; direct
 * callers of fetchUsage or parseUsage see them. The cache's lock is not held during the request,
 * so two threads that miss together may both send one.
 */
#include "TovuCore/LLM/OpenAIUsageClient.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/LLMTransfer.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tovu {

namespace {

// Reads a window whole or not at all: the used share and both durations are required, while
// reset_at is optional.
std::optional<OpenAIUsageSnapshot::RateLimitWindow> parseWindow(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto used = json.find("used_percent");
    const auto window = json.find("limit_window_seconds");
    const auto resetAfter = json.find("reset_after_seconds");
    if (used == json.end() || !used->is_number()) return std::nullopt;
    const auto isInteger = [&](const nlohmann::json::const_iterator& it) {
        return it != json.end() && (it->is_number_integer() || it->is_number_unsigned());
    };
    if (!isInteger(window) || !isInteger(resetAfter)) return std::nullopt;
    OpenAIUsageSnapshot::RateLimitWindow parsed;
    parsed.usedPercent = used->get<double>();
    // An unsigned value above INT64_MAX is capped there, since a plain cast would turn it
    // negative.
    parsed.limitWindowSeconds =
        window->is_number_unsigned()
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(window->get<std::uint64_t>(), INT64_MAX))
            : window->get<std::int64_t>();
    parsed.resetAfterSeconds =
        resetAfter->is_number_unsigned()
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(resetAfter->get<std::uint64_t>(), INT64_MAX))
            : resetAfter->get<std::int64_t>();
    if (const auto resetAt = json.find("reset_at"); resetAt != json.end() && resetAt->is_number()) {
        const double seconds = resetAt->get<double>();
        // A reset_at that is zero, negative or not finite counts as absent, which leaves
        // retryAfter the relative duration to work with.
        if (std::isfinite(seconds) && seconds > 0) parsed.resetAt = Date::fromUnix(seconds);
    }
    return parsed;
}

// Tries a "detail" text first, then error.message. A body with neither, or one that is not JSON,
// gives its first 400 bytes, or nothing when those are not well-formed UTF-8.
std::string errorMessage(const std::string& body) {
    try {
        const nlohmann::json json = platform::parseJson(body);
        if (json.is_object()) {
            if (const auto detail = json.find("detail"); detail != json.end() && detail->is_string()) {
                return detail->get<std::string>();
            }
            if (const auto error = json.find("error"); error != json.end() && error->is_object()) {
                if (const auto message = error->find("message"); message != error->end() && message->is_string()) {
                    return message->get<std::string>();
                }
            }
        }
    } catch (const platform::JsonError&) {
    }
    const std::string head = body.substr(0, 400);
    return platform::isWellFormedUTF8(head) ? head : std::string();
}

}  // namespace

// With now at 1000, a resetAt of 900 has passed, so a resetAfterSeconds of 120 gives 1120; if that
// is 0 there is no date.
std::optional<Date> OpenAIUsageSnapshot::RateLimitWindow::retryAfter(Date now) const {
    if (resetAt && *resetAt > now) return resetAt;
    if (resetAfterSeconds >= 1) return now.addingSeconds(static_cast<double>(resetAfterSeconds));
    return std::nullopt;
}

std::optional<Date> OpenAIUsageSnapshot::RateLimit::retryChatGPTAfter(Date now) const {
    if (!limitReached) return std::nullopt;
    return primaryWindow.retryAfter(now);
}

// The session is held by pointer and not owned, so it must outlive this client and its copies.
OpenAIUsageClient::OpenAIUsageClient(platform::URLSession& session, const OpenAIEndpoints& endpoints, Now now)
    : session_(&session), endpoints_(endpoints), now_(std::move(now)), cache_(std::make_shared<Cache>()) {}

std::string OpenAIUsageClient::usageURL() const {
    const auto& base = endpoints_.chatGPTBaseURL;
    std::string origin = base.scheme() + "://" + base.host().value_or("");
    if (base.port()) origin += ":" + std::to_string(*base.port());
    return origin + "/backend-api/wham/usage";
}

OpenAIQuotaStatus OpenAIUsageClient::quotaStatus(const ChatGPTTokens& tokens) {
    {
        std::lock_guard lock(cache_->lock);
        // Before the first success the cached token is empty and matches nothing, so the unset
        // fetchedAt does not matter. An answer 299 seconds old is used, one of 300 is fetched
        // again.
        if (cache_->accessToken == tokens.accessToken && now_().secondsSince(cache_->fetchedAt) < cacheTTL) {
            return cache_->status;
        }
    }
    try {
        const auto snapshot = fetchUsage(tokens);
        const auto status = quotaStatus(snapshot, now_());
        // Stored only after the fetch and the decoding succeeded, so a failure is not cached and
        // the next miss asks again. There is a single entry: another token's answer replaces it.
        std::lock_guard lock(cache_->lock);
        cache_->accessToken = tokens.accessToken;
        cache_->fetchedAt = now_();
        cache_->status = status;
        return status;
    } catch (const std::exception& error) {
        TovuLog::llm().info("wham/usage check failed, proceeding with ChatGPT: {}",
                            platform::publicValue(std::string(error.what())));
        // The default status has limitReached false, so a broken usage check does not keep ChatGPT
        // from being used.
        return {};
    }
}

OpenAIUsageSnapshot OpenAIUsageClient::fetchUsage(const ChatGPTTokens& tokens) const {
    platform::URLRequest request(*platform::URL::parse(usageURL()));
    request.timeoutInterval = 60;
    request.allHTTPHeaderFields.setValue("Bearer " + tokens.accessToken, "Authorization");
    request.allHTTPHeaderFields.setValue("application/json", "Accept");
    // The account header is left out, not sent empty, when the sign-in yielded no account.
    if (!tokens.accountID.empty()) request.allHTTPHeaderFields.setValue(tokens.accountID, "Chatgpt-Account-Id");
    const auto answer = LLMTransfer::load(*session_, request, platform::CancellationToken());
    const int status = answer.response.statusCode;
    if (status >= 200 && status <= 299) return parseUsage(answer.body);
    throw LLMError::upstream(status, errorMessage(answer.body));
}

OpenAIQuotaStatus OpenAIUsageClient::quotaStatus(const OpenAIUsageSnapshot& snapshot, Date now) {
    // An answer without usable limits reads as not limited.
    if (!snapshot.rateLimit) return {};
    return {snapshot.rateLimit->limitReached, snapshot.rateLimit->retryChatGPTAfter(now)};
}

// Only the outer shape is strict. Missing or mistyped members inside the object leave their
// defaults and do not throw.
OpenAIUsageSnapshot OpenAIUsageClient::parseUsage(std::string_view body) {
    const nlohmann::json json = platform::parseJson(body);
    if (!json.is_object()) throw LLMError::invalidResponse("wham/usage was not JSON");
    OpenAIUsageSnapshot snapshot;
    if (const auto plan = json.find("plan_type"); plan != json.end() && plan->is_string()) {
        snapshot.planType = plan->get<std::string>();
    }
    const auto limit = json.find("rate_limit");
    if (limit == json.end() || !limit->is_object()) return snapshot;
    const auto primary = limit->find("primary_window");
    if (primary == limit->end()) return snapshot;
    auto primaryWindow = parseWindow(*primary);
    // Without a readable primary window the whole rate limit is dropped, even if limit_reached was
    // true; an unreadable secondary window only leaves itself empty.
    if (!primaryWindow) return snapshot;
    OpenAIUsageSnapshot::RateLimit rateLimit;
    rateLimit.primaryWindow = *primaryWindow;
    if (const auto secondary = limit->find("secondary_window"); secondary != limit->end()) {
        rateLimit.secondaryWindow = parseWindow(*secondary);
    }
    // The flag comes from the server alone and is not worked out from used_percent: 100 percent
    // without the flag still reads as not reached.
    if (const auto reached = limit->find("limit_reached"); reached != limit->end() && reached->is_boolean()) {
        rateLimit.limitReached = reached->get<bool>();
    }
    snapshot.rateLimit = rateLimit;
    return snapshot;
}

}  // namespace tovu
