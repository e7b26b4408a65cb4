#pragma once

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/base/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tovu {

// The tokens of a ChatGPT sign-in and what was learned with them. Texts the sign-in did not learn
// are empty, never absent.
struct ChatGPTTokens {
    // Tokens count as expired this many seconds before expiresAt.
    static constexpr double refreshLeeway = 60;

    std::string accessToken;
    std::string refreshToken;  // empty when none is known
    std::string idToken;
    std::string accountID;
    std::string email;
    std::string planType;
    Date expiresAt;
    Date lastRefresh;

    // True when expiresAt lies at most `leeway` seconds after `now` (or before it).
    bool isExpired(Date now, double leeway) const { return expiresAt.secondsSince(now) <= leeway; }

    friend bool operator==(const ChatGPTTokens&, const ChatGPTTokens&) = default;
};

struct OpenAICredentialBundle;

// The one credential a single request uses.
class OpenAICredential {
public:
    struct APIKey {
        std::string key;
        friend bool operator==(const APIKey&, const APIKey&) = default;
    };
    struct CustomHost {
        std::optional<std::string> key;
        platform::URL baseURL;
        friend bool operator==(const CustomHost&, const CustomHost&) = default;
    };
    // A bearer token of the product's hosted model service; never stored.
    struct Tovu {
        std::string token;
        friend bool operator==(const Tovu&, const Tovu&) = default;
    };
    using Value = std::variant<ChatGPTTokens, APIKey, CustomHost, Tovu>;

    static OpenAICredential chatGPT(ChatGPTTokens tokens) { return OpenAICredential(std::move(tokens)); }
    static OpenAICredential apiKey(std::string key) { return OpenAICredential(APIKey{std::move(key)}); }
    static OpenAICredential customHost(std::optional<std::string> key, platform::URL baseURL) {
        return OpenAICredential(CustomHost{std::move(key), std::move(baseURL)});
    }
    static OpenAICredential tovu(std::string token) { return OpenAICredential(Tovu{std::move(token)}); }

    const Value& value() const { return value_; }
    const ChatGPTTokens* tokens() const { return std::get_if<ChatGPTTokens>(&value_); }
    const APIKey* apiKeyValue() const { return std::get_if<APIKey>(&value_); }
    const CustomHost* customHostValue() const { return std::get_if<CustomHost>(&value_); }
    const Tovu* tovuValue() const { return std::get_if<Tovu>(&value_); }

    bool isChatGPT() const { return tokens() != nullptr; }
    bool isCustomHost() const { return customHostValue() != nullptr; }
    bool isTovuService() const { return tovuValue() != nullptr; }
    // "chatgpt", "apikey", "customhost" or "tovu": what request logs show as the credential.
    std::string_view kindDescription() const;
    std::string accountDescription() const;

    // The stored form: {"kind": …} with the keys of that kind only.
    nlohmann::json toJson() const;
    // Throws CredentialDecodingError for an unknown kind or a missing or mistyped required key.
    static OpenAICredential fromJson(const nlohmann::json& json);

    // The bundle an older single-credential item stands for; none for the hosted token.
    std::optional<OpenAICredentialBundle> asBundle() const;

    friend bool operator==(const OpenAICredential&, const OpenAICredential&) = default;

private:
    explicit OpenAICredential(Value value) : value_(std::move(value)) {}
    Value value_;
};

// Everything the user has stored: the keychain item's value.
struct OpenAICredentialBundle {
    std::optional<ChatGPTTokens> chatGPT;
    std::optional<std::string> apiKey;  // as entered, untrimmed
    std::optional<platform::URL> apiBaseURL;

    // apiKey trimmed; absent when that leaves nothing.
    std::optional<std::string> usableKey() const;
    bool hasChatGPT() const { return chatGPT.has_value(); }
    // A custom host counts even without a key.
    bool hasAPIKey() const { return apiBaseURL.has_value() || usableKey().has_value(); }
    bool hasFallbackAPIKey() const { return hasChatGPT() && hasAPIKey(); }
    bool isEmpty() const { return !hasChatGPT() && !hasAPIKey(); }
    // The custom host (with its key, if any) or the API key; never the ChatGPT tokens.
    std::optional<OpenAICredential> apiCredential() const;
    std::string accountDescription() const;

    // Compact JSON, dates as seconds since 2001, absent parts left out; {} for the empty bundle.
    std::string encoded() const;
    nlohmann::json toJson() const;
    // Throws CredentialDecodingError when the value is not a bundle object.
    static OpenAICredentialBundle fromJson(const nlohmann::json& json);

    friend bool operator==(const OpenAICredentialBundle&, const OpenAICredentialBundle&) = default;
};

// A stored credential value that does not have the form it should.
class CredentialDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

nlohmann::json toJson(const ChatGPTTokens& tokens);
ChatGPTTokens chatGPTTokensFromJson(const nlohmann::json& json);

}  // namespace tovu
