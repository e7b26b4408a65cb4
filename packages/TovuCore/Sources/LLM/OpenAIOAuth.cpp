/*
 * Builds the browser sign-in address, trades an authorization code or a refresh token for ChatGPT
 * tokens, and reads the account's details out of the identity token. A sign-in generates PKCE
 * codes and a state, puts the challenge and the state into authorizationURL, and later hands the
 * verifier to exchange. Both exchange and refresh go through requestTokens, which posts the form,
 * maps refusals to errors and fills gaps in the answer from the previous tokens when there are
 * some. The PKCE codes and the state are not stored here, so the caller has to hold them between
 * the two steps.
 */
#include "TovuCore/LLM/OpenAIOAuth.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/LLMTransfer.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tovu::OpenAIOAuth {

namespace {

using platform::publicValue;

// What an error sentence shows of a refused exchange's body.
constexpr std::size_t bodyShownInSentence = 600;
// expires_in beyond a year is taken as a year: no sign-in lives longer, and a huge value must not
// push the date out of range.
constexpr double longestLifetime = 365.0 * 24 * 3600;

std::string base64url(std::span<const std::uint8_t> bytes) { return platform::base64urlEncode(bytes); }

std::string prefixShown(const std::string& body) {
    // A longer body has a byte at index 600, so the read of body[end] below stays inside the
    // string.
    if (body.size() <= bodyShownInSentence) return body;
    // Cut on a character boundary.
    std::size_t end = bodyShownInSentence;
    while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) --end;
    // With a three-byte character at bytes 599 to 601, end moves from 600 back to 599 and the
    // character is left out whole.
    return body.substr(0, end);
}

// Trailing slashes go first, so an issuer written with or without one gives the same address with
// a single slash before "oauth".
std::string tokenURL(const OpenAIEndpoints& endpoints) {
    std::string base = endpoints.authIssuer.absoluteString();
    while (base.ends_with('/')) base.pop_back();
    return base + "/oauth/token";
}

// The one round trip behind both grants. A null previous means a first sign-in; otherwise it is a
// renewal, and previous decides two things: which error a refusal becomes, and what stands in for
// fields the answer leaves out.
ChatGPTTokens requestTokens(const std::map<std::string, std::string>& form, const ChatGPTTokens* previous,
                            platform::URLSession& session, const OpenAIEndpoints& endpoints) {
    platform::URLRequest request(*platform::URL::parse(tokenURL(endpoints)));
    request.httpMethod = "POST";
    request.timeoutInterval = 60;
    request.allHTTPHeaderFields.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.allHTTPHeaderFields.setValue("application/json", "Accept");
    request.httpBody = formURLEncode(form);
    const auto answer = LLMTransfer::load(session, request, platform::CancellationToken());

    if (answer.response.statusCode != 200) {
        // Only an error answer's body is shown: an unexpected success (201, 203…) can carry the very
        // tokens that must never reach the log or an error a user sees.
        const bool isErrorAnswer = answer.response.statusCode >= 400;
        // Bytes that are not well-formed UTF-8 are dropped as well, because this text goes into
        // the log and into an error sentence.
        const std::string body = isErrorAnswer && platform::isWellFormedUTF8(answer.body) ? answer.body : std::string();
        const auto grant = form.find("grant_type");
        TovuLog::auth().error("Token endpoint rejected {}: status={} body={}",
                              publicValue(grant == form.end() ? std::string("?") : grant->second),
                              answer.response.statusCode, publicValue(TovuLog::snippet(body, 600)));
        // A refused sign-in keeps the status and the body; a refused renewal carries one message,
        // which is "HTTP 401" when a 401 came with no usable body.
        if (!previous) throw OAuthError::tokenExchangeFailed(answer.response.statusCode, body);
        throw OAuthError::refreshRejected(body.empty() ? "HTTP " + std::to_string(answer.response.statusCode) : body);
    }

    nlohmann::json json;
    try {
        json = platform::parseJson(answer.body);
    } catch (const platform::JsonError&) {
        throw LLMError::invalidResponse("the token response was not JSON");
    }
    // A missing or null field gives nullopt so that the caller can choose a fallback, but a field
    // of another type fails the whole exchange instead of being treated as absent.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (!json.is_object()) return std::nullopt;
        const auto found = json.find(key);
        if (found == json.end() || found->is_null()) return std::nullopt;
        if (!found->is_string())
            throw LLMError::invalidResponse(std::string("the token response's ") + key + " was not text");
        return found->get<std::string>();
    };
    const auto accessToken = text("access_token");
    // JSON that is not an object also ends here, since text() finds nothing in it.
    if (!accessToken) throw LLMError::invalidResponse("the token response had no access_token");
    std::optional<double> expiresIn;
    if (const auto found = json.find("expires_in"); found != json.end() && !found->is_null()) {
        // A fractional number such as 3600.5 or a quoted "3600" is refused, not rounded or
        // converted.
        if (!found->is_number_integer() && !found->is_number_unsigned()) {
            throw LLMError::invalidResponse("the token response's expires_in was not an integer");
        }
        // -5 becomes 0, so the tokens count as expired at once; anything above 31536000 becomes
        // 31536000.
        expiresIn = std::clamp(found->get<double>(), 0.0, longestLifetime);
    }

    // A renewal may come without a new identity token. The previous one is then kept and its
    // claims are read again.
    const std::string idToken = text("id_token").value_or(previous ? previous->idToken : "");
    std::optional<IDTokenClaims> claims;
    if (!idToken.empty()) {
        // The claims only describe the account, so an identity token that cannot be read does not
        // fail the sign-in; claims just stays empty.
        try {
            claims = IDTokenClaims::read(idToken, endpoints);
        } catch (const std::exception&) {
        }
    }
    ChatGPTTokens tokens;
    tokens.accessToken = *accessToken;
    // An answer without a refresh token means the old one stays in use. Without this fallback the
    // next renewal would have nothing to send.
    tokens.refreshToken = text("refresh_token").value_or(previous ? previous->refreshToken : "");
    tokens.idToken = idToken;
    // The three account fields come together from one source, either the readable identity token
    // or the previous tokens, and are not mixed. A first sign-in with no readable token leaves
    // them as ChatGPTTokens initialises them.
    if (claims) {
        tokens.accountID = claims->accountID;
        tokens.email = claims->email;
        tokens.planType = claims->planType;
    } else if (previous) {
        tokens.accountID = previous->accountID;
        tokens.email = previous->email;
        tokens.planType = previous->planType;
    }
    // One reading of the clock serves both dates, so expiresAt minus lastRefresh is exactly the
    // lifetime used.
    const Date now = Date::now();
    // An answer without expires_in is given one hour.
    tokens.expiresAt = now.addingSeconds(expiresIn.value_or(3600));
    tokens.lastRefresh = now;
    return tokens;
}

}  // namespace

// The factories keep the bare detail in text() beside the full sentence, and pass status 0 where
// no HTTP status belongs to the error.
OAuthError OAuthError::authorizationDenied(const std::string& reason) {
    return OAuthError(OAuthErrorCode::authorizationDenied, "ChatGPT sign-in was denied: " + reason, 0, reason);
}
OAuthError OAuthError::tokenExchangeFailed(std::int64_t status, const std::string& body) {
    return OAuthError(OAuthErrorCode::tokenExchangeFailed,
                      "Could not complete ChatGPT sign-in (HTTP " + std::to_string(status) + "). " + prefixShown(body),
                      status, body);
}
OAuthError OAuthError::refreshRejected(const std::string& message) {
    return OAuthError(OAuthErrorCode::refreshRejected,
                      "The ChatGPT session could not be renewed: " + message + ". Sign in again.", 0, message);
}
OAuthError OAuthError::stateMismatch() {
    return OAuthError(OAuthErrorCode::stateMismatch, "The sign-in response did not match the request and was rejected.",
                      0, "");
}
OAuthError OAuthError::malformedIDToken() {
    return OAuthError(OAuthErrorCode::malformedIDToken, "ChatGPT returned an identity token Tovu could not read.", 0,
                      "");
}

std::string redirectURI() { return "http://localhost:" + std::to_string(callbackPort) + "/auth/callback"; }

// The digest is taken over the verifier's characters, not over the random bytes behind them,
// because PKCE has the server hash the verifier as it was sent.
std::string challenge(std::string_view verifier) { return base64url(platform::sha256(verifier)); }

PKCECodes generatePKCECodes() {
    PKCECodes codes;
    // 96 bytes encode to 96 / 3 * 4 = 128 characters without padding, the longest verifier PKCE
    // allows.
    codes.verifier = base64url(platform::randomBytes(96));
    codes.challenge = challenge(codes.verifier);
    return codes;
}

std::string generateState() { return base64url(platform::randomBytes(32)); }

// Serves as both the token request's body and the query of the authorization address. A space
// becomes %20, not "+", so "openid email" is sent as "openid%20email". An empty map gives an empty
// string.
std::string formURLEncode(const std::map<std::string, std::string>& fields) {
    std::string result;
    for (const auto& [key, value] : fields) {  // a map is sorted by key
        // Each pair adds at least its "=", so result is empty only before the first pair.
        if (!result.empty()) result += '&';
        result += platform::addingPercentEncoding(key) + "=" + platform::addingPercentEncoding(value);
    }
    return result;
}

// Only the challenge goes through the browser; the verifier stays with the caller until exchange.
// The parameters come out in key order however they are listed here.
std::string authorizationURL(const std::string& state, const PKCECodes& pkce, const OpenAIEndpoints& endpoints) {
    std::string base = endpoints.authIssuer.absoluteString();
    while (base.ends_with('/')) base.pop_back();
    return base + "/oauth/authorize?" +
           formURLEncode({
               {"client_id", endpoints.clientID},
               {"code_challenge", pkce.challenge},
               {"code_challenge_method", "S256"},
               {"codex_cli_simplified_flow", "true"},
               {"id_token_add_organizations", "true"},
               {"prompt", "login"},
               {"redirect_uri", redirectURI()},
               {"response_type", "code"},
               {"scope", std::string(scopes)},
               {"state", state},
           });
}

// The redirect must equal the redirect_uri of the authorization address, and pkce must be the pair
// whose challenge was sent there, or the server refuses the code.
ChatGPTTokens exchange(const std::string& code, const PKCECodes& pkce, const std::string& redirect,
                       platform::URLSession& session, const OpenAIEndpoints& endpoints) {
    return requestTokens(
        {
            {"grant_type", "authorization_code"},
            {"client_id", endpoints.clientID},
            {"code", code},
            {"redirect_uri", redirect},
            {"code_verifier", pkce.verifier},
        },
        nullptr, session, endpoints);
}

// The old tokens are passed on as previous, so the result is complete even when the server returns
// just a new access token.
ChatGPTTokens refresh(const ChatGPTTokens& tokens, platform::URLSession& session, const OpenAIEndpoints& endpoints) {
    return requestTokens(
        {
            {"grant_type", "refresh_token"},
            {"client_id", endpoints.clientID},
            {"refresh_token", tokens.refreshToken},
            {"scope", "openid profile email"},
        },
        &tokens, session, endpoints);
}

IDTokenClaims IDTokenClaims::read(std::string_view idToken, const OpenAIEndpoints& endpoints) {
    const auto firstDot = idToken.find('.');
    const auto secondDot = firstDot == std::string_view::npos ? firstDot : idToken.find('.', firstDot + 1);
    // Exactly two dots are required: "a.b" fails the first test and "a.b.c.d" the second.
    if (secondDot == std::string_view::npos || idToken.find('.', secondDot + 1) != std::string_view::npos) {
        throw OAuthError::malformedIDToken();
    }
    // In "aa.bbb.c" the dots are at 2 and 6, so this takes 3 characters from index 3, "bbb".
    std::string payload(idToken.substr(firstDot + 1, secondDot - firstDot - 1));
    // JWTs use the URL alphabet without padding, so the payload is turned into standard base64
    // before decoding.
    std::replace(payload.begin(), payload.end(), '-', '+');
    std::replace(payload.begin(), payload.end(), '_', '/');
    // A length of 6 gets two "=" and a length of 7 gets one, both reaching 8. After the first line
    // has padded, the second no longer applies.
    if (payload.size() % 4 == 2) payload += "==";
    if (payload.size() % 4 == 3) payload += "=";
    const auto bytes = platform::base64Decode(payload);
    if (!bytes) throw OAuthError::malformedIDToken();
    nlohmann::json json;
    try {
        json = platform::parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const platform::JsonError&) {
        throw OAuthError::malformedIDToken();
    }
    if (!json.is_object()) throw OAuthError::malformedIDToken();
    // Unlike the lookup in requestTokens, a claim of the wrong type reads as empty here and is no
    // error.
    const auto text = [](const nlohmann::json& object, const char* key) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    IDTokenClaims claims;
    claims.email = text(json, "email");
    // The account claims sit in a nested object whose key is itself an address, built from the API
    // host. The endpoints passed in must therefore be the ones the token was issued for, or
    // accountID and planType stay empty.
    const auto space = json.find("https://" + endpoints.publicAPIHost() + "/auth");
    if (space != json.end() && space->is_object()) {
        claims.accountID = text(*space, "chatgpt_account_id");
        claims.planType = text(*space, "chatgpt_plan_type");
    }
    return claims;
}

}  // namespace tovu::OpenAIOAuth
