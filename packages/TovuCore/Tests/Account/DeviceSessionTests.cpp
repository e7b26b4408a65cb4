/*
 * Runs TovuDeviceSession over loopback HTTP against a fake service that verifies real P-256
 * signatures, using keys held in memory. To get a token the session fetches a challenge and has
 * the attester sign its hash; the service then answers at attest for a new key, or at session for
 * a key it has registered. One hand-moved clock drives both the client's view of expiry and the
 * service's expiresAt. The service logs request paths, and the tests read that log to tell
 * registration, renewal and a held token apart.
 */
#include "FakeServiceAnswers.h"
#include "TovuCore/Account/TovuDeviceSession.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuNetwork/URLLoading/URLSessionConfiguration.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/P256.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

namespace tovu {
namespace {

// An attester over software P-256 keys: the attestation is the public key followed by a
// signature of the client data hash, an assertion just the signature.
class SoftwareAttester : public AppAttesting {
public:
    // The one exception isInvalidKeyError recognises; anything else thrown counts as a different
    // kind of failure.
    class KeyGone : public Error {
    public:
        KeyGone() : Error("key gone") {}
    };

    bool isSupported() const override { return true; }
    // Keys are never removed, so size() + 1 always gives a new id: key-1, then key-2, and so on.
    std::string generateKey() override {
        std::lock_guard guard(lock_);
        const std::string id = "key-" + std::to_string(keys_.size() + 1);
        keys_.emplace(id, platform::P256SigningKey::generate());
        return id;
    }
    // The public key goes first because the service cuts the attestation after 65 bytes: an
    // uncompressed X9.63 point is one prefix byte plus two 32-byte coordinates. An id that
    // generateKey did not hand out makes at() throw.
    std::vector<std::uint8_t> attestKey(const std::string& keyID, const std::array<std::uint8_t, 32>& hash) override {
        std::lock_guard guard(lock_);
        const auto& key = keys_.at(keyID);
        auto publicKey = key.publicKeyX963();
        auto signature = key.signature(hash);
        // Sized once and filled: growing the vector by insert trips GCC 12's -Warray-bounds at -O2.
        std::vector<std::uint8_t> out(publicKey.size() + signature.size());
        // The inner copy returns the position just past the public key, which is where the outer
        // copy puts the signature.
        std::copy(signature.begin(), signature.end(), std::copy(publicKey.begin(), publicKey.end(), out.begin()));
        return out;
    }
    std::vector<std::uint8_t> generateAssertion(const std::string& keyID,
                                                const std::array<std::uint8_t, 32>& hash) override {
        std::lock_guard guard(lock_);
        if (loseKeys) {
            throw KeyGone();
        }
        auto signature = keys_.at(keyID).signature(hash);
        return {signature.begin(), signature.end()};
    }
    // The error must hold an exception, since rethrowing a null pointer is undefined.
    bool isInvalidKeyError(const std::exception_ptr& error) const override {
        try {
            std::rethrow_exception(error);
        } catch (const KeyGone&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    // Affects generateAssertion alone. generateKey and attestKey go on working, so a session that
    // has lost its key can register a new one while this is still set.
    bool loseKeys = false;

private:
    std::mutex lock_;
    std::map<std::string, platform::P256SigningKey> keys_;
};

// The hosted service's device endpoints: one-time challenges, attestations and assertions checked
// against the registered keys.
class FakeDeviceService {
public:
    // Routes are in place before the server starts. Handlers run on the server's threads, so they
    // take the lock, and now must be callable from there.
    explicit FakeDeviceService(std::function<double()> now) : now_(std::move(now)) {
        auto& routes = server_.routes();
        routes.Post("/v1/devices/challenge", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock);
            requests.push_back(request.path);
            // The counter also numbers tokens: on a new service the first registration gets
            // challenge abc+/=1 and token dt-2.
            const std::string challenge = "abc+/=" + std::to_string(++counter_);
            challenges_.insert(challenge);
            response.set_content(nlohmann::json{{"challenge", challenge}}.dump(), "application/json");
        });
        routes.Post("/v1/devices/attest", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock);
            requests.push_back(request.path);
            // An injected answer comes before the body is read, so it registers no key and leaves
            // the challenge unspent.
            if (testing::answerInjected(inject, request, response)) {
                return;
            }
            auto body = nlohmann::json::parse(request.body);
            auto attestation = *platform::base64Decode(body["attestation"].get<std::string>());
            std::vector<std::uint8_t> publicKey(attestation.begin(), attestation.begin() + 65);
            std::vector<std::uint8_t> signature(attestation.begin() + 65, attestation.end());
            if (!checked(body["challenge"], publicKey, signature)) {
                return testing::failWithCode(response, 400, "bad_attestation");
            }
            // Stored only once the signature has verified; the session route checks later
            // assertions against this key.
            keys[body["keyId"]] = publicKey;
            issue(response);
        });
        routes.Post("/v1/devices/session", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock);
            requests.push_back(request.path);
            if (testing::answerInjected(inject, request, response)) {
                return;
            }
            auto body = nlohmann::json::parse(request.body);
            // An unregistered key is turned away before its challenge is spent.
            auto found = keys.find(body["keyId"]);
            if (found == keys.end()) {
                return testing::failWithCode(response, 404, "unknown_device");
            }
            if (!checked(body["challenge"], found->second,
                         *platform::base64Decode(body["assertion"].get<std::string>()))) {
                return testing::failWithCode(response, 400, "bad_assertion");
            }
            issue(response);
        });
        server_.start();
    }

    std::string baseURL() const { return server_.url("/v1"); }
    // Empties the log as it returns it, so each check sees only the requests made since the
    // previous call.
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        return std::exchange(requests, {});
    }

    std::mutex lock;
    std::vector<std::string> requests;
    std::map<std::string, std::vector<std::uint8_t>> keys;
    std::map<std::string, testing::InjectedAnswer> inject;  // by path, answered once
    double lifetime = 600;

private:
    // The challenge is erased before the signature is looked at, so it is spent even by a wrong
    // signature and a second use fails. The hash is taken over the challenge text exactly as the
    // client sent it back.
    bool checked(const std::string& challenge, const std::vector<std::uint8_t>& publicKey,
                 const std::vector<std::uint8_t>& signature) {
        auto hash = TovuDeviceSession::hash(challenge);
        return challenges_.erase(challenge) == 1 && platform::p256Verify(publicKey, hash, signature);
    }
    // Expects the caller to hold the lock. With the clock at 1'800'000'000 and a lifetime of 600,
    // expiresAt is the number 1'800'000'600.
    void issue(httplib::Response& response) {
        response.set_content(
            nlohmann::json{{"token", "dt-" + std::to_string(++counter_)}, {"expiresAt", now_() + lifetime}}.dump(),
            "application/json");
    }

    std::function<double()> now_;
    int counter_ = 0;
    std::set<std::string> challenges_;
    // Declared last so that it is destroyed first, before the lock and maps its handlers use.
    testing::LoopbackServer server_;
};

class DeviceSessionTest : public ::testing::Test {
protected:
    // Atomic because service handlers read it on another thread while the test moves it. Member
    // order matters here: the service reads the clock, and the session is built from the defaults,
    // the URL session and the service's address.
    std::atomic<double> clock{1'800'000'000};
    FakeDeviceService service{[this] { return clock.load(); }};
    testing::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder.path(), "app.tovu.mac"};
    std::shared_ptr<SoftwareAttester> attester = std::make_shared<SoftwareAttester>();
    std::shared_ptr<platform::URLSession> urlSession = testing::loopbackSession();
    TovuDeviceSession session{attester, defaults, urlSession, service.baseURL(),
                              [this] { return Date::fromUnix(clock.load()); }};

    // Leaves the session with a usable token and the request log empty. On a session that already
    // has a key this may renew or simply return the held token.
    std::string registered() {
        auto token = session.accessToken(false);
        service.take();
        return token;
    }
};

// Exceptions other than LLMError pass through to the test framework. The value returned after
// ADD_FAILURE only completes the function, as the test has failed by then.
LLMError::Case llmFailure(const std::function<void()>& body) {
    try {
        body();
    } catch (const LLMError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no LLMError";
    return LLMError::Case::emptyResponse;
}

// The hash covers the characters of the challenge, with no decoding step before it.
TEST(TovuDeviceSession, HashIsSha256OfTheChallengeAsReceived) {
    EXPECT_EQ(platform::lowercaseHex(TovuDeviceSession::hash("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(TovuDeviceSession::hash("YWJj"), TovuDeviceSession::hash("abc"));
    EXPECT_FALSE(UnsupportedAppAttest().isSupported());
}

TEST_F(DeviceSessionTest, FirstUseRegistersAndLaterTokensAreRenewedWithAssertions) {
    EXPECT_FALSE(session.hasRegisteredKey());
    auto token = session.accessToken(false);
    EXPECT_EQ(service.take(), (std::vector<std::string>{"/v1/devices/challenge", "/v1/devices/attest"}));
    EXPECT_EQ(defaults.string(TovuDeviceSession::keyIDDefaultsKey), "key-1");

    struct Row {
        double remaining;
        bool renews;
    };
    for (const Row& row : {Row{121, false}, Row{120, true}}) {
        // In the first row the clock becomes 1'800'000'000 + 600 - 121 = 1'800'000'479, which
        // leaves the first token 121 seconds, and that token is returned again.
        clock = clock.load() + service.lifetime - row.remaining;
        auto again = session.accessToken(false);
        EXPECT_EQ(again != token, row.renews) << row.remaining;
        // A renewal takes two requests, a challenge and a session; returning the held token takes
        // none.
        EXPECT_EQ(service.take().size(), row.renews ? 2U : 0U) << row.remaining;
        token = again;
    }
}

TEST_F(DeviceSessionTest, ConcurrentCallersShareOneSignIn) {
    registered();
    // The clock now stands exactly at the token's expiry, so a renewal is due. Whichever thread
    // comes first, the log may hold only one challenge and one session request, and the other
    // caller must receive the same token.
    clock = clock.load() + service.lifetime;
    std::string first, second;
    std::thread a([&] { first = session.accessToken(false); });
    std::thread b([&] { second = session.accessToken(false); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(service.take(), (std::vector<std::string>{"/v1/devices/challenge", "/v1/devices/session"}));
}

// A 404 alone does not say that the key is unknown, so the code in its body decides; a 401 needs
// no body. Status 0 means nothing is injected and the failure comes from the attester instead.
TEST_F(DeviceSessionTest, RenewalFailuresReRegisterOnlyWhenTheKeyIsRefused) {
    struct Row {
        const char* what;
        int status;
        std::string body;
        bool loseKey;
        bool reRegisters;
        LLMError::Case otherwise;
    };
    const std::vector<Row> rows{
        {"unknown device", 404, R"({"error":{"code":"unknown_device"}})", false, true, {}},
        {"assertion refused", 401, "", false, true, {}},
        {"key gone", 0, "", true, true, {}},
        {"404 with another code", 404, R"({"error":{"code":"not_found"}})", false, false, LLMError::Case::upstream},
        {"404 without a body", 404, "", false, false, LLMError::Case::upstream},
        {"busy", 503, R"({"error":"down"})", false, false, LLMError::Case::upstream},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one session. After a row that fails, the held token has expired, so this
        // call renews it with the key that was kept and the next row starts from a live token.
        registered();
        clock = clock.load() + service.lifetime;
        const auto keyBefore = defaults.string(TovuDeviceSession::keyIDDefaultsKey);
        if (row.status != 0) {
            service.inject["/v1/devices/session"] = {row.status, row.body};
        }
        attester->loseKeys = row.loseKey;
        if (row.reRegisters) {
            EXPECT_NO_THROW(session.accessToken(false));
            auto requests = service.take();
            ASSERT_FALSE(requests.empty());
            // Ending at attest shows that a new key was registered, and the changed id below shows
            // that it replaced the old one.
            EXPECT_EQ(requests.back(), "/v1/devices/attest");
            EXPECT_NE(defaults.string(TovuDeviceSession::keyIDDefaultsKey), keyBefore);
        } else {
            try {
                session.accessToken(false);
                ADD_FAILURE() << "no error";
            } catch (const LLMError& error) {
                EXPECT_EQ(error.errorCase(), row.otherwise);
                EXPECT_EQ(error.status(), row.status);
                // None of these bodies carries an error message: in the busy row the error is a
                // plain string, not an object with a message inside.
                EXPECT_EQ(error.text(), "");
            }
            EXPECT_EQ(defaults.string(TovuDeviceSession::keyIDDefaultsKey), keyBefore);
            service.take();
        }
        attester->loseKeys = false;
    }
}

// The 401 and unknown_device answers that lead to a new registration during renewal are final
// here. Each injected answer serves one request, so a silent second attempt would reach the
// ordinary handler, succeed and fail the test.
TEST_F(DeviceSessionTest, RegistrationFailuresAreRefusalsAndKeepNoKey) {
    struct Row {
        const char* what;
        int status;
        std::string body;
    };
    const std::vector<Row> rows{
        {"401 at attest", 401, ""},
        {"unknown device at attest", 404, R"({"error":{"code":"unknown_device"}})"},
        {"expiry as text", 200, R"({"token":"t","expiresAt":"2027-01-01T00:00:00Z"})"},
        {"no token", 200, R"({"expiresAt":5})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        service.inject["/v1/devices/attest"] = {row.status, row.body};
        EXPECT_EQ(llmFailure([&] { session.accessToken(false); }), LLMError::Case::serviceRefused);
        EXPECT_FALSE(session.hasRegisteredKey());
    }
}

TEST_F(DeviceSessionTest, AFailedForcedRenewalKeepsTheHeldToken) {
    const auto token = registered();
    service.inject["/v1/devices/session"] = {500, R"({"error":{"message":"Down for a moment."}})"};
    try {
        session.accessToken(true);
        ADD_FAILURE() << "no error";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.errorCase(), LLMError::Case::upstream);
        EXPECT_EQ(error.text(), "Down for a moment.");
    }
    // The injected 500 is used up by now, so a session that had dropped its token would fetch a
    // new one with another number and this comparison would fail.
    EXPECT_EQ(session.accessToken(false), token);
}

}  // namespace
}  // namespace tovu
