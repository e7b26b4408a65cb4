#pragma once

#include "TovuCore/LLM/OpenAICredential.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/base/Error.h"

#include <cstdint>
#include <map>
#include <string>

// ChatGPT sign-in: OAuth 2 with an authorization code, PKCE (S256) and a redirect to a listener
// on this machine, and the renewal of its tokens. Nothing here keeps state between calls; the
// browser-and-listener half is InteractiveOpenAILogin.
namespace tovu::OpenAIOAuth {

inline constexpr std::uint16_t callbackPort = 1455;
inline constexpr std::string_view scopes = "openid email profile offline_access";

enum class OAuthErrorCode {
    authorizationDenied,
    tokenExchangeFailed,
    refreshRejected,
    stateMismatch,
    malformedIDToken
};

class OAuthError : public CodedError<OAuthErrorCode> {
public:
    static OAuthError authorizationDenied(const std::string& reason);
    // The body is carried whole; the sentence shows at most its first 600 bytes.
    static OAuthError tokenExchangeFailed(std::int64_t status, const std::string& body);
    static OAuthError refreshRejected(const std::string& message);
    static OAuthError stateMismatch();
    static OAuthError malformedIDToken();

    std::int64_t status() const noexcept { return status_; }
    // The reason, body or message; empty for the cases without one.
    const std::string& text() const noexcept { return text_; }

    friend bool operator==(const OAuthError& a, const OAuthError& b) {
        return a.code() == b.code() && a.status_ == b.status_ && a.text_ == b.text_;
    }

private:
    OAuthError(OAuthErrorCode code, const std::string& sentence, std::int64_t status, std::string text)
        : CodedError(code, sentence), status_(status), text_(std::move(text)) {}
    std::int64_t status_ = 0;
    std::string text_;
};

struct PKCECodes {
    std::string verifier;
    std::string challenge;
    friend bool operator==(const PKCECodes&, const PKCECodes&) = default;
};

// What the identity token says of the account; absent claims are empty.
struct IDTokenClaims {
    std::string email;
    std::string accountID;
    std::string planType;

    // The claims of a JWT, unverified. Throws OAuthError malformedIDToken for a token that is not
    // three pieces or whose payload is not a base64 JSON object.
    static IDTokenClaims read(std::string_view idToken, const OpenAIEndpoints& endpoints = OpenAIEndpoints::standard());

    friend bool operator==(const IDTokenClaims&, const IDTokenClaims&) = default;
};

// "http://localhost:1455/auth/callback".
std::string redirectURI();

// The challenge of a verifier: base64url of its SHA-256 digest.
std::string challenge(std::string_view verifier);
// A verifier of 128 characters (96 random bytes) and its challenge.
PKCECodes generatePKCECodes();
// 43 characters of base64url (32 random bytes).
std::string generateState();

// key=value pairs sorted by key and joined with "&"; only ASCII letters, digits and "-._~" stay
// as they are, every other byte is percent-encoded.
std::string formURLEncode(const std::map<std::string, std::string>& fields);

// The page to open in the browser.
std::string authorizationURL(const std::string& state, const PKCECodes& pkce,
                             const OpenAIEndpoints& endpoints = OpenAIEndpoints::standard());

// Exchanges an authorization code. Throws tokenExchangeFailed for a refusal, the session's
// URLError for a transport failure, LLMError.invalidResponse for an unreadable answer.
ChatGPTTokens exchange(const std::string& code, const PKCECodes& pkce, const std::string& redirectURI,
                       platform::URLSession& session, const OpenAIEndpoints& endpoints = OpenAIEndpoints::standard());

// Renews tokens with their refresh token. Throws refreshRejected for a refusal, otherwise as
// exchange.
ChatGPTTokens refresh(const ChatGPTTokens& tokens, platform::URLSession& session,
                      const OpenAIEndpoints& endpoints = OpenAIEndpoints::standard());

}  // namespace tovu::OpenAIOAuth
