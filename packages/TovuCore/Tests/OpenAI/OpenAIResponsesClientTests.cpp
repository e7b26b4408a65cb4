/*
 * Checks the client that sends one LLMRequest to the Responses endpoint of ChatGPT, the API, a
 * custom host or the hosted service. The first two tests cover the pure parts: building a request
 * and turning a status and body into an LLMError. The others build a client against a fake server,
 * queue answers per path, call complete() with or without a listener, and then count and read the
 * recorded requests. They settle when a request is repeated, when a credential is renewed or
 * replaced by another, what the listener has received by then, and which error ends the call.
 */
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"

#include "../LLM/FakeResponsesServer.h"
#include "../LLM/LLMTestSupport.h"

#include "TovuCore/Intelligence/ServedModel.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

namespace tovu {
namespace {

using llmtest::apiPath;
using llmtest::chatGPTPath;
using llmtest::completedEvent;
using llmtest::deltaEvent;
using llmtest::hostedPath;
using llmtest::jsonReply;
using llmtest::llmErrorOf;
using llmtest::Reply;
using llmtest::sse;
using llmtest::statusReply;
using llmtest::streamReply;
using nlohmann::json;

// Tokens with an hour left, so a renewal happens because a server refused them and not because of
// their age. "chat-access" in a header marks a request made before a renewal.
ChatGPTTokens responsesTokens(std::string account = "acct") {
    return {"chat-access", "chat-refresh", "", std::move(account), "", "", Date::now().addingSeconds(3600),
            Date::now()};
}

// A client with its credential provider, store and fake server. Without a bundle the store stays
// empty, and with the hosted flag the provider then uses hosted tokens.
struct ResponsesClientRig {
    explicit ResponsesClientRig(std::optional<OpenAICredentialBundle> bundle, bool hosted = false)
        : session(llmtest::loopbackSession()), endpoints(llmtest::endpointsOn(fake.server.port())) {
        if (bundle) store->save(*bundle);
        provider = std::make_shared<OpenAICredentialProvider>(
            store, *session, std::make_shared<llmtest::NoUsageLimit>(), true,
            hosted ? std::make_shared<llmtest::HostedTokens>() : nullptr, hosted, endpoints);
        // Three pauses mean at most three repeats, so four attempts in all. At zero seconds they
        // cost the tests no time.
        client = std::make_unique<OpenAIResponsesClient>(provider, *session, std::vector<double>{0, 0, 0}, endpoints);
    }
    // Declared first because the endpoints are made from its port while the members are being
    // built.
    llmtest::FakeResponsesServer fake;
    std::shared_ptr<InMemoryCredentialStore> store = std::make_shared<InMemoryCredentialStore>();
    std::unique_ptr<platform::URLSession> session;
    OpenAIEndpoints endpoints;
    std::shared_ptr<OpenAICredentialProvider> provider;
    std::unique_ptr<OpenAIResponsesClient> client;
};

// Shared by nearly all the tests. Its model is gpt-6-luna, which matters where a test compares it
// with the model the answer names.
const LLMRequest request("Be brief.", "Summarise this note.", "gpt-6-luna");

TEST(OpenAIResponsesClient, endpointsHeadersAndBody) {
    // Nothing has to listen on this port, since baseRequest builds a request without sending it.
    const auto endpoints = llmtest::endpointsOn(4000);
    const auto chat = OpenAIResponsesClient::baseRequest(OpenAICredential::chatGPT(responsesTokens("")), endpoints);
    EXPECT_EQ(chat.url->absoluteString(), "http://127.0.0.1:4000/backend-api/codex/responses");
    EXPECT_EQ(chat.allHTTPHeaderFields.value("Authorization"), "Bearer chat-access");
    EXPECT_EQ(chat.allHTTPHeaderFields.value("Chatgpt-Account-Id"), std::nullopt);
    EXPECT_EQ(chat.allHTTPHeaderFields.value("Originator"), "codex_cli_rs");
    // ChatGPT is asked for an event stream, while a request with an API key, further down, accepts
    // JSON.
    EXPECT_EQ(chat.allHTTPHeaderFields.value("Accept"), "text/event-stream");
    EXPECT_TRUE(OpenAIResponsesClient::codexUserAgent().starts_with("codex_cli_rs/0.144.1 ("));
    EXPECT_TRUE(OpenAIResponsesClient::codexUserAgent().ends_with(") Tovu"));
    const auto sessionID = chat.allHTTPHeaderFields.value("Session_id").value_or("");
    // Thirty-six characters is the length of a UUID in text form, and the next line rules out
    // lower-case hexadecimal digits.
    EXPECT_EQ(sessionID.size(), 36U);
    EXPECT_EQ(sessionID.find_first_of("abcdef"), std::string::npos);
    // Building a second request must give another session id. The retry test relies on this when
    // it counts the distinct ids of its attempts.
    EXPECT_NE(OpenAIResponsesClient::baseRequest(OpenAICredential::chatGPT(responsesTokens()), endpoints)
                  .allHTTPHeaderFields.value("Session_id"),
              sessionID);

    const auto key = OpenAIResponsesClient::baseRequest(OpenAICredential::apiKey("sk"), endpoints);
    EXPECT_EQ(key.url->absoluteString(), "http://127.0.0.1:4000/v1/responses");
    EXPECT_EQ(key.timeoutInterval, 60);
    EXPECT_EQ(key.allHTTPHeaderFields.value("Accept"), "application/json");

    const auto host = *platform::URL::parse("http://nas:11434/v1");
    const auto keyless =
        OpenAIResponsesClient::baseRequest(OpenAICredential::customHost(std::nullopt, host), endpoints);
    EXPECT_EQ(keyless.url->absoluteString(), "http://nas:11434/v1/responses");
    // A custom host gets five minutes where the API gets one.
    EXPECT_EQ(keyless.timeoutInterval, 300);
    // Without a key the header is left out altogether, so a host that wants no key is not sent
    // one.
    EXPECT_EQ(keyless.allHTTPHeaderFields.value("Authorization"), std::nullopt);
    EXPECT_EQ(OpenAIResponsesClient::baseRequest(OpenAICredential::customHost("", host), endpoints)
                  .allHTTPHeaderFields.value("Authorization"),
              "Bearer ");
    EXPECT_EQ(OpenAIResponsesClient::baseRequest(OpenAICredential::tovu("t"), endpoints).url->absoluteString(),
              "http://127.0.0.1:4000/hosted/v1/intelligence/responses");

    // Comparing the text works because nlohmann::json keeps object keys in sorted order, so the
    // dump does not depend on the order in which the fields were set. The second argument decides
    // "stream".
    EXPECT_EQ(OpenAIResponsesClient::requestBody(request, false).dump(),
              R"({"input":[{"content":[{"text":"Summarise this note.","type":"input_text"}],"role":"user",)"
              R"("type":"message"}],"instructions":"Be brief.","model":"gpt-6-luna","store":false,"stream":false})");
}

TEST(OpenAIResponsesClient, httpErrors) {
    platform::HTTPURLResponse withRetry{*platform::URL::parse("http://127.0.0.1/"), 429, {}};
    withRetry.allHeaderFields.setValue("30", "Retry-After");
    // A copy of the 429 response in which just the header changes, so that any difference in the
    // result comes from its value.
    platform::HTTPURLResponse withDate = withRetry;
    withDate.allHeaderFields.setValue("Wed, 21 Oct 2026 07:28:00 GMT", "Retry-After");
    platform::HTTPURLResponse negative = withRetry;
    negative.allHeaderFields.setValue("-5", "Retry-After");
    const std::string plain(1000, 'p');
    struct Case {
        int status;
        std::string body;
        // May be null, for a failure without headers. The pointers refer to the local responses
        // above, which have to outlive the table.
        const platform::HTTPURLResponse* response;
        LLMError error;
    };
    // A wait is taken from Retry-After if it is a number that is not negative: "30" gives 30,
    // while a date and "-5" give none. The code allowance_exhausted is looked at before the
    // header, so that row yields no rateLimited although it has a wait. An error's message goes
    // before "detail", and a body that is plain text is cut, here from 1000 characters to 400.
    const std::vector<Case> cases = {
        {401, "", nullptr, LLMError::unauthorized()},
        {403, "", nullptr, LLMError::unauthorized()},
        {429, "", &withRetry, LLMError::rateLimited(30)},
        {429, "", &withDate, LLMError::rateLimited(std::nullopt)},
        {429, "", &negative, LLMError::rateLimited(std::nullopt)},
        {429, "", nullptr, LLMError::rateLimited(std::nullopt)},
        {429, R"({"error":{"code":"allowance_exhausted"}})", &withRetry,
         LLMError::allowanceExhausted("Tovu Intelligence has reached its free limit for now. Try again later, or add "
                                      "your own OpenAI key in Settings.")},
        {429, R"({"error":{"code":"allowance_exhausted","message":"Come back tomorrow."}})", nullptr,
         LLMError::allowanceExhausted("Come back tomorrow.")},
        {400, R"({"error":{"message":"bad model"},"detail":"other"})", nullptr, LLMError::upstream(400, "bad model")},
        {404, R"({"detail":"not found"})", nullptr, LLMError::upstream(404, "not found")},
        {500, plain, nullptr, LLMError::upstream(500, plain.substr(0, 400))},
        {500, std::string(399, 'a') + "\u00e9", nullptr, LLMError::upstream(500, "")},
        {0, "", nullptr, LLMError::upstream(0, "")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenAIResponsesClient::httpError(c.status, c.body, c.response), c.error) << c.status << c.body;
    }
}

TEST(OpenAIResponsesClient, buffersJSONAnswersAndChatGPTEventStreams) {
    {
        ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
        rig.fake.script(apiPath, jsonReply("  Short summary. "));
        // ServedModel::collecting runs the call and returns its value with the model that was
        // noted meanwhile. complete() itself returns the text alone.
        const auto collected = ServedModel::collecting([&] { return rig.client->complete(request); });
        EXPECT_EQ(collected.value, "Short summary.");
        // The request asked for gpt-6-luna, so this name can come only from the answer.
        EXPECT_EQ(collected.model, "gpt-6-sol");
        const auto sent = rig.fake.requestsTo(apiPath).at(0);
        EXPECT_EQ(json::parse(sent.body)["stream"], false);
        EXPECT_EQ(sent.headers.at("Authorization"), "Bearer sk");
    }
    {
        ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), std::nullopt, std::nullopt});
        // Two events share the first chunk, so the reader must split by event and not by chunk.
        // The completed event says "Hello!", yet the expected text is the joined deltas, "Hello".
        rig.fake.script(chatGPTPath, streamReply({deltaEvent("Hel") + deltaEvent("lo"), completedEvent("Hello!")}));
        const auto collected = ServedModel::collecting([&] { return rig.client->complete(request); });
        EXPECT_EQ(collected.value, "Hello");
        EXPECT_EQ(collected.model, "gpt-6-luna");
        const auto sent = rig.fake.requestsTo(chatGPTPath).at(0);
        // The ChatGPT request streams even though the caller gave no listener; the client gathers
        // the events itself.
        EXPECT_EQ(json::parse(sent.body)["stream"], true);
        EXPECT_EQ(sent.headers.at("Chatgpt-Account-Id"), "acct");
    }
    {
        // Blank text is no answer, but its model is still noted.
        ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
        rig.fake.script(apiPath, jsonReply(" \n "));
        std::optional<std::string> model;
        EXPECT_EQ(
            llmErrorOf([&] { model = ServedModel::collecting([&] { return rig.client->complete(request); }).model; }),
            LLMError::emptyResponse());
        // A status of 200 does not make the body an answer. What cannot be parsed is reported as
        // invalidResponse and not as an upstream failure.
        rig.fake.script(apiPath, statusReply(200, "not json"));
        EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request); }),
                  LLMError::invalidResponse("the response was not JSON"));
    }
    {
        // Any 2xx is an answer, read whole however long.
        ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
        // Far longer than the 400 characters to which an error text is cut, so that limit must not
        // touch answers.
        const std::string text(10000, 'w');
        rig.fake.script(apiPath, statusReply(201, nlohmann::json{{"output_text", text}, {"model", "m"}}.dump()));
        EXPECT_EQ(rig.client->complete(request), text);
    }
}

TEST(OpenAIResponsesClient, retriesTransientFailures) {
    ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), std::nullopt, std::nullopt});
    // As many failures as there are pauses, so the fourth attempt is the last one that can
    // succeed.
    for (int i = 0; i < 3; ++i) rig.fake.script(chatGPTPath, statusReply(502));
    rig.fake.script(chatGPTPath, streamReply({completedEvent("fourth time")}));
    EXPECT_EQ(rig.client->complete(request), "fourth time");
    const auto sent = rig.fake.requestsTo(chatGPTPath);
    ASSERT_EQ(sent.size(), 4U);
    std::set<std::string> sessionIDs;
    // Four distinct ids for four attempts show that the request is built again for each attempt
    // instead of being sent a second time as it was.
    for (const auto& r : sent) sessionIDs.insert(r.headers.at("Session_id"));
    EXPECT_EQ(sessionIDs.size(), 4U);

    // One failure more than the pauses cover. The error of the last attempt reaches the caller,
    // and the count goes from four to eight, not nine.
    for (int i = 0; i < 4; ++i)
        rig.fake.script(chatGPTPath, statusReply(502, R"({"error":{"message":"bad gateway"}})"));
    EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request); }), LLMError::upstream(502, "bad gateway"));
    EXPECT_EQ(rig.fake.requestsTo(chatGPTPath).size(), 8U);

    // None of these is repeated, not even the 501, although 502 is: three codes add three
    // requests, from eight to eleven.
    for (const int code : {501, 429, 400}) {
        rig.fake.script(chatGPTPath, statusReply(code));
        llmErrorOf([&] { rig.client->complete(request); });
    }
    EXPECT_EQ(rig.fake.requestsTo(chatGPTPath).size(), 11U);
}

TEST(OpenAIResponsesClient, aDroppedStreamIsRetriedOnlyBeforeItsFirstText) {
    ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
    // A line that starts with a colon is a comment in an event stream, so the connection drops
    // after some bytes but before any text.
    Reply dropped = streamReply({": keep-alive\n"});
    dropped.dropAfterChunks = true;
    rig.fake.script(apiPath, dropped);
    rig.fake.script(apiPath, streamReply({deltaEvent("second "), completedEvent("second try")}));
    std::vector<std::string> pieces;
    const auto listener = [&](std::string_view piece) { pieces.emplace_back(piece); };
    // With a listener the text of the completed event is returned, "second try", although the
    // single delta was "second ".
    EXPECT_EQ(rig.client->complete(request, listener), "second try");
    EXPECT_EQ(pieces, std::vector<std::string>{"second "});

    // Now a piece has reached the listener before the connection drops. A repeat would show the
    // beginning a second time, so the error goes to the caller.
    Reply droppedAfterText = streamReply({deltaEvent("partial")});
    droppedAfterText.dropAfterChunks = true;
    rig.fake.script(apiPath, droppedAfterText);
    pieces.clear();
    try {
        rig.client->complete(request, listener);
        ADD_FAILURE();
    } catch (const platform::URLError& error) {
        // The error is of the kind that is otherwise retried, which proves that the delivered text
        // stopped the repeat and not the type of the error.
        EXPECT_TRUE(OpenAIResponsesClient::isTransient(std::make_exception_ptr(error)));
    }
    EXPECT_EQ(pieces, std::vector<std::string>{"partial"});
    // Two requests for the first call and one for the second.
    EXPECT_EQ(rig.fake.requestsTo(apiPath).size(), 3U);
}

TEST(OpenAIResponsesClient, cancellingDuringAPauseEndsItAtOnce) {
    llmtest::FakeResponsesServer fake;
    // A single 503 is enough to bring the client to its first pause. No further answer is queued,
    // because no second request may come.
    fake.script(apiPath, statusReply(503));
    const auto session = llmtest::loopbackSession();
    const auto endpoints = llmtest::endpointsOn(fake.server.port());
    auto store = std::make_shared<InMemoryCredentialStore>(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
    auto provider = std::make_shared<OpenAICredentialProvider>(
        store, *session, std::make_shared<llmtest::NoUsageLimit>(), true, nullptr, false, endpoints);
    platform::CancellationToken token;
    // Built by hand rather than with the rig, which has zero pauses and no way to pass a pause
    // function.
    std::vector<double> paused;
    // The pause would last an hour. The function given here notes the length, cancels, and then
    // enters the real pause with the token already cancelled, so the test ends quickly only if
    // bootClockPause notices that.
    OpenAIResponsesClient client(provider, *session, {3600}, endpoints,
                                 [&](double seconds, const platform::CancellationToken& cancellation) {
                                     paused.push_back(seconds);
                                     token.cancel();
                                     OpenAIResponsesClient::bootClockPause(seconds, cancellation);
                                 });
    // The cancellation comes out as such, and not as the 503 that led to the pause.
    EXPECT_THROW(client.complete(request, token), platform::CancellationError);
    EXPECT_EQ(paused, std::vector<double>{3600});
    EXPECT_EQ(fake.requestsTo(apiPath).size(), 1U);
}

TEST(OpenAIResponsesClient, aRefusedCredentialIsRenewedOnce) {
    {
        ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), std::nullopt, std::nullopt});
        // The order within one path counts: the first ChatGPT request gets the 401 and the second
        // the stream. The token endpoint has a queue of its own and is asked in between.
        rig.fake.script(chatGPTPath, statusReply(401));
        rig.fake.script("/oauth/token", statusReply(200, R"({"access_token":"renewed-access","refresh_token":"R2"})"));
        rig.fake.script(chatGPTPath, streamReply({completedEvent("after renewal")}));
        EXPECT_EQ(rig.client->complete(request), "after renewal");
        EXPECT_EQ(rig.fake.requestsTo(chatGPTPath).at(1).headers.at("Authorization"), "Bearer renewed-access");
    }
    {
        ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), std::nullopt, std::nullopt});
        rig.fake.script(chatGPTPath, statusReply(401));
        rig.fake.script("/oauth/token", statusReply(200, R"({"access_token":"renewed-access","refresh_token":"R2"})"));
        // A 403 to the renewed token ends the call as unauthorized instead of starting another
        // renewal.
        rig.fake.script(chatGPTPath, statusReply(403));
        EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request); }), LLMError::unauthorized());
    }
    {
        // A second 401 after the renewal is the end, as a 403 is; the renewal ran once.
        for (const bool streamed : {false, true}) {
            ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), std::nullopt, std::nullopt});
            rig.fake.script(chatGPTPath, statusReply(401));
            rig.fake.script("/oauth/token",
                            statusReply(200, R"({"access_token":"renewed-access","refresh_token":"R2"})"));
            rig.fake.script(chatGPTPath, statusReply(401));
            EXPECT_EQ(llmErrorOf([&] {
                          if (streamed) {
                              rig.client->complete(request, [](std::string_view) {});
                          } else {
                              rig.client->complete(request);
                          }
                      }),
                      LLMError::unauthorized())
                << streamed;
            const auto sent = rig.fake.requestsTo(chatGPTPath);
            ASSERT_EQ(sent.size(), 2U);
            EXPECT_EQ(sent.at(0).headers.at("Authorization"), "Bearer chat-access");
            EXPECT_EQ(sent.at(1).headers.at("Authorization"), "Bearer renewed-access");
            // The second refusal must not cause another refresh, which would loop for as long as
            // the server refuses.
            EXPECT_EQ(rig.fake.requestsTo("/oauth/token").size(), 1U);
        }
    }
    {
        // An API key or a custom host refused twice: unauthorized, after one repeat.
        for (const bool customHost : {false, true}) {
            ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
            const std::string path = customHost ? "/custom/v1/responses" : apiPath;
            // The custom endpoint takes precedence over the stored key "sk", so the requests go to
            // the host's path.
            if (customHost)
                rig.provider->setAPIEndpoint("host-key", platform::URL::parse(rig.fake.server.url("/custom/v1")));
            // There is nothing to renew for a key, yet the request is still sent once more. The
            // first refusal is a 401 and the second a 403, and the count of two shows that both
            // are treated alike.
            rig.fake.script(path, statusReply(401));
            rig.fake.script(path, statusReply(403));
            EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request); }), LLMError::unauthorized()) << path;
            EXPECT_EQ(rig.fake.requestsTo(path).size(), 2U) << path;
        }
    }
    {
        ResponsesClientRig rig(std::nullopt, true);
        rig.fake.script(hostedPath, statusReply(403));
        rig.fake.script(hostedPath, statusReply(401));
        // Refused hosted tokens give serviceRefused and not unauthorized, because the user has no
        // key or session here that could be entered again.
        EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request, [](std::string_view) {}); }),
                  LLMError::serviceRefused());
        EXPECT_EQ(rig.fake.requestsTo(hostedPath).size(), 2U);
    }
    {
        ResponsesClientRig rig(std::nullopt, true);
        rig.fake.script(hostedPath, statusReply(401));
        rig.fake.script(hostedPath, statusReply(401));
        EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request); }), LLMError::serviceRefused());
        const auto sent = rig.fake.requestsTo(hostedPath);
        EXPECT_EQ(sent.at(0).headers.at("Authorization"), "Bearer hosted-1");
        // The repeat carries the next token of the source, so the refused one was given up and a
        // new one fetched.
        EXPECT_EQ(sent.at(1).headers.at("Authorization"), "Bearer hosted-2");
    }
}

TEST(OpenAIResponsesClient, quotaFailuresOfChatGPTFallBackToTheAPIKey) {
    {
        // Both credentials are stored: the ChatGPT session is tried first, and the key stands by
        // for a quota failure.
        ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), "sk", std::nullopt});
        rig.fake.script(chatGPTPath, statusReply(429, "", {{"Retry-After", "30"}}));
        rig.fake.script(apiPath, jsonReply("from the API"));
        // Taken before the call so that the end of the cooldown can be bracketed: it is set at
        // some moment between here and the checks, and so lies at least 30 seconds after the first
        // time and at most 30 after the second.
        const Date before = Date::now();
        EXPECT_EQ(rig.client->complete(request), "from the API");
        const auto until = rig.provider->chatGPTQuotaCooldownUntil();
        ASSERT_TRUE(until);
        EXPECT_GE(until->secondsSince(before), 30);
        EXPECT_LE(until->secondsSince(Date::now()), 30);
        const auto messages = llmtest::loggedMessages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "ChatGPT request quota-limited, retrying with API key"),
                  messages.end());
    }
    {
        ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), std::nullopt, std::nullopt});
        rig.fake.script(chatGPTPath, statusReply(429, "", {{"Retry-After", "30"}}));
        // Without a key there is nothing to fall back on, and the caller gets the error together
        // with the wait of 30 seconds.
        EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request); }), LLMError::rateLimited(30));
        // Counts the requests to all paths, so it also rules out a retry of the 429 and a call to
        // the API.
        EXPECT_EQ(rig.fake.requests().size(), 1U);
    }
    {
        // Text already shown does not stop the fallback; its answer follows the partial one.
        ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), "sk", std::nullopt});
        // The quota failure comes as an event inside a stream that began normally, so there is no
        // status 429 to go by; it must lead to the same fallback.
        rig.fake.script(chatGPTPath,
                        streamReply({deltaEvent("Partial "), sse({{"type", "error"}, {"message", "Quota exceeded"}})}));
        rig.fake.script(apiPath, streamReply({deltaEvent("Fallback"), completedEvent("Fallback")}));
        std::vector<std::string> pieces;
        // The returned text is the API's answer alone. The listener has the partial text as well,
        // so a caller that joins the pieces gets something other than the result.
        EXPECT_EQ(rig.client->complete(request, [&](std::string_view piece) { pieces.emplace_back(piece); }),
                  "Fallback");
        EXPECT_EQ(pieces, (std::vector<std::string>{"Partial ", "Fallback"}));
    }
}

// What the services' answers say about waiting, as the caller gets it.
TEST(OpenAIResponsesClient, retryAfterDatesAndTheAllowanceFromTheServices) {
    // A multimap because a header name may occur more than once.
    const std::multimap<std::string, std::string> dated = {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}};
    {
        // An HTTP date names no wait: none without a key, and with one the provider's own choice.
        ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), std::nullopt, std::nullopt});
        rig.fake.script(chatGPTPath, statusReply(429, "", dated));
        EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request); }), LLMError::rateLimited(std::nullopt));
    }
    {
        ResponsesClientRig rig(OpenAICredentialBundle{responsesTokens(), "sk", std::nullopt});
        rig.fake.script(chatGPTPath, statusReply(429, "", dated));
        rig.fake.script(apiPath, jsonReply("from the API"));
        const Date before = Date::now();
        EXPECT_EQ(rig.client->complete(request), "from the API");
        const auto until = rig.provider->chatGPTQuotaCooldownUntil();
        ASSERT_TRUE(until);
        // With no usable number the cooldown is 300 seconds, bracketed between two times in the
        // same way as the 30 seconds of the test before.
        EXPECT_GE(until->secondsSince(before), 300);
        EXPECT_LE(until->secondsSince(Date::now()), 300);
    }
    {
        // The hosted service's allowance without a message: the default sentence, nothing retried.
        ResponsesClientRig rig(std::nullopt, true);
        // The answer also names a wait of 30 seconds, but the allowance code takes precedence and
        // no rateLimited results.
        rig.fake.script(hostedPath,
                        statusReply(429, R"({"error":{"code":"allowance_exhausted"}})", {{"Retry-After", "30"}}));
        EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request, [](std::string_view) {}); }),
                  LLMError::allowanceExhausted("Tovu Intelligence has reached its free limit for now. Try again "
                                               "later, or add your own OpenAI key in Settings."));
        EXPECT_EQ(rig.fake.requests().size(), 1U);
    }
}

TEST(OpenAIResponsesClient, theListenerHasEachPieceWhileTheStreamIsStillOpen) {
    ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
    Reply held = streamReply({deltaEvent("first"), deltaEvent(" second"), completedEvent("first second")});
    // The server sends "first" and then waits. A client that handed out the pieces only at the end
    // would never reach the release below.
    held.holdAfterFirstChunk = true;
    rig.fake.script(apiPath, held);
    std::vector<std::string> pieces;
    const auto text = rig.client->complete(request, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        // The server goes on only once the first piece arrived here.
        if (pieces.size() == 1) rig.fake.releaseHeld();
    });
    EXPECT_EQ(text, "first second");
    // The completed event repeats the whole text, and it must not arrive at the listener as a
    // third piece.
    EXPECT_EQ(pieces, (std::vector<std::string>{"first", " second"}));
}

// Ten requests at once, each needing a renewal (answered 401, or made with tokens that expire
// within the leeway), while the token endpoint holds the first refresh: one refresh request while
// it is held, and every request has its outcome.
TEST(OpenAIResponsesClient, concurrentRequestsShareOneRenewalWhileTheTokenEndpointHoldsIt) {
    constexpr int callers = 10;
    // Four combinations: the tokens are refused by the server or about to expire, and the refresh
    // is granted or rejected.
    for (const bool refused : {true, false}) {
        for (const bool renews : {true, false}) {
            SCOPED_TRACE(std::string(refused ? "refused" : "expiring") + (renews ? ", renewed" : ", renewal refused"));
            auto sessionTokens = responsesTokens();
            // Thirty seconds lie within the leeway, so the tokens are renewed before a first
            // request is sent and the old one does not reach the ChatGPT path.
            if (!refused) sessionTokens.expiresAt = Date::now().addingSeconds(30);
            ResponsesClientRig rig(OpenAICredentialBundle{sessionTokens, std::nullopt, std::nullopt});
            // Every request with the old token is refused, every one with the renewed token answered.
            rig.fake.respond(chatGPTPath, [](const httplib::Request& sent) {
                return sent.get_header_value("Authorization") == "Bearer renewed-access"
                           ? streamReply({completedEvent("ok")})
                           : statusReply(401);
            });
            // Every refresh gets the same answer, and the first is held until the test lets it go.
            // A caller that comes only after a refused renewal has ended renews again, with the
            // same outcome; after a granted one it has fresh tokens and no need to.
            Reply refresh = renews ? statusReply(200, R"({"access_token":"renewed-access","refresh_token":"R2"})")
                                   : statusReply(400, "invalid_grant");
            // Keeps the first caller inside its renewal, so that the others arrive while it is
            // running and have to wait for it.
            refresh.holdUntilReleased = true;
            rig.fake.respond("/oauth/token", [refresh](const httplib::Request&) { return refresh; });

            // One slot per thread. Each thread writes to its own element, so no lock is needed,
            // and the results are read after the join.
            std::vector<std::string> answers(callers);
            std::vector<std::thread> threads;
            for (int i = 0; i < callers; ++i) {
                threads.emplace_back([&, i] {
                    try {
                        answers[i] = rig.client->complete(request);
                    } catch (const std::exception& error) {
                        // The text of the error is kept as the outcome. An exception leaving a
                        // thread's function would end the whole process.
                        answers[i] = error.what();
                    }
                });
            }
            // The refresh is held until every request has been refused, and a moment longer, so
            // that the callers have a chance to come while it is held.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Waits until the refresh has arrived and, in the refused case, all ten old-token
            // requests have too. In the expiring case no such requests come, so the refresh alone
            // has to do. The deadline turns a hang into a failed check.
            while ((rig.fake.requestsTo("/oauth/token").empty() ||
                    (refused && rig.fake.requestsTo(chatGPTPath).size() < callers)) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Nothing observable tells that the callers now wait for the renewal, so they are
            // given a short time, lengthened by scaled() on slow runs.
            std::this_thread::sleep_for(testing::scaled(std::chrono::milliseconds(200)));
            EXPECT_EQ(rig.fake.requestsTo("/oauth/token").size(), 1U);
            // Has to come before the joins, as the threads cannot finish while the refresh is
            // held.
            rig.fake.releaseAnswers();
            for (auto& thread : threads) thread.join();

            for (const auto& answer : answers) {
                EXPECT_EQ(answer,
                          renews ? "ok" : "The ChatGPT session could not be renewed: invalid_grant. Sign in again.");
            }
            // Checked again after the release just for a granted refresh, where late callers find
            // fresh tokens.
            if (renews) {
                EXPECT_EQ(rig.fake.requestsTo("/oauth/token").size(), 1U);
            }
            // Refused: ten with the old token, then ten with the renewed one; expiring: only those
            // with the renewed token.
            std::size_t withRenewed = 0;
            for (const auto& sent : rig.fake.requestsTo(chatGPTPath)) {
                if (sent.headers.at("Authorization") == "Bearer renewed-access") ++withRenewed;
            }
            EXPECT_EQ(withRenewed, renews ? std::size_t(callers) : 0U);
            // The totals are 20 for refused and renewed, 10 for refused without renewal, 10 for
            // expiring and renewed, and 0 for expiring without renewal.
            EXPECT_EQ(rig.fake.requestsTo(chatGPTPath).size(), withRenewed + (refused ? callers : 0));
            // A rejected refresh leaves the stored tokens as they were; it does not delete the
            // session.
            EXPECT_EQ(rig.store->load()->chatGPT->accessToken, renews ? "renewed-access" : "chat-access");
        }
    }
}

// A body past a cap ends the request as unreadable, without a retry; of a long error body the
// message comes from its start.
TEST(OpenAIResponsesClient, answersPastTheTransferCaps) {
    {
        ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
        // One byte more than 16 MiB. The body is all blanks, so the error must come from its size,
        // before the text is judged to be empty or no JSON.
        rig.fake.script(apiPath, statusReply(200, std::string(16 * 1024 * 1024 + 1, ' ')));
        EXPECT_EQ(llmErrorOf([&] { rig.client->complete(request); }),
                  LLMError::invalidResponse("the response was too large"));
        EXPECT_EQ(rig.fake.requestsTo(apiPath).size(), 1U);
    }
    {
        ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
        // The "data: " prefix adds six characters to 4 MiB of text, so this single line is longer
        // than 4 MiB. The event before it is a normal one.
        rig.fake.script(apiPath,
                        streamReply({deltaEvent("first"), "data: " + std::string(4 * 1024 * 1024, 'x') + "\n\n"}));
        std::vector<std::string> pieces;
        EXPECT_EQ(
            llmErrorOf([&] { rig.client->complete(request, [&](std::string_view p) { pieces.emplace_back(p); }); }),
            LLMError::invalidResponse("an event line was too long"));
        // The piece read before the long line has been delivered all the same.
        EXPECT_EQ(pieces, std::vector<std::string>{"first"});
        EXPECT_EQ(rig.fake.requestsTo(apiPath).size(), 1U);
    }
    {
        // The first 500 characters differ from the 102400 after them, so an excerpt from anywhere
        // but the start would show an "f". The expected message is the first 400.
        const std::string body = std::string(500, 'e') + std::string(100 * 1024, 'f');
        // An error body has to be read and cut in the same way whether or not the caller listens
        // to a stream.
        for (const bool streamed : {false, true}) {
            ResponsesClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
            rig.fake.script(apiPath, statusReply(400, body));
            const auto error = llmErrorOf([&] {
                if (streamed) {
                    rig.client->complete(request, [](std::string_view) {});
                } else {
                    rig.client->complete(request);
                }
            });
            EXPECT_EQ(error, LLMError::upstream(400, std::string(400, 'e'))) << streamed;
        }
    }
}

}  // namespace
}  // namespace tovu
