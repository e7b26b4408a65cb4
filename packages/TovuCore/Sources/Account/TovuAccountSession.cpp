/*
 * Runs the account sign-in from first proof to sign-out. The sign-in methods build a request body
 * and hand it to signIn, which signs a server challenge with a new device key, stores the record
 * and keeps the access token. Later calls go through authorized, which gets a token from renewal_
 * and, when that is stale, has refresh sign another challenge with the stored key. A signed-out
 * answer to either leads to forget, which drops the local state. The store holds the lasting
 * record, signedIn_ caches whether there is one, and changed brings the two together before it
 * calls the handler.
 */
#include "TovuCore/Account/TovuAccountSession.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/TovuService.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <openssl/crypto.h>

#include <array>

namespace tovu {

using platform::publicValue;

namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values, which the bytes of
// non-ASCII text can be as plain char.
bool isUnreserved(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '~' || c == '.'; }

// One path segment or query value: everything but the unreserved characters is escaped, and a
// segment of dots is escaped whole, so a value can never step out of its place in the path.
std::string percentEncoded(std::string_view text) {
    // "." becomes "%2E" and ".." becomes "%2E%2E", while "a.b" keeps its dot. Other bytes are
    // split into two hex digits: '/' is 0x2F, so it gives "%2F".
    const bool onlyDots = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    for (unsigned char c : text) {
        if (isUnreserved(c) && !(onlyDots && c == '.')) {
            out.push_back(static_cast<char>(c));
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Decodes "%41" to "A" and copies a malformed or cut-off escape such as "%2G" or "%4" as it
// stands, so stoi only ever sees two hex digits. A "+" stays a plus and is not read as a space.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

// The query items of a URL as written ("a=1&b&c="): an item without "=" has no value.
std::vector<QueryItem> queryItems(std::string_view url) {
    std::vector<QueryItem> items;
    auto question = url.find('?');
    if (question == std::string_view::npos) {
        return items;
    }
    auto query = url.substr(question + 1);
    // Cuts off the fragment; without a '#' the find gives npos and the whole query stays.
    query = query.substr(0, query.find('#'));
    std::size_t start = 0;
    // The <= lets an empty last item through: "a=1&" gives "a" and then an item with an empty
    // name. The loop ends because start becomes size + 1 after the last item.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        auto item = query.substr(start, end - start);
        // Splitting comes before decoding, so an escaped "&" or "=" stays part of its name or
        // value. Only the first "=" splits: "a=b=c" gives the value "b=c".
        auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({percentDecoded(item), std::nullopt});
        } else {
            items.push_back({percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1))});
        }
        start = end + 1;
    }
    return items;
}

// Splits "accounts/apple" into two parts for send, which escapes each by itself. A leading slash
// would give an empty first part; a trailing one adds nothing.
std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        out.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string appendingPath(std::string base, const std::vector<std::string>& parts) {
    // Drops all trailing slashes, so a base written with or without them gives the same URL.
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    for (const auto& part : parts) {
        base += "/" + percentEncoded(part);
    }
    return base;
}

// The token half of a sign-in or refresh answer. The expiry is in seconds since 1970, unlike the
// device times, which are in milliseconds.
struct IssuedSession {
    std::string id;
    std::string accessToken;
    double accessExpiresAt = 0;
    std::string refreshToken;
};

// What a user may read of an answer that is not the service's JSON: a sentence, never the
// library's text.
constexpr std::string_view answerName = "The account service\u2019s answer";

template <typename Decode>
decltype(auto) decoded(Decode&& decode) {
    return platform::decodingJson(answerName, std::forward<Decode>(decode));
}

// All four fields must be there with fitting types, also in a refresh answer, though refresh goes
// on using the session id it already has.
IssuedSession issuedSession(const nlohmann::json& json) {
    return decoded([&] {
        const auto& session = json.at("session");
        return IssuedSession{session.at("id").get<std::string>(), session.at("accessToken").get<std::string>(),
                             session.at("accessExpiresAt").get<double>(),
                             session.at("refreshToken").get<std::string>()};
    });
}

nlohmann::json parsed(const std::string& body) { return platform::parseJson(body); }

}  // namespace

TovuAccountSession::TovuAccountSession(std::shared_ptr<AccountStore> store, std::string deviceName, Platform platform,
                                       std::shared_ptr<platform::URLSession> session, std::string baseURL,
                                       bool prefersSecureEnclave, Clock now)
    : store_(std::move(store)),
      deviceName_(std::move(deviceName)),
      platform_(platform),
      session_(std::move(session)),
      baseURL_(std::move(baseURL)),
      prefersSecureEnclave_(prefersSecureEnclave),
      now_(std::move(now)) {}

std::shared_ptr<AccountStore> TovuAccountSession::standardStore() {
    if (TovuNetwork::isRunningTests()) {
        return std::make_shared<InMemoryAccountStore>();
    }
    return std::make_shared<KeychainAccountStore>(std::string(KeychainAccountStore::defaultService), "default",
                                                  platform::UserDefaults::standard());
}

// No record and a failed load both come back as nullopt, so callers treat an unreadable store as
// having no sign-in. It takes storeCalls_ itself and must not be called from inside another store
// call.
std::optional<StoredAccount> TovuAccountSession::loadQuietly() {
    return storeCalls_.withLock([&]() -> std::optional<StoredAccount> {
        try {
            return store_->load();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

bool TovuAccountSession::readFlag() const {
    if (const auto known = signedIn_.withLock([](const std::optional<bool>& flag) { return flag; })) return *known;
    // The store is read with the flag's lock let go, so that no lock is held inside another; a
    // sign-in or sign-out that set the flag meanwhile wins over what was read.
    const bool stored = storeCalls_.withLock([&] {
        try {
            return store_->load().has_value();
        } catch (const std::exception&) {
            return false;
        }
    });
    // Checks again under the lock, because another thread may have set the flag during the read. A
    // failed load is cached as false, until setFlag changes it.
    return signedIn_.withLock([&](std::optional<bool>& flag) {
        if (!flag) flag = stored;
        return *flag;
    });
}

void TovuAccountSession::setFlag(bool value) {
    signedIn_.withLock([&](std::optional<bool>& flag) { flag = value; });
}

bool TovuAccountSession::isSignedIn() const { return readFlag(); }

// The lock covers just the swap. An operation that has already copied the old handler may still
// call it once after this returns.
void TovuAccountSession::setOnChange(std::function<void()> handler) {
    std::lock_guard guard(lock_);
    onChange_ = std::move(handler);
}

// Reads the store on each call instead of keeping a copy in memory.
std::optional<TovuAccountProfile> TovuAccountSession::profile() {
    auto account = loadQuietly();
    if (!account) {
        return std::nullopt;
    }
    return account->profile;
}

// The text that is signed must match the service's byte for byte. With an empty subject, as in a
// sign-in, it ends in the line feed after the challenge.
std::vector<std::uint8_t> TovuAccountSession::signedMessage(const std::string& kind, const std::string& challenge,
                                                            const std::string& subject) {
    const std::string text = "tovu-account/1\n" + kind + "\n" + challenge + "\n" + subject;
    return {text.begin(), text.end()};
}

// For the web sign-in the challenge goes into webSignInURL first, and the verifier it came from
// goes to completeWebSignIn afterwards, so the host has to keep the verifier in between.
std::string TovuAccountSession::pkceChallenge(const std::string& verifier) {
    return platform::base64urlEncode(platform::sha256(verifier));
}

std::string TovuAccountSession::randomVerifier() {
    std::array<std::uint8_t, 32> bytes{};
    platform::fillRandom(bytes);  // throws rather than leave the buffer unfilled
    std::string verifier = platform::base64urlEncode(bytes);
    // Wipes the raw bytes with a call the compiler may not drop, as it could a plain memset. The
    // returned text still holds the secret.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return verifier;
}

// A known code decides before the status does: "wrong_code" with a 401 is wrongCode, not
// signedOut. A 401 with no code is signedOut, but a 401 with an unlisted code is a server error
// carrying the message.
TovuAccountError TovuAccountSession::error(int status, const std::string& code, const std::string& message) {
    using Case = TovuAccountError::Case;
    // Allocated once and never destroyed, so it can still be used while other statics are being
    // torn down at exit.
    static const std::vector<std::pair<std::string_view, Case>>& table =
        *new std::vector<std::pair<std::string_view, Case>>{
            {"signed_out", Case::signedOut},
            {"invalid_token", Case::signedOut},
            {"wrong_code", Case::wrongCode},
            {"code_expired", Case::codeExpired},
            {"code_recently_sent", Case::codeRecentlySent},
            {"invalid_email", Case::invalidEmail},
            {"invalid_handoff", Case::signInExpired},
            {"apple_rejected", Case::appleRejected},
            {"rate_limited", Case::rateLimited},
        };
    for (const auto& [known, errorCase] : table) {
        if (code == known) {
            return TovuAccountError(errorCase);
        }
    }
    if (code.empty() && status == 401) {
        return TovuAccountError(Case::signedOut);
    }
    return TovuAccountError::server(message);
}

// Every request to the service goes through here. It returns the body of a 2xx answer and throws
// for everything else; it never touches the stored sign-in, so callers decide what a signedOut
// failure means. A base URL that does not parse is reported as offline, like a network failure.
std::string TovuAccountSession::send(const std::vector<std::string>& path, const std::string& method,
                                     const std::optional<nlohmann::json>& body,
                                     const std::optional<std::string>& bearer) {
    std::string joined;
    for (const auto& part : path) {
        joined += (joined.empty() ? "" : "/") + part;
    }
    auto url = platform::URL::parse(appendingPath(baseURL_, path));
    if (!url) {
        throw TovuAccountError(TovuAccountError::Case::offline);
    }
    platform::URLRequest request(*url);
    request.httpMethod = method;
    request.timeoutInterval = 60;
    if (body) {
        request.allHTTPHeaderFields.setValue("application/json", "Content-Type");
        // dump() throws a JSON type_error when a string is not valid UTF-8, so text from the user
        // must be UTF-8 by this point.
        request.httpBody = body->dump();
    }
    if (bearer) {
        request.allHTTPHeaderFields.setValue("Bearer " + *bearer, "Authorization");
    }
    // Declared outside the try so that the answer outlives it, while only URLError is turned into
    // offline.
    std::optional<std::pair<std::string, platform::HTTPURLResponse>> answered;
    try {
        answered.emplace(session_->data(request));
    } catch (const platform::URLError&) {
        throw TovuAccountError(TovuAccountError::Case::offline);
    }
    auto& answer = *answered;
    const int status = answer.second.statusCode;
    if (status >= 200 && status <= 299) {
        // The explicit move is needed because answer is a reference; without it the body would be
        // copied.
        return std::move(answer.first);
    }
    // An answer without these fields gives empty text: a 500 with no readable body ends as a
    // server error with the general sentence.
    const std::string code = TovuServiceErrorBody::field("code", std::string_view(answer.first)).value_or("");
    TovuLog::auth().error("Tovu account {} failed: status={} code={}", publicValue(joined), publicValue(status),
                          publicValue(code));
    throw error(status, code, TovuServiceErrorBody::field("message", std::string_view(answer.first)).value_or(""));
}

// Sends an empty JSON object and no bearer, so it works before there is a sign-in and during a
// refresh.
std::string TovuAccountSession::fetchChallenge() {
    auto answer = parsed(send({"accounts", "challenge"}, "POST", nlohmann::json::object(), std::nullopt));
    return decoded([&] { return answer.at("challenge").get<std::string>(); });
}

// The shared end of every sign-in method. Nothing is stored until the whole answer has decoded, so
// a failed request or a malformed answer leaves no half-made sign-in.
TovuAccountProfile TovuAccountSession::signIn(const std::string& path, nlohmann::json body) {
    // The old sign-in must end first, since signOut clears the store and would wipe a record saved
    // before it. If the new sign-in then fails, the device stays signed out.
    if (readFlag()) {
        signOut();
    }
    auto key = StoredDeviceKey::make(prefersSecureEnclave_);
    const std::string challenge = fetchChallenge();
    auto publicKey = key.publicKey();
    body["device"] = {{"publicKey", platform::base64Encode(publicKey)},
                      {"name", deviceName_},
                      {"platform", platform_ == Platform::ios ? "ios" : "macos"}};
    body["challenge"] = challenge;
    // The subject is empty because no session id exists yet; refresh puts the id there.
    body["signature"] = platform::base64Encode(key.sign(signedMessage("sign-in", challenge, "")));
    auto answer = parsed(send(segments(path), "POST", body, std::nullopt));
    const auto issued = issuedSession(answer);
    TovuAccountProfile profile = decoded([&] { return answer.at("account").get<TovuAccountProfile>(); });
    // The record holds the key and refresh token that later renewals need, so a failed save fails
    // the sign-in, and the access token is not kept either.
    storeCalls_.withLock([&] {
        try {
            store_->save(StoredAccount{issued.id, issued.refreshToken, key, profile});
        } catch (const std::exception& failure) {
            TovuLog::auth().error("Couldn't keep the account sign-in: {}", publicValue(std::string(failure.what())));
            throw TovuAccountError(TovuAccountError::Case::keychain);
        }
    });
    // Kept before changed() runs, so a handler that asks for a token at once gets this one and
    // starts no renewal.
    renewal_.keep(issued.accessToken, Date::fromUnix(issued.accessExpiresAt));
    changed();
    TovuLog::auth().info("Signed in to a Tovu account");
    return profile;
}

TovuAccountProfile TovuAccountSession::signInWithApple(const std::string& identityToken,
                                                       const std::string& authorizationCode,
                                                       const std::string& rawNonce,
                                                       const std::optional<std::string>& name) {
    nlohmann::json body{
        {"identityToken", identityToken}, {"authorizationCode", authorizationCode}, {"nonce", rawNonce}};
    // The name is left out altogether when it is missing or empty, not sent as an empty string.
    if (name && !name->empty()) {
        body["name"] = *name;
    }
    return signIn("accounts/apple", std::move(body));
}

std::string TovuAccountSession::webSignInURL(const std::string& challenge) const {
    return appendingPath(baseURL_, {"accounts", "apple", "web"}) + "?challenge=" + percentEncoded(challenge);
}

TovuAccountProfile TovuAccountSession::completeWebSignIn(const std::string& callback, const std::string& verifier) {
    const auto items = queryItems(callback);
    // The first item with the name wins when it occurs twice. The pointer stays valid because
    // items is const and outlives its use.
    auto first = [&](std::string_view name) -> const QueryItem* {
        for (const auto& item : items) {
            if (item.name == name) {
                return &item;
            }
        }
        return nullptr;
    };
    // "error=user_cancelled_authorize" gives cancelled and any other value, even an empty one,
    // gives appleRejected. A bare "error" without "=" has no value and is passed over.
    if (const QueryItem* failure = first("error"); failure != nullptr && failure->value) {
        throw TovuAccountError(*failure->value == "user_cancelled_authorize" ? TovuAccountError::Case::cancelled
                                                                             : TovuAccountError::Case::appleRejected);
    }
    const QueryItem* handoff = first("handoff");
    if (handoff == nullptr || !handoff->value) {
        throw TovuAccountError(TovuAccountError::Case::appleRejected);
    }
    return signIn("accounts/apple/web/complete", nlohmann::json{{"handoff", *handoff->value}, {"verifier", verifier}});
}

// Changes nothing locally and ignores the answer's body; the sign-in happens in verifyEmailCode,
// which needs the same email with the code.
void TovuAccountSession::sendEmailCode(const std::string& email) {
    send({"accounts", "email", "start"}, "POST", nlohmann::json{{"email", email}}, std::nullopt);
}

TovuAccountProfile TovuAccountSession::verifyEmailCode(const std::string& email, const std::string& code) {
    return signIn("accounts/email/verify", nlohmann::json{{"email", email}, {"code", code}});
}

std::string TovuAccountSession::accessToken(bool forceRefresh) {
    bool ranRenewal = false;
    return renewal_.token(
        forceRefresh, now_(), [this] { return refresh(); }, ranRenewal);
}

// Runs as the renewal callback of accessToken, on the one thread that renews. It must use send
// without a bearer: going through authorized would ask for a token and wait for this very renewal.
std::string TovuAccountSession::refresh() {
    auto stored = loadQuietly();
    if (!stored) {
        setFlag(false);
        throw TovuAccountError(TovuAccountError::Case::signedOut);
    }
    // Outside the try below, so a failure to get a challenge passes on and leaves the stored
    // record alone.
    const std::string challenge = fetchChallenge();
    auto signature = stored->deviceKey.sign(signedMessage("refresh", challenge, stored->sessionID));
    std::string answer;
    try {
        answer = send({"accounts", "refresh"}, "POST",
                      nlohmann::json{{"session", stored->sessionID},
                                     {"refreshToken", stored->refreshToken},
                                     {"challenge", challenge},
                                     {"signature", platform::base64Encode(signature)}},
                      std::nullopt);
    } catch (const TovuAccountError& failure) {
        // Only a signedOut answer ends the local sign-in. When offline or rate limited the record
        // stays, and a later call can try again.
        if (failure.errorCase() == TovuAccountError::Case::signedOut) {
            forget();
        }
        throw;
    }
    const auto issued = issuedSession(parsed(answer));
    storeCalls_.withLock([&] {
        try {
            // Only the refresh token is replaced; session id, device key and profile carry over. A
            // failed save is logged and does not stop the caller from getting the new access
            // token.
            store_->save(StoredAccount{stored->sessionID, issued.refreshToken, stored->deviceKey, stored->profile});
        } catch (const std::exception& failure) {
            TovuLog::auth().error("Couldn't keep the refreshed sign-in: {}", publicValue(std::string(failure.what())));
        }
    });
    // Must come before the return: the renewal drops its in-flight entry after this, and callers
    // arriving then look for the held token.
    renewal_.keep(issued.accessToken, Date::fromUnix(issued.accessExpiresAt));
    return issued.accessToken;
}

std::string TovuAccountSession::authorized(const std::vector<std::string>& path, const std::string& method,
                                           const std::optional<nlohmann::json>& body) {
    // Outside the try because refresh does its own forgetting when the renewal is refused.
    const std::string token = accessToken(false);
    try {
        return send(path, method, body, token);
    } catch (const TovuAccountError& failure) {
        // The request is sent once. On signedOut the local state is dropped and the handler called
        // before the caller sees the exception.
        if (failure.errorCase() == TovuAccountError::Case::signedOut) {
            forget();
        }
        throw;
    }
}

TovuAccountDetails TovuAccountSession::details() {
    auto answer = parsed(authorized({"accounts", "me"}, "GET", std::nullopt));
    TovuAccountDetails result = decoded([&] {
        return TovuAccountDetails{answer.at("account").get<TovuAccountProfile>(),
                                  answer.at("sessions").get<std::vector<TovuAccountDevice>>()};
    });
    // Brings the stored profile up to date with the service, writing only when it differs. A
    // failed save is ignored, as the result is already complete.
    if (auto stored = loadQuietly(); stored && stored->profile != result.profile) {
        stored->profile = result.profile;
        storeCalls_.withLock([&] {
            try {
                store_->save(*stored);
            } catch (const std::exception&) {
            }
        });
    }
    return result;
}

// The service is asked first, so a refused name is never stored. The change handler is not called,
// because the sign-in itself has not changed.
void TovuAccountSession::rename(const std::string& name) {
    authorized({"accounts", "me"}, "PATCH", nlohmann::json{{"name", name}});
    if (auto stored = loadQuietly()) {
        stored->profile.name = name;
        storeCalls_.withLock([&] {
            try {
                store_->save(*stored);
            } catch (const std::exception&) {
            }
        });
    }
}

// On success nothing local changes, whichever id is given. A signedOut failure still ends this
// device's own sign-in, through authorized.
void TovuAccountSession::signOut(const std::string& deviceID) {
    // The id is one path segment, whatever characters it holds.
    authorized({"accounts", "sessions", deviceID}, "DELETE", std::nullopt);
}

void TovuAccountSession::signOut() {
    // The request must come before forget, since it needs the token and the record that forget
    // removes. If authorized has already forgotten after a signedOut answer, the second forget is
    // harmless: once the store is cleared, the flag is false and the handler is not called again.
    if (readFlag()) {
        try {
            authorized({"accounts", "sessions", "current"}, "DELETE", std::nullopt);
        } catch (const std::exception&) {
        }
    }
    forget();
}

// Forgets only after the service has agreed; when offline, for example, the exception leaves the
// sign-in in place.
void TovuAccountSession::deleteAccount() {
    authorized({"accounts", "me"}, "DELETE", std::nullopt);
    forget();
    TovuLog::auth().info("Deleted the Tovu account");
}

void TovuAccountSession::forget() {
    storeCalls_.withLock([&] {
        try {
            store_->clear();
        } catch (const std::exception& failure) {
            TovuLog::auth().error("Signing out could not clear the stored session: {}",
                                  publicValue(std::string(failure.what())));
        }
    });
    renewal_.discard();
    // Read before the flag is lowered, because the old value decides whether the handler is told.
    // Forgetting while already signed out stays silent.
    const bool was = readFlag();
    setFlag(false);
    if (was) {
        changed();
    }
}

// Takes the flag from the store instead of from its caller, and does so before the handler runs,
// so isSignedIn inside the handler already gives the new state.
void TovuAccountSession::changed() {
    setFlag(loadQuietly().has_value());
    std::function<void()> handler;
    {
        std::lock_guard guard(lock_);
        // The handler is copied and then called with the lock released, so it may call setOnChange
        // or other session methods without a deadlock.
        handler = onChange_;
    }
    if (handler) {
        handler();
    }
}

// Either source may be null and is then skipped. The account is asked first, in the same order as
// in accessToken.
bool TovuHostedAccess::isSupported() const {
    if (account_ && account_->isSignedIn()) {
        return true;
    }
    return device_ && device_->isSupported();
}

// The source is chosen anew on each call, so a sign-in or sign-out takes effect with the next
// token.
std::string TovuHostedAccess::accessToken(bool forceRefresh) {
    if (account_ && account_->isSignedIn()) {
        return account_->accessToken(forceRefresh);
    }
    if (device_ && device_->isSupported()) {
        return device_->accessToken(forceRefresh);
    }
    throw LLMError::notSignedIn();
}

}  // namespace tovu
