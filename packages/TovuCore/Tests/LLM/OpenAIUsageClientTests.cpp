/*
 * Checks how the ChatGPT usage answer becomes a quota status, and how the client caches and
 * reports failures. Parsing is tested on plain strings against a fixed time, the rest through a
 * loopback endpoint that counts requests and records headers. The request count is the evidence
 * for caching: an unchanged count means the answer came from the cache. fetchUsage throws on a bad
 * answer, while quotaStatus turns the same failure into "not limited".
 */
#include "TovuCore/LLM/OpenAIUsageClient.h"

#include "LLMTestSupport.h"

#include "TovuCore/LLM/LLMClient.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuTestSupport/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tovu {
namespace {

// A fixed time makes relative resets exact: 120 seconds from here is 1900000120.
const Date now = Date::fromUnix(1'900'000'000);

OpenAIQuotaStatus statusOf(const std::string& body) {
    return OpenAIUsageClient::quotaStatus(OpenAIUsageClient::parseUsage(body), now);
}

TEST(OpenAIUsageClient, quotaStatusFromAnswers) {
    // Has no braces of its own, so a case can append reset_at to the same window.
    const std::string window = R"("used_percent":100,"limit_window_seconds":18000,"reset_after_seconds":120)";
    struct Case {
        std::string body;
        OpenAIQuotaStatus status;
    };
    // An absolute reset_at wins over reset_after_seconds, so the second case gives 1900000500 and
    // not 1900000120. A reset that already lies in the past leaves the limit standing but gives no
    // time. A window with a missing or mistyped field is not used, and the status then reads as
    // not limited even though limit_reached is true.
    const std::vector<Case> cases = {
        {R"({"rate_limit":{"limit_reached":true,"primary_window":{)" + window + "}}}", {true, now.addingSeconds(120)}},
        {R"({"rate_limit":{"limit_reached":true,"primary_window":{)" + window + R"(,"reset_at":1900000500}}})",
         {true, Date::fromUnix(1900000500)}},
        {R"({"rate_limit":{"limit_reached":true,"primary_window":{"used_percent":1,"limit_window_seconds":1,)"
         R"("reset_after_seconds":0,"reset_at":1000}}})",
         {true, std::nullopt}},
        {R"({"rate_limit":{"limit_reached":true,"primary_window":{"limit_window_seconds":1,"reset_after_seconds":5}}})",
         {}},
        {R"({"rate_limit":{"limit_reached":false,"primary_window":{)" + window + "}}}", {}},
        {R"({"rate_limit":{"limit_reached":true,"primary_window":{)" + window +
             R"(},"secondary_window":{"used_percent":1,"limit_window_seconds":1,"reset_after_seconds":9999}}})",
         {true, now.addingSeconds(120)}},
        {R"({"rate_limit":{"limit_reached":true,"primary_window":{"used_percent":1,"limit_window_seconds":"1",)"
         R"("reset_after_seconds":5}}})",
         {}},
        {R"({"plan_type":"plus"})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(statusOf(c.body), c.status) << c.body;
    EXPECT_EQ(OpenAIUsageClient::parseUsage(R"({"plan_type":"plus"})").planType, "plus");
    // Valid JSON of the wrong shape and text that is no JSON raise different error types, so
    // callers of parseUsage meet both.
    EXPECT_THROW(OpenAIUsageClient::parseUsage("[]"), LLMError);
    EXPECT_THROW(OpenAIUsageClient::parseUsage("{"), platform::JsonError);
}

class UsageEndpoint {
public:
    UsageEndpoint() {
        server.routes().Get("/backend-api/wham/usage",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                std::lock_guard lock(mutex);
                                authorizations.push_back(request.get_header_value("Authorization"));
                                // A header that was not sent is recorded as an empty string, which
                                // keeps both lists in step with the requests.
                                accounts.push_back(request.get_header_value("Chatgpt-Account-Id"));
                                response.status = status;
                                response.set_content(body, "application/json");
                            });
        server.start();
    }
    testing::LoopbackServer server;
    std::mutex mutex;
    int status = 200;
    // The default answer is a reached limit, so it cannot be confused with the empty status that a
    // failure gives.
    std::string body = R"({"rate_limit":{"limit_reached":true,"primary_window":{"used_percent":100,)"
                       R"("limit_window_seconds":18000,"reset_after_seconds":120}}})";
    std::vector<std::string> authorizations;
    std::vector<std::string> accounts;
};

// Both dates lie in 1970, yet the tests expect requests to go out: the usage client does not look
// at the expiry.
ChatGPTTokens tokensWithAccess(std::string access, std::string account = "acct") {
    return {std::move(access), "r", "i", std::move(account), "", "", Date::fromUnix(0), Date::fromUnix(0)};
}

TEST(OpenAIUsageClient, cachesPerAccessTokenForFiveMinutes) {
    UsageEndpoint endpoint;
    const auto session = llmtest::loopbackSession();
    std::atomic<double> clock = 1'900'000'000;
    // The client reads the time through this callback, so five minutes pass without waiting. The
    // clock is captured by reference and must outlive the client and its copies.
    OpenAIUsageClient client(*session, llmtest::endpointsOn(endpoint.server.port()),
                             [&] { return Date::fromUnix(clock.load()); });
    const auto first = client.quotaStatus(tokensWithAccess("T1"));
    EXPECT_TRUE(first.limitReached);
    clock = clock + 10;
    EXPECT_EQ(client.quotaStatus(tokensWithAccess("T1")), first);
    EXPECT_EQ(endpoint.server.requestCount(), 1);
    clock = clock + 290;  // exactly 300 s after the answer was stored: stale
    client.quotaStatus(tokensWithAccess("T1"));
    EXPECT_EQ(endpoint.server.requestCount(), 2);

    OpenAIUsageClient copy = client;  // shares the cache
    copy.quotaStatus(tokensWithAccess("T2", ""));
    EXPECT_EQ(endpoint.server.requestCount(), 3);
    // T1 was stored at this same clock time, so a cache of its own would still answer. The fourth
    // request shows that the copy's T2 replaced it: the shared cache holds one token's answer.
    client.quotaStatus(tokensWithAccess("T1"));
    EXPECT_EQ(endpoint.server.requestCount(), 4);
    EXPECT_EQ(endpoint.authorizations.front(), "Bearer T1");
    EXPECT_EQ(endpoint.accounts.front(), "acct");
    EXPECT_EQ(endpoint.accounts[2], "");
}

TEST(OpenAIUsageClient, failuresReadAsNotLimitedAndAreNotCached) {
    UsageEndpoint endpoint;
    const auto session = llmtest::loopbackSession();
    OpenAIUsageClient client(*session, llmtest::endpointsOn(endpoint.server.port()));
    // 399 bytes followed by a two-byte letter put the 400-byte cut in the middle of that letter.
    // The expected message is empty rather than text ending in half a character.
    const std::string plain = std::string(399, 'x') + "\u00e9" + std::string(600, 'y');
    struct Case {
        int status;
        std::string body;
        LLMError error;
    };
    // The message comes from "detail" or from "error.message" when the body has one. Other text is
    // quoted up to 400 bytes.
    const std::vector<Case> cases = {
        {401, R"({"detail":"token expired"})", LLMError::upstream(401, "token expired")},
        {403, R"({"error":{"message":"nope"}})", LLMError::upstream(403, "nope")},
        {500, std::string(1000, 'z'), LLMError::upstream(500, std::string(400, 'z'))},
        {500, plain, LLMError::upstream(500, "")},
        {200, "[]", LLMError::invalidResponse("wham/usage was not JSON")},
    };
    for (const Case& c : cases) {
        endpoint.status = c.status;
        endpoint.body = c.body;
        try {
            client.fetchUsage(tokensWithAccess("T"));
            ADD_FAILURE() << c.status;
        } catch (const LLMError& error) {
            EXPECT_EQ(error, c.error);
        }
        // Counted after fetchUsage, so the two calls below account for the difference. A cached
        // failure would add 1 instead of 2.
        const int before = endpoint.server.requestCount();
        EXPECT_EQ(client.quotaStatus(tokensWithAccess("T")), OpenAIQuotaStatus{});
        EXPECT_EQ(client.quotaStatus(tokensWithAccess("T")), OpenAIQuotaStatus{});
        EXPECT_EQ(endpoint.server.requestCount(), before + 2);
    }
}

}  // namespace
}  // namespace tovu
