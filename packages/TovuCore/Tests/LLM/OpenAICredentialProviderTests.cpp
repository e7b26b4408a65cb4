/*
 * Runs a credential provider over an in-memory store, a loopback token endpoint and fake usage and
 * hosted sources, and checks which credential a request gets and what ends up stored.
 * CredentialProviderRig wires these parts together; a test seeds the store, calls the provider,
 * then compares the credential, the stored bundle and the number of requests the endpoint saw.
 * That number tells reused or adopted tokens from renewed ones. The tests for a racing store and a
 * movable clock build their provider by hand, because they replace a part the rig fixes.
 */
#include "TovuCore/LLM/OpenAICredentialProvider.h"

#include "LLMTestSupport.h"

#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/OpenAIOAuth.h"
#include "TovuTestSupport/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

namespace tovu {
namespace {

// Gives the status the test has set and counts the questions, which tells a remembered cooldown
// from a fresh check. The status has no lock, so change it only between provider calls.
class FakeUsage : public OpenAIUsageChecking {
public:
    OpenAIQuotaStatus quotaStatus(const ChatGPTTokens&) override {
        ++calls;
        return status;
    }
    std::atomic<int> calls = 0;
    OpenAIQuotaStatus status;
};

// Stands in for the hosted service and records the forceRefresh flag of each call in order, so a
// test sees both how often a token was fetched and with which flag.
class FakeHosted : public TovuServiceTokenSource {
public:
    bool isSupported() const override { return supported; }
    std::string accessToken(bool forceRefresh) override {
        forced.push_back(forceRefresh);
        return "hosted-token";
    }
    bool supported = true;
    std::vector<bool> forced;
};

// A token endpoint that answers refreshes from a template and can hold them until released.
class TokenEndpoint {
public:
    // The handler keeps a pointer to this object, so the endpoint must stay where it was built.
    // The route is registered before the server starts, so no request can arrive without it.
    TokenEndpoint() {
        server.routes().Post("/oauth/token", [this](const httplib::Request&, httplib::Response& response) {
            // The stall comes before the lock, so a held request does not keep the mutex while it
            // waits.
            if (hold) server.stallUntilReleased();
            std::lock_guard lock(mutex);
            response.status = status;
            response.set_content(body, "application/json");
        });
        server.start();
    }
    testing::LoopbackServer server;
    std::mutex mutex;
    std::atomic<bool> hold = false;
    int status = 200;
    // The refresh token issued here differs from the usual R1, so finding R2 in the store proves
    // that a renewal was saved.
    std::string body = R"({"access_token":"renewed","refresh_token":"R2","expires_in":3600})";
};

// The expiry counts from the real clock at the moment of the call; a negative number of seconds
// gives tokens that have already expired.
ChatGPTTokens tokensExpiringIn(double seconds, std::string refresh = "R1", std::string access = "old") {
    return {std::move(access), std::move(refresh), "", "acct", "", "", Date::now().addingSeconds(seconds), Date::now()};
}

// Member order matters: the endpoint comes first because the provider needs its port, and the
// provider comes last, so it is destroyed before the session and the endpoint it was built on.
struct CredentialProviderRig {
    explicit CredentialProviderRig(std::optional<OpenAICredentialBundle> bundle = std::nullopt,
                                   bool allowsChatGPT = true, bool hostedEnabled = true)
        : session(llmtest::loopbackSession()) {
        // The seed goes straight into the inner memory store, not through the calls the provider
        // makes. Without a bundle the item is cleared again, so a load finds nothing rather than
        // an empty bundle.
        store->memory.save(bundle.value_or(OpenAICredentialBundle{}));
        if (!bundle) store->memory.clear();
        provider = std::make_unique<OpenAICredentialProvider>(
            store, *session, usage, allowsChatGPT, hosted, hostedEnabled, llmtest::endpointsOn(endpoint.server.port()));
    }
    TokenEndpoint endpoint;
    std::shared_ptr<llmtest::FaultyStore> store = std::make_shared<llmtest::FaultyStore>();
    std::shared_ptr<FakeUsage> usage = std::make_shared<FakeUsage>();
    std::shared_ptr<FakeHosted> hosted = std::make_shared<FakeHosted>();
    std::unique_ptr<platform::URLSession> session;
    std::unique_ptr<OpenAICredentialProvider> provider;
};

// Dereferences the parse result unchecked, so the text must be a valid URL.
platform::URL providerURL(const char* text) { return *platform::URL::parse(text); }

TEST(OpenAICredentialProvider, picksTheCredentialOfARequest) {
    {
        // With nothing stored, the hosted service is the last choice and must be both supported
        // and enabled. Here it is enabled but not supported, so the request fails.
        CredentialProviderRig rig(std::nullopt, true, true);
        rig.hosted->supported = false;
        EXPECT_THROW(rig.provider->resolved(false), LLMError);
        EXPECT_FALSE(rig.provider->usesHosted());
        EXPECT_FALSE(rig.provider->answersOnOwnHost());
    }
    {
        CredentialProviderRig rig;
        EXPECT_TRUE(rig.provider->usesHosted());
        EXPECT_EQ(rig.provider->resolved(true), OpenAICredential::tovu("hosted-token"));
        // One entry also shows that usesHosted, asked just before, fetched no token.
        EXPECT_EQ(rig.hosted->forced, std::vector<bool>{true});
        rig.provider->setHostedEnabled(false);
        // The switch takes effect on an existing provider, although the same call was answered a
        // moment ago.
        EXPECT_THROW(rig.provider->resolved(false), LLMError);
    }
    {
        CredentialProviderRig rig(OpenAICredentialBundle{std::nullopt, " sk ", std::nullopt});
        EXPECT_EQ(rig.provider->resolved(false), OpenAICredential::apiKey("sk"));
        EXPECT_FALSE(rig.provider->usesHosted());
    }
    {
        // An unreadable store fails the request but still lets the hosted service be offered.
        CredentialProviderRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
        rig.store->failReads = true;
        // The read failure must reach the caller. Taken for an empty store, it would have sent the
        // request out with the hosted token, which this rig offers.
        EXPECT_THROW(rig.provider->resolved(false), std::runtime_error);
        EXPECT_TRUE(rig.provider->usesHosted());
    }
}

TEST(OpenAICredentialProvider, renewsOnlyNearExpiry) {
    struct Case {
        double expiresIn;
        bool force;
        std::string refreshToken;
        std::string access;  // empty: unauthorized
        int requests;
    };
    // The leeway is 60 seconds, inclusive: 61 keeps the old token without a request and 60 renews.
    // Force renews even with 3000 seconds left. With no refresh token there is nothing to send, so
    // expired tokens end as unauthorized with no request.
    const std::vector<Case> cases = {
        {61, false, "R1", "old", 0},
        {60, false, "R1", "renewed", 1},
        {3000, true, "R1", "renewed", 1},
        {-10, false, "", "", 0},
    };
    for (const Case& c : cases) {
        CredentialProviderRig rig(
            OpenAICredentialBundle{tokensExpiringIn(c.expiresIn, c.refreshToken), std::nullopt, std::nullopt});
        if (c.access.empty()) {
            try {
                rig.provider->resolved(c.force);
                ADD_FAILURE();
            } catch (const LLMError& error) {
                EXPECT_EQ(error, LLMError::unauthorized());
            }
        } else {
            const auto credential = rig.provider->resolved(c.force);
            // This has to stop the test, because tokens() gives null for other kinds of credential
            // and is dereferenced next.
            ASSERT_TRUE(credential.isChatGPT());
            EXPECT_EQ(credential.tokens()->accessToken, c.access) << c.expiresIn;
        }
        EXPECT_EQ(rig.endpoint.server.requestCount(), c.requests) << c.expiresIn;
        if (c.requests) {
            // The new refresh token must reach the store and not just the caller, or the next load
            // would bring back R1.
            EXPECT_EQ(rig.store->memory.load()->chatGPT->refreshToken, "R2");
        }
    }
}

TEST(OpenAICredentialProvider, concurrentCallersShareOneRenewal) {
    for (const bool succeeds : {true, false}) {
        CredentialProviderRig rig(OpenAICredentialBundle{tokensExpiringIn(10), std::nullopt, std::nullopt});
        if (!succeeds) {
            rig.endpoint.status = 400;
            rig.endpoint.body = "refresh token reused";
        }
        // Set before any thread starts, so the first renewal cannot finish until the release below
        // and the other callers have time to join it.
        rig.endpoint.hold = true;
        constexpr int callers = 10;
        std::latch started(callers);
        // Sized up front so that each thread writes its own element and no lock is needed.
        std::vector<std::string> outcomes(callers);
        std::vector<std::thread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&, i] {
                started.count_down();
                try {
                    outcomes[i] = rig.provider->resolved(false).tokens()->accessToken;
                } catch (const OpenAIOAuth::OAuthError& error) {
                    outcomes[i] = error.what();
                }
            });
        }
        // The latch shows that the threads are running, not that they already wait inside
        // resolved. A caller that arrives after a refusal still finds the old tokens and may ask
        // again, so the request count is checked for the successful round alone.
        started.wait();
        rig.endpoint.server.release();
        for (auto& thread : threads) thread.join();
        for (const auto& outcome : outcomes) {
            // The middle of the message is the body the endpoint sent, so a refusal reaches all
            // callers with its reason.
            EXPECT_EQ(outcome, succeeds ? "renewed"
                                        : "The ChatGPT session could not be renewed: refresh token reused. Sign in "
                                          "again.");
        }
        // Callers that came late find the renewed tokens stored and send nothing.
        if (succeeds) {
            EXPECT_EQ(rig.endpoint.server.requestCount(), 1);
        }
    }
}

TEST(OpenAICredentialProvider, adoptsARenewalAnotherProcessStored) {
    const auto other = [](double expiresIn) {
        return OpenAICredentialBundle{tokensExpiringIn(expiresIn, "R-other", "other-access"), std::nullopt,
                                      std::nullopt};
    };
    {
        // Stored by the other process before this one renews: taken without a request.
        CredentialProviderRig rig(OpenAICredentialBundle{tokensExpiringIn(5), std::nullopt, std::nullopt});
        // Makes the provider read R1 before the other process's tokens are saved. Without this its
        // first load would already find them, and the test would not show that it looks again
        // before renewing.
        rig.provider->current();
        rig.store->memory.save(other(3600));
        EXPECT_EQ(rig.provider->resolved(false).tokens()->accessToken, "other-access");
        EXPECT_EQ(rig.endpoint.server.requestCount(), 0);
    }
    {
        // The adopted tokens expire too: they are renewed in turn.
        CredentialProviderRig rig(OpenAICredentialBundle{tokensExpiringIn(5), std::nullopt, std::nullopt});
        rig.provider->current();
        // 30 seconds lies within the 60 second leeway, so adopting these tokens is not enough. The
        // single request shows that the old R1 was not sent first.
        rig.store->memory.save(other(30));
        EXPECT_EQ(rig.provider->resolved(false).tokens()->accessToken, "renewed");
        EXPECT_EQ(rig.endpoint.server.requestCount(), 1);
    }
}

// A store whose other process renews while this process's refresh request is on its way.
class RacingStore : public llmtest::FaultyStore {
public:
    // The base load runs first because it counts the call: on the third one loads is already 3 and
    // the replacement is returned. Without a replacement this acts like its base class.
    std::optional<OpenAICredentialBundle> load() override {
        auto stored = FaultyStore::load();
        // The first load is the provider's own; the second the check before renewing; the other
        // process's tokens appear only after that.
        if (loads >= 3 && replacement) return replacement;
        return stored;
    }
    std::optional<OpenAICredentialBundle> replacement;
};

TEST(OpenAICredentialProvider, aRefusedRenewalAdoptsTheOtherProcessesTokensOnlyWhileValid) {
    struct Case {
        double otherExpiresIn;
        std::string outcome;
    };
    // After the refusal the store is read again. Tokens good for 3600 seconds are adopted; at
    // exactly 60 they count as expiring, so the refusal stands.
    const std::vector<Case> cases = {
        {3600, "other-access"},
        {60, "The ChatGPT session could not be renewed: invalid_grant. Sign in again."},
    };
    for (const Case& c : cases) {
        TokenEndpoint endpoint;
        endpoint.status = 400;
        endpoint.body = "invalid_grant";
        // Each case needs a new store, since the load count decides when the replacement appears.
        auto store = std::make_shared<RacingStore>();
        store->memory.save({tokensExpiringIn(5), std::nullopt, std::nullopt});
        store->replacement = OpenAICredentialBundle{tokensExpiringIn(c.otherExpiresIn, "R-other", "other-access"),
                                                    std::nullopt, std::nullopt};
        const auto session = llmtest::loopbackSession();
        // No hosted source and no API key, so the outcome can only be the other process's tokens
        // or the refusal.
        OpenAICredentialProvider provider(store, *session, std::make_shared<FakeUsage>(), true, nullptr, false,
                                          llmtest::endpointsOn(endpoint.server.port()));
        std::string outcome;
        try {
            outcome = provider.resolved(false).tokens()->accessToken;
        } catch (const OpenAIOAuth::OAuthError& error) {
            EXPECT_EQ(error.code(), OpenAIOAuth::OAuthErrorCode::refreshRejected);
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        // Holds for both cases: the adopted tokens are used as they are, and a refusal is not
        // tried again.
        EXPECT_EQ(endpoint.server.requestCount(), 1);
    }
}

TEST(OpenAICredentialProvider, quotaCooldownSendsRequestsToTheAPIKey) {
    CredentialProviderRig rig(OpenAICredentialBundle{tokensExpiringIn(3600), "sk", std::nullopt});
    rig.usage->status = {true, std::nullopt};
    // Taken before the call, so the cooldown's end is at least 300 seconds later however long the
    // call takes.
    const Date before = Date::now();
    EXPECT_EQ(rig.provider->resolved(false), OpenAICredential::apiKey("sk"));
    ASSERT_TRUE(rig.provider->chatGPTQuotaCooldownUntil());
    EXPECT_GE(rig.provider->chatGPTQuotaCooldownUntil()->secondsSince(before), 300);
    EXPECT_EQ(rig.provider->resolved(false), OpenAICredential::apiKey("sk"));
    // The first request asked the usage check and started the cooldown; the second was answered
    // from the remembered end time.
    EXPECT_EQ(rig.usage->calls, 1);
    // A renewal ends the cooldown.
    rig.usage->status = {};
    // The usage status is cleared first, since a limit still reported there could start a new
    // cooldown.
    EXPECT_TRUE(rig.provider->resolved(true).isChatGPT());
    EXPECT_FALSE(rig.provider->chatGPTQuotaCooldownUntil());

    // Without an API key a cooldown changes nothing.
    CredentialProviderRig only(OpenAICredentialBundle{tokensExpiringIn(3600), std::nullopt, std::nullopt});
    only.provider->markChatGPTQuotaExhausted(Date::now().addingSeconds(100));
    EXPECT_TRUE(only.provider->resolved(false).isChatGPT());
    // The mark came with a future date, so it had no need to ask, and without a key to switch to
    // the request does not ask either.
    EXPECT_EQ(only.usage->calls, 0);
    // A cooldown never reaches beyond a day.
    only.provider->markChatGPTQuotaExhausted(Date::now().addingSeconds(1e12));
    // Now is read after the mark, so the difference cannot exceed the 86400 seconds of the cap.
    EXPECT_LE(only.provider->chatGPTQuotaCooldownUntil()->secondsSince(Date::now()), 24 * 3600);

    // A date already past asks the usage check; none there means five minutes.
    only.usage->status = {true, Date::now().addingSeconds(-5)};
    only.provider->markChatGPTQuotaExhausted(Date::now().addingSeconds(-1));
    EXPECT_EQ(only.usage->calls, 1);
    // Both dates lie in the past, the one given and the one from the check, so 300 seconds apply;
    // 299 allows for the time between the mark and this line.
    EXPECT_GE(only.provider->chatGPTQuotaCooldownUntil()->secondsSince(Date::now()), 299);
    CredentialProviderRig none(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
    none.provider->markChatGPTQuotaExhausted(std::nullopt);
    // There is no sign-in whose usage could be checked, so the five minutes apply at once.
    EXPECT_EQ(none.usage->calls, 0);
    EXPECT_GE(none.provider->chatGPTQuotaCooldownUntil()->secondsSince(Date::now()), 299);
}

// The cooldown's start and end are read on the provider's clock, here one the test moves.
TEST(OpenAICredentialProvider, theQuotaCooldownRunsOnTheInjectedClock) {
    TokenEndpoint endpoint;
    std::atomic<double> clock = 1'900'000'000;
    // Counts from the clock's present value, so at(30) names a different instant after each step
    // of the clock.
    const auto at = [&](double seconds) { return Date::fromUnix(clock.load() + seconds); };
    auto usage = std::make_shared<FakeUsage>();
    auto store = std::make_shared<llmtest::FaultyStore>();
    ChatGPTTokens tokens = tokensExpiringIn(0);
    // Set from the test's clock, because tokensExpiringIn uses the real one. Thirty days outlast
    // the day or so the clock moves below, so no renewal gets in the way.
    tokens.expiresAt = at(30 * 24 * 3600);
    store->memory.save({tokens, "sk", std::nullopt});
    const auto session = llmtest::loopbackSession();
    OpenAICredentialProvider provider(store, *session, usage, true, nullptr, false,
                                      llmtest::endpointsOn(endpoint.server.port()),
                                      [&] { return Date::fromUnix(clock.load()); });

    // The service named 30 s: the key until then, ChatGPT from then on.
    provider.markChatGPTQuotaExhausted(at(30));
    EXPECT_EQ(provider.chatGPTQuotaCooldownUntil(), at(30));
    EXPECT_EQ(provider.resolved(false), OpenAICredential::apiKey("sk"));
    // 29.5 and 0.5 are exact in binary, so the clock lands precisely on the end. The cooldown is
    // over at that very instant, not after it.
    clock = clock + 29.5;
    EXPECT_EQ(provider.resolved(false), OpenAICredential::apiKey("sk"));
    EXPECT_EQ(usage->calls, 0);
    clock = clock + 0.5;
    EXPECT_TRUE(provider.resolved(false).isChatGPT());
    // The check is asked once ChatGPT is a candidate again, and not while the cooldown runs.
    EXPECT_EQ(usage->calls, 1);

    // Without a time of its own the usage check's reset time counts; without one, five minutes.
    usage->status = {true, at(120)};
    provider.markChatGPTQuotaExhausted(std::nullopt);
    EXPECT_EQ(provider.chatGPTQuotaCooldownUntil(), at(120));
    usage->status = {true, std::nullopt};
    provider.markChatGPTQuotaExhausted(at(-1));
    EXPECT_EQ(provider.chatGPTQuotaCooldownUntil(), at(300));
    // However far the service names, a day at most.
    provider.markChatGPTQuotaExhausted(at(1e9));
    EXPECT_EQ(provider.chatGPTQuotaCooldownUntil(), at(24 * 3600));

    // After the day a limit the usage check still finds starts five minutes more.
    clock = clock + 24 * 3600;
    // The status is still exhausted without a reset time, so this request asks, finds the limit
    // and starts a cooldown of 300 seconds from the moved clock.
    EXPECT_EQ(provider.resolved(false), OpenAICredential::apiKey("sk"));
    EXPECT_EQ(provider.chatGPTQuotaCooldownUntil(), at(300));
    clock = clock + 300;
    usage->status = {};
    EXPECT_TRUE(provider.resolved(false).isChatGPT());
    EXPECT_EQ(endpoint.server.requestCount(), 0);
}

TEST(OpenAICredentialProvider, writesAndTheOwnHostFlag) {
    const auto host = providerURL("http://nas:11434/v1");
    const auto other = providerURL("http://other:11434/v1");
    {
        CredentialProviderRig rig(OpenAICredentialBundle{std::nullopt, "key", host});
        EXPECT_FALSE(rig.provider->answersOnOwnHost());  // not read yet
        // With a host given, an absent key means keep the stored one, whereas blank text removes
        // it, as the next write shows. Other text is trimmed before it is stored.
        rig.provider->setAPIEndpoint(std::nullopt, host);
        EXPECT_EQ(rig.store->memory.load(), (OpenAICredentialBundle{std::nullopt, "key", host}));
        EXPECT_TRUE(rig.provider->answersOnOwnHost());
        rig.provider->setAPIEndpoint(" \n", other);
        EXPECT_EQ(rig.store->memory.load(), (OpenAICredentialBundle{std::nullopt, std::nullopt, other}));
        rig.provider->setAPIEndpoint(" k2 ", other);
        EXPECT_EQ(rig.store->memory.load(), (OpenAICredentialBundle{std::nullopt, "k2", other}));
        // Without a host an absent key keeps nothing: k2 goes too, and as the bundle is then empty
        // the whole item is removed.
        rig.provider->setAPIEndpoint(std::nullopt, std::nullopt);
        EXPECT_EQ(rig.store->memory.load(), std::nullopt);
        EXPECT_FALSE(rig.provider->answersOnOwnHost());
    }
    {
        CredentialProviderRig rig(OpenAICredentialBundle{tokensExpiringIn(3600), "key", host});
        rig.provider->current();
        // The bundle has been read and names a host, yet the answer is no, because the ChatGPT
        // sign-in comes before the key and its host.
        EXPECT_FALSE(rig.provider->answersOnOwnHost());
        rig.provider->clearAPIKey();
        // The host goes together with the key. The item itself stays, since it still holds the
        // sign-in.
        EXPECT_EQ(rig.store->memory.load()->apiBaseURL, std::nullopt);
        EXPECT_EQ(rig.store->memory.load()->apiKey, std::nullopt);
        rig.provider->set(OpenAICredential::tovu("t"));
        rig.provider->signOut();
        EXPECT_EQ(rig.store->memory.load(), std::nullopt);
    }
    {
        // A process that may not use ChatGPT neither sees nor removes the sign-in.
        const auto tokens = tokensExpiringIn(3600);
        // The false turns ChatGPT off for this provider, so the key and host are used although
        // valid tokens are stored.
        CredentialProviderRig rig(OpenAICredentialBundle{tokens, "key", host}, false);
        EXPECT_EQ(rig.provider->current(), (OpenAICredentialBundle{std::nullopt, "key", host}));
        EXPECT_TRUE(rig.provider->answersOnOwnHost());
        EXPECT_EQ(rig.provider->resolved(false), OpenAICredential::customHost("key", host));
        rig.provider->signOut();
        // Signing out must write the unseen tokens back instead of clearing the item, or it would
        // end a sign-in that belongs to another process.
        EXPECT_EQ(rig.store->memory.load(), (OpenAICredentialBundle{tokens, std::nullopt, std::nullopt}));
    }
    {
        CredentialProviderRig rig;
        rig.provider->setAPIKey("  sk-new \n");
        EXPECT_EQ(rig.store->memory.load(), (OpenAICredentialBundle{std::nullopt, "sk-new", std::nullopt}));
        // With no sign-in stored this has nothing to remove and must leave the key alone.
        rig.provider->clearChatGPT();
        EXPECT_EQ(rig.store->memory.load(), (OpenAICredentialBundle{std::nullopt, "sk-new", std::nullopt}));
    }
}

}  // namespace
}  // namespace tovu
