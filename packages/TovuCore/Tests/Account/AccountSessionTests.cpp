/*
 * Checks the session that signs in with an email code or a web callback, keeps the account in a
 * store and hands out access tokens, renewing them shortly before they end. The fake service
 * records what it is sent and can be told to answer a request with an error, so the tests look at
 * the result and at the traffic. Time comes from the fixture's clock, which tests move forward to
 * age a token. Sessions built by the fixture share one store and one change counter, which is how
 * a second, unreachable session starts out signed in. The last test adds hosted access, which
 * chooses between the account and a device token source.
 */
#include "FakeAccountService.h"
#include "TovuCore/Account/TovuAccountSession.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuNetwork/URLLoading/URLSessionConfiguration.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/P256.h"
#include "TovuTestSupport/LoopbackServer.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace tovu {
namespace {

using Case = TovuAccountError::Case;
using testing::FakeAccountService;

class AccountSessionTest : public ::testing::Test {
protected:
    // The service and the session read this one value, so both agree on when a token ends. It is
    // atomic because those reads can happen on other threads than the test's.
    std::atomic<double> clock{1'800'000'000};
    FakeAccountService service{[this] { return clock.load(); }};
    std::shared_ptr<InMemoryAccountStore> store = std::make_shared<InMemoryAccountStore>();
    std::shared_ptr<platform::URLSession> urlSession = testing::loopbackSession();
    std::shared_ptr<TovuAccountSession> session = makeAccountSession(service.baseURL());
    std::atomic<int> changes{0};

    std::shared_ptr<TovuAccountSession> makeAccountSession(const std::string& base) {
        auto made = std::make_shared<TovuAccountSession>(store, "Mac", TovuAccountSession::Platform::macos, urlSession,
                                                         base, false, [this] { return Date::fromUnix(clock.load()); });
        made->setOnChange([this] { ++changes; });
        return made;
    }
    // Leaves a signed-in session with no recorded requests and a change count of 0, so the numbers
    // a test expects afterwards are its own. A test that counts from an earlier point must not
    // call this in between.
    void signIn() {
        session->verifyEmailCode("ada@example.com", "123456");
        service.takeRequests();
        changes = 0;
    }
};

// Only account errors are caught here. An exception of another type leaves the function and fails
// the test through the framework, as does a body that returns normally.
template <typename Body>
void expectAccountError(Case expected, Body body) {
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const TovuAccountError& error) {
        EXPECT_EQ(error.errorCase(), expected) << error.what();
    }
}

TEST(TovuAccountSession, ErrorCodesMapToCasesAndTexts) {
    struct Row {
        int status;
        const char* code;
        const char* message;
        Case expected;
        const char* text;
    };
    // A known code decides before the status does: rate_limited counts even with a 500, while a
    // bare 429 is an ordinary server error. The status matters for a 401 without a code, which
    // means signed out; a 401 with an unknown code does not. Codes are compared with their case,
    // so Signed_Out is unknown. Unknown codes show the service's message, or a general sentence
    // when that is empty.
    const std::vector<Row> rows{
        {500, "rate_limited", "", Case::rateLimited, "Too many tries. Wait a minute and try again."},
        {429, "", "Slow down", Case::server, "Slow down"},
        {429, "", "", Case::server, "Something went wrong. Try again."},
        {401, "wrong_code", "", Case::wrongCode, "That code isn't right."},
        {401, "", "", Case::signedOut, "You've been signed out. Sign in again."},
        {401, "mystery", "m", Case::server, "m"},
        {400, "invalid_token", "", Case::signedOut, "You've been signed out. Sign in again."},
        {400, "code_expired", "", Case::codeExpired, "That code has expired. Ask for a new one."},
        {400, "code_recently_sent", "", Case::codeRecentlySent, "A code was just sent. Check your email."},
        {400, "invalid_email", "", Case::invalidEmail, "That doesn't look like an email address."},
        {400, "invalid_handoff", "", Case::signInExpired, "The sign-in took too long. Try again."},
        {400, "apple_rejected", "", Case::appleRejected, "Apple couldn't confirm the sign-in. Try again."},
        {400, "Signed_Out", "x", Case::server, "x"},
    };
    for (const auto& row : rows) {
        auto error = TovuAccountSession::error(row.status, row.code, row.message);
        EXPECT_EQ(error.errorCase(), row.expected) << row.code;
        EXPECT_EQ(std::string(error.what()), row.text) << row.code;
    }
}

TEST(TovuAccountSession, PkceAndVerifiersFollowRfc7636) {
    // RFC 7636, Appendix B.
    EXPECT_EQ(TovuAccountSession::pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto first = TovuAccountSession::randomVerifier();
    // 43 characters is the shortest verifier RFC 7636 allows, and the alphabet checked next needs
    // no escaping in a URL.
    EXPECT_EQ(first.size(), 43U);
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(TovuAccountSession::randomVerifier(), first);
    // The parts are joined by newlines and taken as they are. An empty last part still leaves the
    // newline after the challenge, and " c\n" keeps its space and its own newline, which gives the
    // blank line in the second case. Trimming here would change the bytes that get signed.
    auto signIn = TovuAccountSession::signedMessage("sign-in", "c", "");
    EXPECT_EQ(std::string(signIn.begin(), signIn.end()), "tovu-account/1\nsign-in\nc\n");
    auto refresh = TovuAccountSession::signedMessage("refresh", " c\n", "s");
    EXPECT_EQ(std::string(refresh.begin(), refresh.end()), "tovu-account/1\nrefresh\n c\n\ns");
}

TEST_F(AccountSessionTest, SignInRegistersASignedDeviceAndKeepsTheSession) {
    EXPECT_FALSE(session->isSignedIn());
    auto profile = session->verifyEmailCode("ada@example.com", "123456");
    EXPECT_EQ(profile, (TovuAccountProfile{"acct-1", std::nullopt, "ada@example.com"}));
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(changes, 1);
    auto stored = store->load();
    // Fatal, because the lines below read through the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->profile, profile);
    EXPECT_EQ(stored->refreshToken, service.sessions[stored->sessionID].refreshToken);
    EXPECT_EQ(service.lastSignInBody["device"]["name"], "Mac");
    EXPECT_EQ(service.lastSignInBody["device"]["platform"], "macos");
    EXPECT_EQ(service.contentTypes.front(), "application/json {}");
    // The token just issued is used without another request.
    service.takeRequests();
    EXPECT_EQ(session->accessToken(false), service.sessions[stored->sessionID].accessToken);
    EXPECT_TRUE(service.takeRequests().empty());
}

TEST_F(AccountSessionTest, TokenIsRenewedWhenAtMost120SecondsRemain) {
    struct Row {
        double remaining;
        bool forced;
        int refreshes;
    };
    for (const Row& row : {Row{121, false, 0}, Row{120, false, 1}, Row{-5, false, 1}, Row{3000, true, 1}}) {
        SCOPED_TRACE(row.remaining);
        // Without an empty store and a new session, the next sign-in would first sign the old
        // session out, and a token from the row before could still be in memory.
        store->clear();
        session = makeAccountSession(service.baseURL());
        signIn();
        // The token was issued at the present clock value, so moving on by the lifetime less the
        // remainder leaves exactly that many seconds. With 121 left the token is kept, with 120 it
        // is renewed, and -5 puts the clock five seconds past its end.
        clock = clock.load() + service.accessLifetime - row.remaining;
        const auto before = store->load();
        const auto token = session->accessToken(row.forced);
        EXPECT_EQ(service.count("POST /v1/accounts/refresh"), row.refreshes);
        EXPECT_EQ(service.count("POST /v1/accounts/challenge"), row.refreshes);
        const auto after = store->load();
        EXPECT_EQ(token, service.sessions[after->sessionID].accessToken);
        EXPECT_EQ(after->sessionID, before->sessionID);
        EXPECT_EQ(after->profile, before->profile);
        EXPECT_EQ(after->deviceKey, before->deviceKey);
        // A renewal replaces the refresh token along with the access token. Session ID, profile
        // and device key stay as they were.
        EXPECT_EQ(after->refreshToken != before->refreshToken, row.refreshes == 1);
        // count() covers the requests not yet taken. Left in place, they would be added to the
        // next row's numbers.
        service.takeRequests();
    }
    // A second refresh signs with the same device key; the service checks it.
    clock = clock.load() + service.accessLifetime;
    EXPECT_NO_THROW(session->accessToken(false));
    EXPECT_EQ(service.count("POST /v1/accounts/refresh"), 1);
    // Renewals write to the store but do not report a change, since who is signed in stays the
    // same. The count was last set to 0 by signIn() in the final row.
    EXPECT_EQ(changes, 0);
}

TEST_F(AccountSessionTest, ConcurrentCallersShareOneRenewal) {
    signIn();
    clock = clock.load() + service.accessLifetime;
    std::string first, second;
    // The counts hold for any timing: callers that overlap share the renewal under way, and a
    // caller that comes later finds the new token with its full lifetime ahead.
    std::thread a([&] { first = session->accessToken(false); });
    std::thread b([&] { second = session->accessToken(false); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(service.count("POST /v1/accounts/challenge"), 1);
    EXPECT_EQ(service.count("POST /v1/accounts/refresh"), 1);
}

TEST_F(AccountSessionTest, FailedRenewalLeavesNoRenewalBehind) {
    signIn();
    clock = clock.load() + service.accessLifetime;
    service.inject["/v1/accounts/refresh"] = {503, R"({"error":{"code":"busy","message":"Later."}})"};
    try {
        session->accessToken(false);
        ADD_FAILURE() << "no error";
    } catch (const TovuAccountError& error) {
        EXPECT_EQ(error, TovuAccountError::server("Later."));
    }
    EXPECT_TRUE(session->isSignedIn());
    // The injected answer is used up, so this call succeeds, provided the failed renewal was not
    // kept for later callers to join. The count of 2 is the failed request and this one.
    EXPECT_NO_THROW(session->accessToken(false));
    EXPECT_EQ(service.count("POST /v1/accounts/refresh"), 2);
}

TEST_F(AccountSessionTest, NothingStoredFailsSignedOutWithoutRequests) {
    expectAccountError(Case::signedOut, [&] { session->accessToken(false); });
    EXPECT_TRUE(service.takeRequests().empty());
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_EQ(changes, 0);
}

TEST_F(AccountSessionTest, AuthorisedAnswersOf401SignOutOnlyWithoutAKnownCode) {
    signIn();
    // A 401 with a known code is about the request and keeps the account. The empty 401 further
    // down means the session is gone: the store is emptied and one change reported, without trying
    // a refresh first.
    service.inject["/v1/accounts/me"] = {401, R"({"error":{"code":"wrong_code"}})"};
    expectAccountError(Case::wrongCode, [&] { session->details(); });
    EXPECT_TRUE(session->isSignedIn());
    service.inject["/v1/accounts/me"] = {401, ""};
    expectAccountError(Case::signedOut, [&] { session->details(); });
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(service.count("POST /v1/accounts/refresh"), 0);
}

TEST_F(AccountSessionTest, SignOutOfAnotherDeviceKeepsItsIdOneSegment) {
    signIn();
    // The slash is escaped, so an ID cannot add a path segment. In "../me" the dots may stay,
    // because with %2F the segment is no longer a dot segment. A bare ".." would be resolved away
    // as a step up the path, so its dots are escaped as well.
    session->signOut("../me");
    session->signOut("a/b c");
    session->signOut("..");
    auto requests = service.takeRequests();
    EXPECT_EQ(requests, (std::vector<std::string>{"DELETE /v1/accounts/sessions/..%2Fme",
                                                  "DELETE /v1/accounts/sessions/a%2Fb%20c",
                                                  "DELETE /v1/accounts/sessions/%2E%2E"}));
    EXPECT_TRUE(session->isSignedIn());
}

TEST_F(AccountSessionTest, SigningInAgainSignsTheOldSessionOutFirst) {
    signIn();
    // Kept now because the sign-out of the old session has to carry the old token, and the new
    // sign-in replaces it.
    const auto oldToken = session->accessToken(false);
    session->verifyEmailCode("ada@example.com", "654321");
    auto requests = service.takeRequests();
    ASSERT_GE(requests.size(), 3U);
    EXPECT_EQ(requests[0], "DELETE /v1/accounts/sessions/current");
    EXPECT_EQ(requests[1], "POST /v1/accounts/challenge");
    EXPECT_EQ(service.bearers.back(), "Bearer " + oldToken);
    // One change for the old session's sign-out and one for the new sign-in.
    EXPECT_EQ(changes, 2);

    // A new sign-in that fails leaves the user signed out.
    service.inject["/v1/accounts/email/verify"] = {400, R"({"error":{"code":"wrong_code"}})"};
    expectAccountError(Case::wrongCode, [&] { session->verifyEmailCode("ada@example.com", "000000"); });
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_EQ(store->load(), std::nullopt);
}

TEST_F(AccountSessionTest, WebCallbacksAreReadBeforeAnyRequest) {
    struct Row {
        const char* callback;
        std::optional<Case> failure;
    };
    // An error with a value wins even when a handoff is present, and one particular value counts
    // as cancelling. An error without a value is ignored, so the last row goes on to sign in with
    // h1. A handoff without a value is treated like a missing one.
    const std::vector<Row> rows{
        {"tovu://signin?error=access_denied", Case::appleRejected},
        {"tovu://signin?error=user_cancelled_authorize&handoff=h", Case::cancelled},
        {"tovu://signin", Case::appleRejected},
        {"tovu://signin?handoff", Case::appleRejected},
        {"tovu://signin?other=1", Case::appleRejected},
        {"tovu://signin?error&handoff=h1", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.callback);
        if (row.failure) {
            expectAccountError(*row.failure, [&] { session->completeWebSignIn(row.callback, "verifier"); });
            // The callback is judged before the network is used, so a bad one costs no request.
            EXPECT_TRUE(service.takeRequests().empty());
        } else {
            session->completeWebSignIn(row.callback, "verifier");
            EXPECT_EQ(service.lastSignInBody["handoff"], "h1");
            EXPECT_EQ(service.lastSignInBody["verifier"], "verifier");
        }
    }
    EXPECT_EQ(session->webSignInURL("E9Mel-_x"), service.baseURL() + "/accounts/apple/web?challenge=E9Mel-_x");
}

TEST_F(AccountSessionTest, DetailsKeepTheStoredProfileCurrent) {
    signIn();
    service.email = "new@example.com";
    auto details = session->details();
    EXPECT_EQ(details.profile, (TovuAccountProfile{"acct-1", "Ada", "new@example.com"}));
    ASSERT_EQ(details.devices.size(), 1U);
    EXPECT_EQ(details.devices[0].lastUsed().unixSeconds(), 2.5005);
    EXPECT_EQ(store->load()->profile, details.profile);
    store->setFailNextSave(true);  // a second, equal answer saves nothing
    session->details();
    // The flag drops when a save runs into it, so finding it still up proves that no save was
    // tried.
    EXPECT_TRUE(store->failNextSave());
    store->setFailNextSave(false);
    // The session takes an empty name and stores it as such. Skipping blank names is the model's
    // doing, not this layer's.
    session->rename("");
    EXPECT_EQ(store->load()->profile.name, "");
    EXPECT_EQ(changes, 0);
}

TEST_F(AccountSessionTest, OfflineSignOutStillForgetsButDeleteKeepsTheAccount) {
    signIn();
    auto offline = makeAccountSession("http://127.0.0.1:9/v1");
    // Deleting needs the service's answer, so being offline leaves the account in place. Signing
    // out forgets it locally whatever becomes of the request.
    expectAccountError(Case::offline, [&] { offline->deleteAccount(); });
    EXPECT_TRUE(offline->isSignedIn());
    // Sets the count back so that the 1 expected below belongs to the sign-out alone.
    changes = 0;
    offline->signOut();
    EXPECT_FALSE(offline->isSignedIn());
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(changes, 1);
}

TEST_F(AccountSessionTest, SaveFailureAtSignInIsAKeychainError) {
    // The service accepts the code and the failure comes when the record is stored. The access
    // token asked for afterwards must fail too, or a session that was never stored would live on
    // in memory.
    store->setFailNextSave(true);
    expectAccountError(Case::keychain, [&] { session->verifyEmailCode("ada@example.com", "1"); });
    EXPECT_FALSE(session->isSignedIn());
    expectAccountError(Case::signedOut, [&] { session->accessToken(false); });
}

// A device token source with a fixed answer. It ignores the forced flag and counts its calls,
// which lets a test prove that it was not asked.
class FixedSource : public TovuServiceTokenSource {
public:
    explicit FixedSource(bool supported) : supported_(supported) {}
    bool isSupported() const override { return supported_; }
    std::string accessToken(bool) override {
        ++calls;
        return "device-token";
    }
    int calls = 0;

private:
    bool supported_;
};

TEST_F(AccountSessionTest, HostedAccessPrefersTheAccountAndNeverFallsBackOnItsFailure) {
    auto device = std::make_shared<FixedSource>(true);
    TovuHostedAccess signedOut(session, device);
    EXPECT_TRUE(signedOut.isSupported());
    EXPECT_EQ(signedOut.accessToken(false), "device-token");

    // Works without a session at all. With an unsupported source besides, the failure is an
    // LLMError rather than an account error.
    TovuHostedAccess nothing(nullptr, std::make_shared<FixedSource>(false));
    EXPECT_FALSE(nothing.isSupported());
    try {
        nothing.accessToken(false);
        ADD_FAILURE() << "no error";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.errorCase(), LLMError::Case::notSignedIn);
    }

    signIn();
    clock = clock.load() + service.accessLifetime;
    service.inject["/v1/accounts/refresh"] = {500, ""};
    TovuHostedAccess both(session, device);
    expectAccountError(Case::server, [&] { both.accessToken(false); });
    // The one call is from the signed-out case above. The failed renewal reached the caller and
    // did not lead to a second request for the device token.
    EXPECT_EQ(device->calls, 1);
}

}  // namespace
}  // namespace tovu
