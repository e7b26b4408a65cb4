/*
 * Checks how model lists are read, filtered and chosen from, and what the catalog offers for
 * different credentials. The first three tests call static functions of OpenAIModelCatalog on
 * literal bodies, lists and a temporary settings folder, without a server. The other two build a
 * Catalog, whose loopback server answers the list routes from strings a test may change between
 * calls. The bundle, the hosted flag and a custom endpoint decide which list is asked for. The
 * last test takes about five seconds of real time, because it waits out the catalog's own limit.
 */
#include "TovuCore/OpenAI/OpenAIModelCatalog.h"

#include "../LLM/LLMTestSupport.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tovu {
namespace {

std::vector<std::string> ids(const std::vector<LLMModel>& models) {
    std::vector<std::string> out;
    for (const auto& model : models) out.push_back(model.id);
    return out;
}

TEST(OpenAIModelCatalog, parsesAndFiltersLists) {
    // Of eight entries three remain: the audio and image models, "o9", the upper-case "GPT-7" and
    // the numeric id are dropped. The result is in descending text order, so gpt-6-sol comes first
    // although the body names it after the others.
    EXPECT_EQ(ids(OpenAIModelCatalog::parseAPIKeyModels(
                  R"({"data":[{"id":"gpt-5.6-terra"},{"id":"gpt-6-luna"},{"id":"gpt-6-audio-preview"},)"
                  R"({"id":"gpt-image-2"},{"id":"o9"},{"id":"gpt-6-sol"},{"id":"GPT-7"},{"id":5}]})")),
              (std::vector<std::string>{"gpt-6-sol", "gpt-6-luna", "gpt-5.6-terra"}));
    // A custom host's list is filtered differently: embedding and reranking models go, whatever
    // the case of their letters ("nomic-EmBed"), while "Llama-3" stays although it has no gpt
    // prefix.
    EXPECT_EQ(ids(OpenAIModelCatalog::parseHostModels(
                  R"({"data":[{"id":"nomic-EmBed"},{"id":"Llama-3"},{"id":""},{"id":"bge-reranker"}]})")),
              (std::vector<std::string>{"Llama-3", ""}));
    // An entry without a slug is skipped, and one without a display name takes its slug as the
    // name, so "x" becomes {"x", "x"}.
    EXPECT_EQ(OpenAIModelCatalog::parseModels(
                  R"({"models":[{"slug":"gpt-6-luna","display_name":""},{"display_name":"no slug"},{"slug":"x"}]})"),
              (std::vector<LLMModel>{{"gpt-6-luna", ""}, {"x", "x"}}));
    // Each body goes through all three parsers. Broken JSON, a wrong top-level type, a "data" that
    // is no array and an entry that is no object must give an empty list, not an exception.
    for (const char* body : {"not json", "[]", R"({"data":{}})", R"({"data":[1]})", R"({"models":[{"slug":""}]})"}) {
        EXPECT_TRUE(OpenAIModelCatalog::parseAPIKeyModels(body).empty()) << body;
        EXPECT_TRUE(OpenAIModelCatalog::parseHostModels(body).empty()) << body;
        EXPECT_TRUE(OpenAIModelCatalog::parseModels(body).empty()) << body;
    }
}

TEST(OpenAIModelCatalog, choosesDefaultAndFastModels) {
    const std::vector<LLMModel> mixed = {{"gpt-6-sol", ""}, {"gpt-6-mini", ""}, {"gpt-6-luna", ""}};
    // Luna wins over mini although mini stands earlier in the list, so the choice goes by name and
    // not by position.
    EXPECT_EQ(OpenAIModelCatalog::fastestModel(mixed, "f"), "gpt-6-luna");
    EXPECT_EQ(OpenAIModelCatalog::fastestModel({}, "f"), "f");
    EXPECT_EQ(OpenAIModelCatalog::defaultModel({}, "gpt-6-luna"), "gpt-6-luna");
    // The preferred model is not on offer here, so the fast one is taken before gpt-6-sol, which
    // is listed first. With sol alone, the next line gets sol.
    EXPECT_EQ(OpenAIModelCatalog::defaultModel({{"gpt-6-sol", ""}, {"gpt-6-nano", ""}}, "gpt-6-luna"), "gpt-6-nano");
    EXPECT_EQ(OpenAIModelCatalog::defaultModel({{"gpt-6-sol", ""}}, "gpt-6-luna"), "gpt-6-sol");
    EXPECT_EQ(OpenAIModelCatalog::defaultModel(mixed, "gpt-6-sol"), "gpt-6-sol");
}

TEST(OpenAIModelCatalog, movesStoredChoicesOffEarlierDefaultsOnce) {
    testing::TemporaryDirectory dir;
    platform::UserDefaults defaults(dir.path(), "app.tovu.mac");
    defaults.set("llmSelectedModel", "gpt-5.6-luna");
    // This value is not an earlier default, so the move must leave it alone while it changes the
    // other key.
    defaults.set("llmFastModel", "gpt-6-sol");
    OpenAIModelCatalog::moveOffEarlierDefaults(defaults);
    EXPECT_EQ(defaults.string("llmSelectedModel"), "gpt-6-luna");
    EXPECT_EQ(defaults.string("llmFastModel"), "gpt-6-sol");
    EXPECT_EQ(defaults.string("llmDefaultModelMovedTo"), "gpt-6-luna");
    // Puts the old value back, as a user might choose it again. The recorded
    // llmDefaultModelMovedTo makes the second call leave it in place.
    defaults.set("llmSelectedModel", "gpt-5.6-luna");
    OpenAIModelCatalog::moveOffEarlierDefaults(defaults);
    EXPECT_EQ(defaults.string("llmSelectedModel"), "gpt-5.6-luna");
}

// A catalog wired to a loopback server, with the last Authorization header and client_version the
// routes saw. The handlers read apiBody and chatBody when a request comes, so a test can change
// the answer after construction.
struct Catalog {
    explicit Catalog(std::optional<OpenAICredentialBundle> bundle, bool hosted = false)
        : session(llmtest::loopbackSession()) {
        server.routes().Get("/v1/models", [this](const httplib::Request& request, httplib::Response& response) {
            authorization = request.get_header_value("Authorization");
            response.set_content(apiBody, "application/json");
        });
        server.routes().Get("/backend-api/codex/models",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                query = request.get_param_value("client_version");
                                response.set_content(chatBody, "application/json");
                            });
        // Answers after six seconds.
        server.routes().Get("/slow/v1/models", [this](const httplib::Request&, httplib::Response& response) {
            // One second longer than the catalog waits for a custom host, so the id "late" must
            // not turn up in a list.
            server.stallUntilReleased(std::chrono::seconds(6));
            response.set_content(R"({"data":[{"id":"late"}]})", "application/json");
        });
        // Has to run before the endpoints are built, since they take the server's port.
        server.start();
        auto store = std::make_shared<InMemoryCredentialStore>(std::move(bundle));
        const auto endpoints = llmtest::endpointsOn(server.port());
        provider = std::make_shared<OpenAICredentialProvider>(
            store, *session, std::make_shared<llmtest::NoUsageLimit>(), true,
            hosted ? std::make_shared<llmtest::HostedTokens>() : nullptr, hosted, endpoints);
        catalog = std::make_unique<OpenAIModelCatalog>(provider, *session, endpoints);
    }
    testing::LoopbackServer server;
    std::unique_ptr<platform::URLSession> session;
    std::shared_ptr<OpenAICredentialProvider> provider;
    std::unique_ptr<OpenAIModelCatalog> catalog;
    std::string apiBody = R"({"data":[{"id":"gpt-6-sol"}]})";
    std::string chatBody = R"({"models":[{"slug":"gpt-6-luna","display_name":"Luna"}]})";
    std::string authorization, query;
};

// Tokens with an hour left, far enough from expiry that listing needs no renewal; this server has
// no token route.
ChatGPTTokens catalogTokens() { return {"a", "r", "", "acct", "", "", Date::now().addingSeconds(3600), Date::now()}; }

TEST(OpenAIModelCatalog, listsWhatTheCredentialMayUse) {
    {
        Catalog c(std::nullopt, true);
        EXPECT_EQ(c.catalog->availableModels(), (std::vector<LLMModel>{{"auto", "Tovu"}}));
    }
    {
        Catalog c(std::nullopt);
        EXPECT_TRUE(c.catalog->availableModels().empty());
    }
    {
        // With both a ChatGPT session and a key stored, the session's list is the one offered.
        Catalog c(OpenAICredentialBundle{catalogTokens(), "sk", std::nullopt});
        EXPECT_EQ(c.catalog->availableModels(), (std::vector<LLMModel>{{"gpt-6-luna", "Luna"}}));
        EXPECT_EQ(c.query, "0.144.1");
        EXPECT_EQ(c.authorization, "");
        // An answer that lists nothing is replaced by the built-in list, so the user still has
        // models to pick from.
        c.chatBody = R"({"models":[]})";
        EXPECT_EQ(c.catalog->availableModels(), OpenAIModelCatalog::chatGPTFallback());
    }
    {
        // The spaces around the key are trimmed before it goes into the header, as the "Bearer sk"
        // below shows.
        Catalog c(OpenAICredentialBundle{std::nullopt, " sk ", std::nullopt});
        EXPECT_EQ(ids(c.catalog->availableModels()), std::vector<std::string>{"gpt-6-sol"});
        EXPECT_EQ(c.authorization, "Bearer sk");
        c.apiBody = R"({"data":[]})";
        EXPECT_EQ(c.catalog->availableModels(), OpenAIModelCatalog::apiKeyFallback());
    }
    {
        Catalog c(std::nullopt);
        // For a custom host there is no built-in list to fall back on: an empty answer stays
        // empty, unlike the two cases above.
        c.provider->setAPIEndpoint(std::nullopt, platform::URL::parse(c.server.url("/v1")));
        c.apiBody = R"({"data":[]})";
        EXPECT_TRUE(c.catalog->availableModels().empty());
        c.apiBody = R"({"data":[{"id":"Llama"}]})";
        EXPECT_EQ(ids(c.catalog->availableModels()), std::vector<std::string>{"Llama"});
    }
}

TEST(OpenAIModelCatalog, aCustomHostThatDoesNotAnswerWithinFiveSecondsListsNothing) {
    Catalog c(std::nullopt);
    c.provider->setAPIEndpoint(std::nullopt, platform::URL::parse(c.server.url("/slow/v1")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.catalog->availableModels().empty());
    // It waited its five seconds for the host, not less.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4950));
    // The timeout is not followed by a second try, which would double the wait.
    EXPECT_EQ(c.server.requestCount(), 1);
    // Lets the handler that is still stalling go, so that it need not sit out its six seconds.
    c.server.release();
}

}  // namespace
}  // namespace tovu
