/*
 * Plays the two partners a share client talks to: a scripted source of account tokens and an HTTP
 * server on the loopback address that keeps shares in memory. Each request handler first passes
 * the request to answerCanned, which records it and may answer from a script. Only if it does not
 * does the handler follow the protocol on the stored shares. Tests prepare answers before a call
 * and afterwards read back copies of the recorded requests and shares. One mutex guards the
 * shares, the scripts and the records, since handlers and the test both touch them.
 */
#pragma once

#include "TovuCore/LLM/TovuServiceTokenSource.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/LoopbackServer.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovu::testing {

// A token source whose answers a test scripts: `supported` as it says, the current token until a
// forced refresh moves on to the next (the last one stays), or a failure thrown instead.
class FakeTokenSource : public TovuServiceTokenSource {
public:
    bool supported = true;
    // Must hold at least one token, because accessToken reads it with at(), which throws on an
    // empty list.
    std::vector<std::string> tokens{"token-1", "token-2"};
    std::function<void(bool forceRefresh)> failure;  // throws, when set
    std::vector<bool> asked;                         // forceRefresh of every call
    // Called after each token, so a test can sign the source out midway.
    std::function<void()> afterToken;
    // Index into tokens of the one handed out now.
    std::size_t current = 0;

    bool isSupported() const override { return supported; }
    std::string accessToken(bool forceRefresh) override {
        // Noted before failure can throw, so a call that fails is counted as well.
        asked.push_back(forceRefresh);
        if (failure) failure(forceRefresh);
        // With the two default tokens the first forced refresh moves from 0 to 1, and later ones
        // stay at 1.
        if (forceRefresh && current + 1 < tokens.size()) ++current;
        // Copied before afterToken runs, so whatever that callback changes, this call still
        // returns the token it picked.
        const std::string token = tokens.at(current);
        if (afterToken) afterToken();
        return token;
    }
};

// A stand-in for the share-link service that follows its protocol: POST /v1/shares with a bearer
// account token creates a share from the multipart form (revokeHash, title, objects named by
// filename), PUT /v1/shares/<id> replaces its objects when the bearer or "X-Tovu-Revoke-Secret"
// secret hashes to the stored revokeHash, DELETE revokes with the secret as bearer. Readers get
// GET /v1/shares/<id> (share info) and GET /v1/shares/<id>/objects/<n> without sign-in. A test
// can queue canned answers that take the place of the next requests.
class FakeShareService {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };
    struct Share {
        // Base64URL text of the hash, in the form hashOf returns, so the two can be compared
        // directly.
        std::string revokeHash;
        std::optional<std::string> title;
        std::map<int, std::string> objects;
        // Counts the PUT requests that were accepted; refused and scripted ones leave it alone.
        int updates = 0;
        std::optional<int> objectCount;  // what the share info says, when not the object count
    };
    struct Seen {
        std::string method;
        std::string path;
        // Names are kept as they arrived and looked up with exact case. A header sent twice keeps
        // the value that is read last.
        std::map<std::string, std::string> headers;
        std::string body;
        std::vector<std::pair<std::string, std::string>> parts;  // name, filename
    };

    // Bearer values that count as a signed-in account; the defaults match the tokens of
    // FakeTokenSource. The handlers read this set and expiresAt without taking mutex_, so change
    // them between requests, not during one.
    std::set<std::string> accountTokens{"token-1", "token-2"};
    std::string expiresAt = "2027-01-02T03:04:05.678Z";

    FakeShareService() {
        server_.routes().Post("/v1/shares", [this](const httplib::Request& request, httplib::Response& response) {
            if (answerCanned(request, response)) return;
            if (!accountTokens.contains(bearer(request))) return refuse(response, 401, "signed_out");
            Share share;
            share.revokeHash = formValue(request, "revokeHash");
            // A SHA-256 digest is 32 bytes, or 256 bits; at six bits a character that is 43
            // characters of Base64URL without padding.
            if (share.revokeHash.size() != 43) return refuse(response, 400, "bad_request");
            if (request.has_file("title")) share.title = formValue(request, "title");
            share.objects = objectsOf(request);
            // Ids are always 22 characters: five letters, then the counter filled up with zeros to
            // 17 digits. A counter of 1 gives sixteen zeros and a 1.
            const std::string id =
                "Share" + std::string(17 - std::to_string(nextId_).size(), '0') + std::to_string(nextId_);
            ++nextId_;
            std::lock_guard lock(mutex_);
            shares_[id] = std::move(share);
            response.status = 201;
            // The "extra" member is there so that a client has to accept answers with members it
            // does not know.
            response.set_content(R"({"id":")" + id + R"(","expiresAt":")" + expiresAt + R"(","extra":1})",
                                 "application/json");
        });
        server_.routes().Put(R"(/v1/shares/([^/]+))", [this](const httplib::Request& request,
                                                             httplib::Response& response) {
            // Has to come before the lock: answerCanned takes mutex_ itself, and a std::mutex
            // cannot be locked twice by one thread.
            if (answerCanned(request, response)) return;
            std::lock_guard lock(mutex_);
            const auto share = shares_.find(request.matches[1]);
            if (share == shares_.end()) return refuse(response, 404, "not_shared");
            // With an account token as bearer the secret is expected in its own header; otherwise
            // the bearer is taken to be the secret. Either way the secret must match, so an
            // account alone does not open a share.
            const std::string secret = accountTokens.contains(bearer(request))
                                           ? request.get_header_value("X-Tovu-Revoke-Secret")
                                           : bearer(request);
            if (hashOf(secret) != share->second.revokeHash) return refuse(response, 403, "not_link_owner");
            // The hash is set when the share is created and cannot be changed by an update.
            if (request.has_file("revokeHash")) return refuse(response, 400, "bad_request");
            // The new objects replace the old set as a whole: a share of three objects updated
            // with one is left with one. A form without a title likewise clears the stored title.
            share->second.objects = objectsOf(request);
            share->second.title = request.has_file("title") ? std::optional(formValue(request, "title")) : std::nullopt;
            ++share->second.updates;
            response.set_content(
                R"({"id":")" + std::string(request.matches[1]) + R"(","expiresAt":")" + expiresAt + "\"}",
                "application/json");
        });
        server_.routes().Delete(R"(/v1/shares/([^/]+))",
                                [this](const httplib::Request& request, httplib::Response& response) {
                                    if (answerCanned(request, response)) return;
                                    std::lock_guard lock(mutex_);
                                    const auto share = shares_.find(request.matches[1]);
                                    if (share == shares_.end()) return refuse(response, 404, "not_shared");
                                    // Only the bearer is looked at here, so the secret has to be
                                    // sent there and the separate secret header has no effect.
                                    if (hashOf(bearer(request)) != share->second.revokeHash)
                                        return refuse(response, 403, "not_link_owner");
                                    // Later requests for this id find nothing and get 404
                                    // "not_shared".
                                    shares_.erase(share);
                                    response.status = 204;
                                });
        // The id pattern stops at a slash, so a path that goes on with "/objects/<n>" does not
        // match here and is left to the next route.
        server_.routes().Get(
            R"(/v1/shares/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
                if (answerCanned(request, response)) return;
                std::lock_guard lock(mutex_);
                const auto share = shares_.find(request.matches[1]);
                if (share == shares_.end()) return refuse(response, 404, "not_shared");
                // A scripted count wins over the real one, so a test can let the share info
                // disagree with the objects that are stored.
                const auto count = share->second.objectCount.value_or(static_cast<int>(share->second.objects.size()));
                response.set_content(R"({"objects":)" + std::to_string(count) + "}", "application/json");
            });
        server_.routes().Get(R"(/v1/shares/([^/]+)/objects/(\d+))",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 if (answerCanned(request, response)) return;
                                 std::lock_guard lock(mutex_);
                                 const auto share = shares_.find(request.matches[1]);
                                 if (share == shares_.end()) return refuse(response, 404, "not_shared");
                                 const auto object = share->second.objects.find(std::stoi(request.matches[2]));
                                 // A share without this object has its own code, "no_object", so
                                 // readers can tell it from a share that does not exist.
                                 if (object == share->second.objects.end()) return refuse(response, 404, "no_object");
                                 response.set_content(object->second, "application/octet-stream");
                             });
        // Comes after all routes are registered, so no request can arrive before its handler is in
        // place.
        server_.start();
    }

    // A share as a publisher left it, for readers.
    void put(const std::string& id, std::map<int, std::string> objects, std::optional<int> objectCount = std::nullopt) {
        std::lock_guard lock(mutex_);
        // Takes the place of any share already stored under the id.
        shares_[id] = Share{"", std::nullopt, std::move(objects), 0, objectCount};
    }
    // Forgets every share and every scripted answer.
    void reset() {
        // The recorded requests and the id counter are kept, so seen() still lists earlier
        // requests and new shares do not reuse old ids.
        std::lock_guard lock(mutex_);
        shares_.clear();
        canned_.clear();
        byPath_.clear();
    }
    // The answer to every request for `path` from now on, in place of the protocol's.
    void answer(const std::string& path, Answer answer) {
        // Matches the exact path with any method and holds until reset(). A second answer for the
        // same path replaces the first.
        std::lock_guard lock(mutex_);
        byPath_[path] = std::move(answer);
    }

    std::string baseURL() const { return server_.url("/v1"); }
    int requestCount() const { return server_.requestCount(); }

    // Each queued answer serves one request, first in, first out, whatever its path or method,
    // except where answer() has fixed the path.
    void queue(Answer answer) {
        std::lock_guard lock(mutex_);
        canned_.push_back(std::move(answer));
    }
    // Returns a copy, so the test can look at it after the lock is released while the server goes
    // on.
    std::optional<Share> share(const std::string& id) const {
        std::lock_guard lock(mutex_);
        const auto found = shares_.find(id);
        return found == shares_.end() ? std::nullopt : std::optional(found->second);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Hashes the decoded bytes of the secret, not its text, and encodes the digest again. Text
    // that is not Base64URL gives an empty string.
    static std::string hashOf(const std::string& secretText) {
        const auto secret = platform::Base64URL::decode(secretText);
        if (!secret) return {};
        return platform::Base64URL::encode(platform::sha256(*secret));
    }

private:
    static std::string bearer(const httplib::Request& request) {
        // A missing header or another scheme gives an empty string. The 7 is the length of "Bearer
        // " with its space.
        const std::string value = request.get_header_value("Authorization");
        return value.starts_with("Bearer ") ? value.substr(7) : std::string();
    }
    static std::string formValue(const httplib::Request& request, const char* name) {
        return request.has_file(name) ? request.get_file_value(name).content : std::string();
    }
    static std::map<int, std::string> objectsOf(const httplib::Request& request) {
        std::map<int, std::string> objects;
        // All objects come as parts of the same name, and the filename holds the number: "0", "1"
        // and so on. If a number comes twice, the later part wins.
        const auto range = request.files.equal_range("object");
        for (auto it = range.first; it != range.second; ++it)
            objects[std::stoi(it->second.filename)] = it->second.content;
        return objects;
    }
    // Builds the nested error object with a code and a message that ShareClient::check reads. It
    // returns nothing, which lets handlers refuse and leave in one statement.
    static void refuse(httplib::Response& response, int status, const std::string& code) {
        response.status = status;
        response.set_content(R"({"error":{"code":")" + code + R"(","message":"Refused: )" + code + "\"}}",
                             "application/json");
    }
    // Notes the request, then answers it with the next canned answer if there is one.
    bool answerCanned(const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        Seen seen{request.method, request.path, {}, request.body, {}};
        for (const auto& [name, value] : request.headers) seen.headers[name] = value;
        for (const auto& [name, file] : request.files) seen.parts.emplace_back(name, file.filename);
        seen_.push_back(std::move(seen));
        // Fixed paths are looked up before the queue, so such a request uses up no queued answer.
        if (const auto fixed = byPath_.find(request.path); fixed != byPath_.end()) {
            response.status = fixed->second.status;
            response.set_content(fixed->second.body, "application/octet-stream");
            return true;
        }
        if (canned_.empty()) return false;
        response.status = canned_.front().status;
        response.set_content(canned_.front().body, "application/json");
        canned_.pop_front();
        return true;
    }

    // Mutable because the const readers share() and seen() lock it too.
    mutable std::mutex mutex_;
    std::map<std::string, Share> shares_;
    std::deque<Answer> canned_;
    std::map<std::string, Answer> byPath_;
    std::vector<Seen> seen_;
    int nextId_ = 1;
    // Declared last, so it is destroyed first, while the members its handlers use still exist.
    LoopbackServer server_;
};

}  // namespace tovu::testing
