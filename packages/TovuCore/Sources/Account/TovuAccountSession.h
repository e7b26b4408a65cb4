#pragma once

#include "TovuCore/Account/AccountStore.h"
#include "TovuCore/Account/TokenRenewal.h"
#include "TovuCore/Account/TovuAccountError.h"
#include "TovuCore/LLM/TovuServiceTokenSource.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Locked.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
class URLSession;
}

namespace tovu {

// This device's sign-in to the product's account service. Every sign-in and token refresh is
// proven with a fresh P-256 device key over a one-time server challenge; the long-lived half of
// the sign-in lives in the account store, the access token in memory only.
//
// Operations block the calling thread on the network and may be called from any thread. State
// changes are short and under the session's lock, never held across a request; store calls are
// one at a time. At most one token renewal runs: callers that need a token while it runs wait
// for it and get its outcome. Failures are TovuAccountError unless an operation says otherwise
// (a record that does not decode throws nlohmann::json::exception, a key that cannot sign
// platform::CryptoError).
class TovuAccountSession {
public:
    enum class Platform { ios, macos };
    using Clock = std::function<Date()>;

    TovuAccountSession(std::shared_ptr<AccountStore> store, std::string deviceName, Platform platform,
                       std::shared_ptr<platform::URLSession> session, std::string baseURL, bool prefersSecureEnclave,
                       Clock now = &Date::now);

    // An empty in-memory store under tests, else the keychain item "default" of "app.tovu.account".
    static std::shared_ptr<AccountStore> standardStore();

    // From any thread; the store is read once, on first use.
    bool isSignedIn() const;
    // Called, on the thread of the operation that changed the sign-in, before that operation goes
    // on. An empty handler removes it.
    void setOnChange(std::function<void()> handler);
    std::optional<TovuAccountProfile> profile();

    TovuAccountProfile signInWithApple(const std::string& identityToken, const std::string& authorizationCode,
                                       const std::string& rawNonce, const std::optional<std::string>& name);
    // "<base>/accounts/apple/web?challenge=<challenge>", for the host's web sign-in window.
    std::string webSignInURL(const std::string& challenge) const;
    TovuAccountProfile completeWebSignIn(const std::string& callback, const std::string& verifier);
    void sendEmailCode(const std::string& email);
    TovuAccountProfile verifyEmailCode(const std::string& email, const std::string& code);

    // A token with more than 120 seconds left is reused unless `forceRefresh`.
    std::string accessToken(bool forceRefresh);

    TovuAccountDetails details();
    void rename(const std::string& name);
    // Signs out another device; its id goes into the path as one segment, whatever it holds.
    void signOut(const std::string& deviceID);
    // Signs this device out; never fails, and is signed out locally whatever the service said.
    void signOut();
    void deleteAccount();

    // RFC 7636 "S256": Base64url of SHA-256 of the verifier, 43 characters.
    static std::string pkceChallenge(const std::string& verifier);
    // 32 bytes of the secure random source as Base64url; throws when the source fails.
    static std::string randomVerifier();
    // "tovu-account/1\n<kind>\n<challenge>\n<subject>", no line feed at the end.
    static std::vector<std::uint8_t> signedMessage(const std::string& kind, const std::string& challenge,
                                                   const std::string& subject);
    // The service's error code (and, for a 401 without one, the status) as the client's error.
    static TovuAccountError error(int status, const std::string& code, const std::string& message);

private:
    TovuAccountProfile signIn(const std::string& path, nlohmann::json body);
    std::string refresh();
    std::string fetchChallenge();
    std::string authorized(const std::vector<std::string>& path, const std::string& method,
                           const std::optional<nlohmann::json>& body);
    std::string send(const std::vector<std::string>& path, const std::string& method,
                     const std::optional<nlohmann::json>& body, const std::optional<std::string>& bearer);
    void forget();
    void changed();
    std::optional<StoredAccount> loadQuietly();
    void setFlag(bool value);
    bool readFlag() const;

    std::shared_ptr<AccountStore> store_;
    std::string deviceName_;
    Platform platform_;
    std::shared_ptr<platform::URLSession> session_;
    std::string baseURL_;
    bool prefersSecureEnclave_;
    Clock now_;

    TokenRenewal renewal_;
    mutable std::mutex lock_;  // onChange_
    std::function<void()> onChange_;

    mutable Locked<> storeCalls_;  // one store call at a time; never taken inside another lock
    mutable Locked<std::optional<bool>> signedIn_;
};

// The bearer-token source of the hosted services: the signed-in account's token, else the
// device session's, else LLMError::notSignedIn.
class TovuHostedAccess final : public TovuServiceTokenSource {
public:
    TovuHostedAccess(std::shared_ptr<TovuAccountSession> account, std::shared_ptr<TovuServiceTokenSource> device)
        : account_(std::move(account)), device_(std::move(device)) {}

    bool isSupported() const override;
    // The account's failures pass on unchanged: there is no fall-back to the device session then.
    std::string accessToken(bool forceRefresh) override;

private:
    std::shared_ptr<TovuAccountSession> account_;
    std::shared_ptr<TovuServiceTokenSource> device_;
};

}  // namespace tovu
