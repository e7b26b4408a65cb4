/*
 * Checks that OpenAIProvider turns an IntelligenceRequest into a call of the right model, cleans
 * the reply and reports failures as IntelligenceError. Most tests build a ProviderRig, script
 * answers on its fake server, call the provider and then read the recorded requests back through
 * bodies(). The model names are read through callbacks, so choose() takes effect on a provider
 * that already exists. Failures are caught by errorOf, which returns the error for comparison. The
 * translation table needs no server, as it hands exceptions straight to tovuError.
 */
#include "TovuCore/OpenAI/OpenAIProvider.h"

#include "../LLM/FakeResponsesServer.h"
#include "../LLM/LLMTestSupport.h"

#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/OpenAICredentialProvider.h"
#include "TovuCore/LLM/OpenAIOAuth.h"
#include "TovuNetwork/URLLoading/URLError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tovu {
namespace {

using llmtest::apiPath;
using llmtest::completedEvent;
using llmtest::deltaEvent;
using llmtest::hostedPath;
using llmtest::Reply;
using llmtest::sse;
using llmtest::streamReply;
using nlohmann::json;

// Status 200 gives a JSON answer that names "gpt-served" as its model; for another status the text
// becomes the content of an error reply.
Reply answer(std::string_view text, int status = 200) {
    return status == 200 ? llmtest::jsonReply(text, "gpt-served") : llmtest::errorReply(status, text);
}

// A provider with its credentials, fake server and model choice. The key is saved before the
// credential provider is built, and the hosted flag decides whether there is a source of hosted
// tokens.
struct ProviderRig {
    explicit ProviderRig(bool withKey, bool hosted = false)
        : session(llmtest::loopbackSession()), endpoints(llmtest::endpointsOn(fake.server.port())) {
        if (withKey) {
            OpenAICredentialBundle bundle;
            bundle.apiKey = "sk-test";
            store->save(bundle);
        }
        credentials = std::make_shared<OpenAICredentialProvider>(
            store, *session, std::make_shared<llmtest::NoUsageLimit>(), true,
            hosted ? std::make_shared<llmtest::HostedTokens>() : nullptr, hosted, endpoints);
        // The two callbacks lock and copy the current name whenever the provider asks, instead of
        // fixing it at construction. The three zero delays keep a test with failing answers from
        // waiting.
        provider = std::make_unique<OpenAIProvider>(
            credentials, *session,
            [this] {
                std::lock_guard guard(lock);
                return primary;
            },
            [this] {
                std::lock_guard guard(lock);
                return fast;
            },
            endpoints, std::vector<double>{0, 0, 0});
    }
    // Changes both names under one lock, so a callback cannot read while they are being assigned.
    void choose(std::string primaryModel, std::string fastModel) {
        std::lock_guard guard(lock);
        primary = std::move(primaryModel);
        fast = std::move(fastModel);
    }
    // The parsed bodies sent to one path, in the order of the recorded requests, which lets tests
    // match them to calls by index. A body that is not JSON makes json::parse throw and so fails
    // the test.
    std::vector<json> bodies(const std::string& path = apiPath) const {
        std::vector<json> result;
        for (const auto& request : fake.requestsTo(path)) result.push_back(json::parse(request.body));
        return result;
    }

    // Stands before endpoints because members are built in the order of their declaration, and the
    // endpoints are made from this server's port.
    llmtest::FakeResponsesServer fake;
    // A store whose reads can be made to fail by setting failReads, also after the key has been
    // saved.
    std::shared_ptr<llmtest::FaultyStore> store = std::make_shared<llmtest::FaultyStore>();
    std::unique_ptr<platform::URLSession> session;
    OpenAIEndpoints endpoints;
    std::shared_ptr<OpenAICredentialProvider> credentials;
    std::unique_ptr<OpenAIProvider> provider;
    std::mutex lock;
    std::string primary = "gpt-main";
    std::string fast = "gpt-quick";
};

IntelligenceRequest requestFor(IntelligenceTask task, std::string input = "Some text") {
    return {task, "Do the task.", std::move(input)};
}

// Runs the call and returns the IntelligenceError it threw. If it threw another std::exception or
// nothing, the test is marked as failed and emptyResponse is returned just to have a value. A test
// that expects emptyResponse therefore still fails in that case, even though its comparison holds.
template <typename Call>
IntelligenceError errorOf(Call&& call) {
    try {
        call();
    } catch (const IntelligenceError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not an IntelligenceError: " << other.what();
        return IntelligenceError(IntelligenceError::Case::emptyResponse);
    }
    ADD_FAILURE() << "no error";
    return IntelligenceError(IntelligenceError::Case::emptyResponse);
}

TEST(OpenAIProvider, fixedValues) {
    ProviderRig rig(true);
    const auto& provider = *rig.provider;
    EXPECT_EQ(provider.id(), "openai");
    EXPECT_EQ(provider.displayName(), "OpenAI");
    EXPECT_EQ(provider.capabilities(), (IntelligenceCapabilities{true, true, false}));
    EXPECT_EQ(provider.contextBudget(), ContextBudget::make(128000, 32000, 3.0));
    // The provenance names the chosen model and not the fast one, and follows a new choice two
    // lines further on.
    EXPECT_EQ(provider.provenance(), (IntelligenceProvenance{"openai", "gpt-main"}));
    rig.choose("gpt-other", "gpt-quick");
    EXPECT_EQ(provider.provenance().model, "gpt-other");
}

TEST(OpenAIProvider, withoutCredentialsNothingIsSentAndSetUpIsAskedFor) {
    ProviderRig rig(false);
    // The same sentence is expected from availability() and from the error of a call, so the user
    // reads one text in both places.
    const auto setUp = IntelligenceAvailability::requiresSetup("Set up Tovu Intelligence in Settings to use this.");
    EXPECT_EQ(rig.provider->availability(), setUp);
    EXPECT_EQ(errorOf([&] { rig.provider->generateText(requestFor(IntelligenceTask::summarize)); }),
              IntelligenceError::requiresSetup("Set up Tovu Intelligence in Settings to use this."));
    // The streaming overload must refuse in the same way, before its listener has been called.
    bool called = false;
    EXPECT_EQ(errorOf([&] {
                  rig.provider->generateText(requestFor(IntelligenceTask::summarize),
                                             [&](std::string_view) { called = true; });
              }).errorCase(),
              IntelligenceError::Case::requiresSetup);
    EXPECT_FALSE(called);
    EXPECT_TRUE(rig.fake.requests().empty());

    // A store that cannot be read counts as holding nothing.
    ProviderRig broken(true);
    // This rig does hold a key. The switch is set after the key was saved, so the provider meets a
    // store that has a credential but cannot give it.
    broken.store->failReads = true;
    EXPECT_EQ(broken.provider->availability(), setUp);
    EXPECT_TRUE(broken.fake.requests().empty());
}

TEST(OpenAIProvider, hostedServiceAnswersWhenNothingOfTheUsersIsStored) {
    ProviderRig rig(false, true);
    EXPECT_TRUE(rig.provider->availability().isAvailable());
    rig.fake.script(hostedPath, answer("A hosted answer"));
    EXPECT_EQ(rig.provider->generateText(requestFor(IntelligenceTask::structureNote)), "A hosted answer");
    ASSERT_EQ(rig.fake.requestsTo(hostedPath).size(), 1U);
    // "hosted-1" is the first token of the HostedTokens source, which shows that the request went
    // out with a hosted token and not with a key.
    EXPECT_EQ(rig.fake.requestsTo(hostedPath)[0].headers.at("Authorization"), "Bearer hosted-1");

    // Hosted and an unreadable store: the hosted service still answers.
    ProviderRig broken(true, true);
    // Here a key was saved, yet the failed read does not end in a request for set-up as it does
    // without the hosted service.
    broken.store->failReads = true;
    EXPECT_TRUE(broken.provider->availability().isAvailable());
}

TEST(OpenAIProvider, fastTasksGoToTheFastModelAndTheRestToTheChosenOne) {
    ProviderRig rig(true);
    // respond() answers as many requests as come, where script() queues a single answer; the loop
    // below sends one request per task.
    rig.fake.respond(apiPath, [](const httplib::Request&) { return answer("ok"); });
    for (auto task : IntelligenceTasks::allCases) {
        EXPECT_EQ(rig.provider->generateText(requestFor(task)), "ok");
    }
    const auto bodies = rig.bodies();
    // Stops the test if a task sent no request or more than one, since the loop below pairs bodies
    // and tasks by index.
    ASSERT_EQ(bodies.size(), IntelligenceTasks::allCases.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const auto task = IntelligenceTasks::allCases[i];
        // The expectation comes from the tier table itself, so a task that is added or moved to
        // another tier is checked without a change here.
        const bool fast = IntelligenceTiers::tier(task) == IntelligenceTier::fast;
        EXPECT_EQ(bodies[i]["model"], fast ? "gpt-quick" : "gpt-main") << IntelligenceTasks::rawValue(task);
        EXPECT_EQ(rig.provider->modelName(task), fast ? "gpt-quick" : "gpt-main");
        EXPECT_EQ(bodies[i]["instructions"], "Do the task.");
        EXPECT_EQ(bodies[i]["input"][0]["content"][0]["text"], "Some text");
    }
    // A new choice applies to the next request without a new provider.
    rig.choose("gpt-next", "gpt-next-quick");
    // titleChat is a fast task and summarize is not. They are the last two requests, so the second
    // to last body must name the new fast model and the last one the new chosen model.
    rig.provider->generateText(requestFor(IntelligenceTask::titleChat));
    rig.provider->generateText(requestFor(IntelligenceTask::summarize));
    const auto later = rig.bodies();
    EXPECT_EQ(later[later.size() - 2]["model"], "gpt-next-quick");
    EXPECT_EQ(later.back()["model"], "gpt-next");
}

TEST(OpenAIProvider, repliesAreUnwrappedAndAnEmptyOneIsAnError) {
    ProviderRig rig(true);
    // The scripted answers are used up in order, one per call. The first has a fence with a
    // language tag and a trailing newline, and only the text between the fences may remain.
    rig.fake.script(apiPath, answer("```markdown\n# Heading\n\nBody\n```\n"));
    // A fence with nothing but blanks inside holds characters but no text, so it has to count as
    // empty after unwrapping and not before.
    rig.fake.script(apiPath, answer("  \n```\n\n   \n```\n\n"));
    rig.fake.script(apiPath, answer(""));
    EXPECT_EQ(rig.provider->generateText(requestFor(IntelligenceTask::structureNote)), "# Heading\n\nBody");
    EXPECT_EQ(errorOf([&] { rig.provider->generateText(requestFor(IntelligenceTask::structureNote)); }).errorCase(),
              IntelligenceError::Case::emptyResponse);
    EXPECT_EQ(errorOf([&] { rig.provider->generateText(requestFor(IntelligenceTask::structureNote)); }).errorCase(),
              IntelligenceError::Case::emptyResponse);
}

TEST(OpenAIProvider, streamedPiecesArriveRawAndTheReplyIsUnwrapped) {
    ProviderRig rig(false, true);
    // The opening fence and the word are split over two pieces. The listener gets them as they
    // come, because a fence can be recognised as a wrapper only when the whole reply is there.
    rig.fake.script(
        hostedPath,
        streamReply({deltaEvent("```\nHel"), deltaEvent("lo\n```"),
                     sse({{"type", "response.completed"}, {"response", {{"output_text", "```\nHello\n```"}}}})}));
    std::string pieces;
    const auto reply = rig.provider->generateText(requestFor(IntelligenceTask::summarize),
                                                  [&](std::string_view piece) { pieces += piece; });
    EXPECT_EQ(pieces, "```\nHello\n```");
    EXPECT_EQ(reply, "Hello");

    // Text streamed before the reply turns out empty does not make it usable.
    rig.fake.script(hostedPath,
                    streamReply({deltaEvent("```\n\n```"), sse({{"type", "response.completed"},
                                                                {"response", {{"output_text", "```\n\n```"}}}})}));
    pieces.clear();
    EXPECT_EQ(errorOf([&] {
                  rig.provider->generateText(requestFor(IntelligenceTask::summarize),
                                             [&](std::string_view piece) { pieces += piece; });
              }).errorCase(),
              IntelligenceError::Case::emptyResponse);
    // The pieces had already been delivered when the reply was judged, so a caller must be ready
    // to discard shown text when the call throws.
    EXPECT_EQ(pieces, "```\n\n```");
}

TEST(OpenAIProvider, failuresOfTheServiceBecomeIntelligenceErrors) {
    struct Row {
        int status;
        IntelligenceError expected;
    };
    // The text "bad things" appears in none of the expected errors: for 503 and 400 the user sees
    // the status alone, and a 401 asks for the key again.
    const std::vector<Row> rows{
        {429, IntelligenceError(IntelligenceError::Case::rateLimited)},
        {503, IntelligenceError::generationFailed("The model request failed (HTTP 503).")},
        {400, IntelligenceError::generationFailed("The model request failed (HTTP 400).")},
        {401, IntelligenceError::requiresSetup("Your OpenAI key is no longer valid. Add it again in Settings.")},
    };
    for (const auto& row : rows) {
        ProviderRig rig(true);
        const int status = row.status;
        // Answers every request alike, so that a repeat after the 503 or the 401 meets the same
        // status and the failure reaches the caller.
        rig.fake.respond(apiPath, [status](const httplib::Request&) { return answer("bad things", status); });
        const auto error = errorOf([&] { rig.provider->generateText(requestFor(IntelligenceTask::summarize)); });
        EXPECT_EQ(error, row.expected) << status << ": " << error.what();
    }

    // Nobody listening on the port: the network is not there.
    ProviderRig rig(true);
    int port = 0;
    {
        // The server lives just long enough to be given a port. After the block nothing listens
        // there, and a connection to it is refused.
        testing::LoopbackServer gone;
        gone.start();
        port = gone.port();
    }
    // Takes over the rig's credentials and session and differs in its endpoints, so the failure
    // can come from the connection and not from a missing key.
    OpenAIProvider closed(
        rig.credentials, *rig.session, [] { return std::string("m"); }, [] { return std::string("f"); },
        llmtest::endpointsOn(port), {});
    EXPECT_EQ(errorOf([&] { closed.generateText(requestFor(IntelligenceTask::summarize)); }),
              IntelligenceError(IntelligenceError::Case::networkUnavailable));
}

TEST(OpenAIProvider, errorTranslationTable) {
    using platform::URLError;
    using platform::URLErrorCode;
    // Wraps a typed error as an exception_ptr, the form tovuError takes. The parameter is auto so
    // that the exact type is kept and can be told apart inside.
    const auto of = [](auto error) { return OpenAIProvider::tovuError(std::make_exception_ptr(error)); };
    const auto failed = [](std::string text) { return IntelligenceError::generationFailed(std::move(text)); };

    // A rejected refresh can be cured by signing in again and so asks for set-up. A failed token
    // exchange, next, stays a plain failure with its own text.
    EXPECT_EQ(
        of(OpenAIOAuth::OAuthError::refreshRejected("invalid_grant")),
        IntelligenceError::requiresSetup("The ChatGPT sign-in has expired. Sign in to OpenAI again in Settings."));
    const auto exchange = OpenAIOAuth::OAuthError::tokenExchangeFailed(400, "nope");
    EXPECT_EQ(of(exchange), failed(exchange.what()));
    // The waiting time is lost in the translation: 30 seconds, no time at all and a bare upstream
    // 429 all become the same rateLimited.
    EXPECT_EQ(of(LLMError::rateLimited(30.0)), IntelligenceError(IntelligenceError::Case::rateLimited));
    EXPECT_EQ(of(LLMError::rateLimited(std::nullopt)), IntelligenceError(IntelligenceError::Case::rateLimited));
    EXPECT_EQ(of(LLMError::upstream(429, "slow down")), IntelligenceError(IntelligenceError::Case::rateLimited));
    EXPECT_EQ(of(LLMError::upstream(502, "gateway")), failed("The model request failed (HTTP 502)."));
    EXPECT_EQ(of(LLMError::invalidResponse("not JSON")), failed("The model returned an unreadable response."));
    // The service's own sentence is passed on word for word, while for an upstream error the body
    // is left out.
    EXPECT_EQ(of(LLMError::allowanceExhausted("You've used today's free requests.")),
              IntelligenceError::requiresSetup("You've used today's free requests."));
    EXPECT_EQ(of(LLMError::notSignedIn()),
              IntelligenceError::requiresSetup("Set up Tovu Intelligence in Settings to use this."));
    EXPECT_EQ(of(LLMError::unauthorized()),
              IntelligenceError::requiresSetup("Your OpenAI key is no longer valid. Add it again in Settings."));
    EXPECT_EQ(of(LLMError::emptyResponse()), IntelligenceError(IntelligenceError::Case::emptyResponse));
    EXPECT_EQ(of(LLMError::serviceRefused()),
              failed("Tovu Intelligence couldn\u2019t confirm this device. Try again in a moment."));
    // These three codes mean that no connection could be had or kept. A timeout, tested after
    // them, is not one of them and keeps its own description.
    for (auto code : {URLErrorCode::notConnectedToInternet, URLErrorCode::networkConnectionLost,
                      URLErrorCode::cannotConnectToHost}) {
        EXPECT_EQ(of(URLError(code)), IntelligenceError(IntelligenceError::Case::networkUnavailable));
    }
    const URLError timedOut(URLErrorCode::timedOut);
    EXPECT_EQ(of(timedOut), failed(timedOut.what()));
    // Without this the comparison above would also hold if the timeout had no description at all.
    EXPECT_FALSE(std::string(timedOut.what()).empty());
    EXPECT_EQ(of(std::runtime_error("socket closed")), failed("socket closed"));
    // An int is no std::exception and has no what(), yet it still has to come out as a
    // generationFailed instead of escaping.
    EXPECT_EQ(OpenAIProvider::tovuError(std::make_exception_ptr(42)), failed(""));
}

TEST(OpenAIProvider, defaultMetadataAndTitleRunOnTheFastModel) {
    ProviderRig rig(true);
    // The JSON stands in a fence after a line of prose, so the metadata must be found inside the
    // reply and not expected to be the whole of it.
    rig.fake.script(apiPath, answer("Here you go:\n```json\n{\"topics\":[\"Budget\"],\"people\":[\"Ana\"],"
                                    "\"organizations\":[],\"places\":[],\"suggestedTags\":[\"#Q3 Plans\"]}\n```"));
    // The title is the first line without its quotation marks; "more text" on the second line is
    // dropped.
    rig.fake.script(apiPath, answer("\"Quarterly budget\"\nmore text"));
    const auto metadata = rig.provider->generateMetadata(
        {IntelligenceTask::extractMetadata, "Find metadata.", "Note:\n\nWe met Ana about the budget."});
    EXPECT_EQ(metadata.topics, std::vector<std::string>{"Budget"});
    EXPECT_EQ(metadata.people, std::vector<std::string>{"Ana"});
    EXPECT_EQ(rig.provider->generateTitle(requestFor(IntelligenceTask::generateTitle)), "Quarterly budget");
    const auto bodies = rig.bodies();
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(bodies[0]["model"], "gpt-quick");
    // generateMetadata adds its own demand for JSON to the instructions of the request, which
    // asked just to find metadata.
    EXPECT_NE(bodies[0]["instructions"].get<std::string>().find("Reply with one JSON object"), std::string::npos);
    EXPECT_EQ(bodies[1]["model"], "gpt-quick");
}

}  // namespace
}  // namespace tovu
