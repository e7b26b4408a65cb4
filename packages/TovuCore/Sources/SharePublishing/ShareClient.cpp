/*
 * Turns each share operation into an HTTP request on the "shares" resource and each answer into a
 * record or a typed error. Creating and updating go through request, accessToken and upload, while
 * revoking needs only request and send; every answer then passes through check. The signedOut case
 * steers control: accessToken and check both produce it, and create and update react to it with
 * one forced token refresh. The methods are const and only read the members, so each attempt
 * builds its own request from scratch.
 */
#include "TovuCore/SharePublishing/ShareClient.h"

#include "TovuCore/Account/TovuAccountError.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/TovuService.h"
#include "TovuCore/Sharing/ShareDates.h"
#include "TovuCore/Sharing/ShareError.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/uuid/Uuid.h"

namespace tovu {

namespace {

// The multipart format ends its delimiter and header lines with this pair, so a bare line feed
// would break the framing.
constexpr std::string_view crlf = "\r\n";
constexpr std::string_view revokeSecretHeader = "X-Tovu-Revoke-Secret";

// The one case that create and update retry on. It comes either from accessToken, before anything
// is sent, or from a 401 answer, and both are handled alike.
bool isSignedOut(const ShareError& error) { return error.errorCase() == ShareError::Case::signedOut; }

// A fresh boundary per request; the UUID's text is upper-case hexadecimal.
std::string boundary() { return "tovu-" + platform::Uuid::random().uuidString(); }

// The headers come without a line end of their own: the first line break after them closes the
// last header, the second makes the empty line that separates headers from content. The bytes go
// in unescaped, so the framing relies on the boundary not occurring in them.
void appendPart(std::string& body, const std::string& boundary, std::string_view headers, std::string_view bytes) {
    body += "--";
    body += boundary;
    body += crlf;
    body += headers;
    body += crlf;
    body += crlf;
    body += bytes;
    body += crlf;
}

// Two objects and a title give the parts title, object "0", object "1" and then the closing
// delimiter. The file name is the index in the vector, so the caller's order is what numbers the
// objects. An empty title is left out just like an absent one.
std::string formBody(const std::string& boundary, const ShareClient::Objects& objects,
                     const std::optional<std::string>& revokeHash, const std::optional<std::string>& title) {
    std::string body;
    if (revokeHash) appendPart(body, boundary, "Content-Disposition: form-data; name=\"revokeHash\"", *revokeHash);
    if (title && !title->empty()) appendPart(body, boundary, "Content-Disposition: form-data; name=\"title\"", *title);
    for (std::size_t n = 0; n < objects.size(); ++n) {
        const std::string headers = "Content-Disposition: form-data; name=\"object\"; filename=\"" + std::to_string(n) +
                                    "\"\r\nContent-Type: application/octet-stream";
        // The view carries an explicit length, so zero bytes inside the sealed data do not cut the
        // part short.
        appendPart(body, boundary, headers,
                   std::string_view(reinterpret_cast<const char*>(objects[n].data()), objects[n].size()));
    }
    // The two hyphens after the boundary mark the end of the form; without them a receiver would
    // still expect another part.
    body += "--";
    body += boundary;
    body += "--";
    body += crlf;
    return body;
}

}  // namespace

ShareClient::ShareClient(std::shared_ptr<const platform::URLSession> session, platform::URL baseURL,
                         std::shared_ptr<TovuServiceTokenSource> tokens)
    : ShareClient(std::move(session), std::move(baseURL), std::move(tokens), Limits{}) {}

// The session must not be null, because send dereferences it untested. The token source may be
// null: create then fails as signedOut and update goes straight to the revoke secret.
ShareClient::ShareClient(std::shared_ptr<const platform::URLSession> session, platform::URL baseURL,
                         std::shared_ptr<TovuServiceTokenSource> tokens, Limits limits)
    : session_(std::move(session)), baseURL_(std::move(baseURL)), tokens_(std::move(tokens)), limits_(limits) {}

// Only the exact status passes, so a 200 where 201 was expected becomes a server error. Most cases
// need status and code together: a 401 without "signed_out" falls through to the server case and
// triggers no token refresh. A 413 counts whatever its code, and a 429 without
// "share_limit_reached" is rateLimited.
std::optional<ShareError> ShareClient::check(int status, std::string_view body, int expecting) {
    if (status == expecting) return std::nullopt;
    std::string message = TovuServiceErrorBody::field("message", body).value_or("");
    const auto code = TovuServiceErrorBody::field("code", body);
    using Case = ShareError::Case;
    if (status == 401 && code == "signed_out") return ShareError(Case::signedOut);
    if (status == 403 && code == "not_link_owner") return ShareError(Case::notOwner);
    if (status == 404 && code == "not_shared") return ShareError(Case::gone);
    if (status == 413) return ShareError(Case::tooLarge);
    if (status == 429) return ShareError(code == "share_limit_reached" ? Case::dailyLimit : Case::rateLimited);
    if (status == 503 && code == "sharing_paused") return ShareError(Case::paused);
    return ShareError::server(status, std::move(message));
}

// The account and the LLM layer each have their own error for a missing sign-in. Both are
// translated here so that callers test a single case; the bare throw passes other errors on with
// their original type.
std::string ShareClient::accessToken(bool forceRefresh) const {
    if (!tokens_ || !tokens_->isSupported()) throw ShareError(ShareError::Case::signedOut);
    try {
        return tokens_->accessToken(forceRefresh);
    } catch (const TovuAccountError& error) {
        if (error.errorCase() == TovuAccountError::Case::signedOut) throw ShareError(ShareError::Case::signedOut);
        throw;
    } catch (const LLMError& error) {
        if (error.errorCase() == LLMError::Case::notSignedIn) throw ShareError(ShareError::Case::signedOut);
        throw;
    }
}

// Without an id the address ends in "shares", with one in "shares" and the id. Status 0 in the
// error tells that no HTTP answer was involved.
platform::URLRequest ShareClient::request(std::string_view method, std::optional<std::string_view> id) const {
    auto url = baseURL_.appendingPathComponent("shares");
    if (url && id) url = url->appendingPathComponent(*id);
    if (!url) throw ShareError::server(0, "");
    platform::URLRequest request(*url);
    request.httpMethod = std::string(method);
    request.timeoutInterval = requestTimeout;
    // A peer sending one byte every 30 seconds never reaches the 60 s idle limit; this second
    // limit ends the request, after 600 s by default.
    request.timeoutIntervalForResource = limits_.deadline;
    request.maximumResponseBytes = limits_.answerBytes;
    return request;
}

std::pair<std::string, platform::HTTPURLResponse> ShareClient::send(
    const platform::URLRequest& request, const platform::CancellationToken& cancellation) const {
    try {
        return session_->data(request, cancellation);
    } catch (const platform::URLError& error) {
        // Cancellation and transport errors leave here untouched. For the size error the limit is
        // divided in whole numbers: the default 4194304 bytes read as 4 MB.
        if (error.code() != platform::URLErrorCode::dataLengthExceedsMaximum) throw;
        // Held whole, an endless answer would take the memory of the machine.
        throw ShareError::server(0, "The service answered with more than " +
                                        std::to_string(limits_.answerBytes / (1024 * 1024)) +
                                        " MB, more than any of its answers can be, so it was not read.");
    }
}

// The caller supplies method, address and authorization; this adds the form, sends it and reads
// the record. The request is taken by value, so completing it here changes nothing for the caller.
ShareClient::Created ShareClient::upload(platform::URLRequest request, const Objects& sealedObjects,
                                         const std::optional<std::string>& revokeHash,
                                         const std::optional<std::string>& title, int expecting,
                                         const platform::CancellationToken& cancellation) const {
    // One value serves both the header and the body; if they differed, the receiver could not find
    // the parts.
    const std::string separator = boundary();
    request.allHTTPHeaderFields.setValue("multipart/form-data; boundary=" + separator, "Content-Type");
    request.httpBody = formBody(separator, sealedObjects, revokeHash, title);
    const auto [body, response] = send(request, cancellation);
    // The status is judged before the body is parsed, so a refusal with a body of some other shape
    // still gives its ShareError.
    if (auto refused = check(response.statusCode, body, expecting)) throw *refused;
    // A body that is no answer record fails as the parser's error.
    const nlohmann::json answer = platform::parseJson(body);
    // The contains test must come first, since indexing a const object by a missing key is
    // undefined in the JSON library. An id given as a number counts as missing.
    const auto text = [&](const char* member) { return answer.contains(member) && answer[member].is_string(); };
    if (!answer.is_object() || !text("id") || !text("expiresAt")) {
        std::string came(platform::jsonKind(answer));
        if (answer.is_object()) came += !text("id") ? " without the text \"id\"" : " without the text \"expiresAt\"";
        throw platform::unexpectedJson("The service\u2019s answer", "an object with the texts \"id\" and \"expiresAt\"",
                                       came);
    }
    const auto expiresAt = ShareDates::parseMilliseconds(answer["expiresAt"].get_ref<const std::string&>());
    // The status was already found equal to the expected one, so this error reports a success
    // status together with its own message.
    if (!expiresAt) throw ShareError::server(expecting, "The service answered with an unreadable date.");
    return {answer["id"].get<std::string>(), *expiresAt};
}

ShareClient::Created ShareClient::create(const Objects& sealedObjects, const Digest& revokeHash,
                                         const std::optional<std::string>& title,
                                         const platform::CancellationToken& cancellation) const {
    const std::string hashText = platform::Base64URL::encode(revokeHash);
    // Builds the whole request anew, because the second attempt needs a different bearer token.
    const auto attempt = [&](bool forceRefresh) {
        platform::URLRequest post = request("POST", std::nullopt);
        post.allHTTPHeaderFields.setValue("Bearer " + accessToken(forceRefresh), "Authorization");
        return upload(std::move(post), sealedObjects, hashText, title, 201, cancellation);
    };
    try {
        return attempt(false);
    } catch (const ShareError& error) {
        // Leaving this handler normally leads to the forced refresh below. Other refusals, such as
        // a 413 or 429, end the call after one upload, and a second signedOut goes to the caller.
        if (!isSignedOut(error)) throw;
    }
    return attempt(true);
}

Date ShareClient::update(std::string_view id, const Digest& secret, const Objects& sealedObjects,
                         const std::optional<std::string>& title,
                         const platform::CancellationToken& cancellation) const {
    const std::string secretText = platform::Base64URL::encode(secret);
    // Up to three uploads can happen: with the token at hand, with a refreshed token, and with the
    // secret alone. The last one follows only if the second attempt also ended as signedOut and
    // the source no longer reports itself as supported.
    if (tokens_ && tokens_->isSupported()) {
        const auto attempt = [&](bool forceRefresh) {
            platform::URLRequest put = request("PUT", id);
            put.allHTTPHeaderFields.setValue("Bearer " + accessToken(forceRefresh), "Authorization");
            // The access token occupies the Authorization header here, so the secret travels in a
            // header of its own.
            put.allHTTPHeaderFields.setValue(secretText, revokeSecretHeader);
            // Passing no hash leaves the revokeHash part out of the form. The answer must still
            // contain an id, although only the date is used.
            return upload(std::move(put), sealedObjects, std::nullopt, title, 200, cancellation).expiresAt;
        };
        try {
            try {
                return attempt(false);
            } catch (const ShareError& error) {
                if (!isSignedOut(error)) throw;
            }
            return attempt(true);
        } catch (const ShareError& error) {
            // Signed out for good: the secret alone may still update the share.
            if (!isSignedOut(error) || (tokens_ && tokens_->isSupported())) throw;
        }
    }
    platform::URLRequest put = request("PUT", id);
    // Without an account the secret itself is the bearer, and a refusal goes straight to the
    // caller, since a secret cannot be refreshed.
    put.allHTTPHeaderFields.setValue("Bearer " + secretText, "Authorization");
    return upload(std::move(put), sealedObjects, std::nullopt, title, 200, cancellation).expiresAt;
}

void ShareClient::revoke(std::string_view id, const Digest& secret,
                         const platform::CancellationToken& cancellation) const {
    platform::URLRequest remove = request("DELETE", id);
    remove.allHTTPHeaderFields.setValue("Bearer " + platform::Base64URL::encode(secret), "Authorization");
    const auto [body, response] = send(remove, cancellation);
    // Success is exactly 204, which has no body; the body is read only to explain a refusal.
    if (auto refused = check(response.statusCode, body, 204)) throw *refused;
}

}  // namespace tovu
