/*
 * Plays the account service over loopback, with its state in memory and one mutex taken by every
 * handler. A sign-in registers the device's public key under a new session id; a refresh must then
 * sign a fresh challenge with the matching private key, and gets a new pair of tokens. The account
 * routes accept the access token a session holds at that moment. Handlers log a request before
 * judging it, so refused and injected calls appear in the log too.
 */
#pragma once

#include "FakeServiceAnswers.h"
#include "TovuCore/Account/TovuAccountSession.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/P256.h"
#include "TovuTestSupport/LoopbackServer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tovu::testing {

// The account service as the client relies on it: one-time challenges, every signature checked
// against the key the device registered, refresh tokens rotated on each use.
class FakeAccountService {
public:
    // The handlers call now on the server's threads, so it must be callable from there.
    explicit FakeAccountService(std::function<double()> now) : now_(std::move(now)) {
        auto& routes = server_.routes();
        routes.Post("/v1/accounts/challenge", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock_);
            record(request);
            contentTypes.push_back(request.get_header_value("Content-Type") + " " + request.body);
            // Characters a careless client would escape or trim.
            std::string challenge = "c " + std::to_string(++counter_) + "+/= ";
            // Later looked up by its exact text, so a copy that lost the trailing space is
            // answered with bad_signature.
            challenges_.insert(challenge);
            response.set_content(nlohmann::json{{"challenge", challenge}}.dump(), "application/json");
        });
        for (const char* path :
             {"/v1/accounts/email/verify", "/v1/accounts/apple", "/v1/accounts/apple/web/complete"}) {
            // One handler serves all three ways to sign in. It checks the challenge and the
            // signature; the body's other fields are not judged, only kept in lastSignInBody for a
            // test to inspect.
            routes.Post(path, [this](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(lock_);
                record(request);
                if (answerInjected(inject, request, response)) {
                    return;
                }
                auto body = nlohmann::json::parse(request.body);
                // Kept before the checks, so a sign-in refused for its signature is recorded as
                // well, but one given an injected answer is not.
                lastSignInBody = body;
                // The key comes from the request itself, so the signature proves that the sender
                // holds the private half of the key being registered.
                auto publicKey = *platform::base64Decode(body["device"]["publicKey"].get<std::string>());
                if (!takeChallenge(body["challenge"]) ||
                    !verify(publicKey, TovuAccountSession::signedMessage("sign-in", body["challenge"], ""),
                            body["signature"])) {
                    return failWithCode(response, 400, "bad_signature");
                }
                // On a new service the first challenge takes number 1, so the first sign-in
                // creates sess-2 and issue() hands out rt-3 and at-4.
                const std::string id = "sess-" + std::to_string(++counter_);
                sessions[id] = Session{publicKey, "", ""};
                nlohmann::json account{{"id", "acct-1"}, {"email", "ada@example.com"}, {"name", nullptr}};
                response.set_content(nlohmann::json{{"account", account}, {"session", issue(id)}}.dump(),
                                     "application/json");
            });
        }
        routes.Post("/v1/accounts/email/start", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock_);
            record(request);
            if (answerInjected(inject, request, response)) {
                return;
            }
            codeRequests.push_back(nlohmann::json::parse(request.body));
            response.set_content("{}", "application/json");
        });
        routes.Post("/v1/accounts/refresh", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock_);
            record(request);
            if (answerInjected(inject, request, response)) {
                return;
            }
            auto body = nlohmann::json::parse(request.body);
            auto found = sessions.find(body["session"]);
            // An unknown session and an outdated refresh token get the same 401, and neither
            // spends the challenge.
            if (found == sessions.end() || found->second.refreshToken != body["refreshToken"]) {
                return failWithCode(response, 401, "signed_out");
            }
            // The signed message includes the session id, so a signature made for one session does
            // not verify for another.
            if (!takeChallenge(body["challenge"]) ||
                !verify(found->second.publicKey,
                        TovuAccountSession::signedMessage("refresh", body["challenge"], body["session"]),
                        body["signature"])) {
                return failWithCode(response, 400, "bad_signature");
            }
            // Keeps the session id and replaces both tokens. After the sign-in numbered above, a
            // refresh with challenge 5 gives sess-2 the tokens rt-6 and at-7, and presenting rt-3
            // again is answered 401.
            response.set_content(nlohmann::json{{"session", issue(found->first)}}.dump(), "application/json");
        });
        auto authorised = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock_);
            record(request);
            bearers.push_back(request.get_header_value("Authorization"));
            if (answerInjected(inject, request, response)) {
                return;
            }
            // Matches the header against the tokens held now, so a refresh makes the earlier
            // access token invalid. The clock is not consulted; expiry is only reported to the
            // client by issue().
            for (auto& [id, session] : sessions) {
                if ("Bearer " + session.accessToken == request.get_header_value("Authorization")) {
                    nlohmann::json device{{"id", id},          {"deviceName", "Mac"},  {"platform", "macos"},
                                          {"createdAt", 1000}, {"lastUsedAt", 2500.5}, {"current", true}};
                    response.set_content(
                        nlohmann::json{{"account", {{"id", "acct-1"}, {"email", email}, {"name", "Ada"}}},
                                       {"sessions", {device}}}
                            .dump(),
                        "application/json");
                    return;
                }
            }
            failWithCode(response, 401, "invalid_token");
        };
        // GET, PATCH and both DELETE routes share one reply, and none of them changes the stored
        // sessions or the email.
        routes.Get("/v1/accounts/me", authorised);
        routes.Patch("/v1/accounts/me", authorised);
        routes.Delete("/v1/accounts/me", authorised);
        routes.Delete(R"(/v1/accounts/sessions/(.+))", authorised);
        server_.start();
    }

    std::string baseURL() const { return server_.url("/v1"); }

    struct Session {
        std::vector<std::uint8_t> publicKey;
        std::string refreshToken;
        std::string accessToken;
    };

    // Not recursive: count() and takeRequests() lock it themselves, while the private helpers that
    // touch state expect the caller to hold it.
    std::mutex lock_;
    std::vector<std::string> requests;  // "METHOD raw-target"
    std::vector<std::string> contentTypes, bearers;
    std::map<std::string, Session> sessions;
    std::map<std::string, InjectedAnswer> inject;  // by path, answered once
    nlohmann::json lastSignInBody;
    std::vector<nlohmann::json> codeRequests;
    // Seconds added to the clock to give accessExpiresAt.
    double accessLifetime = 3600;
    std::string email = "ada@example.com";

    int count(const std::string& what) {
        std::lock_guard guard(lock_);
        return static_cast<int>(std::count(requests.begin(), requests.end(), what));
    }
    std::vector<std::string> takeRequests() {
        std::lock_guard guard(lock_);
        return std::exchange(requests, {});
    }

private:
    // The target keeps the escapes and query as they were sent, whereas injected answers are
    // looked up by path.
    void record(const httplib::Request& request) { requests.push_back(request.method + " " + request.target); }
    // Erasing is both the check and the spending, so a challenge passes once at most, even if the
    // signature checked after it is wrong.
    bool takeChallenge(const std::string& challenge) { return challenges_.erase(challenge) == 1; }
    static bool verify(const std::vector<std::uint8_t>& publicKey, const std::vector<std::uint8_t>& message,
                       const std::string& signature) {
        // Text that is not valid base64 counts as a failed signature and leads to a 400 reply.
        auto raw = platform::base64Decode(signature);
        return raw && platform::p256Verify(publicKey, message, *raw);
    }
    // Overwrites the session's tokens in place, which is what retires the old pair. The shared
    // counter keeps new values from repeating earlier ones.
    nlohmann::json issue(const std::string& id) {
        auto& session = sessions[id];
        session.refreshToken = "rt-" + std::to_string(++counter_);
        session.accessToken = "at-" + std::to_string(++counter_);
        return {{"id", id},
                {"accessToken", session.accessToken},
                {"accessExpiresAt", now_() + accessLifetime},
                {"refreshToken", session.refreshToken}};
    }

    std::function<double()> now_;
    int counter_ = 0;
    std::set<std::string> challenges_;
    // Declared last so that it is destroyed before the state its handlers reach.
    LoopbackServer server_;
};

}  // namespace tovu::testing
