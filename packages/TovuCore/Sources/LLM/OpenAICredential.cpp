/*
 * Turns credentials into JSON and back, words the account line shown for them, and reduces a
 * stored bundle to the one key or host a request can use. The reading side is strict: a missing or
 * mistyped required value throws CredentialDecodingError instead of yielding a half-filled
 * credential. Writer and reader share their key names only as literals, so a name changed in a
 * toJson must change in its fromJson too. Key trimming sits in usableKey(), on which the "has a
 * key" answers rest.
 */
#include "TovuCore/LLM/OpenAICredential.h"

#include "TovuCore/LLM/LLMText.h"
#include "TovuCore/LLM/OpenAIAPIHost.h"
#include "TovuPlatform/json/JsonValues.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

namespace tovu {

namespace {

// The result refers into `object`, so it is valid only while that JSON value lives unchanged.
// Empty text passes, which token fields rely on: what a sign-in did not learn is stored as "".
const std::string& requiredText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        throw CredentialDecodingError(std::string("missing or mistyped \"") + key + "\"");
    }
    return found->get_ref<const std::string&>();
}

// A value that referenceDateFromJson cannot read ends in the same error as a missing key.
Date requiredDate(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    std::optional<Date> date;
    if (found != object.end()) date = platform::referenceDateFromJson(*found);
    if (!date) throw CredentialDecodingError(std::string("missing or mistyped \"") + key + "\"");
    return *date;
}

// Absent for a missing key or null; a value of another type makes the whole value unreadable.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw CredentialDecodingError(std::string("mistyped \"") + key + "\"");
    return found->get<std::string>();
}

// The message leaves the text out, so a stored address does not travel with the error.
platform::URL urlFrom(const std::string& text) {
    auto url = platform::URL::parse(text);
    if (!url) throw CredentialDecodingError("not a URL");
    return *url;
}

// The first letter of every blank-separated word upper case, the rest lower case.
std::string capitalizedWords(std::string_view text) {
    // Lowering everything first is what turns "PLUS" into "Plus"; the loop only ever raises
    // letters.
    const std::string lowered = platform::lowercased(text);
    std::string result;
    bool atWordStart = true;
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(lowered.size());
    while (offset < length) {
        const int32_t start = offset;
        UChar32 c;
        // U8_NEXT moves offset past one code point and gives a negative c for malformed bytes,
        // which are then copied as they stand.
        U8_NEXT(lowered.data(), offset, length, c);
        if (c < 0 || !atWordStart || u_isUWhiteSpace(c)) {
            result.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
        } else {
            // u_toupper maps one code point to one code point, so the small buffer is enough; a
            // letter such as "ß", whose upper case is two letters, stays as it is.
            const UChar32 upper = u_toupper(c);
            char buffer[U8_MAX_LENGTH];
            int32_t written = 0;
            UBool error = false;
            U8_APPEND(buffer, written, U8_MAX_LENGTH, upper, error);
            (void)error;  // four bytes always hold one code point
            result.append(buffer, static_cast<std::size_t>(written));
        }
        // Only white space opens a new word: "pro plan" becomes "Pro Plan", but "pro-plan" becomes
        // "Pro-plan".
        atWordStart = c >= 0 && u_isUWhiteSpace(c);
    }
    return result;
}

// With an email and the plan "plus" this gives the email, a middle dot and "ChatGPT Plus"; with
// neither, just "ChatGPT".
std::string chatGPTDescription(const ChatGPTTokens& tokens) {
    std::string description = tokens.planType.empty() ? "ChatGPT" : "ChatGPT " + capitalizedWords(tokens.planType);
    if (!tokens.email.empty()) description = tokens.email + " \u00b7 " + description;
    return description;
}

}  // namespace

nlohmann::json toJson(const ChatGPTTokens& tokens) {
    return {
        {"accessToken", tokens.accessToken},
        {"refreshToken", tokens.refreshToken},
        {"idToken", tokens.idToken},
        {"accountID", tokens.accountID},
        {"email", tokens.email},
        {"planType", tokens.planType},
        {"expiresAt", tokens.expiresAt.referenceDateSeconds()},
        {"lastRefresh", tokens.lastRefresh.referenceDateSeconds()},
    };
}

// The values fill ChatGPTTokens by position. The first six are all strings, so a changed field
// order there would still compile and silently swap tokens.
ChatGPTTokens chatGPTTokensFromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw CredentialDecodingError("tokens are not an object");
    return ChatGPTTokens{
        requiredText(json, "accessToken"), requiredText(json, "refreshToken"), requiredText(json, "idToken"),
        requiredText(json, "accountID"),   requiredText(json, "email"),        requiredText(json, "planType"),
        requiredDate(json, "expiresAt"),   requiredDate(json, "lastRefresh"),
    };
}

// The names follow the order of the alternatives in Value: index 2 is CustomHost, hence
// "customhost". A new or moved alternative needs the same change here.
std::string_view OpenAICredential::kindDescription() const {
    static constexpr std::string_view names[] = {"chatgpt", "apikey", "customhost", "tovu"};
    return names[value_.index()];
}

std::string OpenAICredential::accountDescription() const {
    if (const auto* t = tokens()) return chatGPTDescription(*t);
    if (apiKeyValue()) return "OpenAI API key";
    if (const auto* host = customHostValue()) return OpenAIAPIHost::displayName(host->baseURL);
    return "Tovu beta";
}

// The kind texts differ in case from kindDescription(), and fromJson compares them exactly, so the
// two sets are not interchangeable.
nlohmann::json OpenAICredential::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    if (const auto* t = tokens()) {
        json["kind"] = "chatGPT";
        // The namespace is spelled out because the member toJson() hides the free function of that
        // name.
        json["tokens"] = tovu::toJson(*t);
    } else if (const auto* key = apiKeyValue()) {
        json["kind"] = "apiKey";
        json["apiKey"] = key->key;
    } else if (const auto* host = customHostValue()) {
        json["kind"] = "customHost";
        // A host without a key gets no "apiKey" entry, which optionalText reads back as absent.
        if (host->key) json["apiKey"] = *host->key;
        json["baseURL"] = host->baseURL.absoluteString();
    } else {
        json["kind"] = "tovu";
        // The three other alternatives are ruled out by now, so tovuValue() cannot be null.
        json["token"] = tovuValue()->token;
    }
    return json;
}

OpenAICredential OpenAICredential::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw CredentialDecodingError("credential is not an object");
    const std::string& kind = requiredText(json, "kind");
    if (kind == "chatGPT") {
        const auto found = json.find("tokens");
        if (found == json.end()) throw CredentialDecodingError("missing \"tokens\"");
        return chatGPT(chatGPTTokensFromJson(*found));
    }
    if (kind == "apiKey") return apiKey(requiredText(json, "apiKey"));
    if (kind == "customHost") return customHost(optionalText(json, "apiKey"), urlFrom(requiredText(json, "baseURL")));
    if (kind == "tovu") return tovu(requiredText(json, "token"));
    throw CredentialDecodingError("unknown credential kind");
}

// The host's key lands in apiKey beside its URL; apiCredential() later joins the two again.
std::optional<OpenAICredentialBundle> OpenAICredential::asBundle() const {
    if (const auto* t = tokens()) return OpenAICredentialBundle{*t, std::nullopt, std::nullopt};
    if (const auto* key = apiKeyValue()) return OpenAICredentialBundle{std::nullopt, key->key, std::nullopt};
    if (const auto* host = customHostValue()) return OpenAICredentialBundle{std::nullopt, host->key, host->baseURL};
    return std::nullopt;
}

// "  abc " gives "abc"; a key of blanks only gives none, so it does not count as a stored key.
std::optional<std::string> OpenAICredentialBundle::usableKey() const {
    if (!apiKey) return std::nullopt;
    std::string key = trimmingWhitespace(*apiKey);
    if (key.empty()) return std::nullopt;
    return key;
}

// The base URL is checked first because a key stored next to it belongs to that host and must not
// go out as a plain API key.
std::optional<OpenAICredential> OpenAICredentialBundle::apiCredential() const {
    if (apiBaseURL) return OpenAICredential::customHost(usableKey(), *apiBaseURL);
    if (auto key = usableKey()) return OpenAICredential::apiKey(std::move(*key));
    return std::nullopt;
}

// ChatGPT leads, as it does when a request's credential is picked. The fallback note also appears
// for a custom host, keyed or not, since hasAPIKey() counts both.
std::string OpenAICredentialBundle::accountDescription() const {
    if (chatGPT) {
        std::string description = chatGPTDescription(*chatGPT);
        if (hasAPIKey()) description += " \u00b7 API key fallback";
        return description;
    }
    if (apiBaseURL) return OpenAIAPIHost::displayName(*apiBaseURL);
    if (hasAPIKey()) return "OpenAI API key";
    return "";
}

nlohmann::json OpenAICredentialBundle::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    if (chatGPT) json["chatGPT"] = tovu::toJson(*chatGPT);
    if (apiKey) json["apiKey"] = *apiKey;
    if (apiBaseURL) json["apiBaseURL"] = apiBaseURL->absoluteString();
    return json;
}

// dump() throws on text that is not valid UTF-8.
std::string OpenAICredentialBundle::encoded() const { return toJson().dump(); }

OpenAICredentialBundle OpenAICredentialBundle::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw CredentialDecodingError("bundle is not an object");
    OpenAICredentialBundle bundle;
    // An explicit null counts as no sign-in, but a malformed tokens object throws and makes the
    // whole bundle unreadable, its API key included.
    if (const auto found = json.find("chatGPT"); found != json.end() && !found->is_null()) {
        bundle.chatGPT = chatGPTTokensFromJson(*found);
    }
    bundle.apiKey = optionalText(json, "apiKey");
    if (auto base = optionalText(json, "apiBaseURL")) bundle.apiBaseURL = urlFrom(*base);
    return bundle;
}

}  // namespace tovu
