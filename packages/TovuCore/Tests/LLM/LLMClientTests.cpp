/*
 * Pins down the user-facing sentences of LLMError, its rule for falling back to an API key, and
 * its equality. A small client that implements just the whole-text call then shows how the base
 * class serves a listener: the text arrives in one piece on success, and nothing arrives when the
 * call throws. The last test compares requests and models by their fields. Nothing here uses the
 * network.
 */
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/LLMModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tovu {
namespace {

TEST(LLMError, sentences) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        LLMError error;
        std::string sentence;
    };
    // Delays round to the nearest second with halves away from zero: 2.5 gives 3, 12.5 gives 13
    // and -2.5 gives -3, where rounding to even would give 2, 12 and -2. NaN and infinity read
    // like a missing delay, while huge finite values stop at the limits of a 64-bit integer. An
    // upstream message is quoted untouched, and only an empty one drops the colon, so a single
    // space keeps it.
    const std::vector<Case> cases = {
        {LLMError::rateLimited(2.5), "The model is rate limited. Try again in 3s."},
        {LLMError::rateLimited(12.5), "The model is rate limited. Try again in 13s."},
        {LLMError::rateLimited(0.4), "The model is rate limited. Try again in 0s."},
        {LLMError::rateLimited(0), "The model is rate limited. Try again in 0s."},
        {LLMError::rateLimited(-2.5), "The model is rate limited. Try again in -3s."},
        {LLMError::rateLimited(std::nullopt), "The model is rate limited. Try again shortly."},
        // Values that no clock can wait for must not stop the program.
        {LLMError::rateLimited(nan), "The model is rate limited. Try again shortly."},
        {LLMError::rateLimited(inf), "The model is rate limited. Try again shortly."},
        {LLMError::rateLimited(1e300), "The model is rate limited. Try again in 9223372036854775807s."},
        {LLMError::rateLimited(-1e300), "The model is rate limited. Try again in -9223372036854775808s."},
        {LLMError::upstream(500, ""), "The model request failed (HTTP 500)."},
        {LLMError::upstream(400, " bad\nrequest "), "The model request failed (HTTP 400):  bad\nrequest "},
        {LLMError::upstream(502, " "), "The model request failed (HTTP 502):  "},
        {LLMError::invalidResponse("the response was not JSON"),
         "The model returned an unreadable response: the response was not JSON"},
        {LLMError::allowanceExhausted(""), ""},
        {LLMError::allowanceExhausted("You used your free allowance."), "You used your free allowance."},
        {LLMError::notSignedIn(), "Set up Tovu Intelligence in Settings to use this."},
        {LLMError::unauthorized(), "Your OpenAI key is no longer valid. Update it in Settings."},
        {LLMError::emptyResponse(), "The model returned no text."},
        {LLMError::serviceRefused(), "Tovu Intelligence couldn\u2019t confirm this device. Try again in a moment."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.sentence);
        // what() carries the same sentence, so a handler that knows only std::exception shows the
        // same text.
        EXPECT_STREQ(c.error.what(), c.sentence.c_str());
    }
    // NaN is gone from the value itself, not just from the sentence, so callers that compute with
    // the delay do not meet it.
    EXPECT_FALSE(LLMError::rateLimited(nan).retryAfter().has_value());
}

TEST(LLMError, apiKeyFallbackRule) {
    struct Case {
        LLMError error;
        bool warrants;
    };
    // A rate limit qualifies with or without a delay. An upstream error qualifies by status 429
    // even with an empty message, or by its text in any letter case, so a 500 saying "Rate_Limit
    // reached" counts and a plain 500 does not. For other kinds the text has no say: "quota" in an
    // invalid response changes nothing.
    const std::vector<Case> cases = {
        {LLMError::rateLimited(std::nullopt), true},
        {LLMError::rateLimited(30), true},
        {LLMError::upstream(429, ""), true},
        {LLMError::upstream(403, "You exceeded your QUOTA"), true},
        {LLMError::upstream(500, "Rate_Limit reached"), true},
        {LLMError::upstream(400, "insufficient_quota"), true},
        {LLMError::upstream(500, "internal error"), false},
        {LLMError::upstream(500, ""), false},
        {LLMError::invalidResponse("quota"), false},
        {LLMError::allowanceExhausted("quota"), false},
        {LLMError::notSignedIn(), false},
        {LLMError::unauthorized(), false},
        {LLMError::emptyResponse(), false},
        {LLMError::serviceRefused(), false},
    };
    // The sentence is printed on failure to tell which row of the table broke.
    for (const Case& c : cases) EXPECT_EQ(c.error.warrantsAPIKeyFallback(), c.warrants) << c.error.what();
}

// A missing delay differs from a delay of 0, and equal text under two different kinds is not
// equal.
TEST(LLMError, equalityComparesCaseAndPayload) {
    EXPECT_EQ(LLMError::rateLimited(std::nullopt), LLMError::rateLimited(std::nullopt));
    EXPECT_NE(LLMError::rateLimited(std::nullopt), LLMError::rateLimited(0));
    EXPECT_EQ(LLMError::rateLimited(3), LLMError::rateLimited(3));
    EXPECT_NE(LLMError::upstream(500, "x"), LLMError::upstream(502, "x"));
    EXPECT_NE(LLMError::upstream(500, "x"), LLMError::upstream(500, "y"));
    EXPECT_EQ(LLMError::invalidResponse("a"), LLMError::invalidResponse("a"));
    EXPECT_NE(LLMError::invalidResponse("a"), LLMError::allowanceExhausted("a"));
    EXPECT_EQ(LLMError::unauthorized(), LLMError::unauthorized());
    EXPECT_NE(LLMError::unauthorized(), LLMError::notSignedIn());
}

// A client that only knows how to complete whole.
class WholeClient : public LLMClient {
public:
    std::optional<LLMError> failure;
    std::string provider() const override { return "whole"; }
    using LLMClient::complete;
    // Overriding one overload hides the others of that name, so the using-declaration is what lets
    // the test call the listener overload on this class. The result joins the three fields with
    // bars to show that each one arrived in its place.
    std::string complete(const LLMRequest& request, const platform::CancellationToken&) override {
        if (failure) throw *failure;
        return request.instructions + "|" + request.input + "|" + request.model;
    }
};

TEST(LLMClient, aClientThatDoesNotStreamHandsTheWholeTextOnceAndNothingOnFailure) {
    WholeClient client;
    std::vector<std::string> pieces;
    const auto listener = [&](std::string_view piece) { pieces.emplace_back(piece); };
    EXPECT_EQ(client.complete(LLMRequest("i", "in", "m"), listener), "i|in|m");
    EXPECT_EQ(pieces, std::vector<std::string>{"i|in|m"});

    // The piece from the first call has to go, or the check for an empty list below would fail.
    pieces.clear();
    client.failure = LLMError::emptyResponse();
    EXPECT_THROW(client.complete(LLMRequest("i", "in", "m"), listener), LLMError);
    EXPECT_TRUE(pieces.empty());
}

// Surrounding spaces and an empty input are kept, not trimmed or refused. Requests that differ
// only in the model are unequal, and so are models that share an identifier but not the second
// field.
TEST(LLMRequest, keepsItsFieldsAsGiven) {
    const LLMRequest request(" instructions ", "", "gpt-6-luna");
    EXPECT_EQ(request.instructions, " instructions ");
    EXPECT_EQ(request, LLMRequest(" instructions ", "", "gpt-6-luna"));
    EXPECT_NE(request, LLMRequest(" instructions ", "", "gpt-6-sol"));
    EXPECT_EQ((LLMModel{"gpt-6-luna", "GPT-6-Luna"}), (LLMModel{"gpt-6-luna", "GPT-6-Luna"}));
    EXPECT_NE((LLMModel{"gpt-6-luna", "GPT-6-Luna"}), (LLMModel{"gpt-6-luna", ""}));
}

}  // namespace
}  // namespace tovu
