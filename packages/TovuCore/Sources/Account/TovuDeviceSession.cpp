/*
 * Hands out bearer tokens for the hosted service, signing the device in when the held token will
 * not do. accessToken() asks renewal_ for a token, and renewal_ calls back into signIn() when one
 * has to be fetched. signIn() takes the short path through renew() when a key id is stored and
 * otherwise, or when that key is no longer accepted, registers a new one. Both paths fetch a
 * challenge first, have its hash signed by attest_, post the result through send() and end in
 * keep(), which puts the new token into renewal_.
 */
#include "TovuCore/Account/TovuDeviceSession.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/TovuService.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/json/JsonParsing.h"

namespace tovu {

using platform::publicValue;

namespace {

struct IssuedToken {
    std::string token;
    double expiresAt = 0;
};

constexpr std::string_view answerName = "The device service\u2019s answer";

// {"token": text, "expiresAt": seconds since 1970 as a number}; anything else throws a JsonError
// whose sentence says what was wanted and what came.
IssuedToken issuedToken(const std::string& reply) {
    const auto issued = platform::parseJson(reply);
    return platform::decodingJson(answerName, [&] {
        const auto& expiresAt = issued.at("expiresAt");
        // Tested by hand so that the error sentence names the wanted field and the kind of value
        // that came, as when the reply holds the text "1700" instead of the number 1700.
        if (!expiresAt.is_number()) {
            throw platform::unexpectedJson(answerName, "a number \"expiresAt\"", platform::jsonKind(expiresAt));
        }
        return IssuedToken{issued.at("token").get<std::string>(), expiresAt.get<double>()};
    });
}

// Being [[noreturn]] lets the methods below that promise a value end in this call without a return
// statement.
[[noreturn]] void unsupported() { throw Error("App Attest is not available on this system."); }

}  // namespace

std::string UnsupportedAppAttest::generateKey() { unsupported(); }
std::vector<std::uint8_t> UnsupportedAppAttest::attestKey(const std::string&, const std::array<std::uint8_t, 32>&) {
    unsupported();
}
std::vector<std::uint8_t> UnsupportedAppAttest::generateAssertion(const std::string&,
                                                                  const std::array<std::uint8_t, 32>&) {
    unsupported();
}

// The defaults are held by reference, so they must outlive this object; the attestation and the
// URL session are shared.
TovuDeviceSession::TovuDeviceSession(std::shared_ptr<AppAttesting> attest, platform::UserDefaults& defaults,
                                     std::shared_ptr<platform::URLSession> session, std::string baseURL, Clock now)
    : attest_(std::move(attest)),
      defaults_(defaults),
      session_(std::move(session)),
      baseURL_(std::move(baseURL)),
      now_(std::move(now)) {}

// Tells only that a key id is stored here. The service may have forgotten that key, which shows up
// first when renew() presents it.
bool TovuDeviceSession::hasRegisteredKey() const { return defaults_.string(keyIDDefaultsKey).has_value(); }

std::array<std::uint8_t, 32> TovuDeviceSession::hash(const std::string& challenge) {
    return platform::sha256(challenge);
}

std::string TovuDeviceSession::accessToken(bool forceRefresh) {
    // Separates the caller whose request ran signIn() from one that joined a sign-in already under
    // way. Only the former logs and translates a failure, so one failed sign-in is logged here
    // once and not once per waiting caller.
    bool ranRenewal = false;
    try {
        // Handlers are tried in order, so the specific ones have to stay above std::exception, or
        // a lost connection would be reported as a refusal.
        return renewal_.token(
            forceRefresh, now_(), [this] { return signIn(); }, ranRenewal);
    } catch (const platform::URLError&) {
        throw;
    } catch (const LLMError& error) {
        // An `unauthorized` that gets this far means the service refused the registration as well,
        // since signIn() already answers a refused assertion by attesting a new key.
        if (!ranRenewal || error.errorCase() != LLMError::Case::unauthorized) {
            throw;
        }
        TovuLog::auth().error("Tovu service sign-in failed: {}", publicValue(std::string(error.what())));
        throw LLMError::serviceRefused();
    } catch (const std::exception& error) {
        if (!ranRenewal) {
            throw;
        }
        TovuLog::auth().error("Tovu service sign-in failed: {}", publicValue(std::string(error.what())));
        throw LLMError::serviceRefused();
    }
}

// Falls back from renewal to registration at most once: registerDevice() is called outside the try
// block, so its own failures go straight to the caller. Only three outcomes lead to the fallback:
// an unknown device, a 401 and a key the platform reports as invalid. Others, such as a timeout or
// a 500, are rethrown and leave the stored key id in place.
std::string TovuDeviceSession::signIn() {
    auto keyID = defaults_.string(keyIDDefaultsKey);
    if (!keyID) {
        return registerDevice();
    }
    try {
        return renew(*keyID);
    } catch (const TovuServiceError&) {
        TovuLog::auth().info("Tovu service no longer knows this device; attesting a new key");
    } catch (const LLMError& error) {
        if (error.errorCase() != LLMError::Case::unauthorized) {
            throw;
        }
        TovuLog::auth().info("Tovu service refused this device's assertion; attesting a new key");
    } catch (...) {
        // The exception's type is unknown here, so the attestation that raised it is asked to
        // judge it. Transport errors pass through here too and are rethrown.
        if (!attest_->isInvalidKeyError(std::current_exception())) {
            throw;
        }
        TovuLog::auth().info("App Attest key is gone; attesting a new key");
    }
    // Removed before registering, so that if registration fails the next sign-in starts with a new
    // key instead of presenting the rejected one again.
    defaults_.remove(keyIDDefaultsKey);
    return registerDevice();
}

std::string TovuDeviceSession::registerDevice() {
    const std::string keyID = attest_->generateKey();
    const std::string challenge = fetchChallenge();
    // The service gets the challenge as text while the key signs its hash, so both must come from
    // the same unchanged string.
    const auto attestation = attest_->attestKey(keyID, hash(challenge));
    const std::string reply = send("attest", nlohmann::json{{"keyId", keyID},
                                                            {"attestation", platform::base64Encode(attestation)},
                                                            {"challenge", challenge}});
    // Decoded before the key id is kept, so a reply that cannot be read registers nothing.
    const auto issued = issuedToken(reply);
    defaults_.set(keyIDDefaultsKey, keyID);
    TovuLog::auth().info("Tovu service registered this device");
    return keep(issued.token, issued.expiresAt);
}

// Leaves the stored key id alone whether it succeeds or fails; signIn() decides what a failure
// means for it.
std::string TovuDeviceSession::renew(const std::string& keyID) {
    const std::string challenge = fetchChallenge();
    const auto assertion = attest_->generateAssertion(keyID, hash(challenge));
    const auto issued = issuedToken(send(
        "session",
        nlohmann::json{{"keyId", keyID}, {"assertion", platform::base64Encode(assertion)}, {"challenge", challenge}}));
    return keep(issued.token, issued.expiresAt);
}

std::string TovuDeviceSession::keep(const std::string& token, double expiresAt) {
    renewal_.keep(token, Date::fromUnix(expiresAt));
    return token;
}

std::string TovuDeviceSession::fetchChallenge() {
    const auto answer = platform::parseJson(send("challenge", nlohmann::json::object()));
    return platform::decodingJson(answerName, [&] { return answer.at("challenge").get<std::string>(); });
}

// Returns the body of a 2xx answer and throws for every other status, so callers parse successful
// replies only. The kind of exception matters to signIn(): TovuServiceError and `unauthorized`
// make it replace the key, while `upstream` ends the sign-in.
std::string TovuDeviceSession::send(const std::string& leaf, const nlohmann::json& body) {
    std::string base = baseURL_;
    // Trailing slashes are dropped so that the join below adds exactly one: a base ending in
    // "/v1//" gives "/v1/devices/session".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    const std::string path = "devices/" + leaf;
    auto url = platform::URL::parse(base + "/" + path);
    if (!url) {
        throw platform::URLError(platform::URLErrorCode::badURL);
    }
    platform::URLRequest request(*url);
    request.httpMethod = "POST";
    request.timeoutInterval = 60;
    request.allHTTPHeaderFields.setValue("application/json", "Content-Type");
    request.httpBody = body.dump();
    auto [data, response] = session_->data(request);
    const int status = response.statusCode;
    if (status >= 200 && status <= 299) {
        return data;
    }
    // An error body without a readable code counts as an empty code, which matches no special case
    // below.
    const std::string code = TovuServiceErrorBody::field("code", std::string_view(data)).value_or("");
    TovuLog::auth().error("Tovu service {} failed: status={} code={}", publicValue(path), publicValue(status),
                          publicValue(code));
    // The status alone is not enough: a 404 with another code, such as one for a wrong path,
    // becomes `upstream` and does not cost the device its key.
    if (status == 404 && code == "unknown_device") {
        throw TovuServiceError();
    }
    if (status == 401) {
        throw LLMError::unauthorized();
    }
    throw LLMError::upstream(status, TovuServiceErrorBody::field("message", std::string_view(data)).value_or(""));
}

}  // namespace tovu
